#pragma once
// Shared pieces of the Modern FX tests: seeded noise, host block partitions, and
// the Modern FX module run through the module host with every parameter pin set
// the way a host patch sets it.

#include "modules/fx/DaxelModernFxPins.h"
#include "modules/shared/DaxelBlock.h"
#include "platform/host/ModuleHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace mfxtest {
// Under ThreadSanitizer every preparation of the chain costs most of a second, so
// the larger case tables run a subset there; the threaded paths stay covered.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

inline std::vector<float> noise(std::size_t count, std::uint32_t seed, float amplitude)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> samples(count);
    for (float& s : samples)
        s = uniform(generator);
    return samples;
}

// Host block lengths covering `total` samples: a fixed length, or (length 0)
// seeded random lengths between 1 and 700.
struct Partition
{
    const char* name;
    int length;  // 0: random
};

inline const Partition kPartitions[] = {{"1", 1}, {"64", 64}, {"100", 100}, {"4096", 4096}, {"random", 0}};

inline std::vector<int> blockLengths(const Partition& partition, std::size_t total, std::uint32_t seed = 7)
{
    std::vector<int> lengths;
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> random(1, 700);
    std::size_t done = 0;
    while (done < total) {
        const int wanted = partition.length > 0 ? partition.length : random(generator);
        const int length = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(wanted), total - done));
        lengths.push_back(length);
        done += static_cast<std::size_t>(length);
    }
    return lengths;
}

inline gmpi_host::Bundle& bundle()
{
    static gmpi_host::Bundle instance(ORVANE2_BUNDLE_PATH);
    return instance;
}

// Local pin indices, through the module's pin map.
inline int parameterPin(int k) { return ov25::fxPin(ov25::kDaxelPinBase + k); }
inline constexpr int kInLeft = 0, kInRight = 1, kEnable = 4, kTempo = 5, kOutLeft = 6, kOutRight = 7;
inline constexpr int kChorusMod = 8, kDimensionMod = 9;
inline const int kResetId = ov25::fxPin(10);
inline const int kDelayModA = ov25::fxPin(11), kReverbModA = ov25::fxPin(12);
inline const int kDelayModB = ov25::fxPin(13), kReverbModB = ov25::fxPin(14);
inline const int kMidi = ov25::fxPin(15);
inline const int kChannel = ov25::fxPin(17);

// Parameter numbers used by the tests.
inline constexpr int kWarmizerHeat = 52, kWarmizerMix = 55, kEnsembleMix = 59, kChorusMix = 63, kDimensionMix = 67,
                     kDelayMix = 71, kReverbMix = 75, kPolyComp = 139, kCompHold = 140;
inline constexpr int kMixes[] = {kWarmizerMix, kEnsembleMix, kChorusMix, kDimensionMix, kDelayMix, kReverbMix};

// The module in a host, with its stereo input taken from two sample vectors and
// its output collected. Events are queued with the usual host calls on `module`
// before run() reaches their block.
struct ModernFxRig
{
    std::unique_ptr<gmpi_host::Module> module;
    std::vector<float> outLeft, outRight;

    explicit ModernFxRig(int blockSize, float sampleRate = 48000.0f)
    {
        module = bundle().createAudio(ov25::DaxelModernFxPins::kModuleId,
                                      gmpi_host::HostOptions{sampleRate, blockSize, true});
        if (module == nullptr)
            throw std::runtime_error("The Modern FX module could not be created.");
        // As a host patch: every parameter at its block default, the chain on,
        // 120 BPM, every MIDI channel.
        for (int k = 0; k < ov25::kDaxelParameterCount; ++k)
            if (ov25::daxelOwners[static_cast<std::size_t>(k)] == static_cast<std::int32_t>(ov25::DaxelOwner::ModernFx))
                module->setFloat(parameterPin(k), ov25::daxelDefaults[static_cast<std::size_t>(k)]);
        module->setFloat(kEnable, 1.0f);
        module->setFloat(kTempo, 120.0f);
        module->setInt(kChannel, -1);
        module->setStreaming(kInLeft, true);
        module->setStreaming(kInRight, true);
    }

    // Runs `lengths` host blocks over the inputs from sample `start` on; calls
    // beforeBlock(sampleTime, length) before each block so that events can be queued.
    void run(const std::vector<float>& inLeft, const std::vector<float>& inRight, const std::vector<int>& lengths,
             const std::function<void(std::size_t, int)>& beforeBlock = {})
    {
        std::size_t t = outLeft.size();
        for (const int length : lengths) {
            if (beforeBlock)
                beforeBlock(t, length);
            std::copy_n(inLeft.begin() + static_cast<std::ptrdiff_t>(t), length, module->buffer(kInLeft));
            std::copy_n(inRight.begin() + static_cast<std::ptrdiff_t>(t), length, module->buffer(kInRight));
            module->process(length);
            outLeft.insert(outLeft.end(), module->buffer(kOutLeft), module->buffer(kOutLeft) + length);
            outRight.insert(outRight.end(), module->buffer(kOutRight), module->buffer(kOutRight) + length);
            t += static_cast<std::size_t>(length);
        }
    }
};

}  // namespace mfxtest
