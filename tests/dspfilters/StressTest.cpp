// Every model filter under hostile conditions: top cutoff and full resonance at
// 8, 44.1, 96 and 384 kHz with +-1000 noise, bursts of NaN and infinity, and
// settings of 1e30, -1e30, NaN and infinity. Outputs must stay finite (and within
// the class's bound where it has one), and each filter must sound again once sane
// settings and input return.
#include "tools/orvane2-filterscope/FilterCatalog.h"

#include "tests/dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using filterscope::CatalogEntry;

struct StressCase
{
    const CatalogEntry* entry;
    int firstVariant;
    int lastVariant;
};

// Each catalogue entry with each of its variants; a character filter model is one
// case for all its responses.
const std::vector<StressCase>& stressCases()
{
    static const auto cases = [] {
        std::vector<StressCase> list;
        for (const CatalogEntry& entry : filterscope::filterCatalog()) {
            if (entry.name.starts_with("character-")) {
                list.push_back({&entry, entry.firstVariant, entry.lastVariant});
                continue;
            }
            for (int v = entry.firstVariant; v <= entry.lastVariant; ++v)
                list.push_back({&entry, v, v});
        }
        return list;
    }();
    return cases;
}

class ModelFilterStress : public testing::TestWithParam<std::size_t>
{};

void staysFiniteAndRecovers(const CatalogEntry* entry, int variant)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto noise = dsptest::noise(2048, 99);
    for (double rate : {8000.0, 44100.0, 96000.0, 384000.0}) {
        SCOPED_TRACE(testing::Message() << entry->name << " variant " << variant << " at " << rate << " Hz");
        auto filter = entry->make({orvane::FilterMode::LowPass, true, variant, 0.3});
        filter->prepare(rate);
        const auto runNoise = [&](double scale) {
            for (float x : noise) {
                const float y = filter->process(static_cast<float>(x * scale));
                ASSERT_TRUE(std::isfinite(y));
                if (entry->outputBound > 0.0) {
                    ASSERT_LE(std::abs(y), entry->outputBound);
                }
            }
        };
        filter->set(1e30, 1.0, 1e30);
        runNoise(1000.0);
        for (double bad : {nan, inf, -inf}) {
            for (int n = 0; n < 8; ++n)
                ASSERT_TRUE(std::isfinite(filter->process(static_cast<float>(bad))));
            runNoise(1000.0);
        }
        for (double bad : {nan, inf, -inf, 1e30, -1e30}) {
            filter->set(bad, bad, bad);
            runNoise(1000.0);
            filter->set(bad, 1.0, 1.0);
            runNoise(1.0);
            filter->set(1000.0, bad, 1.0);
            runNoise(1.0);
        }
        // Sane again: a 300 Hz sine is heard.
        filter->set(1000.0, 0.3, 1.0);
        double energy = 0.0;
        const int count = static_cast<int>(rate / 10.0);
        for (int n = 0; n < count; ++n) {
            const float y =
                filter->process(static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 300.0 * n / rate)));
            ASSERT_TRUE(std::isfinite(y));
            energy += static_cast<double>(y) * y;
        }
        EXPECT_GT(std::sqrt(energy / count), 1e-3);
    }
}

TEST_P(ModelFilterStress, StaysFiniteAndRecoversFromHostileInput)
{
    const StressCase& c = stressCases()[GetParam()];
    for (int variant = c.firstVariant; variant <= c.lastVariant; ++variant)
        staysFiniteAndRecovers(c.entry, variant);
}

// reset() leaves a used filter equal to a freshly prepared one with the same
// settings: the same output, sample for sample, for a driven, resonant setting.
void resetEqualsFresh(const CatalogEntry* entry, int variant)
{
    SCOPED_TRACE(testing::Message() << entry->name << " variant " << variant);
    const auto noise = dsptest::noise(1500, 31);
    const auto make = [&] {
        auto filter = entry->make({orvane::FilterMode::LowPass, true, variant, 0.3});
        filter->prepare(44100.0);
        filter->set(900.0, 0.8, 3.0);
        return filter;
    };
    auto used = make();
    for (float x : noise)
        (void)used->process(4.0f * x);
    used->reset();
    auto fresh = make();
    for (float x : noise)
        ASSERT_EQ(used->process(x), fresh->process(x));
}

TEST_P(ModelFilterStress, ResetEqualsAFreshlyPreparedFilter)
{
    const StressCase& c = stressCases()[GetParam()];
    for (int variant = c.firstVariant; variant <= c.lastVariant; ++variant)
        resetEqualsFresh(c.entry, variant);
}

INSTANTIATE_TEST_SUITE_P(EveryModelFilter, ModelFilterStress, testing::Range<std::size_t>(0, stressCases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             const StressCase& c = stressCases()[info.param];
                             std::string name = c.entry->name;
                             if (c.firstVariant == c.lastVariant)
                                 name += "_" + std::to_string(c.firstVariant);
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

}  // namespace
