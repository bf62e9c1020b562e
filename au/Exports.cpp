// The shell's factory entry points. "SEInstrumentBaseFactory" is the factory
// name of the older AU build, kept so that its component registration still
// finds the shell; "JuceAUFactory" is the wrapper's own name.
#include "platform/au/AUPlugIn.h"

#define VESK_AU_EXPORT extern "C" __attribute__((visibility("default")))

VESK_AU_EXPORT vesk::au::AudioComponentPlugInInterface*
VeskOrvane25AUFactory(const vesk::au::AudioComponentDescription* description)
{
    return vesk::au::makeMusicDeviceInstance(description);
}

VESK_AU_EXPORT vesk::au::AudioComponentPlugInInterface*
JuceAUFactory(const vesk::au::AudioComponentDescription* description)
{
    return vesk::au::makeMusicDeviceInstance(description);
}

VESK_AU_EXPORT vesk::au::AudioComponentPlugInInterface*
SEInstrumentBaseFactory(const vesk::au::AudioComponentDescription* description)
{
    return VeskOrvane25AUFactory(description);
}
