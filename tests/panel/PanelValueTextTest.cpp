// The value texts of the panel for host values it cannot show as they came: a
// value that is not a number, an infinite one, or one far past the range. The
// panel holds such a value as the control's minimum (not a number) or as the
// nearer end of the range, sets its knobs there and prints that value in every
// text: the pages, the MIDI page's mod-wheel view, the parameter list and the
// typed-value field. Each case is compared with a panel that was sent the
// value it should hold.

#include "tests/panel/ControllerProject.h"
#include "tests/panel/RecordingContext.h"

#include "panel/PanelLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace {
using namespace panel_test;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kHostValues[] = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, 1e30f, -1e30f};

// The value the panel holds for a host value.
float heldValue(const ov25::ControlSpec& spec, float value)
{
    if (std::isnan(value))
        return spec.minimum;
    return std::clamp(value, std::min(spec.minimum, spec.maximum), std::max(spec.minimum, spec.maximum));
}

// A number printed as not a number or infinite ("nan", "-nan", "inf", "-inf"),
// as a word of its own (so "Resonance" is not one).
bool printsNonFinite(const std::string& text)
{
    static const std::regex word("(^|[^a-z])(nan|inf)([^a-z]|$)", std::regex::icase);
    return std::regex_search(text, word);
}

// Every value text a user can reach on the panel, in order, each after where
// it was found: the texts every page draws (pages -1 and 24 included), the
// MIDI page's mod-wheel view, each screen of the parameter list, and the
// typed-value field a click on each of its rows opens with the control's value.
std::vector<std::string> shownTexts(PanelRig& rig)
{
    RecordingContext context;
    rig.host.measure(Orvane2Panel::kCanvasWidth, Orvane2Panel::kCanvasHeight);
    std::vector<std::string> texts;
    const auto draw = [&](const std::string& where) {
        context.clear();
        rig.panel->OnRender(&context);
        for (const RecordingContext::Text& t : context.texts)
            texts.push_back(where + ": " + t.text);
    };
    for (int page = -1; page <= 24; ++page) {
        rig.host.setInt(ov25::kParamPage, page);
        draw("page " + std::to_string(page));
    }
    rig.host.setInt(ov25::kParamPage, 21);
    click(rig, {200, 166});  // the MOD WHEEL tab
    draw("mod wheel");

    // The parameter list, from a tab's context menu.
    rig.host.setInt(ov25::kParamPage, 0);
    const Point tab = centre(widgetOf(0, "OSC 1", ov25::uiTab).rect);
    rig.host.contextMenu(tab.x, tab.y);
    EXPECT_EQ(rig.host.chooseContextItem(25006), 0);
    EXPECT_EQ(rig.panel->shownOverlay(), 2);
    const Point down = centre(ov25::overlayPageDown);
    for (int screen = 0, offset = -1; offset != rig.panel->parameterOffset; ++screen) {
        offset = rig.panel->parameterOffset;
        draw("parameter list " + std::to_string(screen));
        for (int row = 0; row < ov25::parameterRows; ++row) {
            click(rig, {400, ov25::parameterRowArea.top + ov25::overlayRowHeight * (static_cast<float>(row) + 0.5f)});
            if (rig.host.textEdit().waiting) {
                texts.push_back("field " + std::to_string(offset + row) + ": " + rig.host.textEdit().text);
                rig.host.cancelTextEdit();
            }
        }
        click(rig, down);
    }
    rig.host.keyPress(27);
    return texts;
}

// Names each difference (the first ten) and each text that prints a number as
// not a number or infinite.
void expectSameTexts(const std::vector<std::string>& shown, const std::vector<std::string>& expected)
{
    int nonFinite = 0;
    for (const std::string& text : shown)
        if (printsNonFinite(text) && ++nonFinite <= 10)
            ADD_FAILURE() << "shown: " << text;
    EXPECT_EQ(nonFinite, 0) << "texts that print a number that is not finite";
    ASSERT_EQ(shown.size(), expected.size());
    int different = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i] != expected[i] && ++different <= 10)
            ADD_FAILURE() << "shown: " << shown[i] << "\nexpected: " << expected[i];
    EXPECT_EQ(different, 0) << "texts that differ from the held value's";
}

// The value pins, as the host delivers a parameter's value to the panel: once
// with the engine left on and every other control sent the value, once with
// ENHANCED sent it too (not a number and the negative values read as off).
TEST(PanelValueTexts, HostValuesShowAsTheValueThePanelHolds)
{
    for (const float value : kHostValues) {
        for (const bool engineToo : {false, true}) {
            SCOPED_TRACE(testing::Message() << "host value " << value << (engineToo ? ", ENHANCED too" : ""));
            PanelRig rig;
            PanelRig reference;
            for (int c = 0; c < ov25::controlCount; ++c) {
                const ov25::ControlSpec& spec = ov25::controls[static_cast<std::size_t>(c)];
                if (spec.id == ov25::enhancedControlId && !engineToo)
                    continue;
                rig.host.setFloat(ov25::valueParameter(c), value);
                reference.host.setFloat(ov25::valueParameter(c), heldValue(spec, value));
            }
            for (int c = 0; c < ov25::controlCount; ++c)
                ASSERT_EQ(rig.panel->normalized(c), reference.panel->normalized(c))
                    << ov25::controls[static_cast<std::size_t>(c)].name;
            expectSameTexts(shownTexts(rig), shownTexts(reference));
        }
    }
}

// The instrument's parameters, mirrored by the controller. Every control is
// first moved to the middle of its range; then the controller keeps a value
// that is not finite from the panel, and passes on a finite one, which the
// panel holds within the range. An integer parameter is sent its extreme for
// the large values.
TEST(PanelValueTexts, InstrumentValuesThroughTheControllerShowAsTheValueThePanelHolds)
{
    for (const float value : kHostValues) {
        SCOPED_TRACE(testing::Message() << "instrument value " << value);
        Project project;
        Project reference;
        for (const ov25::ControlSpec& spec : ov25::controls) {
            const auto key = static_cast<std::int32_t>(spec.key);
            const float middle = (spec.minimum + spec.maximum) * 0.5f;
            for (Project* p : {&project, &reference}) {
                if (spec.integer)
                    p->controller.setInstrumentInt(key, static_cast<std::int32_t>(middle));
                else
                    p->controller.setInstrumentFloat(key, middle);
            }
            if (spec.integer) {
                if (!std::isfinite(value))
                    continue;
                const std::int32_t extreme =
                    value > 0.0f ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
                project.controller.setInstrumentInt(key, extreme);
                reference.controller.setInstrumentInt(
                    key, static_cast<std::int32_t>(heldValue(spec, static_cast<float>(extreme))));
            } else {
                project.controller.setInstrumentFloat(key, value);
                if (std::isfinite(value))
                    reference.controller.setInstrumentFloat(key, heldValue(spec, value));
            }
        }
        project.settle();
        reference.settle();
        expectSameTexts(shownTexts(project.gui), shownTexts(reference.gui));
    }
}

}  // namespace
