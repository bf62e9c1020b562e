// Which voice a new note takes, asked the way a host patch asks: its voices
// hold the note, gate, activity, start stamp and amplitude envelope it gave
// them, and the allocator picks one.

#include "platform/host/VoiceAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {
using gmpi_host::LinearEnvelope;
using gmpi_host::VoiceAllocator;
using gmpi_host::VoiceSlot;

// A voice as the host left it.
struct Given
{
    int note;        // -1: never played
    bool gate;       // held by its key (or the pedal)
    bool active;     // sounding: held, releasing or in its tail
    int startOrder;  // 1 for the first note started, 2 for the next...
    float level;     // its amplitude envelope's level
};

// Builds the voices: every one started in the order given, its envelope
// brought to its level, and released unless held.
std::vector<VoiceSlot> voicesOf(const std::vector<Given>& given)
{
    std::vector<VoiceSlot> voices(given.size());
    VoiceAllocator stamps;
    std::vector<std::uint64_t> order;
    for (std::size_t i = 0; i < given.size(); ++i)
        order.push_back(stamps.nextStart());
    for (std::size_t i = 0; i < given.size(); ++i) {
        VoiceSlot& v = voices[i];
        const Given& g = given[i];
        v.note = g.note;
        v.gate = g.gate;
        v.active = g.active;
        v.startedAt = order[static_cast<std::size_t>(g.startOrder - 1)];
        if (g.level > 0.0f) {
            LinearEnvelope::Times instant;
            instant.attackStep = g.level;  // one advance to the level
            v.amp.start();
            v.amp.advance(instant);
            if (!g.gate)
                v.amp.release(48000.0f);
        }
    }
    return voices;
}

TEST(VoiceAllocator, ANoteTakesItsOwnKeysVoiceElseARestedOneElseTheQuietestReleasedElseTheOldest)
{
    struct Case
    {
        const char* what;
        std::vector<Given> voices;
        int note;
        int chosen;
    };
    const Case cases[] = {
        {"the key's own voice, held, over a free one",
         {{-1, false, false, 1, 0.0f}, {60, true, true, 2, 1.0f}, {64, true, true, 3, 1.0f}},
         60,
         1},
        {"the key's own voice, releasing, over a free one",
         {{-1, false, false, 1, 0.0f}, {62, true, true, 2, 1.0f}, {60, false, true, 3, 0.3f}},
         60,
         2},
        {"the free voice that rested longest",
         {{60, true, true, 1, 1.0f},
          {62, false, false, 4, 0.0f},
          {64, false, false, 2, 0.0f},
          {65, false, false, 3, 0.0f}},
         67,
         2},
        {"a free voice over a released one", {{60, false, true, 1, 0.05f}, {62, false, false, 2, 0.0f}}, 67, 1},
        {"the quietest released voice, not the loudest",
         {{60, true, true, 1, 1.0f},
          {62, false, true, 2, 0.8f},
          {64, false, true, 3, 0.2f},
          {65, false, true, 4, 0.5f}},
         67,
         2},
        {"the quietest released voice, wherever it sits",
         {{62, false, true, 4, 0.2f},
          {60, true, true, 1, 1.0f},
          {64, false, true, 3, 0.9f},
          {65, false, true, 2, 0.4f}},
         67,
         0},
        {"a released voice over a quieter held one", {{60, true, true, 1, 0.1f}, {62, false, true, 2, 0.9f}}, 67, 1},
        {"all held: the oldest note",
         {{60, true, true, 3, 1.0f}, {62, true, true, 1, 1.0f}, {64, true, true, 2, 1.0f}},
         67,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<VoiceSlot> voices = voicesOf(c.voices);
        const VoiceSlot& chosen = VoiceAllocator::choose(std::span<VoiceSlot>(voices), c.note);
        EXPECT_EQ(&chosen - voices.data(), c.chosen);
    }
}

}  // namespace
