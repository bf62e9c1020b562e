#include "modules/fx/PolyCompensation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ov25 {
void PolyCompensation::clear() noexcept
{
    for (auto& row : held)
        row.fill(0);
    for (auto& row : deferred)
        row.fill(0);
    pedal.fill(false);
    holdSlots.fill(HoldSlot{});
    heldTotal = 0;
}

std::int32_t PolyCompensation::soundingNotes() const noexcept
{
    std::int32_t count = std::max(heldTotal, 0);
    for (const HoldSlot& slot : holdSlots)
        count += slot.samplesLeft > 0 ? 1 : 0;
    return count;
}

void PolyCompensation::advance(int sampleCount) noexcept
{
    for (HoldSlot& slot : holdSlots)
        slot.samplesLeft = std::max(slot.samplesLeft - sampleCount, 0);
}

void PolyCompensation::startHold(int channel) noexcept
{
    // The first free slot; when none is free, the one closest to expiry (lowest
    // index among equals), so that a dense burst of releases stays bounded.
    int chosen = 0;
    for (int s = 0; s < kHoldSlots; ++s) {
        if (holdSlots[static_cast<std::size_t>(s)].samplesLeft == 0) {
            chosen = s;
            break;
        }
        if (holdSlots[static_cast<std::size_t>(s)].samplesLeft
            < holdSlots[static_cast<std::size_t>(chosen)].samplesLeft)
            chosen = s;
    }
    // Limited in floating point before the conversion.
    double samples = std::trunc(sampleRate * holdSeconds);
    if (!(samples >= 1.0))
        samples = 1.0;
    samples = std::min(samples, static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    HoldSlot& slot = holdSlots[static_cast<std::size_t>(chosen)];
    slot.samplesLeft = static_cast<std::int32_t>(samples);
    slot.channel = channel;
}

void PolyCompensation::releaseDeferred(int channel) noexcept
{
    auto& counts = deferred[static_cast<std::size_t>(channel)];
    for (int key = 0; key < kKeys; ++key) {
        while (counts[static_cast<std::size_t>(key)] > 0) {
            --counts[static_cast<std::size_t>(key)];
            --heldTotal;
            startHold(channel);
        }
    }
}

void PolyCompensation::midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept
{
    // A data byte with bit 7 set is no data byte: such a message never indexes the tables.
    if (((data1 | data2) & 0x80u) != 0)
        return;
    const int channel = status & 0x0F;
    const int kind = status & 0xF0;
    const auto ch = static_cast<std::size_t>(channel);
    const auto key = static_cast<std::size_t>(data1);

    if (kind == 0x90 && data2 > 0) {
        // Held and pedal-deferred counts of a key share one cap, so that repeated
        // strikes under the pedal can neither wrap the deferred count nor grow it
        // without bound.
        if (held[ch][key] + deferred[ch][key] < kMaxCountPerKey) {
            ++held[ch][key];
            ++heldTotal;
        }
        return;
    }
    if (kind == 0x80 || kind == 0x90) {
        if (held[ch][key] == 0)
            return;
        --held[ch][key];
        if (pedal[ch]) {
            ++deferred[ch][key];
        } else {
            --heldTotal;
            startHold(channel);
        }
        return;
    }
    if (kind != 0xB0)
        return;

    switch (data1) {
    case 64: {  // sustain pedal
        const bool down = data2 > 63;
        if (pedal[ch] && !down)
            releaseDeferred(channel);
        pedal[ch] = down;
        break;
    }
    case 121:  // reset all controllers: the pedal rises
        releaseDeferred(channel);
        pedal[ch] = false;
        break;
    case 120:  // all sound off: the channel's notes stop at once, tails included
        for (int k = 0; k < kKeys; ++k) {
            heldTotal -= held[ch][static_cast<std::size_t>(k)] + deferred[ch][static_cast<std::size_t>(k)];
            held[ch][static_cast<std::size_t>(k)] = 0;
            deferred[ch][static_cast<std::size_t>(k)] = 0;
        }
        for (HoldSlot& slot : holdSlots)
            if (slot.channel == channel)
                slot.samplesLeft = 0;
        break;
    case 123:  // all notes off: as if every held key were released
    case 124:  // omni off, omni on, mono on and poly on act as all notes off
    case 125:
    case 126:
    case 127:
        for (int k = 0; k < kKeys; ++k) {
            auto& count = held[ch][static_cast<std::size_t>(k)];
            if (count == 0)
                continue;
            if (pedal[ch]) {
                deferred[ch][static_cast<std::size_t>(k)] =
                    static_cast<std::uint16_t>(deferred[ch][static_cast<std::size_t>(k)] + count);
                count = 0;
                continue;
            }
            while (count > 0) {
                --count;
                --heldTotal;
                startHold(channel);
            }
        }
        break;
    default: break;
    }
}

}  // namespace ov25
