// The slot's real-time promises: nothing allocates once it is prepared, and nothing a
// host or a preset may send (any type, mode or control, non-finite values, runaway
// input) drives an output outside [-32, 32] or to a non-finite value.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "tests/CountingAllocator.h"
#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Types with an algorithm of their own (and the engine tone set), in every mode.
constexpr int kAlgorithmTypes[] = {18, 19, 20, 21, 22, 24, 25, 30, 31, 37, 38, 44, 47};

float wildValue(std::mt19937& rng)
{
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_real_distribution<float> wide(-2e4f, 2e4f);
    switch (pick(rng)) {
    case 0: return kNaN;
    case 1: return kInf;
    case 2: return -kInf;
    case 3: return 1e30f;
    default: return wide(rng);
    }
}

TEST(ExpandedFxRealTime, NoAllocationAfterPrepare)
{
    auto slot = makeSlot(48000.0, FxType::Echo, defaultsOf(FxType::Echo));
    // Build every catalogue row and detail page before counting: they are built once
    // per process on first use, not by the slot.
    for (int type = 0; type <= 60; ++type)
        (void)orvane::expandedFxDefaults(type);

    // The counter itself must see allocations, or the check below proves nothing.
    counting_allocator::count = 0;
    counting_allocator::counting = true;
    {
        std::vector<float> probe(16, 1.0f);
        volatile float sink = probe[3];
        (void)sink;
    }
    counting_allocator::counting = false;
    ASSERT_EQ(counting_allocator::count.load(), 1);

    counting_allocator::count = 0;
    counting_allocator::counting = true;
    for (int type = 10; type <= 60; ++type) {
        for (int mode = 0; mode < 12; mode += 3) {
            ExpandedFxParameters p = orvane::expandedFxDefaults(type);
            p.mode = mode;
            p.tempoSync = true;
            p.cubicReads = (type + mode) % 2 == 0;
            // The front ends and the transfer multiband in every other pass.
            const bool variant = mode % 2 == 0;
            p.spaceTankVariant = p.stereoTrimVariant = p.contourVariant = variant;
            p.upDownVariant = p.peakVariant = p.transferMultiband = variant;
            p.upDownOption = mode == 6;
            slot->setParameters(static_cast<FxType>(type), p);
            for (int n = 0; n < 64; ++n) {
                float l = 0.3f * std::sin(0.1f * static_cast<float>(n)), r = -l;
                slot->processSample(l, r);
            }
            slot->reset();
        }
    }
    // Every mode of the algorithms that keep tables, rings or lines of their own.
    for (const int type : kAlgorithmTypes) {
        for (int mode = 0; mode < orvane::expandedFxSpec(type).modeCount; ++mode) {
            ExpandedFxParameters p = orvane::expandedFxDefaults(type);
            p.mode = mode;
            p.cubicReads = mode % 2 == 1;
            slot->setParameters(static_cast<FxType>(type), p);
            for (int n = 0; n < 256; ++n) {
                float l = 0.3f * std::sin(0.1f * static_cast<float>(n)), r = -l;
                slot->processSample(l, r);
            }
        }
    }
    // Every mode of the Spectrum effect set, its drive and folder oversampled or not.
    for (int mode = 0; mode < 9; ++mode) {
        ExpandedFxParameters p = orvane::expandedFxDefaults(35);
        p.mode = mode;
        p.cubicReads = mode % 2 == 0;
        p.upDownOption = mode == 3;
        slot->setParameters(FxType::SpectrumSet, p);
        for (int n = 0; n < 64; ++n) {
            float l = 0.3f * std::sin(0.1f * static_cast<float>(n)), r = -l;
            slot->processSample(l, r);
        }
    }
    counting_allocator::counting = false;
    EXPECT_EQ(counting_allocator::count.load(), 0);
}

TEST(ExpandedFxRealTime, VectorEchoTailsAreAllocatedByPrepareOnly)
{
    // The vector echo's 16-second lines continue past the 6.9-second history in tails
    // of its own: 2 x (ceil(16 r) + 8 - (floor(6.9 r) + 8)) floats a slot, which
    // prepare allocates; playing every echo mode and the shifter then allocates nothing.
    struct Case
    {
        double rate;
        long long tailBytes;
    };
    const Case cases[] = {{48000.0, 3494400}, {384000.0, 27955200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz");
        auto slot = std::make_unique<ExpandedFx>();
        slot->setParameters(FxType::VectorEcho, defaultsOf(FxType::VectorEcho));
        const long long historyBytes = 2LL * 4 * (static_cast<long long>(std::floor(c.rate * 6.9)) + 8);
        counting_allocator::bytes = 0;
        counting_allocator::counting = true;
        slot->prepare(c.rate);
        counting_allocator::counting = false;
        EXPECT_GE(counting_allocator::bytes.load(), historyBytes + c.tailBytes);

        counting_allocator::count = 0;
        counting_allocator::counting = true;
        for (int type : {45, 46}) {
            for (int mode = 0; mode < 6; ++mode) {
                ExpandedFxParameters p = orvane::expandedFxDefaults(type);
                p.mode = mode;
                p.controls[0] = p.controls[1] = p.controls[5] = 1.0f;  // the longest times
                p.controls[2] = p.controls[4] = 0.8f;
                slot->setParameters(static_cast<FxType>(type), p);
                for (int n = 0; n < 4096; ++n) {
                    float l = std::sin(0.01f * static_cast<float>(n)), r = -l;
                    slot->processSample(l, r);
                }
            }
        }
        counting_allocator::counting = false;
        EXPECT_EQ(counting_allocator::count.load(), 0);
    }
}

TEST(ExpandedFxRealTime, CapturingTypesAllocateNothingOnceRunning)
{
    // Granular and Spectral long enough for their transform frames, freezes and grain
    // clouds to run, with HOLD and the read quality switching under them.
    auto slot = makeSlot(48000.0, FxType::Spectral, defaultsOf(FxType::Spectral));
    for (const FxType type : {FxType::Buffer, FxType::Spectral})
        (void)defaultsOf(type);
    counting_allocator::count = 0;
    counting_allocator::counting = true;
    for (const FxType type : {FxType::Buffer, FxType::Spectral}) {
        for (int mode = 0; mode < 6; ++mode) {
            ExpandedFxParameters p = defaultsOf(type);
            p.mode = mode;
            for (int pass = 0; pass < 2; ++pass) {
                p.controls[type == FxType::Buffer ? 5 : 0] = static_cast<float>(pass);  // HOLD
                p.cubicReads = pass == 1;
                slot->setParameters(type, p);
                for (int n = 0; n < 2600; ++n) {
                    float l = 0.3f * std::sin(0.01f * static_cast<float>(n)), r = -l;
                    slot->processSample(l, r);
                }
            }
        }
    }
    counting_allocator::counting = false;
    EXPECT_EQ(counting_allocator::count.load(), 0);
}

TEST(ExpandedFxRealTime, VectorEffectSetAllocatesNothingInAnyMode)
{
    auto slot = makeSlot(48000.0, FxType::VectorSet, defaultsOf(FxType::VectorSet));
    (void)orvane::expandedFxDefaults(34);
    counting_allocator::count = 0;
    counting_allocator::counting = true;
    for (int mode = 0; mode <= 6; ++mode) {
        ExpandedFxParameters p = orvane::expandedFxDefaults(34);
        p.mode = mode;
        for (std::size_t k = 0; k < p.controls.size(); ++k)
            p.controls[k] = p.detail[k] = 0.5f + 0.03f * static_cast<float>(k);
        slot->setParameters(FxType::VectorSet, p);
        for (int n = 0; n < 256; ++n) {
            float l = 0.3f * std::sin(0.1f * static_cast<float>(n)), r = -l;
            slot->processSample(l, r);
        }
        slot->reset();
    }
    counting_allocator::counting = false;
    EXPECT_EQ(counting_allocator::count.load(), 0);
}

TEST(ExpandedFxRealTime, ExtremeSettingsStayFiniteAndBounded)
{
    const unsigned seed = 20241213u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto slot = makeSlot(44100.0, FxType::Ensemble, defaultsOf(FxType::Ensemble));
    std::uniform_int_distribution<int> typePick(0, 9);
    std::uniform_int_distribution<int> coin(0, 1);
    const int frontEndTypes[] = {14, 17, 26, 27, 28};
    std::uniform_int_distribution<int> anyType(-5, 70);
    std::uniform_int_distribution<int> anyMode(-3, 14);
    for (int round = 0; round < 60; ++round) {
        // Mostly the types with an algorithm or a front end, some of the rest.
        const int choice = typePick(rng);
        constexpr int algorithms = static_cast<int>(std::size(kAlgorithmTypes));
        const int type = choice < 2   ? 15
                         : choice < 4 ? 23
                         : choice < 6 ? frontEndTypes[round % 5]
                         : choice < 8 ? kAlgorithmTypes[round % algorithms]
                                      : anyType(rng);
        ExpandedFxParameters p = orvane::expandedFxDefaults(type);
        p.mode = anyMode(rng);
        p.echoVariant = round % 7 == 0 ? 2 : 0;
        p.cubicReads = round % 2 == 0;
        p.tempoSync = round % 3 == 0;
        p.tempo = round % 5 == 0 ? std::nan("") : 400.0;
        p.syncDivision = anyMode(rng);
        for (float& c : p.controls)
            c = wildValue(rng);
        for (float& d : p.detail)
            d = wildValue(rng);
        p.spaceTankVariant = p.stereoTrimVariant = p.contourVariant = p.upDownVariant = p.peakVariant = coin(rng) == 1;
        p.upDownOption = coin(rng) == 1;
        p.transferMultiband = p.transferOption = coin(rng) == 1;
        for (float& g : p.bandGains)
            g = wildValue(rng);
        for (auto& curve : p.transferCurves)
            for (float& v : curve)
                v = wildValue(rng);
        p.trimLevel = wildValue(rng);
        p.contourFrequency = wildValue(rng);
        p.contourGain = wildValue(rng);
        p.contourQ = wildValue(rng);
        p.contourAmount = wildValue(rng);
        for (float& v : p.upDownParameters)
            v = wildValue(rng);
        for (float& v : p.peakParameters)
            v = wildValue(rng);
        for (float& v : p.tankParameters)
            v = wildValue(rng);
        slot->setRackMix(round % 6 == 0 ? wildValue(rng) : 1.0f);
        slot->setParameters(static_cast<FxType>(type), p);
        for (float& m : slot->modulation())
            m = round % 4 == 0 ? wildValue(rng) : 0.0f;
        for (int n = 0; n < 3000; ++n) {
            float l = n % 97 == 0 ? wildValue(rng) : 4.0f * std::sin(0.07f * static_cast<float>(n));
            float r = n % 89 == 0 ? wildValue(rng) : -l;
            slot->processSample(l, r);
            ASSERT_TRUE(std::isfinite(l) && std::fabs(l) <= 32.0f)
                << "round " << round << " type " << type << " n " << n;
            ASSERT_TRUE(std::isfinite(r) && std::fabs(r) <= 32.0f)
                << "round " << round << " type " << type << " n " << n;
        }
        for (int row = 0; row < 2; ++row)
            for (int d = 1; d < 3000; d += 37)
                ASSERT_LE(std::fabs(slot->readInteger(row, d)), 32.0f);
    }
}

TEST(ExpandedFxRealTime, AlgorithmsRecoverFromWildSettingsWithoutAReset)
{
    // Runaway input and settings at their limits (or not numbers) for a while, then
    // the defaults again in the same mode, which does not reset the slot: after three
    // seconds of silence no state may be stuck at the limit or silenced, so a tone
    // comes out as loud as from a fresh slot (over a window of whole LFO cycles).
    const unsigned seed = 77u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const double rate = 16000.0;
    std::vector<float> tone(24000);
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] = 0.5f * std::sin(0.05f * static_cast<float>(n));
    const std::vector<float> silence(48000, 0.0f);
    for (const int type : kAlgorithmTypes) {
        const orvane::ExpandedFxSpec& row = orvane::expandedFxSpec(type);
        for (int mode = 0; mode < row.modeCount; ++mode) {
            // LoFi's VHS dropouts follow the frame counter, so two windows at different
            // times differ in level by design (its other modes share every state); so
            // does the time stretch's play position, and Sweep and Comb move their
            // notches with an LFO whose phase the wild rates have moved on. Their
            // recovery is heard in the table below.
            if ((type == 20 && mode == 4) || (type == 21 && mode == 4) || type == 24 || type == 25)
                continue;
            SCOPED_TRACE(testing::Message() << "type " << type << " mode " << mode);
            ExpandedFxParameters sane = orvane::expandedFxDefaults(type);
            sane.mode = mode;
            auto slot = makeSlot(rate, static_cast<FxType>(type), sane);
            const double expected = energy(run(*slot, tone, tone).left, 8000, 24000);

            // A record and a stream of non-numbers and huge values, modulation included.
            slot->setParameters(static_cast<FxType>(type), hostileRecord(static_cast<FxType>(type), mode));
            ASSERT_EQ(playHostile(*slot, 6000), -1);
            for (int round = 0; round < 4; ++round) {
                ExpandedFxParameters wild = sane;
                for (std::size_t k = 0; k < static_cast<std::size_t>(row.controlCount); ++k)
                    wild.controls[k] = round == 0
                                           ? wildValue(rng)
                                           : (round % 2 == 0 ? row.controls[k].maximum : row.controls[k].minimum);
                slot->setParameters(static_cast<FxType>(type), wild);
                for (int n = 0; n < 6000; ++n) {
                    float l = n % 53 == 0 ? wildValue(rng) : 30.0f * std::sin(0.3f * static_cast<float>(n));
                    float r = -l;
                    slot->processSample(l, r);
                    ASSERT_TRUE(std::isfinite(l) && std::fabs(l) <= 32.0f) << round << " " << n;
                    ASSERT_TRUE(std::isfinite(r) && std::fabs(r) <= 32.0f) << round << " " << n;
                }
            }
            slot->setParameters(static_cast<FxType>(type), sane);
            run(*slot, silence, silence);
            const double recovered = energy(run(*slot, tone, tone).left, 8000, 24000);
            EXPECT_NEAR(recovered / expected, 1.0, 0.1);
        }
    }
}

// Settings pushed to their tops and then to non-numbers, at the ends of the rate
// range and in a mode below the first: the output stays finite and within
// [-32, 32], and once plain settings are back the effect sounds again. One row per
// type: its rates, its modes, the settings it starts from, how many of its
// controls and detail values go wild, and the plain settings it comes back to
// with the stretch over which its sound is measured.
TEST(ExpandedFxRealTime, SettingsAtTheirTopsAndRatesAtTheEndsStayBoundedAndSoundAgain)
{
    const float wild[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 0.0f};
    struct Row
    {
        FxType type;
        std::vector<double> rates;
        int firstMode, lastMode;
        std::function<ExpandedFxParameters(int mode)> settings;
        std::size_t wildControls, wildDetail;
        bool wildTiming;  // tempo not a number and cubic reads in some rounds
        float amplitude;
        int frames;
        std::function<ExpandedFxParameters(int mode)> plain;
        std::size_t plainFrames, measuredFrom;
    };
    const auto spectral = [](int mode, float hold) {
        ExpandedFxParameters p = defaultsOf(FxType::Spectral);
        p.mode = mode;
        p.controls[0] = hold;   // HOLD
        p.controls[1] = 0.0f;   // BLUR
        p.controls[2] = 12.0f;  // TILT at its top
        p.controls[3] = 0.0f;   // FORMANT
        p.controls[4] = 12.0f;  // OUTPUT at its top
        return p;
    };
    const auto sweeping = [](FxType type) {
        return [type](int mode) {
            ExpandedFxParameters p = defaultsOf(type);
            p.mode = mode;
            p.controls[3] = 90.0f;                            // FEEDBACK at its top
            p.detail[type == FxType::Sweep ? 3 : 2] = 18.0f;  // DRIVE at its top
            return p;
        };
    };
    const Row rows[] = {
        {FxType::Spectral,
         {8000.0, 384000.0},
         -1,
         2,
         [&](int mode) { return spectral(mode, 1.0f); },
         5,
         0,
         false,
         30.0f,
         3000,
         [&](int mode) { return spectral(mode, 0.0f); },
         6000,
         3000},
        {FxType::Sweep,
         {44100.0},
         -1,
         5,
         sweeping(FxType::Sweep),
         8,
         8,
         false,
         8.0f,
         4000,
         sweeping(FxType::Sweep),
         8000,
         4000},
        {FxType::Comb,
         {44100.0},
         -1,
         5,
         sweeping(FxType::Comb),
         8,
         8,
         false,
         8.0f,
         4000,
         sweeping(FxType::Comb),
         8000,
         4000},
        // The grains: FEEDBACK 85 and PITCH +24 over three-second synced grains
        // (tempo 20, division 12) in every other mode; back on plain settings they
        // sound once SIZE (5) has ramped in, as the repeats restart while the grain
        // length moves.
        {FxType::Buffer,
         {8000.0, 384000.0},
         -1,
         7,
         [](int mode) {
             ExpandedFxParameters p = defaultsOf(FxType::Buffer);
             p.mode = mode;
             p.controls[6] = 85.0f;  // FEEDBACK
             p.controls[1] = 24.0f;  // PITCH
             p.tempoSync = mode % 2 == 0;
             p.tempo = 20.0;
             p.syncDivision = 12;
             return p;
         },
         7,
         0,
         true,
         30.0f,
         3000,
         [](int mode) {
             ExpandedFxParameters p = defaultsOf(FxType::Buffer);
             p.mode = mode;
             p.controls[0] = 5.0f;  // SIZE
             return p;
         },
         40000,
         30000},
    };
    for (const Row& row : rows) {
        for (const double rate : row.rates) {
            for (int mode = row.firstMode; mode <= row.lastMode; ++mode) {
                SCOPED_TRACE(testing::Message()
                             << "type " << static_cast<int>(row.type) << " mode " << mode << " at " << rate);
                const ExpandedFxParameters p = row.settings(mode);
                auto slot = makeSlot(rate, row.type, p);
                for (int round = 0; round < 6; ++round) {
                    ExpandedFxParameters q = p;
                    for (std::size_t k = 0; k < row.wildControls; ++k)
                        q.controls[k] = wild[(k + static_cast<std::size_t>(round)) % 6];
                    for (std::size_t d = 0; d < row.wildDetail; ++d)
                        q.detail[d] = wild[(d + 2 * static_cast<std::size_t>(round)) % 6];
                    if (row.wildTiming) {
                        q.cubicReads = round % 3 == 1;
                        q.tempo = round == 2 ? kNaN : 400.0;
                    }
                    slot->setParameters(row.type, round % 2 == 0 ? q : p);
                    for (int n = 0; n < row.frames; ++n) {
                        float l = n % 101 == 0 ? wild[n % 6] : row.amplitude * std::sin(0.05f * static_cast<float>(n));
                        float r = row.type == FxType::Spectral && n % 7 == 0 ? 32.0f : -l;
                        slot->processSample(l, r);
                        ASSERT_TRUE(std::isfinite(l) && std::fabs(l) <= 32.0f) << round << " " << n;
                        ASSERT_TRUE(std::isfinite(r) && std::fabs(r) <= 32.0f) << round << " " << n;
                    }
                }
                for (int d = 0; d < 3000; d += 7)
                    ASSERT_LE(std::fabs(slot->readInteger(0, d)), 32.0f);
                slot->setParameters(row.type, row.plain(mode));
                const std::vector<float> x = response_test::sine(row.plainFrames, 440.0, rate, 0.5);
                const Stereo out = run(*slot, x, x);
                EXPECT_GT(energy(out.left, row.measuredFrom, row.plainFrames), 1.0);
            }
        }
    }
}

}  // namespace
