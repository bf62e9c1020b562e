// The panel object as the host drives it: its canvas size, value writes with
// their gestures, the engine's disabled controls, which control a widget
// edits, the value texts and detents, page switching, the pin callbacks, the
// 40 ms timer's idle poll, Escape, destruction during a drag and the registry
// of live panels.

#include "tests/panel/PanelRig.h"

#include "panel/PanelLayout.h"
#include "platform/host/ModuleHost.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

namespace {
using namespace panel_test;

int indexOfName(const char* name)
{
    for (int i = 0; i < ov25::controlCount; ++i)
        if (std::strcmp(ov25::controls[static_cast<std::size_t>(i)].name, name) == 0
            && ov25::controls[static_cast<std::size_t>(i)].id >= 504)
            return i;
    ADD_FAILURE() << "no control named " << name;
    return -1;
}

ov25::UiWidget widgetOf(int control, const char* label)
{
    ov25::UiWidget widget{};
    widget.control = control;
    widget.label = label;
    return widget;
}

TEST(PanelCore, MeasureAlwaysAsksForTheFixedCanvas)
{
    PanelRig rig;
    for (const auto& offered : {std::pair{10.0f, 10.0f}, std::pair{1024.0f, 925.0f}, std::pair{4000.0f, 300.0f}}) {
        const GmpiDrawing_API::MP1_SIZE size = rig.host.measure(offered.first, offered.second);
        EXPECT_EQ(size.width, 1024.0f);
        EXPECT_EQ(size.height, 925.0f);
    }
}

TEST(PanelCore, WriteClampsAndFramesTheValueWithGestureBeginAndEnd)
{
    PanelRig rig;
    ASSERT_EQ(ov25::controls[0].maximum, 10.0f);
    rig.panel->write(0, 12.5f, true);

    // Command pin 0 -> 4097, the value, 4097 -> 0 -> 5121, then the edited flag.
    const auto& t = rig.host.transmits;
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].parameterId, ov25::kParamCommand);
    EXPECT_EQ(t[0].asInt(), 4097);
    EXPECT_EQ(t[1].parameterId, ov25::valueParameter(0));
    EXPECT_EQ(t[1].asFloat(), 10.0f);
    EXPECT_EQ(t[2].asInt(), 0);
    EXPECT_EQ(t[3].asInt(), 5121);
    EXPECT_EQ(t[4].parameterId, ov25::kParamEdited);
    EXPECT_TRUE(rig.host.boolValue(ov25::kParamEdited));
    EXPECT_EQ(rig.panel->valuePins[0].getValue(), 10.0f);
    EXPECT_EQ(rig.host.redrawRequests, 1);

    // The same value again, without a gesture: nothing to send, one redraw.
    rig.clearLogs();
    rig.panel->write(0, 10.0f, false);
    EXPECT_TRUE(rig.host.transmits.empty());
    EXPECT_EQ(rig.host.redrawRequests, 1);

    // The same gesture twice still reaches the controller as a change each time.
    rig.panel->write(0, 10.0f, true);
    EXPECT_EQ(rig.commands(), (std::vector<std::int32_t>{0, 4097, 0, 5121}));
}

TEST(PanelCore, WriteLimitsToTheRangeWhicheverWayItRuns)
{
    PanelRig rig;
    const int downward = indexOf(268);  // LFO 1 PAN DEPTH runs from 10 down to -10
    rig.panel->write(downward, -25.0f, false);
    EXPECT_EQ(rig.panel->valuePins[static_cast<std::size_t>(downward)].getValue(), -10.0f);
    rig.panel->write(downward, 25.0f, false);
    EXPECT_EQ(rig.panel->valuePins[static_cast<std::size_t>(downward)].getValue(), 10.0f);
    rig.panel->write(downward, 3.5f, false);
    EXPECT_EQ(rig.panel->valuePins[static_cast<std::size_t>(downward)].getValue(), 3.5f);
}

TEST(PanelCore, WritesThatCannotApplyChangeNothing)
{
    {
        PanelRig legacy(false);
        legacy.panel->write(indexOf(580), 3.0f, true);  // a parameter-block control
        legacy.panel->write(indexOf(501), 1.0f, true);  // a DAXEL ENGINE control
        EXPECT_TRUE(legacy.host.transmits.empty());
        EXPECT_FALSE(legacy.panel->editedPin.getValue());
        EXPECT_EQ(legacy.host.redrawRequests, 0);
        EXPECT_TRUE(legacy.panel->enabled(indexOf(145)));
        EXPECT_TRUE(legacy.panel->enabled(indexOf(500)));
        EXPECT_TRUE(legacy.panel->enabled(-1));
    }
    PanelRig rig;
    EXPECT_FALSE(rig.panel->enabled(indexOf(145)));  // FX STEREO belongs to the legacy engine
    EXPECT_TRUE(rig.panel->enabled(indexOf(580)));
    rig.panel->write(indexOf(145), 0.2f, true);
    rig.panel->write(-1, 1.0f, true);
    rig.panel->write(ov25::controlCount, 1.0f, true);
    rig.panel->write(0, std::numeric_limits<float>::quiet_NaN(), true);
    rig.panel->write(0, std::numeric_limits<float>::infinity(), true);
    EXPECT_TRUE(rig.host.transmits.empty());
    EXPECT_EQ(rig.host.redrawRequests, 0);

    rig.panel->write(indexOf(580), 3.0f, false);  // enhanced: the same write applies
    EXPECT_EQ(rig.host.floatValue(ov25::valueParameter(indexOf(580))), 3.0f);
}

TEST(PanelCore, WidgetsEditTheControlOfTheCurrentEngine)
{
    PanelRig rig;
    const int leftTime = indexOf(580);
    rig.setId(582, 0.0f);  // DELAY SYNC off: the times are set in milliseconds
    EXPECT_EQ(rig.panel->parameter(widgetOf(leftTime, "Time")), indexOf(583));
    EXPECT_EQ(rig.panel->parameter(widgetOf(indexOf(581), "Time")), indexOf(584));
    rig.setId(582, 1.0f);
    EXPECT_EQ(rig.panel->parameter(widgetOf(leftTime, "Time")), leftTime);

    EXPECT_EQ(rig.panel->parameter(widgetOf(indexOf(254), "Fine")), indexOf(623));
    EXPECT_EQ(rig.panel->parameter(widgetOf(indexOf(254), "Tune")), indexOf(254));
    EXPECT_EQ(rig.panel->parameter(widgetOf(indexOf(503), "Master")), indexOf(503));
    EXPECT_EQ(rig.panel->parameter(widgetOf(-1, "Master")), -1);

    rig.setId(500, 0.0f);
    rig.setId(582, 0.0f);
    EXPECT_EQ(rig.panel->parameter(widgetOf(leftTime, "Time")), leftTime);
    EXPECT_EQ(rig.panel->parameter(widgetOf(indexOf(254), "Fine")), indexOf(254));
    EXPECT_EQ(rig.panel->parameter(widgetOf(indexOf(503), "Master")), indexOf(115));
    EXPECT_EQ(rig.panel->parameter(widgetOf(indexOf(503), "Output trim")), indexOf(503));
}

TEST(PanelCore, SyncedRatesFollowTheirLfoSlot)
{
    PanelRig rig;
    const int rate = indexOf(99);  // slot 0, synced by control 605
    EXPECT_FALSE(rig.panel->syncRate(rate));
    rig.setId(605, 1.0f);
    EXPECT_TRUE(rig.panel->syncRate(rate));
    EXPECT_FALSE(rig.panel->syncRate(indexOf(106)));  // slot 1 has its own switch (606)
    rig.setId(606, 0.6f);
    EXPECT_TRUE(rig.panel->syncRate(indexOf(106)));
    rig.setId(622, 1.0f);  // slot 17: GLOBAL CUT LFO SYNC
    EXPECT_TRUE(rig.panel->syncRate(indexOf(86)));
    EXPECT_FALSE(rig.panel->syncRate(indexOf(32)));
    rig.setId(500, 0.0f);
    EXPECT_FALSE(rig.panel->syncRate(rate));  // only the enhanced engine syncs
}

TEST(PanelCore, NormalizedPositions)
{
    PanelRig rig;
    const int rate = indexOf(99);
    rig.setId(99, -5.0f);
    EXPECT_FLOAT_EQ(rig.panel->normalized(rate), 0.5f);  // -10..0
    rig.setId(605, 1.0f);
    rig.setId(99, -7.4f);
    EXPECT_NEAR(rig.panel->normalized(rate), 0.26f, 1e-6f);  // (v + 10) x 0.1
    rig.setId(32, 12.0f);
    EXPECT_EQ(rig.panel->normalized(indexOf(32)), 1.0f);
    rig.setId(268, 5.0f);  // 10 down to -10: 5 is a quarter of the way
    EXPECT_FLOAT_EQ(rig.panel->normalized(indexOf(268)), 0.25f);
    rig.setId(32, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(rig.panel->normalized(indexOf(32)), 0.0f);
    EXPECT_EQ(rig.panel->normalized(-1), 0.0f);

    // Infinite values from the host sit at the end of the range they point past.
    const float inf = std::numeric_limits<float>::infinity();
    rig.setId(32, inf);
    EXPECT_EQ(rig.panel->normalized(indexOf(32)), 1.0f);
    EXPECT_EQ(rig.panel->format(indexOf(32), "Amount"), "100%");
    rig.setId(32, -inf);
    EXPECT_EQ(rig.panel->normalized(indexOf(32)), 0.0f);
    rig.setId(268, inf);  // 10 down to -10
    EXPECT_EQ(rig.panel->normalized(indexOf(268)), 0.0f);
    rig.setId(268, -inf);
    EXPECT_EQ(rig.panel->normalized(indexOf(268)), 1.0f);
    rig.setId(99, inf);  // synced rate
    EXPECT_EQ(rig.panel->normalized(rate), 1.0f);
}

TEST(PanelCore, FormatTable)
{
    PanelRig rig;
    struct Case
    {
        int index;
        const char* label;
        float value;
        const char* text;
    };
    const int cutoff = indexOf(32);     // GLBFIL TENVCUTOFF, -6..10
    const int pan = indexOf(268);       // LFO 1 PAN DEPTH, 10..-10
    const int attack = indexOf(10);     // A1 AMP
    const int hold = indexOf(644);      // COMP HOLD
    const int trim = indexOf(503);      // OUTPUT TRIM
    const int fine = indexOf(254);      // FINE OSC 1
    const int bankFine = indexOf(623);  // ANALOG OSC 1 FINE
    const int octave = indexOf(313);    // OCT OSC 2, 0..10
    const Case cases[] = {
        {cutoff, "Cutoff", 6.0f, "880 Hz"},
        {cutoff, "Cutoff", 7.0f, "1.76 kHz"},
        {cutoff, "LP2 cutoff", 4.0f, "220 Hz"},
        {cutoff, "HP cutoff", 5.0f, "440 Hz"},
        {cutoff, "Rate", 5.0f, "440.00 Hz"},
        {attack, "Attack", 0.0f, "1.0 ms"},
        {attack, "Env release", 5.0f, "100.0 ms"},
        {attack, "Decay", 7.5f, "1.00 s"},
        {hold, "Hold", 5.0f, "100 ms"},
        {hold, "Hold", 10.0f, "10.00 s"},
        {trim, "Attack", -2.5f, "-2.5 dB"},  // the id decides before any label
        {cutoff, "Output trim", 1.25f, "1.2 dB"},
        {fine, "Fine", 0.01f, "12.0 ct"},
        {bankFine, "Fine", -3.25f, "-3.2 ct"},
        {attack, "Sustain", 4.5f, "45%"},
        {pan, "Pan", 10.0f, "-100"},
        {pan, "Master pan", 0.0f, "+0"},
        {pan, "Pan", -10.0f, "+100"},
        {octave, "Octave", 0.0f, "-2"},
        {octave, "Octave", 10.0f, "3"},
        {octave, "Note", 5.0f, "6 st"},  // round(5.5) away from zero
        {indexOf(250), "Shape", 10.0f, "4 / 4"},
        {indexOf(250), "LFO shape", 0.0f, "1 / 4"},
        {indexOfName("SLOW LFO PERIOD"), "Time", 24.0f, "24.0 s"},
        {indexOfName("SLOW LFO PHASE"), "Phase", 90.0f, "90\u00B0"},
        {indexOfName("OSC DRIFT"), "Drift", 0.6f, "0.6 ct"},
        {indexOfName("CHORUS RATE"), "Rate", 0.35f, "0.35 Hz"},
        {indexOfName("GLIDE TIME"), "Time", 120.0f, "120.0 ms"},
        {indexOf(583), "Time", 250.0f, "250.0 ms"},
        {indexOfName("FM RATIO"), "Ratio", 1.5f, "1.50:1"},
        {indexOf(525), "Rate", 50.0f, "50%"},  // block controls never read as rates
        {cutoff, "Amount", 2.0f, "50%"},
        {cutoff, nullptr, 10.0f, "100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << ov25::controls[static_cast<std::size_t>(c.index)].name
                                        << " label " << (c.label ? c.label : "(none)") << " value " << c.value);
        rig.host.setFloat(ov25::valueParameter(c.index), c.value);
        EXPECT_EQ(rig.panel->format(c.index, c.label), c.text);
    }
    EXPECT_EQ(rig.panel->format(-1, "Cutoff"), "");

    // Synced rates read as divisions: index clamp(round(v + 10), 0, 10).
    const int rate = indexOf(99);
    rig.setId(605, 1.0f);
    const std::pair<float, const char*> synced[] = {{-7.4f, "4 bars"}, {-10.0f, "32 bars"}, {-12.0f, "32 bars"},
                                                    {-5.0f, "1 bar"},  {0.0f, "1/32"},      {3.0f, "1/32"}};
    for (const auto& [value, text] : synced) {
        rig.setId(99, value);
        EXPECT_EQ(rig.panel->format(rate, "Rate"), text) << value;
    }
    rig.setId(99, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(rig.panel->format(rate, "Rate"), "32 bars");
}

TEST(PanelCore, Detents)
{
    PanelRig rig;
    EXPECT_EQ(rig.panel->detents(indexOf(363)), 12);  // NOTE OSC 2, whatever its 11 steps say
    EXPECT_EQ(rig.panel->detents(indexOf(313)), 6);   // OCT OSC 2
    EXPECT_EQ(rig.panel->detents(indexOf(239)), 4);   // LFO 1 SHAPE
    EXPECT_EQ(rig.panel->detents(indexOf(580)), 8);   // its own steps
    EXPECT_EQ(rig.panel->detents(indexOf(32)), 0);
    EXPECT_EQ(rig.panel->detents(indexOf(99)), 0);
    rig.setId(605, 1.0f);
    EXPECT_EQ(rig.panel->detents(indexOf(99)), 11);
    EXPECT_EQ(rig.panel->detents(-1), 0);
}

TEST(PanelCore, CommandResetsBeforeEachCode)
{
    PanelRig rig;
    rig.panel->command(ov25::kActionLearn, 7);
    rig.panel->command(ov25::kActionLearn, 7);
    rig.panel->command(ov25::kActionCancelLearn, -1);
    EXPECT_EQ(rig.commands(), (std::vector<std::int32_t>{1032, 0, 1032, 0, 3072}));
    EXPECT_EQ(rig.host.intValue(ov25::kParamCommand), 3072);
}

TEST(PanelCore, PageChangeEndsDragsAndReleasesThePointer)
{
    // Each drag a press can start is ended by the next page change.
    for (const DragStart& start : dragStarts()) {
        SCOPED_TRACE(testing::Message() << "page " << start.page);
        PanelRig rig;
        EXPECT_EQ(startDrag(rig, start), gmpi::MP_OK);
        EXPECT_TRUE(rig.host.pointerCaptured());
        rig.clearLogs();

        rig.host.setInt(ov25::kParamPage, 5);
        EXPECT_EQ(rig.panel->page(), 5);
        std::vector<std::int32_t> expected;
        for (int c : start.controls)
            expected.insert(expected.end(), {0, 5121 + c});
        EXPECT_EQ(rig.commands(), expected);
        EXPECT_FALSE(rig.host.pointerCaptured());
        EXPECT_FALSE(rig.panel->xyDragging);
        EXPECT_FALSE(rig.panel->wheelDragging);
        EXPECT_EQ(rig.panel->dragControl, -1);
        EXPECT_EQ(rig.panel->pressedWidget, -1);
        EXPECT_GE(rig.host.redrawRequests, 1);

        // Nothing dragged: a page change sends nothing.
        rig.clearLogs();
        rig.host.setInt(ov25::kParamPage, 6);
        EXPECT_TRUE(rig.host.transmits.empty());
        EXPECT_EQ(rig.host.redrawRequests, 1);
    }
}

TEST(PanelCore, StatusAndWheelCallbacks)
{
    PanelRig rig;
    // Learn armed for control 9 from the MIDI page's assignment list.
    for (int c = 0; c < ov25::controlCount; ++c)
        rig.host.setInt(ov25::assignmentParameter(c), c == 9 ? 5 : -1);
    rig.host.setInt(ov25::kParamPage, 21);
    rig.host.pointerDown(500, 210);
    rig.panel->statusText.clear();
    rig.clearLogs();
    EXPECT_EQ(rig.panel->learnTarget, 9);
    rig.host.setInt(ov25::kParamStatus, 1);
    EXPECT_EQ(rig.panel->statusText, "");
    EXPECT_EQ(rig.panel->learnTarget, 9);
    rig.host.setInt(ov25::kParamStatus, 2);
    EXPECT_EQ(rig.panel->statusText, "MIDI assignment saved");
    EXPECT_EQ(rig.panel->learnTarget, -1);
    rig.host.setInt(ov25::kParamStatus, 3);
    EXPECT_EQ(rig.panel->statusText, "MIDI assignment removed");
    EXPECT_EQ(rig.host.redrawRequests, 3);

    auto word = [](int serial, int channel, int controller, int value) {
        return serial << 18 | channel << 14 | controller << 7 | value;
    };
    rig.host.setInt(ov25::kParamLearnWord, word(5, 9, 1, 100));
    EXPECT_EQ(rig.panel->modWheel, 100);
    rig.host.setInt(ov25::kParamLearnWord, word(6, 9, 2, 7));
    EXPECT_EQ(rig.panel->modWheel, 100);
    rig.host.setInt(ov25::kParamLearnWord, word(8191, 15, 1, 0));
    EXPECT_EQ(rig.panel->modWheel, 0);

    // An artwork text reaches its pin (the render tests show the next draw
    // looking it up).
    rig.host.setText(ov25::artworkParameter(3), "page-3-art");
    EXPECT_EQ(rig.panel->pageArtPins[3].getValue(), "page-3-art");
}

TEST(PanelCore, TimerStartsOnFirstDrawAndIdlePolls)
{
    PanelRig rig;
    EXPECT_EQ(rig.host.runningTimers(), 0u);
    rig.host.measure(1024, 925);
    rig.host.render();
    EXPECT_TRUE(rig.panel->timerStarted);
    EXPECT_EQ(rig.host.timerPeriod(), 40);
    rig.host.render();
    EXPECT_EQ(rig.host.runningTimers(), 1u);

    rig.clearLogs();
    rig.host.advance(39.0);
    EXPECT_TRUE(rig.commands().empty());
    rig.host.advance(1.0);
    EXPECT_EQ(rig.commands(), (std::vector<std::int32_t>{8192}));
    EXPECT_EQ(rig.host.redrawRequests, 0);  // page 0 is not redrawn by the tick
    rig.host.advance(40.0);
    EXPECT_EQ(rig.commands(), (std::vector<std::int32_t>{8192, 0, 8192}));

    rig.host.setInt(ov25::kParamPage, 2);
    rig.clearLogs();
    rig.host.advance(120.0);
    EXPECT_EQ(rig.commands().size(), 6u);
    EXPECT_EQ(rig.host.redrawRequests, 3);

    // No poll while anything is dragged (a knob, the blend pad, the mod wheel's
    // depth). The game's own window ticks the panel while the game is shown
    // (the game window tests).
    for (const DragStart& start : dragStarts()) {
        SCOPED_TRACE(testing::Message() << "page " << start.page);
        startDrag(rig, start);
        rig.clearLogs();
        rig.host.advance(40.0);
        EXPECT_TRUE(rig.commands().empty());
        EXPECT_EQ(rig.host.redrawRequests, 1);
        rig.host.pointerUp(start.at.x, start.at.y);
    }
}

TEST(PanelCore, DestroyingDuringADragAndALearnEndsBoth)
{
    PanelRig rig;
    // Learn armed for control 4 from the assignment list, then a drag of the
    // first mod-wheel depth (WHEEL VIBRATO).
    for (int c = 0; c < ov25::controlCount; ++c)
        rig.host.setInt(ov25::assignmentParameter(c), c == 4 ? 1 : -1);
    rig.host.setInt(ov25::kParamPage, 21);
    rig.host.pointerDown(500, 210);
    rig.host.pointerDown(200, 166);
    const ov25::UiRect card = ov25::wheelCard(0);
    rig.host.pointerDown(card.right - 20, card.bottom - 20);
    EXPECT_EQ(rig.panel->learnTarget, 4);
    rig.clearLogs();
    rig.host.destroy();
    EXPECT_EQ(rig.commands(), (std::vector<std::int32_t>{0, 5121 + indexOf(627), 0, 3072}));
    EXPECT_FALSE(rig.host.pointerCaptured());
}

TEST(PanelCore, RegistryTracksTheNewestLivePanel)
{
    ov25::PanelRegistry& registry = ov25::panelRegistry();
    const std::int32_t live = registry.liveCount.load();
    const std::int32_t made = registry.madeCount.load();
    {
        PanelRig older;
        PanelRig newer;
        EXPECT_EQ(registry.liveCount.load(), live + 2);
        EXPECT_EQ(registry.madeCount.load(), made + 2);
        EXPECT_EQ(registry.livePanel.load(), newer.panel);
        older.host.destroy();
        EXPECT_EQ(registry.livePanel.load(), newer.panel);  // an older panel leaves the pointer alone
        const std::int32_t renders = registry.renderCount.load();
        newer.host.measure(0, 0);
        newer.host.render();
        EXPECT_EQ(registry.renderCount.load(), renders + 1);
        newer.host.destroy();
        EXPECT_EQ(registry.livePanel.load(), nullptr);
        EXPECT_EQ(registry.liveCount.load(), live);
    }
    {
        PanelRig first;
        PanelRig second;
        second.host.destroy();
        EXPECT_EQ(registry.livePanel.load(), nullptr);  // empty although the first still lives
        EXPECT_EQ(registry.liveCount.load(), live + 1);
    }
    EXPECT_EQ(registry.madeCount.load(), made + 4);
}

TEST(PanelCore, TheBundleRegistersThePanelAsItsEditor)
{
    gmpi_host::Bundle bundle(ORVANE2_BUNDLE_PATH);
    bool listed = false;
    for (const auto& entry : bundle.registered())
        listed = listed || (entry.kind == gmpi::MP_SUB_TYPE_GUI && entry.id == ov25::kPanelModuleId);
    EXPECT_TRUE(listed);

    gmpi_host::GuiHost host(pinRule());
    host.setInt(ov25::kParamPage, 4);
    host.create(bundle, ov25::kPanelModuleId);
    EXPECT_GE(host.redrawRequests, 1);  // the page delivery ran its callback
    EXPECT_EQ(host.measure(300, 200).width, 1024.0f);
    const GmpiDrawing::Bitmap frame = host.render();
    EXPECT_EQ(frame.GetSize().width, 1024.0f);
    EXPECT_EQ(frame.GetSize().height, 925.0f);
    // The page's artwork comes from the Resources folder beside the bundle,
    // where the build draws it: the left margin shows it as it stands.
    const std::filesystem::path art =
        std::filesystem::path(ORVANE2_BUNDLE_PATH).parent_path() / "Resources" / "ov25-native-page-4.png";
    const GmpiDrawing::Bitmap expected = host.factory().LoadImageU(art.string());
    ASSERT_FALSE(expected.isNull()) << art;
    const GmpiDrawing::BitmapPixels pixels = frame.lockPixels();
    const GmpiDrawing::BitmapPixels artPixels = expected.lockPixels();
    for (int y : {300, 500, 700}) {
        const std::uint8_t* p = pixels.getAddress() + y * pixels.getBytesPerRow() + 5 * 4;
        const std::uint8_t* a = artPixels.getAddress() + y * artPixels.getBytesPerRow() + 5 * 4;
        EXPECT_EQ(std::vector<int>(p, p + 4), std::vector<int>(a, a + 4)) << "row " << y;
    }

    host.advance(40.0);
    ASSERT_FALSE(host.transmits.empty());
    EXPECT_EQ(host.transmits.back().parameterId, ov25::kParamCommand);
    EXPECT_EQ(host.transmits.back().asInt(), 8192);
    EXPECT_EQ(host.keyPress(27), gmpi::MP_UNHANDLED);
    host.destroy();
}

}  // namespace
