#include "panel/NativeGuiExports.h"

#include "panel/PanelGui.h"
#include "panel/StandalonePresetBridge.h"
#include "platform/native/Application.h"

namespace {
// The one live panel, read on the main thread only: the panels are made and
// destroyed there, so the panel found stays alive for the call.
Orvane2Panel* onlyLivePanel()
{
    if (!cocoa::Application::isMainThread())
        return nullptr;
    const ov25::PanelRegistry& registry = ov25::panelRegistry();
    if (registry.liveCount.load() != 1)
        return nullptr;
    return registry.livePanel.load();
}
}  // namespace

std::int32_t OV25NativeGuiStats(std::int32_t which)
{
    const ov25::PanelRegistry& registry = ov25::panelRegistry();
    switch (which) {
    case 0: return registry.liveCount.load();
    case 1: return registry.madeCount.load();
    default: return registry.renderCount.load();
    }
}

bool OV25NativeGuiChooseFactory(std::int32_t index)
{
    Orvane2Panel* panel = onlyLivePanel();
    return panel != nullptr && panel->diagnosticChooseFactory(index);
}

bool OV25NativeGuiBindStandalone(void* view)
{
    Orvane2Panel* panel = onlyLivePanel();
    if (panel == nullptr || ov25::standaloneHandshake(view) == nullptr)
        return false;
    panel->standaloneWindow = ov25::standaloneRootWindow(view);
    return panel->standaloneWindow != nullptr;
}
