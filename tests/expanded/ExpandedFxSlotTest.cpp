#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- life cycle -------------------------------------------------------------------------

TEST(ExpandedFxSlot, UnpreparedSlotLeavesFramesUntouched)
{
    ExpandedFx slot;
    EXPECT_FALSE(slot.isPrepared());
    EXPECT_EQ(slot.runningType(), FxType::Space);
    float l = 0.7f, r = -0.3f;
    slot.processSample(l, r);
    EXPECT_EQ(l, 0.7f);
    EXPECT_EQ(r, -0.3f);
    float big = 100.0f, bad = kNaN;
    slot.processSample(big, bad);  // not even limited: nothing runs before prepare
    EXPECT_EQ(big, 100.0f);
    EXPECT_TRUE(std::isnan(bad));
}

TEST(ExpandedFxSlot, PrepareClampsTheRateAndSizesTheHistory)
{
    struct Case
    {
        double requested;
        double rate;
    };
    const Case cases[] = {
        {7000.0, 8000.0},        {500000.0, 384000.0},
        {std::nan(""), 48000.0}, {std::numeric_limits<double>::infinity(), 48000.0},
        {-1.0, 8000.0},          {44100.0, 44100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        ExpandedFx slot;
        slot.prepare(c.requested);
        EXPECT_EQ(slot.preparedSampleRate(), c.rate);
        // 6.9 s of history plus 8 guard samples.
        EXPECT_EQ(slot.historyLength(), static_cast<std::int32_t>(std::floor(c.rate * 6.9)) + 8);
        EXPECT_EQ(slot.historyFilledCount(), 0);
    }
}

TEST(ExpandedFxSlot, SecondPrepareAtAnotherRateResizesAndResets)
{
    auto slot = makeSlot(48000.0, FxType::Echo, defaultsOf(FxType::Echo));
    run(*slot, std::vector<float>(500, 0.25f), std::vector<float>(500, 0.25f));
    EXPECT_EQ(slot->historyFilledCount(), 500);
    slot->prepare(8000.0);
    EXPECT_EQ(slot->historyLength(), 55208);
    EXPECT_EQ(slot->historyFilledCount(), 0);
    EXPECT_EQ(slot->runningType(), FxType::Echo);  // the record survives
}

TEST(ExpandedFxSlot, ReprepareAtAnotherRateRendersLikeAFreshSlot)
{
    // Every rate-dependent part (chorus lines and coefficients, shaper filters and
    // oversampling, fuzz oversampling and low-passes) follows a second prepare.
    struct Case
    {
        FxType type;
        ExpandedFxParameters p;
    };
    ExpandedFxParameters shaper =
        engineSettings(FxType::SpectrumShaper, 7, {{0, 24.0}, {3, 1.0}, {4, 3000.0}, {5, 4.0}, {6, 3.0}, {9, 1.0}});
    shaper.cubicReads = true;
    ExpandedFxParameters fuzz = defaultsOf(FxType::Fuzz);
    fuzz.cubicReads = true;
    const Case cases[] = {{FxType::SpectrumMotion, engineSettings(FxType::SpectrumMotion, 1, {{3, 70.0}})},
                          {FxType::SpectrumShaper, shaper},
                          {FxType::Fuzz, fuzz}};
    const Stereo in = noisePair(4000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto slot = makeSlot(48000.0, c.type, c.p);
        run(*slot, in.left, in.right);
        slot->prepare(96000.0);
        auto fresh = makeSlot(96000.0, c.type, c.p);
        const Stereo a = run(*slot, in.left, in.right);
        const Stereo b = run(*fresh, in.left, in.right);
        ASSERT_EQ(a.left, b.left);
        ASSERT_EQ(a.right, b.right);
    }
}

// ---- type and mode mapping ----------------------------------------------------------------

TEST(ExpandedFxSlot, TypeAndModeMapping)
{
    struct Case
    {
        int type;
        int mode;
        int echoVariant;
        int runningType;
        int runningMode;
    };
    const Case cases[] = {
        {14, 1, 0, 14, 1},  {15, 0, 0, 15, 0},  {23, 1, 0, 23, 1},
        {32, 0, 0, 31, 0},  {33, 1, 0, 31, 1},  {99, 0, 0, 31, 0},  // beyond the classic rows
        {56, 0, 0, 31, 0},  {5, 3, 0, 14, 3},   {-7, 0, 0, 14, 0},
        {34, 6, 0, 34, 6},  {55, 5, 0, 55, 5},  {53, 4, 0, 53, 0},  // engine rows keep their type
        {15, 3, 1, 15, 8},  {15, 0, 2, 15, 9},  {15, 5, 3, 15, 9},  // echoVariant overrides the mode
        {15, 12, 0, 15, 9}, {15, -4, 0, 15, 0}, {23, 7, 0, 23, 5},  // modes clamped to the row
        {16, 2, 1, 16, 2},                                          // echoVariant is Echo's only
        {32, 5, 0, 31, 1},                                          // clamped to TapField's two modes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode << " variant " << c.echoVariant);
        ExpandedFxParameters p = orvane::expandedFxDefaults(c.type);
        p.mode = c.mode;
        p.echoVariant = c.echoVariant;
        ExpandedFx slot;
        slot.setParameters(static_cast<FxType>(c.type), p);
        EXPECT_EQ(static_cast<int>(slot.runningType()), c.runningType);
        EXPECT_EQ(slot.storedParameters().mode, c.runningMode);
    }
}

// ---- reset decisions ----------------------------------------------------------------------

// A reset snaps the per-sample controls to the new record at once; without one they
// keep their old values until frames ramp them. Control 0 is changed in every case.
TEST(ExpandedFxSlot, OnlyStructuralChangesReset)
{
    struct Case
    {
        const char* what;
        int fromType;
        void (*from)(ExpandedFxParameters&);
        int toType;
        void (*to)(ExpandedFxParameters&);
        bool resets;
    };
    const auto none = [](ExpandedFxParameters&) {};
    const Case cases[] = {
        {"new controls only", 15, none, 15, none, false},
        {"cubic reads switched", 15, none, 15, [](ExpandedFxParameters& p) { p.cubicReads = true; }, false},
        {"another mode", 15, none, 15, [](ExpandedFxParameters& p) { p.mode = 3; }, true},
        {"another type", 15, none, 23, none, true},
        {"echo variant to the mode it already runs", 15, [](ExpandedFxParameters& p) { p.mode = 8; }, 15,
         [](ExpandedFxParameters& p) { p.echoVariant = 1; }, false},
        {"tank on: mode change", 14, [](ExpandedFxParameters& p) { p.spaceTankVariant = true; }, 14,
         [](ExpandedFxParameters& p) {
             p.spaceTankVariant = true;
             p.mode = 2;
         },
         false},
        {"tank switched on", 14, none, 14, [](ExpandedFxParameters& p) { p.spaceTankVariant = true; }, true},
        {"tank switched off", 14, [](ExpandedFxParameters& p) { p.spaceTankVariant = true; }, 14, none, true},
        {"trim switched on", 17, none, 17, [](ExpandedFxParameters& p) { p.stereoTrimVariant = true; }, true},
        {"fuzz engine", 19, none, 19, [](ExpandedFxParameters& p) { p.fuzzEngine = 1; }, true},
        {"fuzz engine equal after clamping", 19, [](ExpandedFxParameters& p) { p.fuzzEngine = 2; }, 19,
         [](ExpandedFxParameters& p) { p.fuzzEngine = 9; }, false},
        {"fuzz character", 19, none, 19, [](ExpandedFxParameters& p) { p.fuzzCharacter = 3; }, true},
        {"fuzz drive field", 19, none, 19, [](ExpandedFxParameters& p) { p.fuzzDrive = 12.0f; }, false},
        {"contour switched on", 26, none, 26, [](ExpandedFxParameters& p) { p.contourVariant = true; }, true},
        {"up/down option while on", 27, [](ExpandedFxParameters& p) { p.upDownVariant = true; }, 27,
         [](ExpandedFxParameters& p) {
             p.upDownVariant = true;
             p.upDownOption = true;
         },
         true},
        {"up/down on: mode change", 27, [](ExpandedFxParameters& p) { p.upDownVariant = true; }, 27,
         [](ExpandedFxParameters& p) {
             p.upDownVariant = true;
             p.mode = 2;
         },
         false},
        {"up/down option while off", 27, none, 27, [](ExpandedFxParameters& p) { p.upDownOption = true; }, false},
        {"peak switched on", 28, none, 28, [](ExpandedFxParameters& p) { p.peakVariant = true; }, true},
        {"spectrum set mode 3 option", 35, [](ExpandedFxParameters& p) { p.mode = 3; }, 35,
         [](ExpandedFxParameters& p) {
             p.mode = 3;
             p.upDownOption = true;
         },
         true},
        {"spectrum set mode 2 option", 35, [](ExpandedFxParameters& p) { p.mode = 2; }, 35,
         [](ExpandedFxParameters& p) {
             p.mode = 2;
             p.upDownOption = true;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpandedFxParameters a = orvane::expandedFxDefaults(c.fromType);
        c.from(a);
        auto slot = makeSlot(48000.0, static_cast<FxType>(c.fromType), a);
        const float before = slot->control(0);

        ExpandedFxParameters b = orvane::expandedFxDefaults(c.toType);
        c.to(b);
        const orvane::FxControlSpec& spec = orvane::expandedFxSpec(c.toType).controls[0];
        b.controls[0] =
            0.5f * (spec.minimum + spec.maximum) == b.controls[0] ? spec.maximum : 0.5f * (spec.minimum + spec.maximum);
        slot->setParameters(static_cast<FxType>(c.toType), b);
        if (c.resets)
            EXPECT_EQ(slot->control(0), slot->storedParameters().controls[0]);
        else
            EXPECT_EQ(slot->control(0), before);
    }
}

TEST(ExpandedFxSlot, NewControlsKeepTheEchoRinging)
{
    ExpandedFxParameters p = defaultsOf(FxType::Echo);
    auto slot = makeSlot(48000.0, FxType::Echo, p);
    run(*slot, impulse(30000), impulse(30000));
    const std::int32_t filled = slot->historyFilledCount();
    p.controls[1] = 60.0f;  // FEEDBACK
    p.controls[2] = 3000.0f;
    slot->setParameters(FxType::Echo, p);
    EXPECT_EQ(slot->historyFilledCount(), filled);
    // The repeats of the impulse are still being written into the history.
    const Stereo out = run(*slot, std::vector<float>(20000, 0.0f), std::vector<float>(20000, 0.0f));
    EXPECT_GT(energy(out.left, 0, out.left.size()), 1e-4);

    p.mode = 1;
    slot->setParameters(FxType::Echo, p);
    EXPECT_EQ(slot->historyFilledCount(), 0);
    const Stereo silent = run(*slot, std::vector<float>(20000, 0.0f), std::vector<float>(20000, 0.0f));
    EXPECT_EQ(energy(silent.left, 0, silent.left.size()), 0.0);
}

// ---- record limits ------------------------------------------------------------------------

TEST(ExpandedFxSlot, RecordFieldsAreLimitedWhereTheyEnter)
{
    ExpandedFxParameters p = defaultsOf(FxType::Echo);
    p.controls[0] = kNaN;    // TIME -> default 375
    p.controls[1] = 500.0f;  // FEEDBACK -> maximum 94
    p.controls[4] = -kInf;   // SPREAD: non-finite -> default 25
    p.controls[9] = kNaN;    // beyond the row
    p.detail[2] = kNaN;      // REPEAT TONE -> page default 18000
    p.detail[9] = 1.0f;      // RISE -> 100
    p.detail[20] = kInf;     // beyond the page
    p.trimLevel = kNaN;
    p.tempo = 10.0;
    p.syncDivision = -3;
    p.tankParameters[0] = kNaN;
    p.tankParameters[1] = 500.0f;
    p.upDownParameters[2] = -1.0f;
    p.peakParameters[1] = kInf;
    p.fuzzDrive = kNaN;
    p.fuzzEngine = 7;
    p.contourFrequency = 1.0f;
    p.contourQ = kNaN;
    p.bandGains = {kNaN, 0.5f, -kInf};
    ExpandedFx slot;
    slot.setParameters(FxType::Echo, p);
    const ExpandedFxParameters& s = slot.storedParameters();
    EXPECT_EQ(s.controls[0], 375.0f);
    EXPECT_EQ(s.controls[1], 94.0f);
    EXPECT_EQ(s.controls[4], 25.0f);
    EXPECT_EQ(s.controls[9], 0.0f);
    EXPECT_EQ(s.detail[2], 18000.0f);
    EXPECT_EQ(s.detail[9], 100.0f);
    EXPECT_EQ(s.detail[20], 0.0f);
    EXPECT_EQ(s.trimLevel, 0.66995f);
    EXPECT_EQ(s.tempo, 20.0);
    EXPECT_EQ(s.syncDivision, 0);
    EXPECT_EQ(s.tankParameters[0], 20.0f);
    EXPECT_EQ(s.tankParameters[1], 92.5f);
    EXPECT_EQ(s.upDownParameters[2], 0.25f);
    EXPECT_EQ(s.peakParameters[1], 4.0f);  // non-finite: the table default
    EXPECT_EQ(s.fuzzDrive, 0.0f);
    EXPECT_EQ(s.fuzzEngine, 2);
    EXPECT_EQ(s.contourFrequency, 20.0f);
    EXPECT_EQ(s.contourQ, 0.70711f);
    EXPECT_EQ(s.bandGains, (std::array<float, 3>{1.0f, 0.5f, 1.0f}));  // a non-finite factor plays as 1

    p.tempo = std::nan("");
    p.syncDivision = 40;
    slot.setParameters(FxType::Echo, p);
    EXPECT_EQ(slot.storedParameters().tempo, 120.0);
    EXPECT_EQ(slot.storedParameters().syncDivision, 12);
}

// ---- per-sample controls ---------------------------------------------------------------

TEST(ExpandedFxSlot, TempoSyncTimesAreFractionsOfOneBeat)
{
    struct Case
    {
        FxType type;
        double bpm;
        int division;
        float expected;  // ms for Echo and TapField, Hz for the rate types
    };
    const Case cases[] = {
        {FxType::Echo, 120.0, 6, 125.0f},     // a quarter of a 500 ms beat
        {FxType::Echo, 120.0, 7, 187.5f},     // dotted
        {FxType::Echo, 120.0, 8, 83.33333f},  // triplet
        {FxType::Echo, 120.0, 12, 500.0f},    // one beat
        {FxType::Echo, 120.0, 0, 31.25f},     // a sixteenth
        {FxType::Echo, 20.0, 12, 3000.0f},    // exactly the Echo limit
        {FxType::Echo, 20.0, 11, 1000.0f},    // half a beat, triplet
        {FxType::Ensemble, 120.0, 6, 8.0f},   // RATE in Hz, above the row's 8 Hz only by no clamp
        {FxType::Ensemble, 120.0, 12, 2.0f},      {FxType::Ensemble, 20.0, 12, 1.0f / 3.0f},
        {FxType::Ensemble, 400.0, 0, 106.66667f},  // no clamp to the row's range
        {FxType::TapField, 20.0, 12, 3000.0f},    {FxType::Sweep, 120.0, 9, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << " bpm " << c.bpm << " div "
                                        << c.division);
        ExpandedFxParameters p = defaultsOf(c.type);
        p.tempoSync = true;
        p.tempo = c.bpm;
        p.syncDivision = c.division;
        auto slot = makeSlot(48000.0, c.type, p);
        float l = 0.0f, r = 0.0f;
        slot->processSample(l, r);
        // Single-precision products of at most three factors: a few ulps.
        EXPECT_NEAR(slot->control(0), c.expected, 1e-5f * c.expected);
    }

    // Rows without the tempo flag, and the flag off, keep the control as set.
    for (FxType type : {FxType::Stereo, FxType::Echo}) {
        ExpandedFxParameters p = defaultsOf(type);
        p.tempoSync = type == FxType::Stereo;
        p.syncDivision = 12;
        auto slot = makeSlot(48000.0, type, p);
        float l = 0.0f, r = 0.0f;
        slot->processSample(l, r);
        EXPECT_EQ(slot->control(0), p.controls[0]);
    }
}

TEST(ExpandedFxSlot, ControlsRampAndTheChainTypesHoldThemOnceSettled)
{
    ExpandedFxParameters p = defaultsOf(FxType::Echo);
    auto slot = makeSlot(48000.0, FxType::Echo, p);
    p.controls[0] = 1375.0f;  // TIME 375 -> 1375 ms
    slot->setParameters(FxType::Echo, p);
    // 0.03 s in single precision is just below 0.03: 1439 frames at 48 kHz.
    EXPECT_EQ(slot->pendingControlFrames(), 1439);
    run(*slot, std::vector<float>(700, 0.0f), std::vector<float>(700, 0.0f));
    EXPECT_GT(slot->control(0), 375.0f);
    EXPECT_LT(slot->control(0), 1375.0f);
    run(*slot, std::vector<float>(739, 0.0f), std::vector<float>(739, 0.0f));
    EXPECT_EQ(slot->control(0), 1375.0f);
    EXPECT_EQ(slot->pendingControlFrames(), 0);

    // Settled: Echo no longer recomputes its controls, modulation included.
    slot->modulation()[1] = 0.5f;
    run(*slot, std::vector<float>(10, 0.0f), std::vector<float>(10, 0.0f));
    EXPECT_EQ(slot->control(1), p.controls[1]);
}

TEST(ExpandedFxSlot, ModulationLaws)
{
    // Motion follows its modulation every frame: RATE (" Hz") in octaves x 4, DEPTH
    // (" %") by a share of its range; non-finite modulation counts as 0.
    struct Case
    {
        int control;
        float modulation;
        float expected;
    };
    const Case cases[] = {
        {0, 0.25f, 4.0f},                                        // 2 Hz one octave up
        {0, -0.5f, 0.5f},                                        // two octaves down
        {0, 10.0f, 20.0f},                                       // clamped to the row's maximum
        {1, 0.1f, 80.0f},                                        // 70 % + 0.1 x 100 %
        {1, -2.0f, 0.0f},  {1, kNaN, 70.0f}, {2, kInf, 800.0f},  // FREQUENCY: a non-finite input leaves the value alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << c.control << " modulation " << c.modulation);
        auto slot = makeSlot(48000.0, FxType::Motion, defaultsOf(FxType::Motion));
        slot->modulation()[static_cast<std::size_t>(c.control)] = c.modulation;
        float l = 0.0f, r = 0.0f;
        slot->processSample(l, r);
        slot->processSample(l, r);
        EXPECT_NEAR(slot->control(c.control), c.expected, 1e-5f * std::max(1.0f, c.expected));
    }
}

// ---- history ------------------------------------------------------------------------------

// ParamEQ (26) filters the frame and leaves the history to the input stage.
std::unique_ptr<ExpandedFx> historySlot(double rate, bool cubic)
{
    ExpandedFxParameters p = defaultsOf(FxType::ParamEQ);
    p.cubicReads = cubic;
    return makeSlot(rate, FxType::ParamEQ, p);
}

// Between two frames `writeIndex` already points at the place of the next input, so
// delay d addresses the sample written d frames before that next frame; the filled
// count still counts from the view of a running frame, where delay 0 is the current
// input, so between frames delays 1 .. filled count - 1 are readable.
TEST(ExpandedFxSlot, HistoryReadsBeyondWhatWasWrittenReturnZero)
{
    auto slot = historySlot(48000.0, false);
    for (int n = 0; n < 100; ++n) {
        float l = 0.01f * static_cast<float>(n + 1), r = -l;
        slot->processSample(l, r);
    }
    EXPECT_EQ(slot->historyFilledCount(), 100);
    EXPECT_EQ(slot->historyWriteIndex(), 100);
    EXPECT_FLOAT_EQ(slot->readInteger(0, 1), 1.0f);
    EXPECT_FLOAT_EQ(slot->readInteger(1, 1), -1.0f);
    EXPECT_FLOAT_EQ(slot->readInteger(0, 99), 0.02f);
    EXPECT_EQ(slot->readInteger(0, 100), 0.0f);
    EXPECT_EQ(slot->readInteger(0, -1), 0.0f);
    EXPECT_FLOAT_EQ(slot->read(0, 1.5), 0.995f);
    EXPECT_FLOAT_EQ(slot->read(0, 99.5), 0.01f);  // half way to a sample that counts as unwritten
    EXPECT_EQ(slot->read(0, 5000.0), 0.0f);
    EXPECT_EQ(slot->read(0, 1e12), 0.0f);  // clamped to the row, still unwritten
    EXPECT_EQ(slot->read(0, std::nan("")), 0.0f);
    EXPECT_EQ(slot->read(0, std::numeric_limits<double>::infinity()), 0.0f);
    EXPECT_FLOAT_EQ(slot->read(0, -3.0), slot->readInteger(0, 0));  // negative delays read at 0

    // After a reset the memory still holds those samples, but no read reaches them.
    slot->reset();
    EXPECT_EQ(slot->historyFilledCount(), 0);
    EXPECT_EQ(slot->readInteger(0, 1), 0.0f);
    EXPECT_EQ(slot->read(0, 0.5), 0.0f);
    for (float v : {0.5f, 0.6f, 0.7f}) {
        float l = v, r = v;
        slot->processSample(l, r);
    }
    EXPECT_FLOAT_EQ(slot->readInteger(0, 1), 0.7f);
    EXPECT_FLOAT_EQ(slot->readInteger(0, 2), 0.6f);
    // Index 53 still holds 0.54 from before the reset; its delay is far beyond the
    // three frames written since.
    const std::int32_t toOld = 3 - 53 + slot->historyLength();
    EXPECT_EQ(slot->readInteger(0, toOld), 0.0f);
    EXPECT_EQ(slot->read(0, static_cast<double>(toOld)), 0.0f);
}

TEST(ExpandedFxSlot, FractionalReadsInterpolate)
{
    // Sample j frames back holds j^2 / 4096: Catmull-Rom reproduces a quadratic
    // exactly, the linear read does not, which tells the two apart.
    const int frames = 64;
    const auto sample = [&](int j) { return j >= 1 && j < frames ? static_cast<double>(j) * j / 4096.0 : 0.0; };
    const auto linearAt = [&](double d) {
        const int i = static_cast<int>(std::floor(d));
        const double f = d - i;
        return sample(i) + f * (sample(i + 1) - sample(i));
    };
    for (bool cubic : {false, true}) {
        SCOPED_TRACE(cubic ? "cubic" : "linear");
        auto slot = historySlot(48000.0, cubic);
        for (int n = 0; n < frames; ++n) {
            const auto back = static_cast<float>(frames - n);
            float l = back * back / 4096.0f, r = 0.0f;
            slot->processSample(l, r);
        }
        // Float reads of values below 1: a few ulps.
        // i = 10: cubic when enabled (i >= 1 and i + 2 below the filled count).
        EXPECT_NEAR(slot->read(0, 10.25), cubic ? 10.25 * 10.25 / 4096.0 : linearAt(10.25), 1e-6);
        // i = 0: always linear.
        EXPECT_NEAR(slot->read(0, 0.5), linearAt(0.5), 1e-6);
        // i + 2 = 64 reaches the filled count: linear.
        EXPECT_NEAR(slot->read(0, 62.5), linearAt(62.5), 1e-6);
        // i + 2 = 63 is the oldest readable sample: still cubic.
        EXPECT_NEAR(slot->read(0, 61.5), cubic ? 61.5 * 61.5 / 4096.0 : linearAt(61.5), 1e-6);
        // delayPosition splits after clamping to the row.
        const ExpandedFx::DelayPosition pos = slot->delayPosition(1e9);
        EXPECT_EQ(pos.index, slot->historyLength() - 3);
        EXPECT_EQ(pos.fraction, 0.0f);
    }
}

TEST(ExpandedFxSlot, ReadsAcrossTheWrapPointMatchReadsAwayFromIt)
{
    // At 8 kHz the row holds 55208 samples; run past its end so that positions straddle
    // the wrap point, and compare with the written sequence.
    for (bool cubic : {false, true}) {
        SCOPED_TRACE(cubic ? "cubic" : "linear");
        auto slot = historySlot(8000.0, cubic);
        const std::int32_t length = slot->historyLength();
        const auto input = [](std::int64_t n) { return 0.5f * std::sin(0.013f * static_cast<float>(n)); };
        std::int64_t n = 0;
        for (; n < length - 40; ++n) {
            float l = input(n), r = 0.0f;
            slot->processSample(l, r);
        }
        for (int step = 0; step < 80; ++step, ++n) {
            const double delay = 20.375;
            // Sample j frames back (j >= 1) is input(n - j).
            const auto back = [&](int j) { return static_cast<double>(input(n - j)); };
            double expected = back(20) + 0.375 * (back(21) - back(20));
            if (cubic) {
                const double p0 = back(19), p1 = back(20), p2 = back(21), p3 = back(22), f = 0.375;
                expected =
                    p1 + 0.5 * f * (p2 - p0 + f * ((2 * p0 - 5 * p1 + 4 * p2 - p3) + f * (3 * (p1 - p2) + p3 - p0)));
            }
            ASSERT_NEAR(slot->read(0, delay), expected, 1e-6) << "write index " << slot->historyWriteIndex();
            float l = input(n), r = 0.0f;
            slot->processSample(l, r);
        }
        EXPECT_LT(slot->historyWriteIndex(), 50);  // the loop did cross the wrap point
        EXPECT_EQ(slot->historyFilledCount(), length - 1);
    }
}

// ---- other helpers ------------------------------------------------------------------------

TEST(ExpandedFxSlot, RandomSequenceRepeatsAfterReset)
{
    auto slot = makeSlot(48000.0, FxType::Echo, defaultsOf(FxType::Echo));
    std::vector<float> first;
    for (int i = 0; i < 1000; ++i) {
        const float v = slot->randomBipolar();
        ASSERT_GE(v, -1.0f);
        ASSERT_LT(v, 1.0f);
        first.push_back(v);
    }
    slot->reset();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(slot->randomBipolar(), first[static_cast<std::size_t>(i)]) << i;

    // A fresh slot starts from the same seed.
    ExpandedFx fresh;
    EXPECT_EQ(fresh.randomBipolar(), first[0]);
    // The first value from the seed 0x913724AF by xorshift 13/17/5, low 24 bits / 2^23 - 1.
    std::uint32_t s = 0x913724AFu;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    EXPECT_EQ(first[0], static_cast<float>(s & 0xFFFFFFu) / 8388608.0f - 1.0f);
}

TEST(ExpandedFxSlot, LowpassClampsItsCutoffAndFollowsTheRate)
{
    struct Case
    {
        double rate;
        float cutoff;
        float usedCutoff;
    };
    const Case cases[] = {
        {48000.0, 1.0f, 5.0f},      {48000.0, 30000.0f, 21600.0f}, {48000.0, 1000.0f, 1000.0f},
        {8000.0, 5000.0f, 3600.0f}, {48000.0, kNaN, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, cutoff " << c.cutoff);
        auto slot = makeSlot(c.rate, FxType::Echo, defaultsOf(FxType::Echo));
        float state = 0.0f;
        const float y = slot->lowpass(1.0f, c.cutoff, state);
        const double coefficient = 1.0 - std::exp(-2.0 * 3.141592653589793 * c.usedCutoff / c.rate);
        EXPECT_NEAR(y, coefficient, 1e-6);  // float evaluation of the same expression
        EXPECT_EQ(state, y);
    }

    // A new prepare at another rate must not reuse a coefficient cached for the old one.
    auto slot = makeSlot(48000.0, FxType::Echo, defaultsOf(FxType::Echo));
    float state = 0.0f;
    slot->lowpass(1.0f, 1000.0f, state);
    slot->prepare(96000.0);
    state = 0.0f;
    EXPECT_NEAR(slot->lowpass(1.0f, 1000.0f, state), 1.0 - std::exp(-2.0 * 3.141592653589793 * 1000.0 / 96000.0), 1e-6);
    // State is limited like every recursive state.
    state = 0.0f;
    EXPECT_EQ(slot->lowpass(1e9f, 20000.0f, state), 32.0f);
    state = kNaN;
    EXPECT_EQ(slot->lowpass(0.0f, 20000.0f, state), 0.0f);
}

TEST(ExpandedFxSlot, LfoShapes)
{
    struct Case
    {
        double phase;
        int shape;
        float expected;
    };
    const Case cases[] = {
        {0.0, 1, -1.0f}, {0.5, 1, 1.0f},  {1.25, 1, 0.0f}, {-0.25, 1, 0.0f}, {0.49, 2, 1.0f},
        {0.5, 2, -1.0f}, {0.75, 3, 0.5f}, {0.25, 0, 1.0f}, {3.75, 7, -1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ExpandedFx::lfo(c.phase, c.shape), c.expected, 1e-6f) << c.phase << " shape " << c.shape;
}

// ---- input limit --------------------------------------------------------------------------

TEST(ExpandedFxSlot, InputIsLimitedBeforeItReachesTheAlgorithm)
{
    // Every type runs an algorithm now; what the history stores shows the limited frame.
    auto slot = historySlot(48000.0, false);
    float l = 0.0f, r = 0.0f;
    slot->processSample(l, r);
    l = -kInf;
    r = -40.0f;
    slot->processSample(l, r);
    EXPECT_EQ(slot->readInteger(0, 1), 0.0f);
    EXPECT_EQ(slot->readInteger(1, 1), -32.0f);
}

// ---- granular capture ----------------------------------------------------------------------

TEST(ExpandedFxSlot, GranularHoldFreezesTheHistoryAfterTwoGrainsOfSound)
{
    // At 8 kHz a 5 ms grain is 40 samples; HOLD freezes once more than 80 have been
    // captured, after which the input no longer reaches the history.
    ExpandedFxParameters p = defaultsOf(FxType::Buffer);
    p.controls[0] = 5.0f;  // SIZE
    p.controls[5] = 1.0f;  // HOLD
    p.controls[6] = 0.0f;  // FEEDBACK: the history holds the input alone
    auto slot = makeSlot(8000.0, FxType::Buffer, p);
    for (int n = 0; n < 81; ++n) {
        float l = 0.5f, r = 0.5f;
        slot->processSample(l, r);
    }
    EXPECT_EQ(slot->historyFilledCount(), 81);
    for (int n = 0; n < 100; ++n) {
        float l = -0.25f, r = -0.25f;
        slot->processSample(l, r);
    }
    EXPECT_EQ(slot->historyFilledCount(), 81);  // frozen at once
    EXPECT_EQ(slot->historyWriteIndex(), 81);
    EXPECT_EQ(slot->readInteger(0, 1), 0.5f);  // the new input was ignored

    // HOLD off ramps like every control; the capture unfreezes on the first frame
    // whose HOLD value is below 0.5.
    p.controls[5] = 0.0f;
    slot->setParameters(FxType::Buffer, p);
    int frames = 0;
    while (slot->historyFilledCount() == 81 && frames < 1000) {
        float l = -0.25f, r = -0.25f;
        slot->processSample(l, r);
        ++frames;
    }
    EXPECT_LT(slot->control(5), 0.5f);
    EXPECT_GT(frames, 100);  // about half of the 239-frame ramp at 8 kHz
    EXPECT_LT(frames, 125);
    EXPECT_EQ(slot->historyFilledCount(), 82);
    EXPECT_EQ(slot->readInteger(0, 1), -0.25f);
}

TEST(ExpandedFxSlot, GranularHoldWaitsForEnoughSound)
{
    ExpandedFxParameters p = defaultsOf(FxType::Buffer);
    p.controls[0] = 5.0f;
    p.controls[5] = 1.0f;
    auto slot = makeSlot(8000.0, FxType::Buffer, p);
    // Silence fills the history but captures nothing: no freeze.
    run(*slot, std::vector<float>(500, 0.0f), std::vector<float>(500, 0.0f));
    EXPECT_EQ(slot->historyFilledCount(), 500);
    run(*slot, std::vector<float>(60, 0.5f), std::vector<float>(60, 0.5f));
    EXPECT_EQ(slot->historyFilledCount(), 560);
    // The 80th loud frame has captured two grains: it freezes instead of writing.
    run(*slot, std::vector<float>(40, 0.5f), std::vector<float>(40, 0.5f));
    EXPECT_EQ(slot->historyFilledCount(), 579);
}

}  // namespace
