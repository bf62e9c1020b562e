// The factory presets played through the whole instrument: no preset may drive
// the Analog Filter's feedback loop into its latch, where the output stays
// pinned at full scale (a square wave at the rails whatever the note).

#include "instrument/InstrumentPatch.h"
#include "instrument/InstrumentSound.h"
#include "platform/host/ModuleHost.h"
#include "presets/FactoryBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// RMS level in dBFS of the left output over 100..250 ms of one held note at
// velocity 100, past the attack of every preset that is not a pad.
double heldNoteLevel(gmpi_host::Bundle& bundle, const ov25::FactoryPreset& preset, int note)
{
    const gmpi_host::HostOptions host;
    ov25::instrument::InstrumentOptions options;
    options.voices = 1;  // one note sounds; the other voices would only cost time
    ov25::instrument::InstrumentPatch patch(bundle, ov25::instrument::instrumentSoundFrom(preset.snapshot), host,
                                            options);
    constexpr int block = 64;
    const int total = static_cast<int>(0.25f * host.sampleRate) / block * block;
    const int from = static_cast<int>(0.1f * host.sampleRate);
    std::vector<float> left(static_cast<std::size_t>(total)), right(static_cast<std::size_t>(total));
    patch.noteOn(0, note, 100);
    for (int at = 0; at < total; at += block)
        patch.process(block, left.data() + at, right.data() + at);
    double sum = 0.0;
    for (int i = from; i < total; ++i)
        sum += static_cast<double>(left[static_cast<std::size_t>(i)]) * left[static_cast<std::size_t>(i)];
    return 10.0 * std::log10(sum / (total - from) + 1e-30);
}

TEST(FactoryBankLevels, NoMonoPresetLatchesAtFullScale)
{
    gmpi_host::Bundle bundle(ORVANE2_BUNDLE_PATH);
    // A latched loop measures -0.5 to 0 dBFS; the loudest sound that still
    // follows its notes measures about -6.5 dBFS, so -3 dBFS parts them with
    // room on both sides. The bass and lead runs hold every preset that drives
    // the filter hard; a low note for a bass, middle C for a lead.
    for (const ov25::FactoryPreset& preset : ov25::makeFactoryBank()) {
        if (preset.category != "Bass" && preset.category != "Lead")
            continue;
        const double level = heldNoteLevel(bundle, preset, preset.category == "Bass" ? 36 : 60);
        EXPECT_LT(level, -3.0) << preset.snapshot.name;
    }
}

}  // namespace
