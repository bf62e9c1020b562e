/*
 * Runs the legacy ladder filter on one audio input per voice. onSetPins clears the ladder on the
 * first pin event and whenever the voice id changes, then sets streaming and sleep from the on and
 * mute pins. run turns the first cutoff and resonance samples of each call into coefficients
 * through settingsFor, then filters sample by sample. Any output that runs away resets the ladder.
 */
#include "modules/voice/LegacyLadderGuard.h"
#include "modules/voice/LegacyLadderGuardPins.h"

#include "modules/shared/HostSampleRate.h"
#include "modules/shared/FloatingPointMode.h"

#include <algorithm>
#include <cmath>

namespace ov25 {
namespace {
constexpr float kRunaway = 100000000.0f;  // an output beyond this resets the ladder
// Caps the feedback: full resonance gives r = 10, so r / 10 × 4 = 4, which is held at 3.4.
constexpr float kFeedbackCap = 3.4f;
}  // namespace

LegacyLadderGuard::LegacyLadderGuard()
{
    initializePin(LegacyLadderGuardPins::signal, signal_);
    initializePin(LegacyLadderGuardPins::cutoff, cutoff_);
    initializePin(LegacyLadderGuardPins::resonance, resonance_);
    initializePin(LegacyLadderGuardPins::unusedFloat, unusedFloat_);
    initializePin(LegacyLadderGuardPins::unusedInt, unusedInt_);
    initializePin(LegacyLadderGuardPins::unusedBool, unusedBool_);
    initializePin(LegacyLadderGuardPins::output, output_);
    initializePin(LegacyLadderGuardPins::moduleOn, moduleOn_);
    initializePin(LegacyLadderGuardPins::voiceId, voiceId_);
    initializePin(LegacyLadderGuardPins::muteLevel, muteLevel_);
    initializePin(LegacyLadderGuardPins::muteSwitch, muteSwitch_);
}

bool LegacyLadderGuard::muted() const noexcept { return muteSwitch_.getValue() && muteLevel_.getValue() > 0.5f; }

LegacyLadderGuard::Settings LegacyLadderGuard::settingsFor(float cutoffVolts, float resonance,
                                                           float sampleRate) noexcept
{
    // A non-finite cutoff plays 440 Hz. The clamp keeps the exp2 argument within -35..25.
    const float p = std::clamp(std::isfinite(cutoffVolts) ? cutoffVolts : 0.5f, -3.0f, 3.0f);
    const float hz = 440.0f * std::exp2(10.0f * p - 5.0f);
    // 50 f / fs: 10 is a fifth of the sample rate.
    float c = std::clamp(50.0f * hz / saneSampleRate(sampleRate), 0.0f, 10.0f);
    // A non-finite resonance gives no feedback.
    float r = std::isfinite(resonance) ? 10.0f * resonance : 0.0f;

    // At c = 10, e = 0.16 and the limit is about 8.02, so full resonance becomes a feedback of
    // about 3.2 instead of 3.4.
    if (c > 9.9f) {
        // Near the top of the range the ladder's loop gain rises: the
        // resonance is held below the point where it would self-oscillate out
        // of bounds.
        const double e = 1.16 * static_cast<double>(c) / 10.0 - 1.0;
        const double limit = std::pow((1.0 - e) / (0.7 * (e + 1.0) / 1.3), 4.0) * 2.5 * 0.98;
        if (r > static_cast<float>(limit))
            r = static_cast<float>(limit);
    }
    c = std::clamp(c, 0.0f, 10.0f);
    r = std::clamp(r, 0.0f, 10.0f);
    // For example, a resonance of 0.5 gives r = 5 and a feedback of 2.
    return {c, std::min(r / 10.0f * 4.0f, kFeedbackCap)};
}

void LegacyLadderGuard::onSetPins()
{
    const std::int32_t voiceId = voiceId_.getValue();
    // The check on initialised_ makes the very first pin event clear the ladder, even when the
    // voice id equals lastVoiceId_'s starting 0.
    if (!initialised_ || voiceId != lastVoiceId_) {
        ladder_.clearState();
        lastVoiceId_ = voiceId;
        initialised_ = true;
    }
    // A NaN on the on pin counts as off.
    const bool active = moduleOn_.getValue() > 0.0f && !muted();
    output_.setStreaming(active);
    setSubProcess(&LegacyLadderGuard::run);
    setSleep(!active);
}

void LegacyLadderGuard::run(int sampleFrames)
{
    ScopedFlushDenormals noDenormals;
    float* out = output_.getBuffer();
    // When the module is off or muted, each call writes zeros and leaves the ladder untouched.
    if (!(moduleOn_.getValue() > 0.0f) || muted()) {
        std::fill(out, out + sampleFrames, 0.0f);
        return;
    }

    const Settings settings = settingsFor(cutoff_.getValue(), resonance_.getValue(), getSampleRate());
    ladder_.setCoefficients(settings.cutoff, settings.feedback);

    const float* in = signal_.getBuffer();
    for (int i = 0; i < sampleFrames; ++i) {
        // Non-finite input is fed as 0, so it never enters the ladder's state.
        const float x = std::isfinite(in[i]) ? in[i] : 0.0f;
        const float y = ladder_.doLadderLPF(x);
        // The negated test also catches a NaN output.
        if (!(std::fabs(y) <= kRunaway)) {
            out[i] = 0.0f;
            ladder_.clearState();
            // The coefficients are applied again after the clear, so the next sample runs with
            // this call's settings.
            ladder_.setCoefficients(settings.cutoff, settings.feedback);
            continue;
        }
        out[i] = y;
    }
}

}  // namespace ov25
