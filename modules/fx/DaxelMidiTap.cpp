/*
 * Packs controller messages into the MIDI-learn word, publishes decaying peak levels of two audio
 * inputs, and relays two integers. MIDI enters onMidiMessage and goes through the converter to
 * onMessage, which filters each message and packs it. onSetPins passes the relays on and installs
 * meter as the block routine. meter keeps the held peaks and the countdown to the next publication
 * across blocks.
 */
#include "modules/fx/DaxelMidiTap.h"
#include "modules/fx/DaxelMidiTapPins.h"

#include "modules/shared/HostSampleRate.h"
#include "modules/shared/FloatingPointMode.h"

#include <algorithm>
#include <cmath>

namespace ov25 {
namespace {
constexpr float kPublicationsPerSecond = 30.0f;
// After each publication the held peak is scaled by 0.72. With no new signal, a peak of 1 next
// reads 0.72, then about 0.52, then about 0.37.
constexpr float kPeakHoldDecay = 0.72f;  // per publication

// A non-finite level reads as silence, so it cannot hold the meter for good.
float magnitude(float sample) noexcept { return std::isfinite(sample) ? std::fabs(sample) : 0.0f; }
}  // namespace

DaxelMidiTap::DaxelMidiTap()
    : midiConverter([this](const unsigned char* bytes, int size, int timestamp) { onMessage(bytes, size, timestamp); })
{
    initializePin(DaxelMidiTapPins::midiIn, midiIn);
    initializePin(DaxelMidiTapPins::learnWord, learnWord);
    initializePin(DaxelMidiTapPins::levelLeft, levelLeft);
    initializePin(DaxelMidiTapPins::levelRight, levelRight);
    initializePin(DaxelMidiTapPins::peakLeftOut, peakLeftOut);
    initializePin(DaxelMidiTapPins::peakRightOut, peakRightOut);
    initializePin(DaxelMidiTapPins::relayAIn, relayAIn);
    initializePin(DaxelMidiTapPins::relayAOut, relayAOut);
    initializePin(DaxelMidiTapPins::relayBIn, relayBIn);
    initializePin(DaxelMidiTapPins::relayBOut, relayBOut);
}

void DaxelMidiTap::onMidiMessage(int /*pin*/, const unsigned char* midiMessage, int size)
{
    midiConverter.processMidi(midiMessage, size, getBlockPosition());
}

void DaxelMidiTap::onMessage(const unsigned char* bytes, int size, int timestamp)
{
    // Only three-byte control change messages (status 0xB0 to 0xBF, on any channel) are packed;
    // every other message is dropped.
    if (size != 3 || (bytes[0] & 0xF0) != 0xB0)
        return;
    // Data bytes with bit 7 set belong to no complete message; packing one would
    // spill into the neighbouring fields of the word.
    if ((bytes[1] & 0x80) != 0 || (bytes[2] & 0x80) != 0)
        return;
    const std::int32_t controller = bytes[1];
    // Controllers 120 to 127 are skipped, so the controller field stays within 0..119.
    if (controller > kLastLearnableController)  // channel mode messages
        return;

    // For example, serial 1, status 0xB2, controller 7 and value 100 give 262144 + 32768 + 896 +
    // 100 = 295908. Even at the largest serial, 8191 << 18 = 2147221504, which leaves bit 31
    // clear.
    const std::int32_t word = serial << 18 | std::int32_t(bytes[0] & 0x0F) << 14 | controller << 7 | bytes[2];
    // The serial wraps from 8191 back to 1 and never takes the value 0.
    serial = serial == kLastSerial ? 1 : serial + 1;
    if (word != learnWord.getValue())
        learnWord.setValue(word, timestamp);
}

void DaxelMidiTap::onSetPins()
{
    // A relay passes its value on only when its input was updated and differs from what the output
    // already holds.
    if (relayAIn.isUpdated() && relayAIn.getValue() != relayAOut.getValue())
        relayAOut.setValue(relayAIn.getValue());
    if (relayBIn.isUpdated() && relayBIn.getValue() != relayBOut.getValue())
        relayBOut.setValue(relayBIn.getValue());
    setSubProcess<DaxelMidiTap>(&DaxelMidiTap::meter);
}

void DaxelMidiTap::meter(int sampleFrames)
{
    ScopedFlushDenormals noDenormals;

    const float fs = saneSampleRate(getSampleRate());
    // At 48000 Hz this gives 1600 samples between publications. The max with 1 keeps the interval
    // positive at very low rates.
    const std::int32_t interval = std::max(1, static_cast<std::int32_t>(fs / kPublicationsPerSecond));
    const float* left = levelLeft.getBuffer();
    const float* right = levelRight.getBuffer();
    const int position = getBlockPosition();

    for (int i = 0; i < sampleFrames; ++i) {
        peakLeft = std::max(peakLeft, magnitude(left[i]));
        peakRight = std::max(peakRight, magnitude(right[i]));
        // The countdown starts at 0, so the first sample the module meters publishes at once.
        if (--meterCountdown > 0)
            continue;

        if (peakLeft != peakLeftOut.getValue())
            peakLeftOut.setValue(peakLeft, position + i);
        if (peakRight != peakRightOut.getValue())
            peakRightOut.setValue(peakRight, position + i);
        meterCountdown = interval;
        // The decay is applied after publishing, so each published value is the full peak since
        // the last publication, and older peaks fade.
        peakLeft *= kPeakHoldDecay;
        peakRight *= kPeakHoldDecay;
    }
}

}  // namespace ov25
