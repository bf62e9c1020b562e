// The panel, its controller and the host together: the panel is hosted by the
// module host's GUI side, the controller (from the bundle) by its controller
// side, and both sides share the Panel module's parameters the way a host's
// project does. A value the panel writes reaches the controller and from there
// the instrument parameter; a change of the instrument comes back to the panel.

#include "tests/panel/ControllerProject.h"

#include "panel/PanelLayout.h"

namespace {
using namespace panel_test;

std::int32_t keyOf(int index) { return static_cast<std::int32_t>(ov25::controls[static_cast<std::size_t>(index)].key); }

TEST(PanelWithController, APanelWriteReachesTheInstrumentWithItsGesture)
{
    Project project;
    const int cutoff = indexOf(32);
    const std::size_t from = project.controller.writes.size();

    project.gui.panel->write(cutoff, 3.25f, true);
    project.settle();

    EXPECT_EQ(project.controller.panelFloat(ov25::valueParameter(cutoff)), 3.25f);
    EXPECT_EQ(project.controller.floatAt(keyOf(cutoff)), 3.25f);
    // Gesture begin and end reach the instrument parameter's one-byte field 14.
    EXPECT_EQ(project.writesTo(keyOf(cutoff), ov25::kGestureField, from), (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(project.gui.panel->valuePins[static_cast<std::size_t>(cutoff)].getValue(), 3.25f);

    // An integer control reaches the instrument rounded.
    const int channel = indexOf(117);  // MIDI CHANNEL
    project.gui.panel->write(channel, 4.6f, false);
    project.settle();
    EXPECT_EQ(project.controller.intAt(keyOf(channel)), 5);
}

TEST(PanelWithController, EngineSwitchAndInstrumentChangesMeetThePanel)
{
    Project project;
    // Switching to the legacy engine from the panel rewrites the voice settings.
    project.gui.panel->write(indexOf(500), 0.0f, true);
    project.settle();
    EXPECT_EQ(project.controller.intAt(ov25::kHandleVoiceMode), ov25::kVoiceModeLegacy);
    EXPECT_FALSE(project.gui.panel->enhanced());

    // The instrument changes on its own (automation): the panel shows it.
    const int cutoff = indexOf(32);
    project.controller.setInstrumentFloat(keyOf(cutoff), -2.0f);
    project.settle();
    EXPECT_EQ(project.gui.panel->valuePins[static_cast<std::size_t>(cutoff)].getValue(), -2.0f);

    // The idle poll of the panel's timer re-reads the instrument through the controller.
    project.gui.host.measure(1024, 925);
    project.gui.host.render();
    project.controller.setInstrumentFloat(keyOf(cutoff), 1.5f, false);  // changed without telling anyone
    project.controller.requests.clear();
    project.gui.host.advance(40.0);
    project.settle();
    EXPECT_EQ(project.controller.requests.size(), static_cast<std::size_t>(ov25::kPanelControlCount));
    EXPECT_EQ(project.gui.panel->valuePins[static_cast<std::size_t>(cutoff)].getValue(), 1.5f);
}

TEST(PanelWithController, LearnStatusReachesThePanel)
{
    Project project;
    const int cutoff = indexOf(32);
    // The project holds one assignment, main level on channel 1 controller 7.
    const int level = indexOf(115);
    for (int c = 0; c < ov25::controlCount; ++c)
        project.gui.host.setInt(ov25::assignmentParameter(c), c == level ? 7 : -1);
    project.controller.setPanelInt(ov25::assignmentParameter(level), 7);
    project.settle();

    // A click on its row of the MIDI page's list arms learn; a click on the
    // cutoff knob's face then moves the learn target to cutoff.
    project.gui.host.setInt(ov25::kParamPage, 21);
    project.gui.host.pointerDown(500, 210);
    project.settle();
    EXPECT_EQ(project.gui.panel->learnTarget, level);
    EXPECT_EQ(project.gui.panel->statusPin.getValue(), ov25::kStatusLearnArmed);
    project.gui.host.setInt(ov25::kParamPage, 0);
    ov25::UiRect face{};
    for (int i = ov25::uiPages[0].widgetFirst; i < ov25::uiPages[0].widgetFirst + ov25::uiPages[0].widgetCount; ++i)
        if (ov25::uiWidgets[static_cast<std::size_t>(i)].control == cutoff)
            face = ov25::uiWidgets[static_cast<std::size_t>(i)].inner;
    ASSERT_FALSE(face.absent());
    project.gui.host.pointerDown((face.left + face.right) / 2, (face.top + face.bottom) / 2);
    project.settle();
    EXPECT_EQ(project.gui.panel->learnTarget, cutoff);
    EXPECT_EQ(project.gui.panel->statusPin.getValue(), ov25::kStatusLearnArmed);

    // The tap's word for controller 7 on channel 3 binds it.
    project.controller.setPanelInt(ov25::kParamLearnWord, 1 << 18 | 3 << 14 | 7 << 7 | 64);
    project.settle();
    EXPECT_EQ(project.gui.panel->statusText, "MIDI assignment saved");
    EXPECT_EQ(project.gui.panel->learnTarget, -1);
    EXPECT_EQ(project.gui.panel->midiPins[static_cast<std::size_t>(cutoff)].getValue(), 3 * 128 + 7);
}

}  // namespace
