#pragma once
// One project holding the Panel module's parameters for both of its sides:
// the panel hosted by the module host's GUI side, the controller (from the
// bundle) by its controller side, joined the way a host's project joins them,
// over an instrument that declares every control.

#include "tests/panel/PanelRig.h"

#include "platform/guihost/ControllerHost.h"
#include "platform/host/ModuleHost.h"

#include <vector>

namespace panel_test {
using gmpi_host::ControllerHost;

inline gmpi_host::Bundle& bundle()
{
    static gmpi_host::Bundle instance(ORVANE2_BUNDLE_PATH);
    return instance;
}

inline bool isFloatParameter(std::int32_t id)
{
    return id == ov25::kParamLevelLeft || id == ov25::kParamLevelRight
           || (id >= ov25::kParamValueBase && id < ov25::kParamValueBase + ov25::kPanelControlCount);
}

// One project holding the Panel module's parameters for both sides.
struct Project
{
    ControllerHost controller{bundle()};
    PanelRig gui;

    Project()
    {
        using Type = ControllerHost::Type;
        for (const ov25::ControlSpec& spec : ov25::controls)
            controller.declareInstrumentParameter(static_cast<std::int32_t>(spec.key),
                                                  spec.integer ? Type::Int32 : Type::Float32, spec.defaultValue);
        for (std::int32_t handle :
             {ov25::kHandleVoiceMode, ov25::kHandleVoiceCount, ov25::kHandleVoiceCountMirror, ov25::kHandleEngineEpoch})
            controller.declareInstrumentParameter(handle, Type::Int32);
        for (std::int32_t id = 0; id < 4096; ++id) {
            if (ov25::panelGuiPin(id) < 0)
                continue;
            const Type type = isFloatParameter(id)                                            ? Type::Float32
                              : id == ov25::kParamEdited || id == ov25::kParamFavourite       ? Type::Bool
                              : id == ov25::kParamPresetName || id >= ov25::kParamArtworkBase ? Type::Text
                                                                                              : Type::Int32;
            const bool assignment =
                id >= ov25::kParamAssignmentBase && id < ov25::kParamAssignmentBase + ov25::kPanelControlCount;
            controller.declarePanelParameter(id, type, assignment ? -1.0 : 0.0);
        }
        EXPECT_EQ(controller.createController(ov25::kPanelModuleId), gmpi::MP_OK);
        controller.deliverPending();
        gui.host.connect(controller);
        gui.host.carryControllerWrites();  // nothing yet: connect starts after the start-up writes
    }

    // Lets any queued answers arrive and carries the controller's writes on to the panel.
    void settle()
    {
        controller.deliverPending();
        gui.host.carryControllerWrites();
    }

    // First bytes of the controller's writes to one handle and field, from write number `from` on.
    std::vector<std::int32_t> writesTo(std::int32_t handle, std::int32_t field, std::size_t from) const
    {
        std::vector<std::int32_t> values;
        for (std::size_t i = from; i < controller.writes.size(); ++i)
            if (controller.writes[i].handle == handle && controller.writes[i].field == field)
                values.push_back(controller.writes[i].data.empty() ? -1 : controller.writes[i].data[0]);
        return values;
    }
};

}  // namespace panel_test
