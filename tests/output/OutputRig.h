#pragma once
// Runs the output-chain modules through the module host over long signals, with
// pin events scheduled at absolute sample times.

#include "platform/host/ModuleHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace output_rig {
inline gmpi_host::Bundle& bundle()
{
    static gmpi_host::Bundle instance(ORVANE2_BUNDLE_PATH);
    return instance;
}

inline constexpr int kBlock = 64;
inline constexpr float kRate = 48000.0f;

inline std::unique_ptr<gmpi_host::Module> make(const wchar_t* id, float sampleRate = kRate)
{
    auto module = bundle().createAudio(id, gmpi_host::HostOptions{sampleRate, kBlock, true});
    EXPECT_NE(module, nullptr);
    return module;
}

// A pin event (or anything queued on the module) at an absolute sample time.
struct Scheduled
{
    std::int64_t time;
    std::function<void(gmpi_host::Module&, int offset)> apply;
};

// Feeds each input pin its signal from the module's current time on, block by
// block, applying scheduled events in their blocks, and returns the signal of
// each output pin.
inline std::vector<std::vector<float>> run(gmpi_host::Module& m, const std::vector<int>& inputPins,
                                           const std::vector<std::vector<float>>& inputs,
                                           const std::vector<int>& outputPins, std::size_t length,
                                           const std::vector<Scheduled>& events = {})
{
    std::vector<std::vector<float>> outputs(outputPins.size());
    const std::int64_t start = m.sampleTime();
    for (std::size_t done = 0; done < length;) {
        const int count = static_cast<int>(std::min<std::size_t>(kBlock, length - done));
        const std::int64_t now = m.sampleTime();
        for (const Scheduled& event : events)
            if (event.time >= now && event.time < now + count)
                event.apply(m, static_cast<int>(event.time - now));
        for (std::size_t p = 0; p < inputPins.size(); ++p) {
            float* buffer = m.buffer(inputPins[p]);
            for (int i = 0; i < count; ++i)
                buffer[i] = inputs[p][done + static_cast<std::size_t>(i)];
        }
        m.process(count);
        for (std::size_t p = 0; p < outputPins.size(); ++p)
            outputs[p].insert(outputs[p].end(), m.buffer(outputPins[p]), m.buffer(outputPins[p]) + count);
        done += static_cast<std::size_t>(count);
    }
    EXPECT_EQ(m.sampleTime(), start + static_cast<std::int64_t>(length));
    return outputs;
}

// The updates sent on one output pin, in order.
inline std::vector<gmpi_host::Module::PinUpdate> updatesOf(const gmpi_host::Module& m, int pin)
{
    std::vector<gmpi_host::Module::PinUpdate> found;
    for (const auto& update : m.outputUpdates)
        if (update.pin == pin)
            found.push_back(update);
    return found;
}

}  // namespace output_rig
