#pragma once
// Voice allocation shared by the host patches: which voice a new note takes.

#include "platform/host/LinearEnvelope.h"

#include <cstdint>
#include <span>

namespace gmpi_host {
// What the allocator reads of a voice; a patch's voice derives from it.
struct VoiceSlot
{
    int note = -1;
    bool gate = false;    // the key (or the sustain pedal) holds the note
    bool active = false;  // busy with a note, its release or its tail
    std::uint64_t startedAt = 0;
    LinearEnvelope amp;
};

class VoiceAllocator
{
public:
    // The voice for a new note: the voice already playing this key takes it
    // back; else the free voice that has rested longest; else the quietest
    // released voice; else the one with the oldest note.
    template <typename Voice>
    static Voice& choose(std::span<Voice> voices, int note) noexcept
    {
        Voice* chosen = nullptr;
        for (Voice& v : voices)
            if (v.active && v.note == note)
                chosen = &v;
        if (chosen == nullptr)
            for (Voice& v : voices)
                if (!v.active && (chosen == nullptr || v.startedAt < chosen->startedAt))
                    chosen = &v;
        if (chosen == nullptr)
            for (Voice& v : voices)
                if (!v.gate && (chosen == nullptr || v.amp.level() < chosen->amp.level()))
                    chosen = &v;
        if (chosen == nullptr)
            for (Voice& v : voices)
                if (chosen == nullptr || v.startedAt < chosen->startedAt)
                    chosen = &v;
        return *chosen;
    }

    // The order stamp of a note that starts now.
    std::uint64_t nextStart() noexcept { return ++counter_; }

private:
    std::uint64_t counter_ = 0;
};

}  // namespace gmpi_host
