#pragma once
// A module of this area run through the module host: constant or per-sample
// audio inputs, control events, and the samples of chosen outputs collected
// block by block.

#include "modules/voice/AnalogMicroFiltersPins.h"
#include "modules/voice/LegacyCarrierGuardPins.h"
#include "modules/voice/LegacyLadderGuardPins.h"
#include "platform/host/ModuleHost.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace microtest {
inline gmpi_host::Bundle& bundle()
{
    static gmpi_host::Bundle loaded(ORVANE2_BUNDLE_PATH);
    return loaded;
}

class Rig
{
public:
    explicit Rig(const wchar_t* id, float sampleRate = 48000.0f, int blockSize = 64, bool sharedMemory = true)
    {
        gmpi_host::HostOptions options;
        options.sampleRate = sampleRate;
        options.blockSize = blockSize;
        options.offerSharedMemory = sharedMemory;
        module = bundle().createAudio(id, options);
        if (!module)
            throw std::runtime_error("The module could not be created.");
    }

    // A constant on an audio input, announced as not streaming.
    void setStatic(int pin, float value)
    {
        constants_.push_back({pin, value});
        generators_.erase(
            std::remove_if(generators_.begin(), generators_.end(), [pin](const Generator& g) { return g.pin == pin; }),
            generators_.end());
        module->setStreaming(pin, false);
    }
    // A per-sample signal on an audio input (absolute sample time), streaming.
    void setSignal(int pin, std::function<float(std::int64_t)> signal)
    {
        constants_.erase(
            std::remove_if(constants_.begin(), constants_.end(), [pin](const Constant& c) { return c.pin == pin; }),
            constants_.end());
        generators_.erase(
            std::remove_if(generators_.begin(), generators_.end(), [pin](const Generator& g) { return g.pin == pin; }),
            generators_.end());
        generators_.push_back({pin, std::move(signal)});
        module->setStreaming(pin, true);
    }

    // Runs n samples and returns the samples of the given output pins.
    std::vector<std::vector<float>> run(std::int64_t n, std::vector<int> outputs)
    {
        std::vector<std::vector<float>> out(outputs.size());
        for (std::int64_t done = 0; done < n;) {
            const int count = static_cast<int>(std::min<std::int64_t>(module->blockSize(), n - done));
            const std::int64_t start = module->sampleTime();
            for (const Constant& c : constants_) {
                float* b = module->buffer(c.pin);
                std::fill(b, b + module->blockSize(), c.value);
            }
            for (const Generator& g : generators_) {
                float* b = module->buffer(g.pin);
                for (int i = 0; i < count; ++i)
                    b[i] = g.signal(start + i);
            }
            module->process(count);
            for (std::size_t k = 0; k < outputs.size(); ++k) {
                const float* b = module->buffer(outputs[k]);
                out[k].insert(out[k].end(), b, b + count);
            }
            done += count;
        }
        return out;
    }
    std::vector<float> run(std::int64_t n, int output) { return run(n, std::vector<int>{output})[0]; }

    std::unique_ptr<gmpi_host::Module> module;

private:
    struct Constant
    {
        int pin;
        float value;
    };
    struct Generator
    {
        int pin;
        std::function<float(std::int64_t)> signal;
    };
    std::vector<Constant> constants_;
    std::vector<Generator> generators_;
};

// Amplitude of the component at `cyclesPerSample` over x[from..], Hann-windowed
// so that leakage from other components stays small.
inline double toneAmplitude(const std::vector<float>& x, double cyclesPerSample, std::size_t from = 0)
{
    const std::size_t n = x.size() - from;
    std::complex<double> acc = 0.0;
    double windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) / static_cast<double>(n));
        acc += w * static_cast<double>(x[from + i])
               * std::polar(1.0, -2.0 * std::numbers::pi * cyclesPerSample * static_cast<double>(from + i));
        windowSum += w;
    }
    return 2.0 * std::abs(acc) / windowSum;
}

}  // namespace microtest
