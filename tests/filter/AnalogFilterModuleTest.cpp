#include "FilterSignals.h"

#include "modules/shared/DaxelBlock.h"
#include "modules/voice/DaxelAnalogFilterPins.h"
#include "platform/host/ModuleHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

// The Analog Filter as the host runs it: the bundle loaded with dlopen, pins fed
// through the module host. Its slots run on the bundle's own task pool, so these
// are threaded tests too (run under ThreadSanitizer with the "filter" label).

namespace {

using filtertest::activeSettings;
using filtertest::busyVoice;
using filtertest::Streams;

gmpi_host::Bundle& bundle()
{
    static gmpi_host::Bundle loaded(ORVANE2_BUNDLE_PATH);
    return loaded;
}

// Local input pin of each kernel stream, in stream order.
constexpr int streamPins[11] = {0, 1, 2, 3, 4, 5, 7, 8, 12, 13, 15};
constexpr int processOnPin = 6;
constexpr int outLeftPin = 9;
constexpr int outRightPin = 10;
constexpr int moduleOnPin = 11;
constexpr int responsePin = 14;
int parameterPin(int k) { return ov25::filterPin(100 + k); }

struct Output
{
    std::vector<float> left;
    std::vector<float> right;
};

class FilterRig
{
public:
    explicit FilterRig(float sampleRate = 48000.0f, int blockSize = 64, bool processorHost = true)
    {
        gmpi_host::HostOptions options;
        options.sampleRate = sampleRate;
        options.blockSize = blockSize;
        options.offerProcessorHost = processorHost;
        module = bundle().createAudio(ov25::DaxelAnalogFilterPins::kModuleId, options);
        if (!module)
            throw std::runtime_error("The Analog Filter could not be created.");
    }

    // The host patch of a playing voice: parameters at their block defaults,
    // processing on, module on.
    void startVoice(float model = 1.0f)
    {
        for (int k : ov25::filterParameterIds)
            setParameter(k, ov25::daxelDefaults[static_cast<std::size_t>(k)]);
        setParameter(3, model);
        module->setFloat(processOnPin, 1.0f);
        module->setInt(responsePin, 0);
        module->setFloat(moduleOnPin, 1.0f);
    }

    void setParameter(int k, float value, int offset = 0) { module->setFloat(parameterPin(k), value, offset); }

    // Runs [from, from + count) of the streams as one host block.
    void block(const Streams& in, int from, int count, Output& out)
    {
        for (int s = 0; s < 11; ++s) {
            float* b = module->buffer(streamPins[s]);
            std::copy_n(in.data[static_cast<std::size_t>(s)].begin() + from, count, b);
        }
        module->process(count);
        std::copy_n(module->buffer(outLeftPin), count, out.left.begin() + from);
        std::copy_n(module->buffer(outRightPin), count, out.right.begin() + from);
    }

    Output render(const Streams& in)
    {
        Output out{std::vector<float>(in.data[0].size()), std::vector<float>(in.data[0].size())};
        for (int from = 0; from < in.length(); from += module->blockSize())
            block(in, from, std::min(module->blockSize(), in.length() - from), out);
        return out;
    }

    std::unique_ptr<gmpi_host::Module> module;
};

struct Switch
{
    int at;
    ov25::ParallelFilterSettings settings;
    bool reset;
};

// The kernel run directly at 48 kHz from a fresh core.
Output kernel(const Streams& in, const std::vector<Switch>& switches, float sampleRate = 48000.0f)
{
    auto core = std::make_unique<ov25::ParallelFilterCore>();
    core->prepare(sampleRate);
    Output out{std::vector<float>(in.data[0].size()), std::vector<float>(in.data[0].size())};
    ov25::ParallelFilterSettings settings;  // module off until the first switch
    int position = 0;
    std::size_t next = 0;
    while (position < in.length()) {
        while (next < switches.size() && switches[next].at == position) {
            settings = switches[next].settings;
            if (switches[next].reset)
                core->resetState();
            ++next;
        }
        const int end = next < switches.size() ? switches[next].at : in.length();
        filtertest::runCore(*core, in, position, end - position, settings, out.left, out.right);
        position = end;
    }
    return out;
}

void expectDelayed(const Output& got, const Output& expected, int delay, int from = 0)
{
    for (std::size_t i = static_cast<std::size_t>(from); i < got.left.size(); ++i) {
        const bool early = i < static_cast<std::size_t>(delay);
        ASSERT_EQ(got.left[i], early ? 0.0f : expected.left[i - static_cast<std::size_t>(delay)]) << "sample " << i;
        ASSERT_EQ(got.right[i], early ? 0.0f : expected.right[i - static_cast<std::size_t>(delay)]) << "sample " << i;
    }
}

TEST(AnalogFilterModule, ExposesTwentyTwoPinsOfTheirKinds)
{
    EXPECT_EQ(ov25::filterPin(184), 21);
    EXPECT_EQ(ov25::filterPin(102), -1);
    EXPECT_EQ(ov25::filterPin(16), -1);

    FilterRig rig;
    ASSERT_EQ(rig.module->pinCount(), 22);
    using gmpi::PinDatatype;
    using gmpi::PinDirection;
    for (int index = 0; index < 22; ++index) {
        SCOPED_TRACE(index);
        const gmpi::PinInfo* info = rig.module->pin(index);
        ASSERT_NE(info, nullptr);
        const bool audioOut = index == 9 || index == 10;
        const bool control = index == 6 || index == 11 || index == 14 || index >= 16;
        EXPECT_EQ(info->direction, audioOut ? PinDirection::Out : PinDirection::In);
        const PinDatatype kind = index == 14 ? PinDatatype::Int32 : control ? PinDatatype::Float32 : PinDatatype::Audio;
        EXPECT_EQ(info->datatype, kind);
    }
    EXPECT_EQ(bundle().createAudio(L"Vesk Orvane2Daxel Analog Filtre"), nullptr);
}

TEST(AnalogFilterModule, ReportsLatencyOf140AtEveryRate)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        FilterRig rig(rate);
        rig.startVoice();
        const Streams in = busyVoice(256, 31, 0);
        rig.render(in);
        ASSERT_FALSE(rig.module->latencyReports.empty());
        for (int report : rig.module->latencyReports)
            EXPECT_EQ(report, 140);
    }
    FilterRig quiet(48000.0f, 64, false);
    quiet.startVoice();
    quiet.render(busyVoice(128, 31, 0));
    EXPECT_TRUE(quiet.module->latencyReports.empty());
}

TEST(AnalogFilterModule, ModuleOffFromTheStartIsSilentAndAsleep)
{
    FilterRig rig;
    rig.startVoice();
    rig.module->setFloat(moduleOnPin, 0.0f);
    const Output out = rig.render(busyVoice(640, 32, 0));
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_EQ(out.left[i], 0.0f);
        ASSERT_EQ(out.right[i], 0.0f);
    }
    EXPECT_FALSE(rig.module->outputStreaming(outLeftPin));
    EXPECT_FALSE(rig.module->outputStreaming(outRightPin));
    EXPECT_TRUE(rig.module->asleep());
}

// "FILTER MODEL" 0 with processing on, and processing off: the input 140
// samples late, exactly.
TEST(AnalogFilterModule, DelayOnlyPathsGiveTheInput140SamplesLate)
{
    const Streams in = busyVoice(1000, 33, 500);
    const Output input{in.data[0], in.data[1]};
    FilterRig modelZero;
    modelZero.startVoice(0.0f);
    expectDelayed(modelZero.render(in), input, 140);

    FilterRig processingOff;
    processingOff.startVoice();
    processingOff.module->setFloat(processOnPin, 0.0f);
    expectDelayed(processingOff.render(in), input, 140);
}

// A host that reports an unusable rate (0, negative, NaN, absurd) gets the
// filter at the nearest usable rate: finite, sounding output rather than a NaN
// or silent voice for good.
TEST(AnalogFilterModule, AnUnusableHostRatePlaysFinitely)
{
    const Streams in = busyVoice(2000, 35, 700);
    for (float rate : {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
        SCOPED_TRACE(rate);
        FilterRig rig(rate);
        rig.startVoice();
        const Output out = rig.render(in);
        double energy = 0.0;
        for (std::size_t i = 0; i < out.left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << "sample " << i;
            energy += static_cast<double>(out.left[i]) * out.left[i];
        }
        EXPECT_GT(energy, 0.0);
    }
}

// Host blocks of 1, 63, 64, 65 and 1000 samples: the kernel's output 128
// samples late, sample for sample.
TEST(AnalogFilterModule, EveryBlockSizeGivesTheSameOutput)
{
    const Streams in = busyVoice(2500, 34, 900);
    const Output expected = kernel(in, {{0, activeSettings(), true}});
    for (int blockSize : {1, 63, 64, 65, 1000}) {
        SCOPED_TRACE(blockSize);
        FilterRig rig(48000.0f, blockSize);
        rig.startVoice();
        expectDelayed(rig.render(in), expected, 128);
    }
}

// Switching on at a sample inside a block resets the filter there: zeros for
// 128 samples, then the filtered signal; re-sending "on" resets it again at
// that sample; a "MIXER DRIVE" change lands on the first sample of its block.
TEST(AnalogFilterModule, VoiceStartsResetsAndSettingChangesLandOnTheirSample)
{
    const Streams in = busyVoice(3200, 35, 1500);
    FilterRig rig;
    rig.startVoice();
    rig.module->setFloat(moduleOnPin, 0.0f);
    Output out{std::vector<float>(3200), std::vector<float>(3200)};
    for (int from = 0; from < 3200; from += 64) {
        if (from == 640)
            rig.module->setFloat(moduleOnPin, 1.0f, 20);
        if (from == 1280)
            rig.module->setFloat(moduleOnPin, 1.0f, 5);
        if (from == 1920)
            rig.setParameter(0, 80.0f);
        rig.block(in, from, 64, out);
    }
    ov25::ParallelFilterSettings driven = activeSettings();
    driven.values[0] = 80.0f;
    const Output expected =
        kernel(in, {{660, activeSettings(), true}, {1285, activeSettings(), true}, {1920, driven, false}});
    for (int i = 0; i < 660 + 128; ++i)
        ASSERT_EQ(out.left[static_cast<std::size_t>(i)], 0.0f) << "sample " << i;
    expectDelayed(out, expected, 128, 660 + 128);
}

// Switching off idles the pipeline, stops streaming and sleeps after one more
// block; switching on again starts from a clean filter state with 128 zeros.
// The smoothers keep their values through it all, as in one continuous kernel
// run that is off in between.
TEST(AnalogFilterModule, SwitchingOffSleepsAndOnAgainStartsClean)
{
    const Streams in = busyVoice(2000, 36, 0);
    FilterRig rig;
    rig.startVoice();
    Output out{std::vector<float>(2000), std::vector<float>(2000)};
    for (int from = 0; from < 2000; from += 64) {
        if (from == 640)
            rig.module->setFloat(moduleOnPin, 0.0f, 10);
        if (from == 768) {
            EXPECT_TRUE(rig.module->asleep());
            EXPECT_FALSE(rig.module->outputStreaming(outLeftPin));
        }
        if (from == 1024)
            rig.module->setFloat(moduleOnPin, 1.0f);
        rig.block(in, from, std::min(64, 2000 - from), out);
    }
    EXPECT_FALSE(rig.module->asleep());
    EXPECT_TRUE(rig.module->outputStreaming(outLeftPin));

    ov25::ParallelFilterSettings off = activeSettings();
    off.moduleOn = 0.0f;
    const Output expected =
        kernel(in, {{0, activeSettings(), true}, {650, off, false}, {1024, activeSettings(), true}});
    for (int i = 650; i < 1024 + 128; ++i)
        ASSERT_EQ(out.left[static_cast<std::size_t>(i)], 0.0f) << "sample " << i;
    expectDelayed(out, expected, 128, 1024 + 128);
}

TEST(AnalogFilterModule, NaNModuleOnNeitherIdlesNorSleeps)
{
    const Streams in = busyVoice(1000, 37, 0);
    FilterRig rig;
    rig.startVoice();
    rig.module->setFloat(moduleOnPin, std::numeric_limits<float>::quiet_NaN());
    const Output out = rig.render(in);
    EXPECT_FALSE(rig.module->asleep());
    // The kernel runs (a NaN passes its module-on test).
    ov25::ParallelFilterSettings settings = activeSettings();
    settings.moduleOn = std::numeric_limits<float>::quiet_NaN();
    expectDelayed(out, kernel(in, {{0, settings, false}}), 128);
}

}  // namespace
