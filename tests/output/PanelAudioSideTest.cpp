// The audio side of the editor panel through the host: the MIDI-learn word with
// its serial, the two level meters with their decaying hold, and the relays.

#include "modules/fx/DaxelMidiTapPins.h"
#include "tests/output/OutputRig.h"

#include <cmath>
#include <limits>

namespace {
using namespace output_rig;
using gmpi_host::Module;

constexpr int kMidiIn = 0, kWord = 1, kLevelL = 2, kLevelR = 3, kPeakL = 4, kPeakR = 5;
constexpr int kRelayAIn = 6, kRelayAOut = 7, kRelayBIn = 8, kRelayBOut = 9;

std::unique_ptr<Module> makeTap(float sampleRate = kRate)
{
    return make(ov25::DaxelMidiTapPins::kModuleId, sampleRate);
}

std::int32_t word(int serial, int channel, int controller, int value)
{
    return serial << 18 | channel << 14 | controller << 7 | value;
}

TEST(PanelAudioSide, RegisteredAsAnAudioModuleWithTenPins)
{
    auto m = makeTap();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->pinCount(), 10);
    EXPECT_EQ(m->pin(kWord)->datatype, gmpi::PinDatatype::Int32);
    EXPECT_EQ(m->pin(kPeakL)->datatype, gmpi::PinDatatype::Float32);
    EXPECT_EQ(m->pin(kMidiIn)->datatype, gmpi::PinDatatype::Midi);
}

TEST(PanelAudioSide, ControllerMessagesGiveTheLearnWordAtTheirSample)
{
    auto m = makeTap();
    m->process();  // settle the first pin events
    m->outputUpdates.clear();
    const std::int64_t t0 = m->sampleTime();

    struct Row
    {
        std::vector<std::uint8_t> bytes;
        int offset;
        std::int32_t expected;  // 0: no word
    };
    const Row rows[] = {
        {{0xB0, 1, 64}, 3, word(1, 0, 1, 64)},
        {{0xB0, 1, 64}, 4, word(2, 0, 1, 64)},  // identical: told apart by the serial
        {{0xB0, 120, 0}, 5, 0},                 // all sound off: a channel mode message
        {{0xBF, 127, 0}, 6, 0},
        {{0xB5, 119, 127}, 7, word(3, 5, 119, 127)},  // the last learnable controller
        {{0x90, 60, 100}, 8, 0},                      // note on
        {{0xC3, 5}, 9, 0},                            // program change
        {{0xB2, 0x01, 0xC0}, 10, 0},                  // a data byte with bit 7 set
        {{0x20, 0xB0, 0x07, 0x90}, 11, 0},            // the same inside a MIDI 1.0 packet
        {{0x20, 0xB4, 0x07, 0x11}, 12, word(4, 4, 7, 0x11)},
        {{0x40, 0xBE, 74, 0x00, 0x80, 0, 0, 0}, 13, word(5, 14, 74, 64)},  // MIDI 2.0 control change
        {{0xB1, 11, 1, 12, 2}, 14, word(6, 1, 11, 1)},                     // running status: two messages
    };
    for (const Row& row : rows)
        m->sendMidi(kMidiIn, row.bytes, row.offset);
    m->process();

    std::vector<std::pair<std::int64_t, std::int32_t>> expected;
    for (const Row& row : rows)
        if (row.expected != 0)
            expected.push_back({t0 + row.offset, row.expected});
    expected.push_back({t0 + 14, word(7, 1, 12, 2)});

    std::vector<std::pair<std::int64_t, std::int32_t>> sent;
    for (const auto& update : updatesOf(*m, kWord))
        sent.push_back({update.time, update.asInt()});
    EXPECT_EQ(sent, expected);
}

TEST(PanelAudioSide, SerialWrapsFrom8191ToOne)
{
    auto m = makeTap();
    m->process();
    // 8193 identical messages, 32 per block, their words read after each block
    // as a host reads them.
    constexpr int kMessages = 8193;
    std::vector<Module::PinUpdate> words;
    for (int sent = 0; sent < kMessages;) {
        for (int i = 0; i < 32 && sent < kMessages; ++i, ++sent)
            m->sendMidi(kMidiIn, {0xB3, 21, 99}, i);
        m->process();
        for (const auto& update : updatesOf(*m, kWord))
            words.push_back(update);
        m->outputUpdates.clear();
    }
    ASSERT_EQ(words.size(), static_cast<std::size_t>(kMessages));
    for (int k = 0; k < kMessages; ++k) {
        const std::int32_t w = words[static_cast<std::size_t>(k)].asInt();
        ASSERT_GE(w, 0);
        ASSERT_EQ(w & ((1 << 18) - 1), word(0, 3, 21, 99)) << k;
        ASSERT_EQ(w >> 18, k < 8191 ? k + 1 : k - 8190) << k;  // ..., 8190, 8191, 1, 2
    }
}

TEST(PanelAudioSide, MetersPublishThePeakHoldWithDecay)
{
    auto m = makeTap();
    // Left: 0.5 for the first 1601 samples, then silence; right: -0.25 for one
    // sample at 100. Publications every trunc(48000 / 30) = 1600 samples from
    // the first sample on.
    constexpr std::size_t length = 1600 * 5 + 10;
    std::vector<float> left(length, 0.0f), right(length, 0.0f);
    std::fill(left.begin(), left.begin() + 1601, 0.5f);
    right[100] = -0.25f;
    run(*m, {kLevelL, kLevelR}, {left, right}, {}, length);

    std::vector<std::pair<std::int64_t, float>> leftSent, rightSent;
    for (const auto& u : updatesOf(*m, kPeakL))
        leftSent.push_back({u.time, u.asFloat()});
    for (const auto& u : updatesOf(*m, kPeakR))
        rightSent.push_back({u.time, u.asFloat()});

    // At 1600 the hold is 0.36 but the sample there is still 0.5: unchanged,
    // nothing sent. Then 0.36, 0.2592, ... each interval.
    float held = 0.5f * 0.72f;
    std::vector<std::pair<std::int64_t, float>> expectLeft = {{0, 0.5f}};
    for (std::int64_t t = 3200; t < static_cast<std::int64_t>(length); t += 1600, held *= 0.72f)
        expectLeft.push_back({t, held});
    EXPECT_EQ(leftSent, expectLeft);

    float heldR = 0.25f;
    std::vector<std::pair<std::int64_t, float>> expectRight;
    for (std::int64_t t = 1600; t < static_cast<std::int64_t>(length); t += 1600, heldR *= 0.72f)
        expectRight.push_back({t, heldR});
    EXPECT_EQ(rightSent, expectRight);
    EXPECT_NEAR(expectLeft[2].second, 0.2592, 1e-7);
}

TEST(PanelAudioSide, MeterIntervalFollowsTheRateAndIgnoresNonFiniteLevels)
{
    auto m = makeTap(44100.0f);  // trunc(44100 / 30) = 1470
    std::vector<float> left(3000, 0.0f), right(3000, 0.0f);
    left[10] = std::numeric_limits<float>::infinity();
    left[11] = std::numeric_limits<float>::quiet_NaN();
    left[12] = 0.125f;
    run(*m, {kLevelL, kLevelR}, {left, right}, {}, left.size());
    const auto sent = updatesOf(*m, kPeakL);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].time, 1470);
    EXPECT_EQ(sent[0].asFloat(), 0.125f);
    EXPECT_EQ(sent[1].time, 2940);
    EXPECT_EQ(sent[1].asFloat(), 0.125f * 0.72f);
}

TEST(PanelAudioSide, RelaysChangedIntegers)
{
    auto m = makeTap();
    m->setInt(kRelayAIn, 41, 5);
    m->setInt(kRelayBIn, -3, 9);
    m->process();
    m->setInt(kRelayAIn, 41, 2);  // unchanged: not sent again
    m->process();
    const auto a = updatesOf(*m, kRelayAOut);
    const auto b = updatesOf(*m, kRelayBOut);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].asInt(), 41);
    EXPECT_EQ(a[0].time, 5);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].asInt(), -3);
    EXPECT_EQ(b[0].time, 9);
}

}  // namespace
