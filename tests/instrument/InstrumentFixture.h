#pragma once
// Shared by the instrument tests: the bundle, the factory bank and a renderer
// of short MIDI phrases through the whole instrument patch.

#include "instrument/InstrumentPatch.h"
#include "instrument/InstrumentSound.h"
#include "platform/host/ModuleHost.h"
#include "presets/FactoryBank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace instrument_test {
inline gmpi_host::Bundle& bundle()
{
    static gmpi_host::Bundle instance(ORVANE2_BUNDLE_PATH);
    return instance;
}

inline const std::vector<ov25::FactoryPreset>& factoryBank()
{
    static const std::vector<ov25::FactoryPreset> bank = ov25::makeFactoryBank();
    return bank;
}

inline ov25::instrument::InstrumentSound factorySound(std::size_t index)
{
    return ov25::instrument::instrumentSoundFrom(factoryBank().at(index).snapshot);
}

// The first factory sound with oscillator 1 alone, every filter open, and no
// drive, drift or effect that would move the pitch or add harmonics.
inline ov25::instrument::InstrumentSound oscillatorOneAlone()
{
    ov25::instrument::InstrumentSound sound = factorySound(0);
    for (auto [id, value] : std::initializer_list<std::pair<int, float>>{{271, 0.0f},
                                                                         {272, 0.0f},
                                                                         {270, 0.0f},
                                                                         {504, 0.0f},
                                                                         {501, 0.0f},
                                                                         {506, 0.0f},
                                                                         {521, 0.0f},
                                                                         {32, 10.0f},
                                                                         {208, 0.0f},
                                                                         {98, 9.0f}})
        sound.set(id, value);
    return sound;
}

// One MIDI message at an absolute sample time.
struct TimedMidi
{
    std::int64_t sample;
    std::uint8_t status, data1, data2;
};

struct Stereo
{
    std::vector<float> left, right;

    float peak(std::size_t from = 0) const
    {
        float p = 0.0f;
        for (std::size_t i = from; i < left.size(); ++i)
            p = std::max({p, std::fabs(left[i]), std::fabs(right[i])});
        return p;
    }
    bool finite() const
    {
        for (std::size_t i = 0; i < left.size(); ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                return false;
        return true;
    }
};

// The largest sample-to-sample step of either channel over [from, to), within the sound.
inline float largestStep(const Stereo& s, std::int64_t from, std::int64_t to)
{
    from = std::max<std::int64_t>(from, 1);
    to = std::min(to, static_cast<std::int64_t>(s.left.size()));
    float step = 0.0f;
    for (std::int64_t i = from; i < to; ++i) {
        const auto at = static_cast<std::size_t>(i);
        step = std::max({step, std::fabs(s.left[at] - s.left[at - 1]), std::fabs(s.right[at] - s.right[at - 1])});
    }
    return step;
}

// How far the steps at an onset (the sample where a note, or a change, reaches
// the output) stand out from the sound's own: the largest step from 2 ms before
// to 6 ms after, over the largest in the 25 ms on either side of that. (What a
// note does to the filters can reach the output a little ahead of the note:
// their decimators hold the last samples.) A sound that carries on gives about
// 1 or less; a sound cut in one sample, many times that. A silent
// neighbourhood counts as a tiny level.
inline double onsetStepRatio(const Stereo& s, std::int64_t onset, double rate)
{
    const auto ms = [&](double m) { return static_cast<std::int64_t>(m * rate / 1000.0); };
    const float at = largestStep(s, onset - ms(2.0), onset + ms(6.0));
    const float around =
        std::max(largestStep(s, onset - ms(27.0), onset - ms(2.0)), largestStep(s, onset + ms(6.0), onset + ms(31.0)));
    return static_cast<double>(at) / std::max(static_cast<double>(around), 1e-6);
}

// An onset step this many times the largest of the sound around it is a cut.
constexpr double kLargestOnsetStep = 2.5;

// Plays the messages into the patch while rendering `frames` frames in blocks
// of `block` (the last block may be shorter).
inline void play(ov25::instrument::InstrumentPatch& patch, const std::vector<TimedMidi>& midi, std::int64_t frames,
                 Stereo& out, std::int64_t startSample = 0)
{
    const int block = patch.blockSize();
    std::vector<float> l(static_cast<std::size_t>(block)), r(static_cast<std::size_t>(block));
    for (std::int64_t t = 0; t < frames; t += block) {
        const int count = static_cast<int>(std::min<std::int64_t>(block, frames - t));
        for (const TimedMidi& m : midi) {
            const std::int64_t at = m.sample - startSample - t;
            if (at >= 0 && at < count)
                patch.midi(static_cast<int>(at), m.status, m.data1, m.data2);
        }
        patch.process(count, l.data(), r.data());
        out.left.insert(out.left.end(), l.begin(), l.begin() + count);
        out.right.insert(out.right.end(), r.begin(), r.begin() + count);
    }
}

// A short phrase at 48 kHz: a four-note chord at once, a bass note and a
// melody note at odd offsets, and their releases.
inline std::vector<TimedMidi> shortPhrase()
{
    return {
        {0, 0x90, 48, 100},    {0, 0x90, 60, 90},    {0, 0x90, 63, 90},      {0, 0x90, 67, 90},
        {5000, 0x90, 72, 110}, {11111, 0x80, 72, 0}, {13337, 0x90, 36, 120}, {16800, 0x80, 48, 0},
        {16800, 0x80, 60, 0},  {16800, 0x80, 63, 0}, {16800, 0x80, 67, 0},   {21001, 0x80, 36, 0},
    };
}

}  // namespace instrument_test
