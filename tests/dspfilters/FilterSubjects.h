#pragma once

// A uniform handle on every model filter, for tests that treat them alike: prepare
// at a rate, set cutoff / resonance / drive (each class maps them onto its own
// setters, with its loudest response), and process a sample.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace filtertest {

struct AnyFilter
{
    virtual ~AnyFilter() = default;
    virtual void prepare(double rate) = 0;
    virtual void set(double cutoffHz, double resonance, double drive) = 0;
    virtual float process(float x) = 0;
};

struct Subject
{
    std::string name;
    std::function<std::unique_ptr<AnyFilter>()> make;
    double bound = 0.0; // a limit on |output| the class guarantees (0: finite only)
};

const std::vector<Subject>& allSubjects();

} // namespace filtertest
