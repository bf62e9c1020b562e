#pragma once
// A panel as the host drives it: the module host's GUI side with the panel's
// pin rule, the panel attached to it, and the pin writes read back as the
// parameters they reach. The panel object is made in the test program itself
// so that its members can be inspected; the same code runs in the bundle.

#include "panel/PanelGui.h"
#include "panel/PanelProtocol.h"
#include "platform/host/GuiHost.h"
#include "presets/ControlTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace panel_test
{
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

} // namespace panel_test
