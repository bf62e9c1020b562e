/*
 * Builds the shared list of named filter subjects. Each subject wraps one filter class behind the
 * AnyFilter interface through Adapter. A setter lambda maps the generic cutoff, resonance and
 * drive onto that filter's own set call, and a processor lambda runs one sample. Filters that take
 * drive per sample have it stored in Adapter::drive by the setter; the others fold drive into set
 * and ignore it when processing. allSubjects builds the list once and hands out the same vector on
 * every call.
 */
#include "tests/dspfilters/FilterSubjects.h"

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

namespace filtertest {
namespace {

using orvane::FilterMode;

// Adapts a filter through three callables: prepare, set and process.
template <typename Filter, typename Set, typename Process>
struct Adapter final : AnyFilter
{
    // The filter itself is default-constructed; only the two lambdas come in.
    Adapter(Set s, Process p) : setter(s), processor(p) {}
    void prepare(double rate) override
    {
        // The requires-expression is checked at compile time, so classes without a two-argument
        // prepare fall back to the one-argument form.
        if constexpr (requires { filter.prepare(rate, 2); })
            filter.prepare(rate, 2); // the ladder: twice oversampled
        else
            filter.prepare(rate);
    }
    // drive is passed by reference so the setter can store d for later process calls. Setters that
    // ignore it leave drive at 1.0.
    void set(double c, double r, double d) override { setter(filter, c, r, d, drive); }
    float process(float x) override { return processor(filter, x, drive); }
    Filter filter;
    Set setter;
    Process processor;
    double drive = 1.0;
};

// The factory captures set and process by value, so each call makes a new Adapter with its own
// filter state. bound is passed on unchanged: 0.0 unless given, and only the circuit-kernel
// subjects pass 16.
template <typename Filter, typename Set, typename Process>
Subject subject(std::string name, Set set, Process process, double bound = 0.0)
{
    return {std::move(name),
            [set, process] { return std::make_unique<Adapter<Filter, Set, Process>>(set, process); }, bound};
}

// Narrows a double parameter to the float the filter setters take.
float f(double v) { return static_cast<float>(v); }

} // namespace

const std::vector<Subject>& allSubjects()
{
    // A function-local static, so the lambda runs only on the first call and later calls return
    // the same vector.
    static const std::vector<Subject> subjects = [] {
        std::vector<Subject> list;
        list.push_back(subject<orvane::VectorStateFilter>(
            "VectorStateFilter",
            [](auto& x, double c, double r, double d, double& drive) {
                x.set(FilterMode::BandPass, true, f(c), f(r));
                drive = d;
            },
            [](auto& x, float in, double drive) { return x.process(in, f(drive)); }));
        list.push_back(subject<orvane::VectorLadderFilter>(
            "VectorLadderFilter",
            [](auto& x, double c, double r, double d, double& drive) {
                x.set(4, f(c), f(r));
                drive = d;
            },
            [](auto& x, float in, double drive) { return x.process(in, f(drive)); }));
        list.push_back(subject<orvane::VectorCircuitFilter>(
            "VectorCircuitFilter",
            [](auto& x, double c, double r, double d, double& drive) {
                x.set(1, f(c), f(r));
                drive = d;
            },
            [](auto& x, float in, double drive) { return x.process(in, f(drive)); }));
        list.push_back(subject<orvane::VectorRing>(
            "VectorRing",
            [](auto& x, double c, double, double d, double& drive) {
                x.set(f(c));
                drive = d;
            },
            [](auto& x, float in, double drive) { return x.process(in, f(drive)); }));
        // Drive goes straight into set, with the cutoff divided by 1000; processing ignores the
        // stored drive.
        list.push_back(subject<orvane::VectorFormants>(
            "VectorFormants",
            [](auto& x, double c, double r, double d, double&) { x.set(f(c / 1000.0), 0.5f, f(r), f(d)); },
            [](auto& x, float in, double) { return x.process(in); }));
        list.push_back(subject<orvane::VectorMorph24>(
            "VectorMorph24",
            [](auto& x, double c, double r, double d, double& drive) {
                x.set(f(c), f(r));
                drive = d;
            },
            [](auto& x, float in, double drive) { return x.process(in, f(drive), 0.2f); }));
        list.push_back(subject<orvane::VectorShelf>(
            "VectorShelf",
            [](auto& x, double c, double r, double d, double& drive) {
                x.set(f(c), f(r));
                drive = d;
            },
            [](auto& x, float in, double drive) { return x.process(in, f(drive), 1.0f); }));
        list.push_back(subject<orvane::VectorDiscreteFilter>(
            "VectorDiscreteFilter",
            [](auto& x, double c, double r, double d, double& drive) {
                x.set(FilterMode::LowPass, true, f(c), f(r));
                drive = d;
            },
            [](auto& x, float in, double drive) { return x.process(in, f(drive), 0.0f); }));
        list.push_back(subject<orvane::VectorOnePole>(
            "VectorOnePole",
            [](auto& x, double c, double, double d, double& drive) {
                x.set(false, f(c));
                drive = d;
            },
            [](auto& x, float in, double drive) { return x.process(in, f(drive)); }));
        list.push_back(subject<orvane::SteepSplitFilter>(
            "SteepSplitFilter", [](auto& x, double c, double r, double, double&) { x.set(FilterMode::LowPass, c, r); },
            [](auto& x, float in, double) { return x.process(in); }));
        list.push_back(subject<orvane::PhaseBlendFilter>(
            "PhaseBlendFilter", [](auto& x, double c, double r, double d, double&) { x.set(c, r, d - 1.0); },
            [](auto& x, float in, double) { return x.process(in); }));
        list.push_back(subject<orvane::TappedCascadeFilter>(
            "TappedCascadeFilter",
            [](auto& x, double c, double r, double, double&) { x.set(FilterMode::LowPass, true, c, r); },
            [](auto& x, float in, double) { return x.process(in); }));
        list.push_back(subject<orvane::SpectrumBiquad>(
            "SpectrumBiquad", [](auto& x, double c, double r, double, double&) { x.set(10, c, r); },
            [](auto& x, float in, double) { return x.process(in); }));
        // Five subjects, variants 0 to 4. Each gets c/4 and c as two frequency arguments and d − 1
        // as its last argument.
        for (int variant = 0; variant <= 4; ++variant)
            list.push_back(subject<orvane::SpectrumComb>(
                "SpectrumComb variant " + std::to_string(variant),
                [variant](auto& x, double c, double r, double d, double&) { x.set(variant, c / 4.0, r, c, d - 1.0); },
                [](auto& x, float in, double) { return x.process(in); }));
        list.push_back(subject<orvane::SpectrumVowel>(
            "SpectrumVowel",
            [](auto& x, double c, double r, double d, double&) { x.set(f(r), f(c / 1000.0), f(d), f(-c)); },
            [](auto& x, float in, double) { return x.process(in); }));
        // Five subjects, methods 0 to 4, all with the same fixed shape settings. Each processes
        // channel 0 only.
        for (int method = 0; method <= 4; ++method)
            list.push_back(subject<orvane::SpectrumLadderFilter>(
                "SpectrumLadderFilter method " + std::to_string(method),
                [method](auto& x, double c, double r, double d, double&) {
                    x.setMethod(method);
                    x.setShape(10);
                    x.setShapeAmount(0.9501890549772247);
                    x.setBandLimitedProfile(2);
                    x.set(c, r, d, 1.0);
                },
                [](auto& x, float in, double) { return x.processChannel(in, 0); }));
        const std::pair<orvane::FilterModel, const char*> kernels[] = {
            {orvane::FilterModel::StateVariable, "StateVariable"}, {orvane::FilterModel::OtaCascade, "OtaCascade"},
            {orvane::FilterModel::OtaFollower, "OtaFollower"},     {orvane::FilterModel::DiodeLadder, "DiodeLadder"},
            {orvane::FilterModel::SallenKey, "SallenKey"},
            {orvane::FilterModel::SaturatedStateVariable, "SaturatedStateVariable"}};
        // SallenKey gets variant A values 0, 1 and 2, and every other model gets only 0, giving
        // eight kernel subjects.
        for (const auto& [model, name] : kernels)
            for (int variantA = 0; variantA <= (model == orvane::FilterModel::SallenKey ? 2 : 0); ++variantA)
                list.push_back(subject<orvane::FilterCircuitKernels>(
                    std::string("FilterCircuitKernels ") + name + " " + std::to_string(variantA),
                    [model, variantA](auto& x, double c, double r, double d, double&) {
                        // Drive sets both amount fields, while variant B stays 0.
                        x.setCircuit(model, FilterMode::LowPass, true, f(c), f(r), {f(d), f(d), variantA, 0});
                    },
                    [](auto& x, float in, double) { return x.process(in); }, 16.0));
        list.push_back(subject<orvane::PureAnalogFilter>(
            "PureAnalogFilter",
            [](auto& x, double c, double r, double d, double& drive) {
                x.setParameters(f(c), f(r));
                drive = d;
            },
            [](auto& x, float in, double drive) { return x.process(in, f(drive)); }));
        // Two subjects share the setter and differ only in the captured saturate flag passed to
        // process.
        for (bool saturate : {false, true})
            list.push_back(subject<orvane::CoupledLoopFilter>(
                saturate ? "CoupledLoopFilter saturating" : "CoupledLoopFilter",
                [](auto& x, double c, double r, double d, double& drive) {
                    x.setParameters(f(c), f(r));
                    drive = d;
                },
                [saturate](auto& x, float in, double drive) { return x.process(in, f(drive), saturate); }));
        return list;
    }();
    return subjects;
}

} // namespace filtertest
