// The module frame as a host sees it: the bundle loaded with dlopen, modules
// created by kind and ID, the parameter block's owners and pin maps, and
// latency reports.

#include "modules/fx/DaxelModernFxPins.h"
#include "modules/shared/DaxelBlock.h"
#include "modules/voice/AnalogMicroFiltersPins.h"
#include "modules/voice/DaxelAnalogBankPins.h"
#include "modules/voice/DaxelAnalogFilterPins.h"
#include "modules/voice/DaxelEnvelopeGatePins.h"
#include "modules/voice/DaxelStereoBranchPins.h"
#include "platform/host/ModuleHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {
using gmpi_host::Bundle;
using gmpi_host::HostOptions;

// The function-local static loads the bundle from ORVANE2_BUNDLE_PATH once, on first use, and
// every test in the file then shares it.
Bundle& bundle()
{
    static Bundle instance(ORVANE2_BUNDLE_PATH);
    return instance;
}

// The registry in its order: the host patch depends on these IDs.
const std::wstring kRegistry[] = {
    L"Vesk Orvane2Daxel Motion",
    L"Vesk Orvane2Daxel Analog Bank",
    L"Vesk Orvane2Daxel Stereo Branch",
    L"Vesk Orvane2Daxel Analog Filter",
    L"Vesk Orvane2Daxel Legacy FX Gate",
    L"Vesk Orvane2Daxel LFO Tuning",
    L"Vesk Orvane2Daxel Envelope Gate",
    L"Vesk Orvane2Daxel Glide",
    L"Vesk Orvane2Daxel Legacy Global Sleep",
    L"Vesk Orvane2Daxel Legacy Carrier",
    L"Vesk Orvane2Daxel Micro Filters",
    L"Vesk Orvane2Daxel Legacy Ladder",
    L"Vesk Orvane2Daxel Modern FX",
    L"Vesk Orvane2Daxel Preset Transition",
    L"Vesk Orvane2Daxel Panel",
    L"Vesk Orvane2Daxel Output",
    L"Vesk Orvane2Daxel Amp Expression",
};

// Only entries of the audio kind count, so an ID registered under another kind alone does not
// pass.
bool isRegisteredAudio(const std::wstring& id)
{
    const auto list = bundle().registered();
    return std::any_of(list.begin(), list.end(),
                       [&](const Bundle::Registered& r) { return r.kind == gmpi::MP_SUB_TYPE_AUDIO && r.id == id; });
}

TEST(ModuleRegistry, EveryRegisteredAudioModuleIsKnownAndCreates)
{
    const auto list = bundle().registered();
    ASSERT_FALSE(list.empty());
    // Starts at -1 so that the first ordered entry, at position 0, passes the greater-than check.
    std::ptrdiff_t lastPosition = -1;
    for (const auto& entry : list) {
        if (entry.kind != gmpi::MP_SUB_TYPE_AUDIO)
            continue;
        const auto* at = std::find(std::begin(kRegistry), std::end(kRegistry), entry.id);
        ASSERT_NE(at, std::end(kRegistry)) << "unexpected module ID registered";
        auto module = bundle().createAudio(entry.id);
        EXPECT_NE(module, nullptr);
        // Within the voice modules' source unit the order is the registry's.
        const std::ptrdiff_t position = at - std::begin(kRegistry);
        // Only the first nine registry entries, Motion through Legacy Global Sleep, must appear in
        // increasing order. Entries from Legacy Carrier on may come in any order.
        if (position < 9) {
            EXPECT_GT(position, lastPosition);
            lastPosition = position;
        }
    }
}

TEST(ModuleRegistry, RefusesMisspeltIdsAndWrongKinds)
{
    // The lookup matches the ID exactly: a changed letter, a trailing space, a lowercase first
    // letter and the empty string each give null.
    ASSERT_TRUE(isRegisteredAudio(L"Vesk Orvane2Daxel Stereo Branch"));
    EXPECT_EQ(bundle().createAudio(L"Vesk Orvane2Daxel Stereo Brunch"), nullptr);
    EXPECT_EQ(bundle().createAudio(L"Vesk Orvane2Daxel Stereo Branch "), nullptr);
    EXPECT_EQ(bundle().createAudio(L"vesk Orvane2Daxel Stereo Branch"), nullptr);
    EXPECT_EQ(bundle().createAudio(L""), nullptr);
    // A registered audio ID asked for as a GUI or controller kind gives null too.
    EXPECT_EQ(bundle().create(gmpi::MP_SUB_TYPE_GUI, L"Vesk Orvane2Daxel Stereo Branch"), nullptr);
    EXPECT_EQ(bundle().create(gmpi::MP_SUB_TYPE_CONTROLLER, L"Vesk Orvane2Daxel Envelope Gate"), nullptr);
}

TEST(ModuleRegistry, LoadingAMissingBundleFailsWithASentence)
{
    try {
        // Constructing a Bundle from a path that cannot be loaded must throw std::runtime_error.
        // Its message must contain the phrase below and end with a full stop.
        Bundle missing("/nonexistent/Orvane2Daxel.so");
        FAIL() << "a missing bundle loaded";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("could not be loaded"), std::string::npos) << message;
        EXPECT_EQ(message.back(), '.');
    }
}

TEST(ParameterBlock, OwnersExposeExactlyTheirOwnParameters)
{
    struct Owner
    {
        ov25::DaxelOwner owner;
        // Maps a pin or parameter ID to the owner's local pin index, or to a negative number when
        // the owner does not expose it.
        int (*map)(int) noexcept;
        int pins;
    };
    const Owner owners[] = {
        {ov25::DaxelOwner::AnalogBank, ov25::bankPin, 63}, {ov25::DaxelOwner::AnalogFilter, ov25::filterPin, 22},
        {ov25::DaxelOwner::ModernFx, ov25::fxPin, 49},     {ov25::DaxelOwner::Motion, ov25::motionPin, 66},
        {ov25::DaxelOwner::LfoTuning, ov25::lfoPin, 41},   {ov25::DaxelOwner::Glide, ov25::glidePin, 8},
    };
    for (const Owner& o : owners) {
        SCOPED_TRACE(static_cast<int>(o.owner));
        EXPECT_EQ(ov25::ownerPinCount(o.owner), o.pins);
        // Every pin id the map knows lands on a distinct local index, and the
        // indices cover 0..pins-1 without a gap.
        std::vector<int> seen(static_cast<std::size_t>(o.pins), 0);
        // IDs below 100 are the module's own pins. IDs from 100 on are parameter-block entries, at
        // index id - 100 in daxelOwners.
        for (int id = 0; id < 100 + ov25::kDaxelParameterCount; ++id) {
            const int local = o.map(id);
            if (local < 0)
                continue;
            ASSERT_LT(local, o.pins) << "id " << id;
            ++seen[static_cast<std::size_t>(local)];
            if (id >= 100) {
                // A block parameter the map accepts must be listed in the owner table as belonging
                // to this owner.
                EXPECT_EQ(ov25::daxelOwners[static_cast<std::size_t>(id - 100)], static_cast<int>(o.owner));
            }
        }
        // Together with the bound check above, each count being exactly 1 means the map is a
        // one-to-one cover of 0..pins-1.
        for (int local = 0; local < o.pins; ++local)
            EXPECT_EQ(seen[static_cast<std::size_t>(local)], 1) << "local " << local;
    }
}

TEST(ParameterBlock, PinMapsAnswerTheirBoundaries)
{
    struct Row
    {
        int (*map)(int) noexcept;
        int id;
        int local;
    };
    // The rows probe each map at its edges. For bankPin, IDs 28 and 29 are refused, so 30 lands on
    // local 28, and block parameter 102 follows on at local 42. Negative and too-large IDs give
    // -1.
    const Row rows[] = {
        {ov25::bankPin, 27, 27},    {ov25::bankPin, 28, -1},    {ov25::bankPin, 29, -1},    {ov25::bankPin, 30, 28},
        {ov25::bankPin, 43, 41},    {ov25::bankPin, 44, -1},    {ov25::bankPin, 102, 42},   {ov25::bankPin, 106, 43},
        {ov25::bankPin, 183, 58},   {ov25::bankPin, 222, 62},   {ov25::bankPin, 100, -1},   {ov25::filterPin, 15, 15},
        {ov25::filterPin, 16, -1},  {ov25::filterPin, 100, 16}, {ov25::filterPin, 184, 21}, {ov25::fxPin, 9, 9},
        {ov25::fxPin, 10, 41},      {ov25::fxPin, 17, 48},      {ov25::fxPin, 152, 10},     {ov25::fxPin, 180, 38},
        {ov25::fxPin, 239, 39},     {ov25::fxPin, 240, 40},     {ov25::fxPin, 18, -1},      {ov25::motionPin, 13, 13},
        {ov25::motionPin, 14, -1},  {ov25::motionPin, 20, 14},  {ov25::motionPin, 24, 18},  {ov25::motionPin, 112, 19},
        {ov25::motionPin, 238, 65}, {ov25::lfoPin, 6, 6},       {ov25::lfoPin, 185, 7},     {ov25::lfoPin, 218, 40},
        {ov25::glidePin, 5, 5},     {ov25::glidePin, 181, 6},   {ov25::glidePin, 182, 7},   {ov25::glidePin, 183, -1},
        {ov25::bankPin, -1, -1},    {ov25::fxPin, 241, -1},     {ov25::fxPin, 1000, -1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.map(row.id), row.local) << "id " << row.id;
}

TEST(ParameterBlock, DefaultsAndTelltaleRows)
{
    EXPECT_EQ(ov25::daxelParameters[2].name, "OSC DRIFT");
    EXPECT_FLOAT_EQ(ov25::daxelDefaults[2], 0.6f);
    EXPECT_EQ(ov25::daxelParameters[83].name, "VOICE POOL");
    EXPECT_EQ(ov25::daxelParameters[83].steps, 19);
    EXPECT_FLOAT_EQ(ov25::daxelParameters[83].minimum, 6.0f);
    EXPECT_FLOAT_EQ(ov25::daxelParameters[140].defaultValue, 7.5f);
    EXPECT_FLOAT_EQ(ov25::daxelParameters[39].minimum, -18.0f);
    // Every parameter's default must lie within its own minimum and maximum.
    for (int k = 0; k < ov25::kDaxelParameterCount; ++k) {
        const auto& p = ov25::daxelParameters[static_cast<std::size_t>(k)];
        EXPECT_LE(p.minimum, p.defaultValue) << p.name;
        EXPECT_LE(p.defaultValue, p.maximum) << p.name;
    }
    // A non-finite value is replaced by the default of the given index, for example NaN at index
    // 15 gives 7 and -inf at index 11 gives 50. A finite value such as 3 passes through unchanged.
    EXPECT_FLOAT_EQ(ov25::blockValueOrDefault(NAN, 15), 7.0f);
    EXPECT_FLOAT_EQ(ov25::blockValueOrDefault(-INFINITY, 11), 50.0f);
    EXPECT_FLOAT_EQ(ov25::blockValueOrDefault(3.0f, 11), 3.0f);
}

TEST(VoltConvention, PitchToFrequency)
{
    // Pitch 0.5 is 440 Hz and each 0.1 is an octave, so 0.6 gives 880 and 0.4 gives 220. A NaN
    // pitch falls back to 440, and sanitisePitch turns infinity into 0.5.
    EXPECT_DOUBLE_EQ(ov25::pitchToHz(0.5), 440.0);
    EXPECT_DOUBLE_EQ(ov25::pitchToHz(0.6), 880.0);
    EXPECT_DOUBLE_EQ(ov25::pitchToHz(0.4), 220.0);
    EXPECT_DOUBLE_EQ(ov25::pitchToHz(NAN), 440.0);
    EXPECT_EQ(ov25::sanitisePitch(INFINITY), 0.5f);
}

// A pin event on the module's first input, so that its onSetPins runs again.
void poke(gmpi_host::Module& module)
{
    // Audio inputs are switched to streaming and float inputs set to 0.25. Inputs of any other
    // type are skipped until one of these two is found.
    for (const gmpi::PinInfo& info : module.pins()) {
        if (info.direction != gmpi::PinDirection::In)
            continue;
        if (info.datatype == gmpi::PinDatatype::Audio)
            module.setStreaming(info.index, true);
        else if (info.datatype == gmpi::PinDatatype::Float32)
            module.setFloat(info.index, 0.25f);
        else
            continue;
        // Only one pin is touched, so exactly one pin event follows.
        return;
    }
}

// Modules that delay their audio report it on every pin change, whatever the
// rate; a host without the processor-host interface gets no report and the
// module behaves the same.
TEST(LatencyConvention, ReportsOnEveryPinChangeAtEveryRate)
{
    struct Row
    {
        const wchar_t* id;
        // A latency of -1 marks a module that must report nothing at all.
        int latency;
    };
    const Row rows[] = {
        {ov25::DaxelAnalogBankPins::kModuleId, ov25::kAnalogBankLatency},
        {ov25::AnalogMicroFiltersPins::kModuleId, ov25::kMicroFiltersLatency},
        {ov25::DaxelAnalogFilterPins::kModuleId, ov25::kAnalogFilterLatency},
        {ov25::DaxelModernFxPins::kModuleId, ov25::kModernFxLatency},
        {ov25::DaxelStereoBranchPins::kModuleId, -1},
        {ov25::DaxelEnvelopeGatePins::kModuleId, -1},
    };
    int tested = 0;
    for (const Row& row : rows) {
        // Modules missing from this bundle are skipped, and tested counts only the ones checked.
        if (!isRegisteredAudio(row.id))
            continue;
        ++tested;
        for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
            SCOPED_TRACE(std::to_string(rate));
            auto module = bundle().createAudio(row.id, HostOptions{rate, 64, true});
            ASSERT_NE(module, nullptr);
            module->process();
            poke(*module);
            module->process();
            if (row.latency < 0) {
                EXPECT_TRUE(module->latencyReports.empty());
                continue;
            }
            // This process call and the earlier one each follow a pin change, so two reports are
            // expected, each giving the module's fixed latency at every rate.
            ASSERT_EQ(module->latencyReports.size(), 2u);
            for (int reported : module->latencyReports)
                EXPECT_EQ(reported, row.latency);

            // The same module made without the processor-host interface must still process, and
            // must record no report.
            auto quiet = bundle().createAudio(row.id, HostOptions{rate, 64, false});
            ASSERT_NE(quiet, nullptr);
            quiet->process();
            EXPECT_TRUE(quiet->latencyReports.empty());
        }
    }
    // At least two of the delaying modules must have been checked, so the test cannot pass with
    // nothing tested.
    EXPECT_GE(tested, 2);
}

}  // namespace
