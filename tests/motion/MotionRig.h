#pragma once
// Runs the modulation modules through the module host over long signals: input
// signals as functions of the absolute sample time, pin events scheduled at
// absolute sample times, outputs recorded per pin.

#include "modules/shared/DaxelBlock.h"
#include "modules/voice/DaxelGlidePins.h"
#include "modules/voice/DaxelLfoTuningPins.h"
#include "modules/voice/DaxelMotionPins.h"
#include "platform/host/ModuleHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace motion_rig {
inline gmpi_host::Bundle& bundle()
{
    static gmpi_host::Bundle instance(ORVANE2_BUNDLE_PATH);
    return instance;
}

inline constexpr int kBlock = 64;
inline constexpr float kRate = 48000.0f;

// Creates a module and feeds each of its block parameters its block default,
// as the engine does before the first block.
inline std::unique_ptr<gmpi_host::Module> make(const wchar_t* id, ov25::DaxelOwner owner, int (*pinMap)(int) noexcept,
                                               float sampleRate = kRate)
{
    auto module = bundle().createAudio(id, gmpi_host::HostOptions{sampleRate, kBlock, true});
    EXPECT_NE(module, nullptr);
    if (!module)
        return module;
    for (int k = 0; k < ov25::kDaxelParameterCount; ++k)
        if (ov25::daxelOwners[static_cast<std::size_t>(k)] == static_cast<int>(owner))
            module->setFloat(pinMap(ov25::kDaxelPinBase + k), ov25::daxelDefaults[static_cast<std::size_t>(k)]);
    return module;
}

// The local pin of block parameter k through an owner's map.
inline int parameterPin(int (*pinMap)(int) noexcept, int k) { return pinMap(ov25::kDaxelPinBase + k); }

struct Scheduled
{
    std::int64_t time;  // absolute sample time
    std::function<void(gmpi_host::Module&, int offset)> apply;
};

using Signal = std::function<float(std::int64_t time)>;

// Runs length samples from the module's current time; returns the samples of
// each output pin in the order given.
inline std::vector<std::vector<float>> run(gmpi_host::Module& m, std::int64_t length,
                                           const std::vector<int>& outputPins,
                                           const std::vector<Scheduled>& events = {},
                                           const std::map<int, Signal>& inputs = {})
{
    std::vector<std::vector<float>> outputs(outputPins.size());
    for (auto& o : outputs)
        o.reserve(static_cast<std::size_t>(length));
    for (std::int64_t done = 0; done < length;) {
        const int count = static_cast<int>(std::min<std::int64_t>(kBlock, length - done));
        const std::int64_t now = m.sampleTime();
        for (const Scheduled& event : events)
            if (event.time >= now && event.time < now + count)
                event.apply(m, static_cast<int>(event.time - now));
        for (const auto& [pin, signal] : inputs) {
            float* buffer = m.buffer(pin);
            for (int i = 0; i < count; ++i)
                buffer[i] = signal(now + i);
        }
        m.process(count);
        for (std::size_t p = 0; p < outputPins.size(); ++p)
            outputs[p].insert(outputs[p].end(), m.buffer(outputPins[p]), m.buffer(outputPins[p]) + count);
        done += count;
    }
    return outputs;
}

// The last sample of each output pin after running length samples.
inline std::vector<float> settle(gmpi_host::Module& m, std::int64_t length, const std::vector<int>& outputPins)
{
    const auto outputs = run(m, length, outputPins);
    std::vector<float> last;
    for (const auto& o : outputs)
        last.push_back(o.back());
    return last;
}

}  // namespace motion_rig
