#pragma once

// Every model filter of dsp/filters behind one handle, for the filter scope and the
// stress tests: prepare at a rate, set cutoff / resonance / drive, process a sample.
// The remaining choices (response, slope, variant, morph) are fixed when the filter
// is made; each entry says what its variant and morph mean.
#include "dsp/primitives/FilterMode.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace filterscope {

struct ScopeSettings
{
    orvane::FilterMode response = orvane::FilterMode::LowPass;
    bool slope24 = false;
    int variant = 0;
    double morph = 0.5;
};

class ScopedFilter
{
public:
    virtual ~ScopedFilter() = default;
    virtual void prepare(double rate) = 0;
    virtual void set(double cutoffHz, double resonance, double drive) = 0;
    virtual void reset() = 0;
    virtual float process(float x) = 0;
};

struct CatalogEntry
{
    std::string name;
    std::string variantMeaning;  // what --variant selects ("" when unused)
    std::string morphMeaning;    // what --morph sets ("" when unused)
    int firstVariant = 0;
    int lastVariant = 0;
    double outputBound = 0.0;  // a limit on |output| the class guarantees (0: none)
    std::function<std::unique_ptr<ScopedFilter>(const ScopeSettings&)> make;
};

const std::vector<CatalogEntry>& filterCatalog();

// The character filter has one entry per model, named "character-" and the model's
// short name, whose variant is the response (0..8).
inline constexpr int kCharacterModels = 21;
const std::array<const char*, kCharacterModels>& characterModelNames();
std::string characterEntryName(int model);
const CatalogEntry* findFilter(const std::string& name);

}  // namespace filterscope
