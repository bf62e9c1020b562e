#pragma once
// The functions the module bundle exports, under their plain names, for a
// standalone application that hosts the editor. The bundle hides every other
// symbol. They answer on the main thread only: elsewhere ChooseFactory and
// BindStandalone answer false without touching any panel.

#include <cstdint>

#define OV25_NATIVE_EXPORT extern "C" __attribute__((visibility("default")))

// 0: panels alive now; 1: panels ever made; any other value: renders of all panels.
OV25_NATIVE_EXPORT std::int32_t OV25NativeGuiStats(std::int32_t which);
// With exactly one panel alive, loads factory preset `index` (0..100) into it.
OV25_NATIVE_EXPORT bool OV25NativeGuiChooseFactory(std::int32_t index);
// With exactly one panel alive, binds it to the window holding `view`, when
// that window carries the application's preset handshake.
OV25_NATIVE_EXPORT bool OV25NativeGuiBindStandalone(void* view);
