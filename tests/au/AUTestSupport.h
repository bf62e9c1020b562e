#pragma once

#include "au/Shell.h"
#include "platform/au/JuceAU.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>

namespace vesk::au::test {

// JUCE's message manager, made once for the whole test program on its main
// thread (the thread that hosts and restores, like an AU host's main thread).
// It is shut down by the test environment, before the program's static objects
// (JUCE's among them) are destroyed.
void ensureJuce();

inline juce::File instrumentVariant(const char* name)
{
    return juce::File(ORVANE2_AU_INSTRUMENTS).getChildFile(name).getChildFile("Orvane2Daxel.vst3");
}

inline std::string variantBinary(const char* name)
{
    return instrumentVariant(name)
        .getChildFile("Contents/x86_64-linux/Orvane2Daxel.so")
        .getFullPathName()
        .toStdString();
}

// The stand-in instrument's counters, read from the copy the shell loaded.
struct StandIn
{
    explicit StandIn(const char* binary = ORVANE2_AU_STANDIN) : handle(dlopen(binary, RTLD_NOW | RTLD_NOLOAD)) {}
    void* handle;
    template <typename F>
    F function(const char* name) const
    {
        return handle != nullptr ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
    }
    long long processCalls() const
    {
        auto f = function<long long (*)()>("orvane2StandInProcessCalls");
        return f != nullptr ? f() : -1;
    }
    int liveInstances() const
    {
        auto f = function<int (*)()>("orvane2StandInLiveInstances");
        return f != nullptr ? f() : -1;
    }
    bool edit(int index, double value) const
    {
        auto f = function<bool (*)(int, double)>("orvane2StandInEdit");
        return f != nullptr && f(index, value);
    }
    bool resizeEditor(int width, int height) const
    {
        auto f = function<bool (*)(int, int)>("orvane2StandInResizeEditor");
        return f != nullptr && f(width, height);
    }
    ~StandIn()
    {
        if (handle != nullptr)
            dlclose(handle);
    }
};

// The message of the std::runtime_error that opening the variant throws, or "".
inline std::string openFailure(const juce::File& bundle)
{
    ensureJuce();
    try {
        createProcessorFor(bundle);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

}  // namespace vesk::au::test
