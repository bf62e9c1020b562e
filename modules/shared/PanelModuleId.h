#pragma once
// The ID of the Panel module: its audio side registers under it among the
// audio modules, its GUI and controller objects under the same ID in the
// editor panel.

namespace ov25 {
inline constexpr const wchar_t* kPanelModuleId = L"Vesk Orvane2Daxel Panel";
}  // namespace ov25
