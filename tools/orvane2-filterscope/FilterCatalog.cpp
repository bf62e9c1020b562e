/*
 * Builds the list of model filters that the scope can run, each behind the ScopedFilter interface.
 * An entry pairs a name, the meaning and range of its variant and morph, an optional output bound,
 * and a factory that wraps one concrete filter class in an Adapter. The Adapter keeps the
 * ScopeSettings it was made with. Response, slope, variant and morph therefore reach the filter
 * only through the entry's set and process lambdas, while cutoff, resonance and drive come in
 * through set. The list is built once, in a fixed order: standalone filters, six circuit kernels,
 * pure-analog, coupled-loop, then one entry per character model.
 */
#include "tools/orvane2-filterscope/FilterCatalog.h"

#include "dsp/filters/CharacterFilter.h"
#include "dsp/filters/CoupledLoopFilter.h"
#include "dsp/filters/FilterCircuitKernels.h"
#include "dsp/filters/PhaseBlendFilter.h"
#include "dsp/filters/PureAnalogFilter.h"
#include "dsp/filters/SpectrumBiquad.h"
#include "dsp/filters/SpectrumComb.h"
#include "dsp/filters/SpectrumLadderFilter.h"
#include "dsp/filters/SpectrumVowel.h"
#include "dsp/filters/SteepSplitFilter.h"
#include "dsp/filters/TappedCascadeFilter.h"
#include "dsp/filters/VectorCircuitFilter.h"
#include "dsp/filters/VectorDiscreteFilter.h"
#include "dsp/filters/VectorFormants.h"
#include "dsp/filters/VectorLadderFilter.h"
#include "dsp/filters/VectorMorph24.h"
#include "dsp/filters/VectorOnePole.h"
#include "dsp/filters/VectorRing.h"
#include "dsp/filters/VectorShelf.h"
#include "dsp/filters/VectorStateFilter.h"

namespace filterscope {
namespace {

using orvane::FilterMode;
using orvane::FilterModel;

// Narrows a double to float for the filter calls that take single precision.
float f(double v) { return static_cast<float>(v); }

// A filter with the entry's settings, a set step and a process step.
template <typename Filter, typename Set, typename Process>
class Adapter final : public ScopedFilter
{
public:
    // Copies the settings by value, so the set and process steps can read them for as long as the
    // filter lives.
    Adapter(const ScopeSettings& s, Set set, Process process) : settings(s), setter(set), processor(process) {}

    void prepare(double rate) override
    {
        // This is chosen at compile time. Only a Filter whose prepare accepts an extra integer
        // argument takes the first branch; every other class gets prepare(rate) alone.
        if constexpr (requires { filter.prepare(rate, 2); })
            filter.prepare(rate, 2);  // the spectrum ladder: twice oversampled
        else
            filter.prepare(rate);
    }
    void set(double cutoff, double resonance, double drive) override
    {
        // The set step receives drive as well, but most steps ignore it; the drive used per sample
        // is the copy kept below.
        setter(filter, settings, cutoff, resonance, drive);
        // Until set runs, driveValue stays 1.0. Callers must therefore call set after prepare and
        // before process, as makeFilter does.
        driveValue = f(drive);
    }
    // Clears only the filter's own state; the stored settings and drive are kept.
    void reset() override { filter.reset(); }
    // The process step also gets the settings, so filters that take morph per sample (morph24,
    // shelf, discrete) read it here rather than in set.
    float process(float x) override { return processor(filter, settings, x, driveValue); }

private:
    Filter filter;
    ScopeSettings settings;
    Set setter;
    Process processor;
    float driveValue = 1.0f;
};

// Each call of the returned make builds a fresh Adapter from copies of set and process, so filters
// made from one entry share no state. A bound of 0 means no bound is claimed.
template <typename Filter, typename Set, typename Process>
CatalogEntry entry(std::string name, std::string variant, std::string morph, int first, int last, Set set,
                   Process process, double bound = 0.0)
{
    // The braces fill CatalogEntry in declaration order: name, variantMeaning, morphMeaning,
    // firstVariant, lastVariant, outputBound, make.
    return {std::move(name),
            std::move(variant),
            std::move(morph),
            first,
            last,
            bound,
            [set, process](const ScopeSettings& s) -> std::unique_ptr<ScopedFilter> {
                return std::make_unique<Adapter<Filter, Set, Process>>(s, set, process);
            }};
}

// The usual process step of a model that takes the drive.
constexpr auto withDrive = [](auto& x, const ScopeSettings&, float in, float drive) { return x.process(in, drive); };
constexpr auto plain = [](auto& x, const ScopeSettings&, float in, float) { return x.process(in); };

// Adds one FilterCircuitKernels entry for the given model. Only a model with lastVariant above 0
// gets a variant description, and each entry declares an output bound of 16.
void addCircuit(std::vector<CatalogEntry>& list, const char* name, FilterModel model, int lastVariant)
{
    list.push_back(entry<orvane::FilterCircuitKernels>(
        name, lastVariant > 0 ? "variant A (0 Sallen-Key, 1 transistor cascade, 2 OTA cascade)" : "", "amounts A and B",
        0, lastVariant,
        [model](auto& x, const ScopeSettings& s, double c, double r, double) {
            // The morph feeds both amounts, so morph 0.3 gives amounts {0.3, 0.3}. The variant is
            // passed through, and the last field is always 0.
            x.setCircuit(model, s.response, s.slope24, f(c), f(r), {f(s.morph), f(s.morph), s.variant, 0});
        },
        plain, 16.0));
}

// The character filter in one model, the variant selecting the response, driven
// with the Tanh style its owners use.
void addCharacter(std::vector<CatalogEntry>& list, int model)
{
    // The index is cast straight to FilterModel. The order of characterModelNames must therefore
    // follow the enum's order for each entry name to match its model.
    const auto m = static_cast<FilterModel>(model);
    list.push_back(entry<orvane::CharacterFilter>(
        characterEntryName(model), "response (0 lp, 1 hp, 2 bp, 3 bypass, 4 notch, 5 peak, 6..8 the model's own)",
        "morph", 0, 8,
        [m](auto& x, const ScopeSettings& s, double c, double r, double) {
            // Model, mode and slope are set before cutoff and resonance, the same order
            // switchingSweep uses. The variant (0..8) becomes the mode.
            x.setModel(m);
            x.setMode(static_cast<FilterMode>(s.variant));
            x.setSlope24(s.slope24);
            x.morph = f(s.morph);
            x.setCutoffAndResonance(f(c), f(r));
        },
        [](auto& x, const ScopeSettings&, float in, float drive) {
            return x.processSample(in, drive, orvane::DriveStyle::Tanh);
        }));
}

}  // namespace

// Built once on first call. The array's fixed size of kCharacterModels ties its length to the
// count used by every loop over models.
const std::array<const char*, kCharacterModels>& characterModelNames()
{
    static const std::array<const char*, kCharacterModels> names{
        "clean",       "ladder",      "ota",           "comb",         "state-variable",   "formant",
        "pure-analog", "ota-cascade", "ota-follower",  "diode-ladder", "sallen-key",       "saturated-svf",
        "svf-morph",   "one-pole",    "phase-chain",   "phase-notch",  "phase-difference", "phase-high-pass",
        "band-notch",  "damped-comb", "feedback-drive"};
    return names;
}

std::string characterEntryName(int model)
{
    // The model must lie in 0..kCharacterModels-1, since indexing is unchecked; for example, model
    // 1 gives "character-ladder".
    return std::string("character-") + characterModelNames()[static_cast<std::size_t>(model)];
}

const std::vector<CatalogEntry>& filterCatalog()
{
    // Built on the first call by an immediately invoked lambda. The language makes this
    // initialisation thread-safe, and since the vector is never changed afterwards, pointers
    // returned by findFilter stay valid for the rest of the program.
    static const std::vector<CatalogEntry> catalog = [] {
        std::vector<CatalogEntry> list;
        list.push_back(entry<orvane::VectorStateFilter>(
            "vector-state", "", "", 0, 0,
            [](auto& x, const ScopeSettings& s, double c, double r, double) {
                // Response and slope come from the settings; this entry has no variant or morph.
                x.set(s.response, s.slope24, f(c), f(r));
            },
            withDrive));
        // The variant (1..4), the number of poles tapped, goes straight to set; this is the one
        // entry whose range does not start at 0.
        list.push_back(entry<orvane::VectorLadderFilter>(
            "vector-ladder", "poles tapped (1..4)", "", 1, 4,
            [](auto& x, const ScopeSettings& s, double c, double r, double) { x.set(s.variant, f(c), f(r)); },
            withDrive));
        list.push_back(entry<orvane::VectorCircuitFilter>(
            "vector-circuit", "circuit (0..2)", "", 0, 2,
            [](auto& x, const ScopeSettings& s, double c, double r, double) { x.set(s.variant, f(c), f(r)); },
            withDrive));
        list.push_back(entry<orvane::VectorRing>(
            "vector-ring", "", "", 0, 0, [](auto& x, const ScopeSettings&, double c, double, double) { x.set(f(c)); },
            withDrive));
        list.push_back(entry<orvane::VectorFormants>(
            "vector-formants", "speaker group B (0 men, 1 women, 2 children)", "vowel A", 0, 2,
            [](auto& x, const ScopeSettings& s, double, double r, double d) {
                // Cutoff is ignored. Variant 0, 1 or 2 becomes 0, 0.5 or 1, and drive is shifted
                // so the default drive of 1 passes 0.
                x.set(f(s.morph), f(0.5 * s.variant), f(r), f(d - 1.0));
            },
            plain));
        list.push_back(entry<orvane::VectorMorph24>(
            "vector-morph24", "", "low-pass 0, notch 0.5, high-pass 1", 0, 0,
            [](auto& x, const ScopeSettings&, double c, double r, double) { x.set(f(c), f(r)); },
            [](auto& x, const ScopeSettings& s, float in, float drive) { return x.process(in, drive, f(s.morph)); }));
        list.push_back(entry<orvane::VectorShelf>(
            "vector-shelf", "", "cut 0, flat 0.5, boost 1", 0, 0,
            [](auto& x, const ScopeSettings&, double c, double r, double) { x.set(f(c), f(r)); },
            [](auto& x, const ScopeSettings& s, float in, float drive) { return x.process(in, drive, f(s.morph)); }));
        list.push_back(entry<orvane::VectorDiscreteFilter>(
            "vector-discrete", "", "resonance compensation (0 full, 1 none)", 0, 0,
            [](auto& x, const ScopeSettings& s, double c, double r, double) {
                x.set(s.response, s.slope24, f(c), f(r));
            },
            [](auto& x, const ScopeSettings& s, float in, float drive) { return x.process(in, drive, f(s.morph)); }));
        // Only the HighPass response passes true; every other response passes false.
        list.push_back(entry<orvane::VectorOnePole>(
            "vector-onepole", "", "", 0, 0,
            [](auto& x, const ScopeSettings& s, double c, double, double) {
                x.set(s.response == FilterMode::HighPass, f(c));
            },
            withDrive));
        // Cutoff and morph are passed as doubles; resonance and drive are ignored.
        list.push_back(entry<orvane::SteepSplitFilter>(
            "steep-split", "", "split amount", 0, 0,
            [](auto& x, const ScopeSettings& s, double c, double, double) { x.set(s.response, c, s.morph); }, plain));
        list.push_back(entry<orvane::PhaseBlendFilter>(
            "phase-blend", "", "blend (low-pass 0, high-pass 1)", 0, 0,
            [](auto& x, const ScopeSettings& s, double c, double r, double) { x.set(c, r, s.morph); }, plain));
        list.push_back(entry<orvane::TappedCascadeFilter>(
            "tapped-cascade", "", "", 0, 0,
            [](auto& x, const ScopeSettings& s, double c, double r, double) { x.set(s.response, s.slope24, c, r); },
            plain));
        list.push_back(entry<orvane::SpectrumBiquad>(
            "spectrum-biquad", "type (0..16)", "", 0, 16,
            [](auto& x, const ScopeSettings& s, double c, double r, double) { x.set(s.variant, c, r); }, plain));
        list.push_back(entry<orvane::SpectrumComb>(
            "spectrum-comb", "variant (0..4)", "dispersion", 0, 4,
            [](auto& x, const ScopeSettings& s, double c, double r, double) {
                // The fourth argument is fixed at 4000 for every scope run; morph sets the
                // dispersion.
                x.set(s.variant, c, r, 4000.0, s.morph);
            },
            plain));
        list.push_back(entry<orvane::SpectrumVowel>(
            "spectrum-vowel", "", "vowel", 0, 0,
            [](auto& x, const ScopeSettings& s, double c, double r, double) {
                // Cutoff goes in kilohertz, and resonance is mapped to 1..5 (for example, 0.5
                // becomes 3.0); the last argument is fixed at -120.
                x.set(f(s.morph), f(c / 1000.0), f(1.0 + 4.0 * r), -120.0f);
            },
            plain));
        list.push_back(entry<orvane::SpectrumLadderFilter>(
            "spectrum-ladder", "method (0 Newton, 1 RK4, 2 midpoint, 3 exp. Euler, 4 sequential)", "", 0, 4,
            [](auto& x, const ScopeSettings& s, double c, double r, double d) {
                // The method comes from the variant, and the shape settings are reapplied with
                // fixed values at every set. Drive goes in through set rather than per sample, and
                // processing uses channel 0 only.
                x.setMethod(s.variant);
                x.setShape(10);
                x.setShapeAmount(0.9501890549772247);
                x.setBandLimitedProfile(2);
                x.set(c, r, d, 1.0);
            },
            [](auto& x, const ScopeSettings&, float in, float) { return x.processChannel(in, 0); }));
        // Of the six circuit entries, only sallen-key has variants (0..2); the rest accept only 0.
        addCircuit(list, "circuit-svf", FilterModel::StateVariable, 0);
        addCircuit(list, "circuit-ota", FilterModel::OtaCascade, 0);
        addCircuit(list, "circuit-ota-follower", FilterModel::OtaFollower, 0);
        addCircuit(list, "circuit-diode", FilterModel::DiodeLadder, 0);
        addCircuit(list, "circuit-sallen-key", FilterModel::SallenKey, 2);
        addCircuit(list, "circuit-saturated-svf", FilterModel::SaturatedStateVariable, 0);
        list.push_back(entry<orvane::PureAnalogFilter>(
            "pure-analog", "", "", 0, 0,
            [](auto& x, const ScopeSettings&, double c, double r, double) { x.setParameters(f(c), f(r)); }, withDrive));
        list.push_back(entry<orvane::CoupledLoopFilter>(
            "coupled-loop", "saturating output (0 off, 1 on)", "", 0, 1,
            [](auto& x, const ScopeSettings&, double c, double r, double) { x.setParameters(f(c), f(r)); },
            [](auto& x, const ScopeSettings& s, float in, float drive) {
                // Variant 1 turns on the saturating output, chosen per sample rather than in set.
                return x.process(in, drive, s.variant != 0);
            }));
        // Character entries come last, one per model 0..20, each named through characterEntryName.
        for (int model = 0; model < kCharacterModels; ++model)
            addCharacter(list, model);
        return list;
    }();
    return catalog;
}

const CatalogEntry* findFilter(const std::string& name)
{
    // Linear search; the first entry with an equal name wins, and nullptr means no such name. The
    // pointer refers into the static catalogue.
    for (const CatalogEntry& e : filterCatalog())
        if (e.name == name)
            return &e;
    return nullptr;
}

}  // namespace filterscope
