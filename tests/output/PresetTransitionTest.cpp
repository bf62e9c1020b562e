// Preset Transition through the host: MIDI passes through, and a change of the
// preset number silences all sixteen channels with 48 control changes.

#include "modules/fx/PresetTransitionPins.h"
#include "tests/output/OutputRig.h"

namespace {
using namespace output_rig;
using gmpi_host::Module;

constexpr int kMidiIn = 0, kMidiOut = 1, kPreset = 2, kPresetOut = 3;

std::unique_ptr<Module> makeTransition() { return make(ov25::PresetTransitionPins::kModuleId); }

TEST(PresetTransition, FirstPresetIsOnlyEchoedThenAChangeSilencesEveryChannel)
{
    auto m = makeTransition();
    // With the host's first values of every pin: the first pin update.
    m->setInt(kPreset, 3, 0);
    m->process();
    EXPECT_TRUE(updatesOf(*m, kMidiOut).empty());
    auto echoed = updatesOf(*m, kPresetOut);
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(echoed[0].asInt(), 3);

    m->outputUpdates.clear();
    const std::int64_t t0 = m->sampleTime();
    m->setInt(kPreset, 5, 21);
    m->process();

    const auto messages = updatesOf(*m, kMidiOut);
    ASSERT_EQ(messages.size(), 48u);
    const std::uint8_t controllers[3] = {64, 123, 120};  // sustain, all notes off, all sound off
    for (int channel = 0; channel < 16; ++channel) {
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << "channel " << channel << ", message " << k);
            const auto& message = messages[static_cast<std::size_t>(channel * 3 + k)];
            EXPECT_EQ(message.time, t0 + 21);
            // MIDI 2.0 channel-voice control change, group 0, value 0.
            const std::vector<std::uint8_t> expected = {
                0x40, static_cast<std::uint8_t>(0xB0 | channel), controllers[k], 0, 0, 0, 0, 0};
            EXPECT_EQ(message.data, expected);
        }
    }
    echoed = updatesOf(*m, kPresetOut);
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(echoed[0].asInt(), 5);
    EXPECT_EQ(echoed[0].time, t0 + 21);
    // The 48 messages go out before the echo of the new number.
    EXPECT_EQ(m->outputUpdates.back().pin, kPresetOut);

    // The same number again sends nothing; a change back sends all 48 again.
    m->outputUpdates.clear();
    m->setInt(kPreset, 5, 0);
    m->process();
    EXPECT_TRUE(m->outputUpdates.empty());
    m->setInt(kPreset, 3, 0);
    m->process();
    EXPECT_EQ(updatesOf(*m, kMidiOut).size(), 48u);
}

TEST(PresetTransition, PassesMidiThroughUnchangedAtItsSample)
{
    auto m = makeTransition();
    m->process();
    m->outputUpdates.clear();
    const std::int64_t t0 = m->sampleTime();
    const std::vector<std::vector<std::uint8_t>> messages = {
        {0x90, 60, 100}, {0xB0, 0x07, 0x64}, {0x40, 0x93, 0x3C, 0x00, 0xFF, 0xFF, 0x00, 0x00}, {0xF8}};
    for (std::size_t i = 0; i < messages.size(); ++i)
        m->sendMidi(kMidiIn, messages[i], static_cast<int>(4 * i + 1));
    m->process();
    const auto out = updatesOf(*m, kMidiOut);
    ASSERT_EQ(out.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(out[i].data, messages[i]);
        EXPECT_EQ(out[i].time, t0 + static_cast<std::int64_t>(4 * i + 1));
    }
}

}  // namespace
