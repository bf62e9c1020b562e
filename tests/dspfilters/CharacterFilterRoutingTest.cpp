// Every route of the character filter (each model with a model filter, each vector
// sub-model and each alternative engine, in every response, 12 and 24 dB) against
// the owned model filter run directly with the same settings: with the fade settled
// the output is the model filter's, bit for bit.
#include "tests/dspfilters/CharacterFilterSupport.h"

#include "dsp/filters/ContourResonance.h"
#include "dsp/primitives/Flush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace charactertest;

// Checks that a freshly prepared character filter gives exactly the samples of an independently
// built reference, for each of 32 routes and for all 18 response and slope cases of each. Each
// Route pairs the switches that select an engine with a factory that builds and prepares the
// matching model filter. That filter is held by shared_ptr inside a std::function, so the closure
// keeps its state between samples. The test applies the switches, then morph, then configure to a
// new CharacterFilter. It then compares sample by sample from the first one, with drive 2 and the
// unshaping style kNoDrive.
constexpr double kRate = 48000.0;
constexpr float kCutoff = 1300.0f;
constexpr float kResonance = 0.6f;
constexpr float kDrive = 2.0f;
constexpr float kMorph = 0.3f;
// Circuit settings given both to the filter, through setCircuitParameters in the kernel routes,
// and to the reference kernels, so both sides see the same values.
const orvane::FilterCircuitParameters kCircuit{0.3f, 0.6f, 1, 2};

using Reference = std::function<float(float)>;

// Makes a prepared model filter held by the reference.
template <typename Filter>
std::shared_ptr<Filter> prepared()
{
    // The shared_ptr lets the returned lambdas be copied into std::function while every copy
    // drives the same filter state.
    auto filter = std::make_shared<Filter>();
    filter->prepare(kRate);
    return filter;
}

// The main state-variable path of Clean.
Reference mainPath(FilterMode response, bool slope24, bool contour = false)
{
    // Two filters with identical settings: a carries the 12 dB path, and b is cascaded after it
    // only for 24 dB in responses 0 and 1.
    auto a = prepared<orvane::StateVariableFilter>();
    auto b = prepared<orvane::StateVariableFilter>();
    a->setMode(response);
    b->setMode(response);
    float gain = 1.0f;
    if (contour) {
        // Contour takes its Q from contourResonanceQ instead of the resonance setting. In low- and
        // high-pass it also adds a make-up gain converted from dB as 10^(dB/20); for example, 6 dB
        // gives about 1.995.
        const float q = orvane::contourResonanceQ(kResonance);
        a->setCutoffAndQ(kCutoff, q);
        b->setCutoffAndQ(kCutoff, q);
        if (response == FilterMode::LowPass || response == FilterMode::HighPass)
            gain = static_cast<float>(std::pow(10.0, 0.05 * orvane::contourResonanceGainDb(kResonance, slope24)));
    } else {
        a->setCutoffAndResonance(kCutoff, kResonance);
        b->setCutoffAndResonance(kCutoff, kResonance);
    }
    const int r = static_cast<int>(response);
    return [=](float v) {
        // Responses 6 to 8 return the input unchanged without touching either filter, so the
        // filters stay as prepared.
        if (r >= 6 && r <= 8)
            return v;
        float y = a->processSample(v);
        if (slope24 && (r == 0 || r == 1))
            y = b->processSample(y);
        return contour ? y * gain : y;
    };
}

// An inclusive test on the response's enum value; for example, inRange(r, 0, 2) admits 0, 1 and 2.
bool inRange(FilterMode response, int lo, int hi)
{
    const int r = static_cast<int>(response);
    return r >= lo && r <= hi;
}

// Builds the reference for vector sub-model subModel. Sub-models 9 to 12 ignore response and
// slope, 13 and 1 cover responses 0 to 2, and 14 covers 0 and 1. The rest use a ladder or circuit
// filter in low-pass only. Every combination not matched falls through to mainPath, the Clean
// path.
Reference vectorRoute(int subModel, FilterMode response, bool slope24)
{
    const bool lowPass = response == FilterMode::LowPass;
    switch (subModel) {
    case 9: {
        auto f = prepared<orvane::VectorRing>();
        f->set(kCutoff);
        return [f](float x) { return f->process(x, kDrive); };
    }
    case 10: {
        auto f = prepared<orvane::VectorFormants>();
        // 20·log10(2) ≈ 6.02 is the drive of 2 in dB; divided by 18 it gives ≈ 0.334, inside the
        // clamp, and that is the amount the formant filter is set with.
        const float amount = static_cast<float>(std::clamp(20.0 * std::log10(2.0) / 18.0, 0.0, 1.0));
        f->set(0.2f, 0.9f, kResonance, amount);
        return [f](float x) { return f->process(x); };
    }
    case 11: {
        auto f = prepared<orvane::VectorMorph24>();
        f->set(kCutoff, kResonance);
        return [f](float x) { return f->process(x, kDrive, kMorph); };
    }
    case 12: {
        auto f = prepared<orvane::VectorShelf>();
        f->set(kCutoff, kResonance);
        return [f](float x) { return f->process(x, kDrive, kMorph); };
    }
    case 13:
        if (inRange(response, 0, 2)) {
            auto f = prepared<orvane::VectorDiscreteFilter>();
            f->set(response, slope24, kCutoff, kResonance);
            return [f](float x) { return f->process(x, kDrive, kMorph); };
        }
        break;
    case 14:
        if (inRange(response, 0, 1)) {
            auto f = prepared<orvane::VectorOnePole>();
            // The one-pole takes a high-pass flag, so response 0 is built with false and HighPass
            // with true.
            f->set(response == FilterMode::HighPass, kCutoff);
            return [f](float x) { return f->process(x, kDrive); };
        }
        break;
    case 1:
        if (inRange(response, 0, 2)) {
            auto f = prepared<orvane::VectorStateFilter>();
            f->set(response, slope24, kCutoff, kResonance);
            return [f](float x) { return f->process(x, kDrive); };
        }
        break;
    default:
        // Only sub-models 2 to 5 reach this branch, since 1 has its own case; they map to ladder
        // index subModel - 1, that is 1 to 4. Sub-models 6 to 8 and 15 map to circuit index
        // subModel - 6, that is 0 to 2 and 9.
        if (lowPass && subModel <= 5) {
            auto f = prepared<orvane::VectorLadderFilter>();
            f->set(subModel - 1, kCutoff, kResonance);
            return [f](float x) { return f->process(x, kDrive); };
        }
        if (lowPass) {
            auto f = prepared<orvane::VectorCircuitFilter>();
            f->set(subModel - 6, kCutoff, kResonance);
            return [f](float x) { return f->process(x, kDrive); };
        }
        break;
    }
    return mainPath(response, slope24);
}

Reference kernelRoute(FilterModel model, FilterMode response, bool slope24)
{
    // The StateVariable kernel model passes responses 5 to 8 straight through. Every other model
    // and response pair runs through FilterCircuitKernels, set with the shared kCircuit.
    if (model == FilterModel::StateVariable && inRange(response, 5, 8))
        return [](float v) { return v; };
    auto f = prepared<orvane::FilterCircuitKernels>();
    f->setCircuit(model, response, slope24, kCutoff, kResonance, kCircuit);
    return [f](float v) { return f->process(v); };
}

// One route under test. The name labels the gtest case, and model is handed to configure. switches
// turns on the engine before configuration, and reference builds a fresh reference for a given
// response and slope.
struct Route
{
    std::string name;
    FilterModel model;
    std::function<void(CharacterFilter&)> switches;
    std::function<Reference(FilterMode, bool)> reference;
};

std::vector<Route> routes()
{
    std::vector<Route> list;
    const auto none = [](CharacterFilter&) {};
    list.push_back({"clean", FilterModel::Clean, none, [](FilterMode r, bool s) { return mainPath(r, s); }});
    // Each sub-model also gets the formant controls 0.2 and 0.9, the values vectorRoute gives
    // VectorFormants, so sub-model 10 matches. The bit-for-bit comparison requires the other
    // sub-models to be unaffected by them.
    for (int sub = 1; sub <= 15; ++sub)
        list.push_back({"vector " + std::to_string(sub), FilterModel::Clean,
                        [sub](CharacterFilter& f) {
                            f.setVectorModel(sub);
                            f.setVectorFormantControls(0.2f, 0.9f);
                        },
                        [sub](FilterMode r, bool s) { return vectorRoute(sub, r, s); }});
    list.push_back({"steep split", FilterModel::Clean, [](CharacterFilter& f) { f.setSteepSplit(true, 0.3f); },
                    [](FilterMode r, bool) -> Reference {
                        auto f = prepared<orvane::SteepSplitFilter>();
                        f->set(r, kCutoff, 0.3f);
                        return [f](float v) { return f->process(v); };
                    }});
    list.push_back({"phase blend", FilterModel::Clean, [](CharacterFilter& f) { f.setPhaseBlend(true); },
                    [](FilterMode, bool) -> Reference {
                        auto f = prepared<orvane::PhaseBlendFilter>();
                        f->set(kCutoff, kResonance, kMorph);
                        return [f](float v) { return f->process(v); };
                    }});
    list.push_back({"tapped cascade", FilterModel::Clean, [](CharacterFilter& f) { f.setTappedCascade(true); },
                    [](FilterMode r, bool s) -> Reference {
                        auto f = prepared<orvane::TappedCascadeFilter>();
                        f->set(r, s, kCutoff, kResonance);
                        return [f](float v) { return f->process(v); };
                    }});
    list.push_back({"spectrum biquad", FilterModel::Clean,
                    [](CharacterFilter& f) {
                        f.setUseSpectrumBiquad(true);
                        f.setSpectrumBiquadVariant(0);
                    },
                    [](FilterMode r, bool) -> Reference {
                        // Variant 0: low-pass one-pole, high-pass one-pole, and the
                        // single-stage band-pass, notch and all-pass.
                        static const int types[] = {0, 4, 8, 0, 11, 14, 0, 0, 0};
                        auto f = prepared<orvane::SpectrumBiquad>();
                        // The response's enum value indexes the nine-entry table, so each response
                        // from 0 to 8 has an entry.
                        f->set(types[static_cast<int>(r)], kCutoff, kResonance);
                        return [f](float v) { return f->process(v); };
                    }});
    list.push_back({"contour", FilterModel::Clean, [](CharacterFilter& f) { f.setContourResonance(true); },
                    [](FilterMode r, bool s) { return mainPath(r, s, true); }});
    list.push_back({"ode ladder", FilterModel::Ladder, [](CharacterFilter& f) { f.setUseOdeLadder(true); },
                    [](FilterMode, bool) -> Reference {
                        // Unlike the other references, this one is configured before prepare,
                        // prepared with a second argument of 2, and has its cutoff matched inside
                        // the sample loop.
                        auto f = std::make_shared<orvane::SpectrumLadderFilter>();
                        f->setMethod(4);
                        f->setShape(10);
                        f->setShapeAmount(0.9501890549772247);
                        f->setBandLimitedProfile(2);
                        f->prepare(kRate, 2);
                        // The countdown starts at 0, so setMatched runs on the first sample; 15
                        // samples then pass before it reaches 0 again. The setting is therefore
                        // renewed every 16 samples (samples 0, 16, 32, …). Its third argument,
                        // 20·log10(2)/24 ≈ 0.251, is the drive of 2 in dB divided by 24.
                        auto countdown = std::make_shared<int>(0);
                        return [f, countdown](float x) {
                            if (*countdown <= 0) {
                                f->setMatched(kCutoff, kResonance, 20.0 * std::log10(2.0) / 24.0);
                                *countdown = 15;
                            } else {
                                --*countdown;
                            }
                            return f->processChannel(x, 0);
                        };
                    }});
    list.push_back({"spectrum comb", FilterModel::Comb,
                    [](CharacterFilter& f) {
                        f.setUseSpectrumComb(true);
                        f.setSpectrumCombSettings(2.7f, 5000.0f, 30.0f);
                    },
                    [](FilterMode, bool) -> Reference {
                        auto f = prepared<orvane::SpectrumComb>();
                        // The comb's third setting of 30 reaches the reference scaled by 0.01, as
                        // 0.3.
                        f->set(2, kCutoff, kResonance, 5000.0, 30.0f * 0.01);
                        return [f](float v) { return f->process(v); };
                    }});
    list.push_back({"spectrum vowel", FilterModel::Formant,
                    [](CharacterFilter& f) {
                        f.setUseSpectrumVowel(true);
                        f.setSpectrumVowel(0.3f, 1.2f, 2.0f, -12.0f);
                    },
                    [](FilterMode, bool) -> Reference {
                        auto f = prepared<orvane::SpectrumVowel>();
                        f->set(0.3f, 1.2f, 2.0f, -12.0f);
                        return [f](float v) { return f->process(v); };
                    }});
    for (FilterModel m : {FilterModel::StateVariable, FilterModel::OtaCascade, FilterModel::OtaFollower,
                          FilterModel::DiodeLadder, FilterModel::SallenKey, FilterModel::SaturatedStateVariable})
        list.push_back({"kernel " + std::to_string(static_cast<int>(m)), m,
                        [](CharacterFilter& f) { f.setCircuitParameters(kCircuit); },
                        [m](FilterMode r, bool s) { return kernelRoute(m, r, s); }});
    // Pure analog needs no switch; selecting the model alone is enough for this route.
    list.push_back({"pure analog", FilterModel::PureAnalog, none, [](FilterMode, bool) -> Reference {
                        auto f = prepared<orvane::PureAnalogFilter>();
                        f->setParameters(kCutoff, kResonance);
                        return [f](float x) { return f->process(x, kDrive); };
                    }});
    list.push_back({"coupled loop", FilterModel::FeedbackDrive, [](CharacterFilter& f) { f.setCoupledLoop(true); },
                    [](FilterMode, bool) -> Reference {
                        auto f = prepared<orvane::CoupledLoopFilter>();
                        f->setParameters(kCutoff, kResonance);
                        // The coupled-loop reference runs with a drive of 1 and its flag set, not
                        // with kDrive.
                        return [f](float x) { return f->process(x, 1.0f, true); };
                    }});
    return list;
}

const std::vector<Route>& allRoutes()
{
    // Built once, on the first call. INSTANTIATE_TEST_SUITE_P also calls it, both to size the
    // parameter range and to name the cases.
    static const std::vector<Route> list = routes();
    return list;
}

class CharacterFilterRouting : public testing::TestWithParam<std::size_t>
{};

TEST_P(CharacterFilterRouting, OutputsItsModelFilterBitForBit)
{
    // GetParam is an index into allRoutes, from 0 to 31.
    const Route& route = allRoutes()[GetParam()];
    const auto input = dsptest::noise(600, 7);
    // All nine response values times both slopes make 18 cases per route. Each case uses a new
    // filter, so no state or fade carries from one case to the next.
    for (int r = 0; r <= 8; ++r)
        for (bool slope24 : {false, true}) {
            const auto response = static_cast<FilterMode>(r);
            SCOPED_TRACE(testing::Message() << route.name << ", response " << r << (slope24 ? ", 24 dB" : ""));
            CharacterFilter filter;
            filter.prepare(kRate);
            route.switches(filter);
            filter.morph = kMorph;
            // configure comes last, after the switches and morph. Because the comparison starts at
            // the first sample, nothing may fade in after prepare.
            configure(filter, route.model, response, slope24, kCutoff, kResonance);
            // Bypass passes the input; every other response is the model filter's.
            const Reference reference =
                response == FilterMode::Bypass ? [](float x) { return x; } : route.reference(response, slope24);
            for (float x : input) {
                // kNoDrive leaves the input unshaped, and the references that take a drive receive
                // kDrive directly. The reference's sample passes through flushToZero before the
                // exact comparison.
                const float in = 0.8f * x;
                ASSERT_EQ(filter.processSample(in, kDrive, kNoDrive), orvane::flushToZero(reference(in)));
            }
        }
}

// One case per route. Every non-alphanumeric character in the name becomes '_' to form a valid
// gtest name; for example, "vector 1" becomes "vector_1".
INSTANTIATE_TEST_SUITE_P(EveryRoute, CharacterFilterRouting, testing::Range<std::size_t>(0, allRoutes().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             std::string name = allRoutes()[info.param].name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

}  // namespace
