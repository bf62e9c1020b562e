/*
 * Creates an Analog Bank module through the module host and renders its outputs into sample
 * vectors for tests. The bundle is loaded once and shared by every rig. A test constructs a
 * BankRig, sets up a voice with startVoice or with single pin and parameter setters, then calls
 * render. Parameters go to bank pins by block index, and constant audio goes in by filling an
 * input pin's buffer. render runs whole host blocks and collects the twelve oscillator outputs
 * plus output 27.
 */
#pragma once
// An Analog Bank instance run through the module host, with the host-patch
// inputs a test needs: constant audio inputs, parameter values and the voice
// switches.

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "modules/shared/DaxelBlock.h"
#include "modules/voice/DaxelAnalogBankPins.h"
#include "platform/host/ModuleHost.h"

namespace osctest {

inline gmpi_host::Bundle& bundle()
{
    // A function-local static, so the bundle loads on first use, and C++ makes that first
    // initialisation thread-safe.
    static gmpi_host::Bundle loaded(ORVANE2_BUNDLE_PATH);
    return loaded;
}

// Local pins of the bank.
namespace pin {
inline constexpr int pitch(int k) { return k; }
inline constexpr int waveform(int k) { return 4 + k; }
inline constexpr int voiceActive = 9;
// Left and right of each oscillator are adjacent: out(2, 1) = 13 + 4 + 1 = 18, so k 0..3 cover
// pins 13..20.
inline constexpr int out(int k, int right) { return 13 + 2 * k + right; }
inline constexpr int modulationOut = 21;
inline constexpr int moduleOn = 25;
inline constexpr int voiceIndex = 26;
inline constexpr int level(int k) { return 28 + k; }
inline constexpr int modulationIn = 32;
inline constexpr int pan = 34;
inline constexpr int fmDepth = 35;
inline constexpr int stackEnable = 38;
inline constexpr int commonLevel = 39;
inline constexpr int pitchOffset = 40;
inline int parameter(int k) { return ov25::bankPin(100 + k); }
}  // namespace pin

// Block parameters of the bank, by k.
namespace param {
inline constexpr int oscDrift = 2, fmRoute = 6, fmAmount = 7, fmRatio = 8, ringPair = 9, ringAmount = 10,
                     ringBalance = 11, stackVoices = 13, playMode = 14, stackDetune = 15, stackSpread = 16,
                     vintage = 17, stackMix = 18, gainCompensation = 19, stackKeepLow = 20, motionVoiceOffset = 33,
                     voicePool = 83, oscFine1 = 119;
}  // namespace param

inline std::vector<int> bankParameters()
{
    std::vector<int> ks;
    // Scans every block parameter in ascending order and keeps only those owned by the Analog
    // Bank.
    for (int k = 0; k < ov25::kDaxelParameterCount; ++k)
        if (ov25::daxelOwners[static_cast<std::size_t>(k)] == static_cast<std::int32_t>(ov25::DaxelOwner::AnalogBank))
            ks.push_back(k);
    return ks;
}

struct Rendered
{
    // out[pin - 13] for the twelve outputs 13..24, then output 27 at [12].
    std::array<std::vector<float>, 13> out;
    // Same pairing as pin::out minus 13: osc(2, 1) reads out[5], which holds pin 18.
    const std::vector<float>& osc(int k, int right) const { return out[static_cast<std::size_t>(2 * k + right)]; }
};

class BankRig
{
public:
    explicit BankRig(float sampleRate = 48000.0f, int blockSize = 64, bool processorHost = true)
    {
        gmpi_host::HostOptions options;
        options.sampleRate = sampleRate;
        options.blockSize = blockSize;
        options.offerProcessorHost = processorHost;
        module = bundle().createAudio(ov25::DaxelAnalogBankPins::kModuleId, options);
        // Throwing here stops a test before it dereferences a null module.
        if (!module)
            throw std::runtime_error("The Analog Bank could not be created.");
    }

    // The host patch of a plain playing voice: every parameter at its block
    // default, four sines at 440 Hz, full levels, voice on.
    void startVoice(int voiceIndex = 0)
    {
        // Only bank-owned parameters are reset, each to its entry in the block's defaults table.
        for (int k : bankParameters())
            setParameter(k, ov25::daxelDefaults[static_cast<std::size_t>(k)]);
        for (int k = 0; k < 4; ++k) {
            setAudio(pin::pitch(k), 0.5f);
            setAudio(pin::level(k), 1.0f);
            module->setInt(pin::waveform(k), 0);
        }
        setAudio(pin::commonLevel, 1.0f);
        module->setInt(pin::voiceIndex, voiceIndex);
        module->setFloat(pin::moduleOn, 1.0f);
        module->setFloat(pin::voiceActive, 1.0f);
    }

    void setParameter(int k, float value, int offset = 0) { module->setFloat(pin::parameter(k), value, offset); }
    void setAudio(int pinIndex, float value)
    {
        float* b = module->buffer(pinIndex);
        // Fills the whole block, not just a shorter final count, so every process call sees the
        // value.
        std::fill(b, b + module->blockSize(), value);
    }

    Rendered render(int samples)
    {
        Rendered r;
        for (auto& o : r.out)
            o.reserve(static_cast<std::size_t>(samples));
        for (int done = 0; done < samples; done += module->blockSize()) {
            // The last block may be partial: 100 samples with a 64-sample block run as 64, then
            // 36.
            const int count = std::min(module->blockSize(), samples - done);
            module->process(count);
            for (int i = 0; i < 13; ++i) {
                // Indices 0..11 read pins 13..24, and index 12 reads pin 27.
                const float* b = module->buffer(i < 12 ? 13 + i : 27);
                r.out[static_cast<std::size_t>(i)].insert(r.out[static_cast<std::size_t>(i)].end(), b, b + count);
            }
        }
        return r;
    }

    std::unique_ptr<gmpi_host::Module> module;
};

inline std::vector<double> toDouble(const std::vector<float>& x, std::size_t from = 0, std::size_t to = ~std::size_t{0})
{
    // Only the end is clamped to the vector's size, so from must not exceed the clamped end.
    to = std::min(to, x.size());
    return std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(from),
                               x.begin() + static_cast<std::ptrdiff_t>(to));
}

}  // namespace osctest
