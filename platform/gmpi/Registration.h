#pragma once
// Registration of the bundle's objects with its factory. Each source unit
// registers its modules from a static initialiser:
//
//   namespace { const bool registered = gmpi::RegisterPlugin(gmpi::MP_SUB_TYPE_AUDIO,
//                                           L"Some Module ID", &createSomeModule); }

#include "platform/gmpi/Gmpi.h"

namespace gmpi {
using CreatePluginFunction = IMpUnknown* (*)();

// Adds a creator under (kind, id). A second registration of the same pair is
// ignored. Returns true so that it can initialise a static.
bool RegisterPlugin(int kind, const wchar_t* id, CreatePluginFunction creator);

// The bundle's factory (the object MP_GetFactory hands out).
IMpFactory& factory();

}  // namespace gmpi
