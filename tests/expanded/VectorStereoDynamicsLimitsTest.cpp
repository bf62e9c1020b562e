// The stereo, ensemble and dynamics types of the engine path under hostile settings
// and input at the slot's lowest and highest rates: every output stays finite and
// within [-32, 32], and once sane values return the slot sounds as a fresh one does.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

float hostile(std::mt19937& rng)
{
    std::uniform_int_distribution<int> pick(0, 7);
    std::uniform_real_distribution<float> wide(-1e4f, 1e4f);
    switch (pick(rng)) {
    case 0: return kNaN;
    case 1: return kInf;
    case 2: return -kInf;
    case 3: return 1e30f;
    case 4: return -1e30f;
    default: return wide(rng);
    }
}

TEST(VectorStereoDynamicsLimits, HostileSettingsAndInputStayBoundedAndRecover)
{
    struct Case
    {
        FxType type;
        int mode;
    };
    const Case cases[] = {{FxType::VectorSpread, 0},   {FxType::VectorSpread, 1},         {FxType::VectorDynamics, 0},
                          {FxType::VectorDynamics, 1}, {FxType::SpectrumGainDynamics, 0}, {FxType::VectorEnsemble, 0}};
    const unsigned seed = 291u;
    std::mt19937 rng(seed);
    for (double rate : {8000.0, 384000.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << " mode " << c.mode << " at "
                                            << rate << " Hz, seed " << seed);
            const ExpandedFxParameters sane = engineSettings(c.type, c.mode);
            auto slot = makeSlot(rate, c.type, sane);
            std::uniform_real_distribution<float> normalized(0.0f, 1.0f);
            for (int round = 0; round < 12; ++round) {
                ExpandedFxParameters p = sane;
                for (float& v : p.controls)
                    v = round % 3 == 0 ? hostile(rng) : normalized(rng);
                for (float& v : p.detail)
                    v = round % 3 == 0 ? hostile(rng) : normalized(rng);
                slot->setParameters(c.type, p);
                for (float& m : slot->modulation())
                    m = round % 4 == 1 ? hostile(rng) : 0.0f;
                for (int n = 0; n < 400; ++n) {
                    float l = n % 7 == 0 ? hostile(rng) : 30.0f * std::sin(0.05f * static_cast<float>(n));
                    float r = n % 5 == 0 ? hostile(rng) : -l;
                    slot->processSample(l, r);
                    ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "round " << round << " frame " << n;
                    ASSERT_LE(std::fabs(l), 32.0f);
                    ASSERT_LE(std::fabs(r), 32.0f);
                    ASSERT_TRUE(std::isfinite(slot->gainReductionDb()));
                    ASSERT_GE(slot->gainReductionDb(), 0.0f);
                }
            }

            // Sane settings and input again: within a third of a second the slot
            // sounds like a fresh one (noise, since the ensemble's voices have moved
            // on and colour a single tone differently).
            for (float& m : slot->modulation())
                m = 0.0f;
            slot->setParameters(c.type, sane);
            auto fresh = makeSlot(rate, c.type, sane);
            const auto length = static_cast<std::size_t>(rate / 3.0);
            const Stereo noise = noisePair(length, 3u);
            const Stereo recovered = run(*slot, noise.left, noise.right);
            const Stereo expected = run(*fresh, noise.left, noise.right);
            const std::size_t from = length / 2;
            const double got = energy(recovered.left, from, length) + energy(recovered.right, from, length);
            const double want = energy(expected.left, from, length) + energy(expected.right, from, length);
            ASSERT_GT(want, 0.0);
            // A stuck or runaway state is off by tens of dB; the ensemble's voices,
            // where the storm left them, colour the noise by up to a dB.
            EXPECT_NEAR(10.0 * std::log10(got / want), 0.0, 1.5);
        }
    }
}

}  // namespace
