#pragma once
// A panel as the host drives it: the module host's GUI side with the panel's
// pin rule, the panel attached to it, and the pin writes read back as the
// parameters they reach. The panel object is made in the test program itself
// so that its members can be inspected; the same code runs in the bundle.

#include "panel/PanelGui.h"
#include "panel/PanelLayout.h"
#include "panel/PanelProtocol.h"
#include "platform/guihost/GuiHost.h"
#include "presets/ControlTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace panel_test {
inline int indexOf(int id)
{
    const int index = ov25::controlIndexById(id);
    EXPECT_GE(index, 0) << "control id " << id;
    return index;
}

inline gmpi_host::GuiHost::PinRule pinRule()
{
    return [](std::int32_t id) { return ov25::panelGuiPin(id); };
}

struct PanelRig
{
    gmpi_host::GuiHost host{pinRule()};
    Orvane2Panel* panel = nullptr;

    explicit PanelRig(bool enhanced = true)
    {
        setId(ov25::enhancedControlId, enhanced ? 1.0f : 0.0f);
        panel = new Orvane2Panel();
        host.attach(static_cast<gmpi::IMpUserInterface2*>(panel));
        clearLogs();
    }

    // A control value delivered by the host, by control id.
    void setId(int id, float value) { host.setFloat(ov25::valueParameter(indexOf(id)), value); }

    void clearLogs()
    {
        host.transmits.clear();
        host.redrawRequests = 0;
    }

    // Codes sent on the command parameter, in order.
    std::vector<std::int32_t> commands() const
    {
        std::vector<std::int32_t> codes;
        for (const auto& t : host.transmits)
            if (t.parameterId == ov25::kParamCommand)
                codes.push_back(t.asInt());
        return codes;
    }
};

// Command codes without the resets to 0 that precede each code.
inline std::vector<std::int32_t> withoutResets(const std::vector<std::int32_t>& codes)
{
    std::vector<std::int32_t> kept;
    for (std::int32_t code : codes)
        if (code != 0)
            kept.push_back(code);
    return kept;
}

// The widget of a kind with a label on a page.
inline const ov25::UiWidget& widgetOf(int page, const char* label, int kind)
{
    const ov25::UiPage& record = ov25::uiPages[static_cast<std::size_t>(page)];
    for (int i = record.widgetFirst; i < record.widgetFirst + record.widgetCount; ++i) {
        const ov25::UiWidget& w = ov25::uiWidgets[static_cast<std::size_t>(i)];
        if (w.kind == kind && std::string(w.label) == label)
            return w;
    }
    ADD_FAILURE() << "no widget " << label << " on page " << page;
    return ov25::uiWidgets[0];
}

struct Point
{
    float x, y;
};

inline Point centre(const ov25::UiRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// A press and release of the first button at one point.
inline void click(PanelRig& rig, Point at)
{
    rig.host.pointerDown(at.x, at.y);
    rig.host.pointerUp(at.x, at.y);
}

// The three drags a user starts with a press: a knob on OSC 1, the blend pad
// on MOTION, the first depth of the MIDI page's mod-wheel view. `controls`
// are the controls whose gestures the drag holds open.
struct DragStart
{
    int page;
    Point at;
    std::vector<int> controls;
};

inline std::vector<DragStart> dragStarts()
{
    const ov25::UiWidget& knob = ov25::uiWidgets[static_cast<std::size_t>(ov25::uiPages[1].widgetFirst)];
    const ov25::UiRect card = ov25::wheelCard(0);
    return {{1, centre(knob.inner), {knob.control}},
            {18, centre(ov25::uiPages[18].xy), {indexOf(525), indexOf(526)}},
            {21, {card.right - 20, card.bottom - 20}, {indexOf(627)}}};
}

// Shows the start's page and presses there (the mod wheel through its tab).
inline std::int32_t startDrag(PanelRig& rig, const DragStart& start)
{
    rig.host.setInt(ov25::kParamPage, start.page);
    if (start.page == 21)
        rig.host.pointerDown(200, 166);  // the MOD WHEEL tab
    return rig.host.pointerDown(start.at.x, start.at.y);
}

}  // namespace panel_test
