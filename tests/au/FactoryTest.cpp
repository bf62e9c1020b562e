// The shell library as an AU host loads it: its three factory entry points,
// opened from the built bundle, where the instrument sits in Contents/PlugIns.
#include "tests/au/AUTestSupport.h"

#include "platform/au/AUPlugIn.h"

#include <dlfcn.h>

namespace vesk::au::test {
namespace {

using Factory = AudioComponentPlugInInterface* (*)(const AudioComponentDescription*);

TEST(Factory, EachEntryPointOpensTheShellFromItsBundle)
{
    // The library carries its own copy of JUCE; it stays loaded for the rest of
    // the program, as it would in a host.
    void* library = dlopen(ORVANE2_AU_SHELL, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"VeskOrvane25AUFactory", "JuceAUFactory", "SEInstrumentBaseFactory"}) {
        SCOPED_TRACE(name);
        auto factory = reinterpret_cast<Factory>(dlsym(library, name));
        ASSERT_NE(factory, nullptr);
        auto* plugIn = factory(nullptr);
        ASSERT_NE(plugIn, nullptr);
        ASSERT_EQ(plugIn->Open(plugIn, nullptr), noErr);
        auto setParameter = reinterpret_cast<AUSetParameterMethod>(plugIn->Lookup(kAudioUnitSetParameterSelect));
        auto getParameter = reinterpret_cast<AUGetParameterMethod>(plugIn->Lookup(kAudioUnitGetParameterSelect));
        ASSERT_NE(setParameter, nullptr);
        ASSERT_NE(getParameter, nullptr);
        EXPECT_EQ(setParameter(plugIn, 117, kAudioUnitScope_Global, 0, 4.0f, 0), noErr);
        AudioUnitParameterValue value = 0;
        EXPECT_EQ(getParameter(plugIn, 117, kAudioUnitScope_Global, 0, &value), noErr);
        EXPECT_EQ(value, 4.0f);
        EXPECT_EQ(getParameter(plugIn, 9, kAudioUnitScope_Global, 0, &value), kAudioUnitErr_InvalidParameter);
        EXPECT_EQ(plugIn->Lookup(999), nullptr);
        EXPECT_EQ(plugIn->Close(plugIn), noErr);
    }
    // Nothing but the entry points leaves the library.
    EXPECT_EQ(dlsym(library, "createPluginFilter"), nullptr);
    dlclose(library);
}

}  // namespace
}  // namespace vesk::au::test
