// The panel's controller through the module host: start-up, mirroring, the
// command table, MIDI learn end to end through the Panel audio module, voice
// settings and preset epochs. Flows that depend on when the host answers run
// both with answers nested in the controller's calls and deferred to later.

#include "ControllerRig.h"

#include <cmath>
#include <limits>

namespace {
using namespace controller_test;
using Answers = ControllerHost::Answers;

const char* answersName(const testing::TestParamInfo<Answers>& info)
{
    return info.param == Answers::Nested ? "Nested" : "Deferred";
}

class EitherHost : public testing::TestWithParam<Answers>
{};
INSTANTIATE_TEST_SUITE_P(Answers, EitherHost, testing::Values(Answers::Nested, Answers::Deferred), answersName);

// ---------------------------------------------------------------- start-up

TEST_P(EitherHost, StartRestoresPanelValuesAndAssignmentsFromHost)
{
    Rig rig(options(GetParam()));
    const int cutoff = indexOf(16);
    const int channel = indexOf(117);
    rig.host.setInstrumentFloat(keyOf(cutoff), 3.25f);
    rig.host.setInstrumentInt(keyOf(channel), 9);
    // A learned assignment saved in the project, and one that no learn code can be.
    rig.host.setPanelInt(ov25::assignmentParameter(cutoff), 391);
    rig.host.setPanelInt(ov25::assignmentParameter(channel), 5000);

    ASSERT_EQ(rig.start(), gmpi::MP_OK);
    for (int i = 0; i < ov25::kPanelControlCount; ++i)
        ASSERT_EQ(rig.panelFloat(i), i == channel ? 9.0f : rig.instrumentFloat(i)) << "control index " << i;
    EXPECT_EQ(rig.statusWrites(), std::vector<std::int32_t>{ov25::kStatusIdle});
    // Defaults: the enhanced engine, poly, a pool of 12.
    EXPECT_EQ(rig.host.intAt(ov25::kHandleVoiceMode), ov25::kVoiceModePoly);
    EXPECT_EQ(rig.host.intAt(ov25::kHandleVoiceCount), 12);
    EXPECT_EQ(rig.host.intAt(ov25::kHandleVoiceCountMirror), 12);

    // The restored binding acts on the next controller message; the bad one was dropped.
    rig.clearLogs();
    rig.word(learnWord(1, 3, 7, 127));
    EXPECT_EQ(rig.instrumentFloat(cutoff), ov25::controls[cutoff].maximum);
    EXPECT_EQ(rig.writesTo(keyOf(channel)).size(), 0u);
    EXPECT_TRUE(rig.statusWrites().empty());
}

TEST(PanelControllerStart, WithoutControllerHostInterfaceNothingIsWritten)
{
    ControllerHost::Options o;
    o.offerControllerHost = false;
    Rig rig(o);
    EXPECT_EQ(rig.start(), gmpi::MP_NOSUPPORT);
    EXPECT_TRUE(rig.host.requests.empty());

    // Every handle the controller could match is -1, so calls naming the host's
    // first handles (0 is the command parameter here) or an instrument key find
    // nothing to do and never reach for the missing host.
    gmpi::IMpController* controller = rig.host.controller();
    const std::int32_t learn = ov25::commandCode(ov25::kActionLearn, 0);
    const float value = 4.0f;
    for (std::int32_t handle = -1; handle < 20; ++handle)
        controller->setParameter(handle, 0, 0, &learn, 4);
    controller->setParameter(keyOf(0), 0, 0, &value, 4);
    const std::int32_t word = learnWord(1, 0, 1, 64);
    controller->setParameter(0, 0, 0, &word, 4);
    EXPECT_TRUE(rig.host.writes.empty());
    EXPECT_EQ(rig.host.refusedCalls, 0);
}

// ---------------------------------------------------------------- mirroring

TEST_P(EitherHost, PanelValuesReachTheInstrumentAndBack)
{
    Rig rig(options(GetParam()));
    rig.start();
    const int cutoff = indexOf(16);
    rig.panelValue(cutoff, 7.5f);
    EXPECT_EQ(rig.instrumentFloat(cutoff), 7.5f);

    rig.host.setInstrumentFloat(keyOf(cutoff), 2.0f);  // automation
    rig.host.deliverPending();
    EXPECT_EQ(rig.panelFloat(cutoff), 2.0f);

    // The integer row goes over as a rounded int32, limited to its range first.
    const int channel = indexOf(117);
    struct Row
    {
        float panel;
        std::int32_t instrument;
    };
    for (const Row row : {Row{4.5f, 5}, Row{-0.5f, -1}, Row{14.49f, 14}, Row{3e9f, 15}, Row{-3e9f, -1},
                          Row{std::numeric_limits<float>::max(), 15}}) {
        SCOPED_TRACE(row.panel);
        rig.panelValue(channel, row.panel);
        EXPECT_EQ(rig.host.intAt(keyOf(channel)), row.instrument);
    }
}

TEST(PanelControllerMirror, NonFiniteValuesAreDropped)
{
    Rig rig;
    rig.start();
    const int cutoff = indexOf(16);
    rig.panelValue(cutoff, 1.0f);
    rig.clearLogs();
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        rig.panelValue(cutoff, bad);
        rig.host.setInstrumentFloat(keyOf(indexOf(17)), bad);
    }
    EXPECT_TRUE(rig.host.writes.empty());
    EXPECT_EQ(rig.instrumentFloat(cutoff), 1.0f);
}

// Attribute fields (the one-byte gesture flag among them), other sizes and a
// missing value are no value updates: nothing moves and nothing is read past
// what the host handed over.
TEST(PanelControllerMirror, MalformedUpdatesAreDropped)
{
    Rig rig;
    rig.start();
    const int cutoff = indexOf(16);
    rig.clearLogs();
    gmpi::IMpController* controller = rig.host.controller();
    const std::int32_t panelHandle = rig.host.panelHandle(ov25::valueParameter(cutoff));
    const float value = 3.0f;
    const std::uint8_t flag = 1;
    const double wide = 3.0;
    const std::int32_t learn = ov25::commandCode(ov25::kActionLearn, cutoff);
    for (const std::int32_t handle : {keyOf(cutoff), panelHandle, rig.host.panelHandle(ov25::kParamCommand)}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(controller->setParameter(handle, ov25::kGestureField, 0, &flag, 1), gmpi::MP_OK);
        EXPECT_EQ(controller->setParameter(handle, 1, 0, &value, 4), gmpi::MP_OK);
        EXPECT_EQ(controller->setParameter(handle, 0, 0, &wide, 8), gmpi::MP_OK);
        EXPECT_EQ(controller->setParameter(handle, 0, 0, &flag, 1), gmpi::MP_OK);
        EXPECT_EQ(controller->setParameter(handle, 0, 0, nullptr, 4), gmpi::MP_OK);
        EXPECT_EQ(controller->setParameter(handle, 0, 0, &learn, 0), gmpi::MP_OK);
    }
    rig.host.deliverPending();
    EXPECT_TRUE(rig.host.writes.empty());
    EXPECT_TRUE(rig.host.requests.empty());
    EXPECT_EQ(rig.instrumentFloat(cutoff), ov25::controls[cutoff].defaultValue);
}

// The host echoes the controller's write to the instrument at once, nested in
// that write. The integer row shows whether the echo is ignored: taken, it
// would overwrite the panel's unrounded 7.4 with the instrument's 7.
TEST(PanelControllerMirror, NestedSetParameterWhileBusyIsIgnored)
{
    Rig rig(options(Answers::Nested));
    rig.start();
    const int channel = indexOf(117);
    rig.clearLogs();
    rig.host.deepestNesting = 0;
    rig.panelValue(channel, 7.4f);
    EXPECT_EQ(rig.host.deepestNesting, 2);  // the echo did arrive nested
    EXPECT_EQ(rig.host.intAt(keyOf(channel)), 7);
    EXPECT_EQ(rig.panelFloat(channel), 7.4f);
    EXPECT_EQ(rig.host.writes.size(), 1u);

    // The same echo arriving later, when the controller is no longer busy, is
    // an ordinary instrument change and does reach the panel.
    Rig later(options(Answers::Deferred));
    later.start();
    later.panelValue(channel, 7.4f);
    EXPECT_EQ(later.panelFloat(channel), 7.0f);
}

// ---------------------------------------------------------------- commands

TEST(PanelControllerCommands, StatusAndLearnTargetTable)
{
    const int i = 40;
    const std::int32_t armedCode = 3 * 128 + 7;
    struct Row
    {
        const char* what;
        std::int32_t code;
        std::vector<std::int32_t> status;  // status writes the code causes
        bool stillArmed;                   // whether the learn armed before stays armed
    };
    const Row rows[] = {
        {"learn another control", ov25::commandCode(ov25::kActionLearn, 7), {ov25::kStatusLearnArmed}, true},
        {"cancel learn", ov25::kCommandCancelLearn, {ov25::kStatusIdle}, false},
        {"cancel block, any low bits", 4095, {ov25::kStatusIdle}, false},
        {"unlearn", ov25::commandCode(ov25::kActionUnlearn, i), {ov25::kStatusAssignmentRemoved}, false},
        {"control number 0", 1024, {ov25::kStatusBadCommand}, true},
        {"control number 434", 1025 + ov25::kPanelControlCount, {ov25::kStatusBadCommand}, true},
        {"negative code", -5, {ov25::kStatusBadCommand}, true},
        {"block 0, control 1", 1, {}, false},
        {"block 9216, control 1", 9217, {}, false},
        {"gesture begin", ov25::commandCode(ov25::kActionGestureBegin, i), {}, true},
        {"gesture end", ov25::commandCode(ov25::kActionGestureEnd, i), {}, true},
        {"epoch bump", 6144, {}, true},
        {"idle poll", ov25::kCommandIdlePoll, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig;
        rig.start();
        rig.command(ov25::commandCode(ov25::kActionLearn, i));
        ASSERT_EQ(rig.statusWrites(), std::vector<std::int32_t>({ov25::kStatusIdle, ov25::kStatusLearnArmed}));
        rig.clearLogs();
        rig.command(row.code);
        EXPECT_EQ(rig.statusWrites(), row.status);

        // Whoever is armed now takes the next controller message.
        rig.clearLogs();
        rig.word(learnWord(1, 3, 7, 0));
        const int armed = row.code == ov25::commandCode(ov25::kActionLearn, 7) ? 7 : i;
        EXPECT_EQ(rig.assignment(armed), row.stillArmed ? armedCode : -1);
        EXPECT_EQ(rig.statusWrites(), row.stillArmed ? std::vector<std::int32_t>{ov25::kStatusAssignmentSaved}
                                                     : std::vector<std::int32_t>{});
    }
}

TEST(PanelControllerCommands, UnlearnClearsTheBinding)
{
    Rig rig;
    rig.start();
    const int i = indexOf(16);
    rig.command(ov25::commandCode(ov25::kActionLearn, i));
    rig.word(learnWord(1, 0, 74, 10));
    ASSERT_EQ(rig.assignment(i), 74);
    rig.command(ov25::commandCode(ov25::kActionUnlearn, i));
    EXPECT_EQ(rig.assignment(i), -1);
    rig.clearLogs();
    rig.word(learnWord(2, 0, 74, 100));
    EXPECT_TRUE(rig.host.writes.empty());
}

TEST(PanelControllerCommands, GesturesAreOneByteWritesToFieldFourteen)
{
    Rig rig;
    rig.start();
    const int i = indexOf(16);
    rig.clearLogs();
    rig.command(ov25::commandCode(ov25::kActionGestureBegin, i));
    rig.command(ov25::commandCode(ov25::kActionGestureEnd, i));
    ASSERT_EQ(rig.host.writes.size(), 2u);
    const std::uint8_t expected[] = {1, 0};
    for (int n = 0; n < 2; ++n) {
        const ControllerHost::Write& w = rig.host.writes[static_cast<std::size_t>(n)];
        EXPECT_EQ(w.handle, keyOf(i));
        EXPECT_EQ(w.field, ov25::kGestureField);
        EXPECT_EQ(w.voice, 0);
        EXPECT_EQ(w.data, std::vector<std::uint8_t>{expected[n]});
    }
    // The value itself is untouched.
    EXPECT_EQ(rig.instrumentFloat(i), ov25::controls[i].defaultValue);
}

TEST(PanelControllerCommands, EpochBumpCountsAndWraps)
{
    Rig rig;
    rig.start();
    rig.command(6144);
    rig.command(7000);  // any code of the block
    EXPECT_EQ(rig.host.intAt(ov25::kHandleEngineEpoch), 2);
    rig.publishEpoch(999999);
    rig.command(6144);
    EXPECT_EQ(rig.host.intAt(ov25::kHandleEngineEpoch), 1);
}

TEST_P(EitherHost, IdlePollRequestsEveryInstrumentValueAndSkipsWhileLoading)
{
    Rig rig(options(GetParam()));
    rig.start();
    rig.clearLogs();
    rig.command(ov25::kCommandIdlePoll);
    ASSERT_EQ(rig.host.requests.size(), static_cast<std::size_t>(ov25::kPanelControlCount));
    for (int i = 0; i < ov25::kPanelControlCount; ++i)
        EXPECT_EQ(rig.host.requests[static_cast<std::size_t>(i)], keyOf(i));

    rig.command(ov25::kCommandPresetLoad);
    EXPECT_EQ(rig.host.requests.back(), keyOf(indexOf(642)));
    rig.clearLogs();
    rig.command(ov25::kCommandIdlePoll);
    EXPECT_TRUE(rig.host.requests.empty());
}

TEST(PanelControllerCommands, SameCodeTwiceReachesTheControllerTwice)
{
    Rig rig;
    rig.start();
    rig.clearLogs();
    rig.command(6144);
    rig.command(6144);
    EXPECT_EQ(rig.host.intAt(ov25::kHandleEngineEpoch), 2);
}

// ---------------------------------------------------------------- MIDI learn

// The whole path: the panel arms learn, a controller message goes into the
// bundle's Panel audio module, the host patch carries its word to the
// controller, which binds, stores the assignment and reports it.
TEST_P(EitherHost, LearnFlowThroughTheAudioModule)
{
    auto tap = bundle().createAudio(ov25::kPanelModuleId, gmpi_host::HostOptions{48000.0f, 64, true});
    ASSERT_NE(tap, nullptr);
    const std::vector<std::pair<int, std::int32_t>> patch = {
        {1, ov25::kParamLearnWord}, {4, ov25::kParamLevelLeft}, {5, ov25::kParamLevelRight}};

    Rig rig(options(GetParam()));
    rig.start();
    const int filterType = indexOf(253);  // five steps over 0..10
    const int alsoBound = indexOf(16);
    rig.host.setPanelInt(ov25::assignmentParameter(alsoBound), 391);
    rig.host.deliverPending();

    rig.command(ov25::commandCode(ov25::kActionLearn, filterType));
    EXPECT_EQ(rig.host.panelInt(ov25::kParamStatus), ov25::kStatusLearnArmed);
    rig.clearLogs();

    // Controller 7 on channel 3 (status 0xB3), value 64.
    tap->sendMidi(0, {0xB3, 7, 64}, 10);
    tap->process();
    rig.host.carryOutputs(*tap, patch);
    rig.host.deliverPending();

    EXPECT_EQ(ov25::learnCode(rig.host.panelInt(ov25::kParamLearnWord)), 391);
    EXPECT_EQ(rig.assignment(filterType), 391);
    EXPECT_EQ(rig.host.panelInt(ov25::kParamStatus), ov25::kStatusAssignmentSaved);
    EXPECT_EQ(rig.statusWrites(), std::vector<std::int32_t>{ov25::kStatusAssignmentSaved});
    // round(64/127 x 4) / 4 = 0.5 of 0..10; the panel learns it back from the instrument.
    EXPECT_EQ(rig.instrumentFloat(filterType), 5.0f);
    EXPECT_EQ(rig.panelFloat(filterType), 5.0f);
    // Continuous: 64/127 of 0..10, computed in double and stored as float.
    EXPECT_EQ(rig.instrumentFloat(alsoBound), static_cast<float>(0.0 + 64.0 / 127.0 * 10.0));

    // The same message again still arrives (the serial differs) and moves the
    // bound controls after a change elsewhere; nothing is learned twice.
    rig.panelValue(filterType, 0.0f);
    rig.clearLogs();
    tap->sendMidi(0, {0xB3, 7, 64});
    tap->process();
    rig.host.carryOutputs(*tap, patch);
    rig.host.deliverPending();
    EXPECT_EQ(rig.instrumentFloat(filterType), 5.0f);
    EXPECT_TRUE(rig.statusWrites().empty());
}

TEST(PanelControllerLearn, ChannelModeControllersChangeNothing)
{
    Rig rig;
    rig.start();
    const int i = indexOf(16);
    rig.host.setPanelInt(ov25::assignmentParameter(indexOf(17)), 15 * 128 + 120);
    rig.command(ov25::commandCode(ov25::kActionLearn, i));
    rig.clearLogs();
    for (int controller = 120; controller < 128; ++controller)
        rig.word(learnWord(controller, 15, controller, 99));
    EXPECT_TRUE(rig.host.writes.empty());
    // Learn is still pending.
    rig.word(learnWord(200, 15, 119, 99));
    EXPECT_EQ(rig.assignment(i), 15 * 128 + 119);
}

TEST(PanelControllerLearn, ControllerValuesMapToSteps)
{
    struct Row
    {
        int id;
        int value;  // controller value 0..127
        float expected;
    };
    const Row rows[] = {
        {253, 64, 5.0f},                     // 5 steps: round(64/127 x 4)/4 = 0.5
        {253, 15, 0.0f},                     // round(0.47) = 0
        {253, 16, 2.5f},                     // round(0.504) = 1
        {585, 31, 0.0f},                     // GLIDE MODE, 3 steps over 0..2: round(0.488) = 0
        {585, 32, 1.0f},                     // round(0.504) = 1
        {585, 127, 2.0f},  {587, 0, 6.0f},   // VOICE POOL, 19 steps over 6..24
        {587, 64, 15.0f},                    // round(9.07) = 9
        {587, 127, 24.0f}, {1, 63, 0.0f},    // oscillator ON, 2 steps over 0..10
        {1, 64, 10.0f},    {239, 64, 5.0f},  // LFO 1 SHAPE, 7 steps: round(3.02)/6
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "id " << row.id << " value " << row.value);
        Rig rig;
        rig.start();
        const int i = indexOf(row.id);
        rig.host.setPanelInt(ov25::assignmentParameter(i), 2 * 128 + 1);
        rig.word(learnWord(1, 2, 1, row.value));
        EXPECT_EQ(rig.instrumentFloat(i), row.expected);
        EXPECT_EQ(rig.panelFloat(i), row.expected);
    }

    // The integer row, continuous: -1 + x x 16, rounded half away, as an int32.
    Rig rig;
    rig.start();
    const int channel = indexOf(117);
    rig.host.setPanelInt(ov25::assignmentParameter(channel), 0);
    for (const auto& [value, expected] : {std::pair{0, -1}, std::pair{64, 7}, std::pair{127, 15}, std::pair{4, 0}}) {
        SCOPED_TRACE(value);
        rig.word(learnWord(value + 1, 0, 0, value));
        EXPECT_EQ(rig.host.intAt(keyOf(channel)), expected);
    }
}

// ---------------------------------------------------------------- voice settings

TEST(PanelControllerVoices, VoiceModeWordAndCounts)
{
    struct Row
    {
        float enhanced, playMode, glideMode, voicePool;
        std::int32_t mode, count;
    };
    const Row rows[] = {
        {0.0f, 0.0f, 0.0f, 20.0f, ov25::kVoiceModeLegacy, 12},  // legacy engine: 12 whatever the pool
        {0.49f, 1.0f, 2.0f, 24.0f, ov25::kVoiceModeLegacy, 12},
        {0.5f, 0.0f, 0.0f, 20.0f, ov25::kVoiceModePoly, 20},  // the one ENHANCED test: >= 0.5
        {1.0f, 0.49f, 2.0f, 8.0f, ov25::kVoiceModePoly, 8},
        {1.0f, 0.5f, 0.51f, 8.0f, ov25::kVoiceModeMonoGlide, 8},
        {1.0f, 1.0f, 2.0f, 8.0f, ov25::kVoiceModeMonoGlide, 8},
        {1.0f, 1.0f, 0.5f, 8.0f, ov25::kVoiceModeMono, 8},
        {1.0f, 1.0f, 0.0f, 8.0f, ov25::kVoiceModeMono, 8},
        {1.0f, 0.0f, 0.0f, 5.4f, ov25::kVoiceModePoly, 6},
        {1.0f, 0.0f, 0.0f, -1e9f, ov25::kVoiceModePoly, 6},
        {1.0f, 0.0f, 0.0f, 24.6f, ov25::kVoiceModePoly, 24},
        {1.0f, 0.0f, 0.0f, 3e38f, ov25::kVoiceModePoly, 24},
        {1.0f, 0.0f, 0.0f, 12.5f, ov25::kVoiceModePoly, 13},  // halves away from zero
        {1.0f, 0.0f, 0.0f, 6.49f, ov25::kVoiceModePoly, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.enhanced << " " << row.playMode << " " << row.glideMode << " "
                                        << row.voicePool);
        Rig rig;
        rig.start();
        rig.panelValue(indexOf(518), row.playMode);
        rig.panelValue(indexOf(585), row.glideMode);
        rig.panelValue(indexOf(587), row.voicePool);
        rig.panelValue(indexOf(500), row.enhanced);
        EXPECT_EQ(rig.host.intAt(ov25::kHandleVoiceMode), row.mode);
        EXPECT_EQ(rig.host.intAt(ov25::kHandleVoiceCount), row.count);
        EXPECT_EQ(rig.host.intAt(ov25::kHandleVoiceCountMirror), row.count);
    }
}

// The idle poll answers nested, while the poll is running: the voice settings
// are rewritten only when one of the four values really changed.
TEST(PanelControllerVoices, PollRewritesOnlyWhenAValueChanged)
{
    Rig rig(options(Answers::Nested));
    rig.start();
    rig.clearLogs();
    rig.command(ov25::kCommandIdlePoll);
    EXPECT_TRUE(rig.writesTo(ov25::kHandleVoiceMode).empty());
    EXPECT_TRUE(rig.writesTo(ov25::kHandleVoiceCount).empty());

    // Changes the host does not announce; the next poll finds them.
    rig.host.setInstrumentFloat(keyOf(indexOf(587)), 16.0f, false);
    rig.host.setInstrumentFloat(keyOf(indexOf(518)), 1.0f, false);
    rig.command(ov25::kCommandIdlePoll);
    EXPECT_EQ(rig.host.intAt(ov25::kHandleVoiceMode), ov25::kVoiceModeMono);
    EXPECT_EQ(rig.host.intAt(ov25::kHandleVoiceCount), 16);
    EXPECT_EQ(rig.host.intAt(ov25::kHandleVoiceCountMirror), 16);
    EXPECT_EQ(rig.panelFloat(indexOf(587)), 16.0f);
    EXPECT_EQ(rig.writesTo(ov25::kHandleVoiceMode).size(), 2u);  // one per changed value

    // An ENHANCED value that stays on the same side of the switch changes nothing.
    rig.host.setInstrumentFloat(keyOf(indexOf(500)), 0.75f, false);
    rig.clearLogs();
    rig.command(ov25::kCommandIdlePoll);
    EXPECT_TRUE(rig.writesTo(ov25::kHandleVoiceMode).empty());
}

// ---------------------------------------------------------------- preset epochs

TEST_P(EitherHost, EpochAtOrBelowZeroIsIgnored)
{
    Rig rig(options(GetParam()));
    rig.start();
    rig.command(ov25::kCommandPresetLoad);
    rig.clearLogs();
    for (std::int32_t epoch : {0, -1, -999999})
        rig.publishEpoch(epoch);
    EXPECT_TRUE(rig.host.requests.empty());
    EXPECT_TRUE(rig.host.writes.empty());
    // Still loading: the idle poll stays off.
    rig.command(ov25::kCommandIdlePoll);
    EXPECT_TRUE(rig.host.requests.empty());
}

TEST_P(EitherHost, EpochReDeliversPanelValuesThenPublishes)
{
    Rig rig(options(GetParam()));
    rig.start();
    rig.command(ov25::kCommandPresetLoad);
    rig.clearLogs();
    rig.publishEpoch(41);

    const int lock = indexOf(642);
    std::size_t n = 0;
    for (int i = 0; i < ov25::kPanelControlCount; ++i) {
        if (i == lock)
            continue;
        ASSERT_LT(n, rig.host.requests.size());
        EXPECT_EQ(rig.host.requests[n++], rig.host.panelHandle(ov25::valueParameter(i))) << i;
    }
    EXPECT_EQ(n, rig.host.requests.size());
    const auto published = rig.writesTo(ov25::kHandleEngineEpoch);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].asInt(), 41);
    // Answered at once, the re-deliveries all come before the epoch goes out.
    if (GetParam() == Answers::Nested) {
        EXPECT_EQ(rig.host.writes.back().handle, ov25::kHandleEngineEpoch);
    }
    // Loading is over: the idle poll runs again.
    rig.clearLogs();
    rig.command(ov25::kCommandIdlePoll);
    EXPECT_EQ(rig.host.requests.size(), static_cast<std::size_t>(ov25::kPanelControlCount));
}

TEST_P(EitherHost, WheelGlobalLockKeepsWheelSettingsAcrossPresetLoad)
{
    Rig rig(options(GetParam()));
    rig.start();
    const int wheel = indexOf(627);
    const int wheelSwitch = indexOf(641);
    const int cutoff = indexOf(16);
    rig.host.setInstrumentFloat(keyOf(wheel), 20.0f);
    rig.host.setInstrumentFloat(keyOf(indexOf(642)), 1.0f);
    rig.host.deliverPending();

    // The panel's preset load: command, values, epoch.
    rig.command(ov25::kCommandPresetLoad);
    rig.panelValue(wheel, 5.0f);
    rig.panelValue(wheelSwitch, 0.0f);
    rig.panelValue(cutoff, 6.0f);
    rig.publishEpoch(1);

    EXPECT_EQ(rig.instrumentFloat(wheel), 20.0f);
    EXPECT_EQ(rig.panelFloat(wheel), 20.0f);
    EXPECT_EQ(rig.instrumentFloat(wheelSwitch), 1.0f);
    EXPECT_EQ(rig.panelFloat(wheelSwitch), 1.0f);
    EXPECT_EQ(rig.instrumentFloat(cutoff), 6.0f);
    EXPECT_EQ(rig.host.intAt(ov25::kHandleEngineEpoch), 1);

    // Unlocked, the next load takes the preset's wheel settings.
    rig.panelValue(indexOf(642), 0.0f);
    rig.command(ov25::kCommandPresetLoad);
    rig.panelValue(wheel, 5.0f);
    rig.publishEpoch(2);
    EXPECT_EQ(rig.instrumentFloat(wheel), 5.0f);
}

}  // namespace
