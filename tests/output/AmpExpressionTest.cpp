// Amp Expression through the host, and the registration of this source unit's
// modules.

#include "modules/fx/DaxelAmpExpressionPins.h"
#include "modules/fx/DaxelMidiTapPins.h"
#include "modules/fx/DaxelOutputPins.h"
#include "modules/fx/PresetTransitionPins.h"
#include "tests/output/OutputRig.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
using namespace output_rig;
using gmpi_host::Module;

// Pin indices of the expression module: four inputs, the mode setting and the single output, so
// the module has 6 pins.
constexpr int kA = 0, kB = 1, kC = 2, kD = 3, kMode = 4, kOut = 5;

// Sets the mode pin before the first process(), so the first block already runs in the chosen
// mode.
std::unique_ptr<Module> makeExpression(float mode)
{
    auto m = make(ov25::DaxelAmpExpressionPins::kModuleId);
    m->setFloat(kMode, mode);
    return m;
}

TEST(AmpExpression, BelowOneHalfCopiesTheFirstInputExactly)
{
    // 0.49 sits just below the one-half threshold, so copy mode is chosen; B is filled with 9 only
    // to show that it has no effect there.
    auto m = makeExpression(0.49f);
    m->setStreaming(kA, true);
    const std::vector<float> a = {0.25f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 1e-3f, 17.0f};
    std::copy(a.begin(), a.end(), m->buffer(kA));
    std::fill(m->buffer(kB), m->buffer(kB) + kBlock, 9.0f);
    m->process();
    for (std::size_t i = 0; i < a.size(); ++i) {
        // NaN never compares equal, so a NaN sample is checked by class instead of by value.
        if (std::isnan(a[i]))
            EXPECT_TRUE(std::isnan(m->buffer(kOut)[i]));
        else
            EXPECT_EQ(m->buffer(kOut)[i], a[i]);
    }
    EXPECT_TRUE(m->outputStreaming(kOut));
}

TEST(AmpExpression, OtherwiseMultipliesAndAddsWithOneRounding)
{
    // b = c = 1 + 2^-12 and d chosen so that b + d = -(1 + 2^-11) exactly: the
    // product 1 + 2^-11 + 2^-24 rounds to 1 + 2^-11 on its own (a tie to even),
    // so only a fused multiply-add keeps the 2^-24.
    const float e = std::ldexp(1.0f, -12);
    // The expected values in the table follow b*c + b + d, for example 0.5*1 + 0.5 + 0.1 = 1.1 and
    // 2*(-1) + 2 + 0.25 = 0.25; in the second row only the 2^-24 of the product is left.
    const float b = 1.0f + e, c = 1.0f + e, d = -(2.0f + 2.0f * e + e);
    struct Row
    {
        float b, c, d, expected;
    };
    const Row rows[] = {
        {0.5f, 1.0f, 0.1f, 1.1f},
        {b, c, d, std::ldexp(1.0f, -24)},
        {2.0f, -1.0f, 0.25f, 0.25f},
    };
    auto m = makeExpression(1.0f);
    // Only C streams and A is never written, which shows that this mode does not depend on A.
    m->setStreaming(kC, true);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        m->buffer(kB)[i] = rows[i].b;
        m->buffer(kC)[i] = rows[i].c;
        m->buffer(kD)[i] = rows[i].d;
    }
    m->process();
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(m->buffer(kOut)[i], rows[i].expected) << i;
}

TEST(AmpExpression, StreamsWithAnyInputAndSleepsWithout)
{
    for (const int pin : {kA, kB, kC, kD}) {
        SCOPED_TRACE(pin);
        auto m = makeExpression(1.0f);
        m->setStreaming(pin, true);
        m->process();
        EXPECT_TRUE(m->outputStreaming(kOut));
        // Once the input stops, the output stops streaming in the next block, and the module goes
        // to sleep only one block later.
        m->setStreaming(pin, false, 10);
        m->process();
        EXPECT_FALSE(m->outputStreaming(kOut));
        m->process();
        EXPECT_TRUE(m->asleep());
    }
}

TEST(OutputModuleRegistry, FourAudioModulesInTheirOrder)
{
    const std::wstring order[] = {
        ov25::PresetTransitionPins::kModuleId,
        ov25::DaxelMidiTapPins::kModuleId,
        ov25::DaxelOutputPins::kModuleId,
        ov25::DaxelAmpExpressionPins::kModuleId,
    };
    const auto list = bundle().registered();
    std::vector<std::wstring> audio;
    for (const auto& entry : list)
        if (entry.kind == gmpi::MP_SUB_TYPE_AUDIO)
            audio.push_back(entry.id);
    // Starting at -1 lets the first module be found at index 0; each later one must come strictly
    // after the one before.
    std::ptrdiff_t last = -1;
    for (const std::wstring& id : order) {
        const auto at = std::find(audio.begin(), audio.end(), id);
        ASSERT_NE(at, audio.end());
        EXPECT_GT(at - audio.begin(), last);
        last = at - audio.begin();
        EXPECT_NE(bundle().createAudio(id), nullptr);
    }
    // Follows the order above; the 6 matches the pins kA to kOut.
    const int pinCounts[] = {4, 10, 10, 6};
    for (std::size_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(bundle().createAudio(order[i])->pinCount(), pinCounts[i]);
}

}  // namespace
