/*
 * Builds and runs the Modern FX chain, one stereo frame per process call. configure copies the
 * parameter block and converts its values into a record for each effect; prepare sizes every
 * effect, configures them with the stored block at 120 BPM and resets the chain, and it must come
 * before process. process clears at most one pending stage and returns the frame untouched while
 * everything is at zero. Otherwise it smooths each stage's wet amount toward its target, tracks
 * which stages are active or waiting to be cleared, and blends the active stages in chain order.
 * mixes, active, pendingClear and clearCountdown carry that state from frame to frame.
 */
#include "modules/fx/ModernFxCore.h"
#include "dsp/primitives/OnePole.h"
#include "modules/shared/HostValues.h"

#include <algorithm>
#include <cmath>

namespace ov25 {
namespace {
// Parameters of the block read by the chain.
enum BlockIndex : std::size_t
{
    // Indices into the ParameterBlock.
    kWarmizerHeat = 52,
    kWarmizerBody = 53,
    kWarmizerPressure = 54,
    kWarmizerMix = 55,
    kEnsembleRate = 56,
    kEnsembleDepth = 57,
    kEnsembleWidth = 58,
    kEnsembleMix = 59,
    kChorusRate = 60,
    kChorusDepth = 61,
    kChorusFeedback = 62,
    kChorusMix = 63,
    kDimensionRate = 64,
    kDimensionDepth = 65,
    kDimensionWidth = 66,
    kDimensionMix = 67,
    kDelayFeedback = 68,
    kDelayColour = 69,
    kDelayWidth = 70,
    kDelayMix = 71,
    kReverbSize = 72,
    kReverbDecay = 73,
    kReverbTone = 74,
    kReverbMix = 75,
    kDelayLeftTime = 76,
    kDelayRightTime = 77,
    kDelaySync = 78,
    kDelayLeftMs = 79,
    kDelayRightMs = 80,
};

// Listed in Stage order, so entry s is the mix parameter of stage s.
constexpr std::array<std::size_t, ModernFxCore::kStageCount> kMixParameters = {kWarmizerMix,  kEnsembleMix, kChorusMix,
                                                                               kDimensionMix, kDelayMix,    kReverbMix};

// Control places in the catalogue rows of the three algorithms.
namespace ensemble {
// Positions within the controls array of the expanded effect records.
constexpr int kRate = 0, kDepth = 1, kWidth = 4, kVoices = 5;
constexpr int kTriChorus = 1;
}  // namespace ensemble
namespace echo {
constexpr int kTime = 0, kFeedback = 1, kTone = 2, kCharacter = 3, kSpread = 4, kDuck = 5;
constexpr int kTape = 0;
}  // namespace echo
namespace space {
constexpr int kDecay = 0, kSize = 1, kDamping = 2, kWidth = 4, kDuck = 8;
constexpr int kHall = 1;
}  // namespace space

// Beats per delay time index.
constexpr std::array<double, 8> kNoteValues = {0.125, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0};

// Below this a smoothed wet amount whose target is 0 counts as gone.
constexpr float kIdleMix = 1e-7f;

// The catalogue defaults of the three algorithms, built once.
const orvane::ExpandedFxParameters& defaultsOf(orvane::FxType type)
{
    static const orvane::ExpandedFxParameters ensembleDefaults =
        orvane::expandedFxDefaults(static_cast<int>(orvane::FxType::Ensemble));
    static const orvane::ExpandedFxParameters echoDefaults =
        orvane::expandedFxDefaults(static_cast<int>(orvane::FxType::Echo));
    static const orvane::ExpandedFxParameters spaceDefaults =
        orvane::expandedFxDefaults(static_cast<int>(orvane::FxType::Space));
    switch (type) {
    case orvane::FxType::Ensemble: return ensembleDefaults;
    case orvane::FxType::Echo: return echoDefaults;
    default: return spaceDefaults;
    }
}

// [0, 1], with NaN taken as 0 so that a smoothed mix can never turn NaN.
double unitClamp(double x) noexcept { return x > 0.0 ? std::min(x, 1.0) : 0.0; }

double percentOf(float x) noexcept { return static_cast<double>(x) * 0.01; }

// Mix lift by a modulation e in [0, 1]: moves the mix m toward 1 without ever
// opening a closed mix or moving a full one.
double liftedMixTarget(float mixPercent, float modulation) noexcept
{
    double m = static_cast<double>(mixPercent) * 0.01;
    const double e = unitClamp(finiteOrZero(modulation));
    if (e > 0.0)
        m = m + e * m * (1.0 - m) / (m * e + 1.0);
    return unitClamp(m);
}

// One channel's tape echo. Without sync, the time comes from the free milliseconds parameter. With
// sync, it is the beat length times the note value at the time index. Feedback is scaled by 0.85,
// and spread and duck are held at 0.
orvane::ExpandedFxParameters echoRecord(const ModernFxCore::ParameterBlock& p, double beatMs, std::size_t timeIndex,
                                        std::size_t freeMs)
{
    orvane::ExpandedFxParameters record = defaultsOf(orvane::FxType::Echo);
    record.mode = echo::kTape;
    record.cubicReads = true;
    double time = static_cast<double>(p[freeMs]);
    if (p[kDelaySync] > 0.5f) {
        // Limited in floating point before it becomes an index; NaN gives index 0.
        double index = std::trunc(static_cast<double>(p[timeIndex]));
        // Examples: 9.6 truncates to 9 and is limited to 7; -2 becomes 0.
        index = index > 0.0 ? std::min(index, 7.0) : 0.0;
        time = beatMs * kNoteValues[static_cast<std::size_t>(index)];
    }
    const double colour = static_cast<double>(p[kDelayColour]);
    const double toneShape = 1.0 - 0.008 * colour;
    record.controls[echo::kTime] = static_cast<float>(time);
    record.controls[echo::kFeedback] = static_cast<float>(static_cast<double>(p[kDelayFeedback]) * 0.85);
    // Tone falls from 15000 Hz at colour 0 to 500 + 14500·0.04 = 1080 Hz at colour 100.
    record.controls[echo::kTone] = static_cast<float>(500.0 + 14500.0 * toneShape * toneShape);
    record.controls[echo::kCharacter] = p[kDelayColour];
    record.controls[echo::kSpread] = 0.0f;
    record.controls[echo::kDuck] = 0.0f;
    return record;
}
}  // namespace

// Together with prepare, the only place that allocates.
ModernFxCore::ModernFxCore()
{
    for (auto& slot : slots)
        slot = std::make_unique<orvane::ExpandedFx>();
}

void ModernFxCore::prepare(double rate)
{
    sampleRate = rate;
    mixCoefficient = orvane::onePoleTimeConstant(0.015, rate);  // 15 ms time constant
    warmizer.prepare(rate);
    chorus.prepare(rate);
    dimension.prepare(rate);
    for (auto& slot : slots)
        slot->prepare(rate);
    // The effects are prepared first so that configure feeds records to effects that are already
    // sized. The tempo stays at 120 BPM until the next configure.
    configure(parameters, 120.0);
    reset();
}

// All mixes start at 0, so after a reset every stage fades in from silence through the mix
// smoothing.
void ModernFxCore::reset() noexcept
{
    warmizer.reset();
    chorus.reset();
    dimension.reset();
    for (auto& slot : slots)
        slot->reset();
    mixes.fill(0.0);
    active.fill(false);
    pendingClear.fill(false);
    clearCountdown = 0;
}

void ModernFxCore::configure(const ParameterBlock& block, double bpm) noexcept
{
    // The copy is kept because processDelay reads the delay width from it on every frame.
    parameters = block;
    const ParameterBlock& p = parameters;
    const auto percent = [&p](std::size_t k) { return static_cast<double>(p[k]) * 0.01; };

    orvane::WarmizerFxParameters warm;
    warm.heat = static_cast<float>(percent(kWarmizerHeat));
    warm.body = static_cast<float>(percent(kWarmizerBody));
    warm.pressure = static_cast<float>(percent(kWarmizerPressure));
    warm.toneHz = 7500.0f;
    warm.cleanLow = true;
    warm.hardClip = false;
    warmizer.setParameters(warm);

    {
        orvane::ExpandedFxParameters record = defaultsOf(orvane::FxType::Ensemble);
        record.mode = ensemble::kTriChorus;
        const double rate = percent(kEnsembleRate);
        // Rate is 0.03 + 2r². For example, 50% gives 0.53 and 100% gives 2.03.
        record.controls[ensemble::kRate] = static_cast<float>(0.03 + 2.0 * rate * rate);
        record.controls[ensemble::kDepth] = static_cast<float>(static_cast<double>(p[kEnsembleDepth]) * 0.08);
        record.controls[ensemble::kWidth] = p[kEnsembleWidth];
        record.controls[ensemble::kVoices] = 3.0f;
        slots[kEnsembleSlot]->setParameters(orvane::FxType::Ensemble, record);
    }

    orvane::ChorusFxParameters chorusRecord;
    chorusRecord.enabled = true;
    chorusRecord.rateHz = p[kChorusRate];
    chorusRecord.depth = p[kChorusDepth];
    chorusRecord.delayMs = 12.0f;
    chorusRecord.feedback = static_cast<float>(static_cast<double>(p[kChorusFeedback]) * 0.006);
    // The effect runs fully wet; the chain does its own blending with the smoothed mix.
    chorusRecord.mix = 1.0f;
    chorus.setParameters(chorusRecord);

    orvane::DimensionFxParameters dimensionRecord;
    dimensionRecord.enabled = true;
    dimensionRecord.rateHz = p[kDimensionRate];
    dimensionRecord.depth = p[kDimensionDepth];
    dimensionRecord.delayMs = 14.0f;
    dimensionRecord.width = static_cast<float>(percent(kDimensionWidth));
    dimensionRecord.mix = 1.0f;
    dimension.setParameters(dimensionRecord);

    // A tempo that is not finite plays as the default 120 BPM.
    const double tempo = std::isfinite(bpm) ? bpm : 120.0;
    // 120 BPM gives 500 ms. Below 20 BPM the beat is 3000 ms, and above 400 BPM it is held at 150
    // ms.
    const double beatMs = tempo < 20.0 ? 3000.0 : 60000.0 / std::min(tempo, 400.0);
    slots[kLeftEchoSlot]->setParameters(orvane::FxType::Echo, echoRecord(p, beatMs, kDelayLeftTime, kDelayLeftMs));
    slots[kRightEchoSlot]->setParameters(orvane::FxType::Echo, echoRecord(p, beatMs, kDelayRightTime, kDelayRightMs));

    {
        orvane::ExpandedFxParameters record = defaultsOf(orvane::FxType::Space);
        record.mode = space::kHall;
        record.cubicReads = true;
        const double decay = percent(kReverbDecay);
        const double tone = percent(kReverbTone);
        // Decay is 0.3 + 12d²: 0.3 at 0%, 3.3 at 50% and 12.3 at 100%.
        record.controls[space::kDecay] = static_cast<float>(0.3 + 12.0 * decay * decay);
        record.controls[space::kSize] = p[kReverbSize];
        // Damping runs from 500 Hz at tone 0% to 15500 Hz at 100%.
        record.controls[space::kDamping] = static_cast<float>(500.0 + 15000.0 * tone * tone);
        record.controls[space::kWidth] = 100.0f;
        record.controls[space::kDuck] = 0.0f;
        slots[kSpaceSlot]->setParameters(orvane::FxType::Space, record);
    }
}

void ModernFxCore::clearEffect(int stage) noexcept
{
    switch (stage) {
    case kWarmizer: warmizer.reset(); break;
    case kEnsemble: slots[kEnsembleSlot]->reset(); break;
    case kChorus: chorus.reset(); break;
    case kDimension: dimension.reset(); break;
    // The delay stage owns both echo slots, so both are cleared.
    case kDelay:
        slots[kLeftEchoSlot]->reset();
        slots[kRightEchoSlot]->reset();
        break;
    case kSpace: slots[kSpaceSlot]->reset(); break;
    default: break;
    }
}

// Each input channel feeds its own echo as mono, and each echo's stereo output is averaged to one
// value (a, b). Width rebuilds the pair as mid ± side: at 100 the wet left is a and the wet right
// is b, and at 0 both are (a + b)/2.
void ModernFxCore::processDelay(float& left, float& right, float w) noexcept
{
    float leftEchoL = left, leftEchoR = left;
    slots[kLeftEchoSlot]->processSample(leftEchoL, leftEchoR);
    const float a = (leftEchoL + leftEchoR) / 2.0f;
    float rightEchoL = right, rightEchoR = right;
    slots[kRightEchoSlot]->processSample(rightEchoL, rightEchoR);
    const float b = (rightEchoL + rightEchoR) / 2.0f;
    const float mid = (a + b) / 2.0f;
    const float side = parameters[kDelayWidth] * (a - b) / 2.0f * 0.01f;
    left = left + (mid + side - left) * w;
    right = right + (mid - side - right) * w;
}

void ModernFxCore::process(float& left, float& right, float chorusModulation, float dimensionModulation,
                           float delayModulation, float reverbModulation) noexcept
{
    const ParameterBlock& p = parameters;

    // Clearing of idle stages, at most one per 4 ms.
    if (clearCountdown >= 1)
        --clearCountdown;
    if (clearCountdown == 0) {
        for (int s = 0; s < kStageCount; ++s) {
            if (!pendingClear[static_cast<std::size_t>(s)])
                continue;
            clearEffect(s);
            pendingClear[static_cast<std::size_t>(s)] = false;
            // 0.004·48000 = 192 frames must pass before the next pending stage is cleared.
            clearCountdown = std::max(1, static_cast<int>(std::trunc(0.004 * sampleRate)));
            break;
        }
    }

    // Pass-by while nothing is mixed in: the frame leaves exactly as it came.
    {
        // Every modulation, every mix parameter and every smoothed mix must be exactly zero. The
        // return comes before smoothing, which is harmless because every mix is already zero.
        bool idle = chorusModulation == 0.0f && dimensionModulation == 0.0f && delayModulation == 0.0f
                    && reverbModulation == 0.0f;
        for (int s = 0; idle && s < kStageCount; ++s)
            idle = p[kMixParameters[static_cast<std::size_t>(s)]] == 0.0f && mixes[static_cast<std::size_t>(s)] == 0.0;
        if (idle)
            return;
    }

    // The chorus and dimension modulations are taken as 0 when not finite, as the
    // delay and space ones are, so that no smoothed mix can become NaN.
    const std::array<double, kStageCount> targets = {
        unitClamp(percentOf(p[kWarmizerMix])),
        unitClamp(percentOf(p[kEnsembleMix])),
        unitClamp(0.35 * finiteOrZero(chorusModulation) + percentOf(p[kChorusMix])),
        unitClamp(0.35 * finiteOrZero(dimensionModulation) + percentOf(p[kDimensionMix])),
        liftedMixTarget(p[kDelayMix], delayModulation),
        liftedMixTarget(p[kReverbMix], reverbModulation),
    };

    std::array<float, kStageCount> wet{};
    for (std::size_t s = 0; s < kStageCount; ++s) {
        // One-pole smoothing with a 15 ms time constant.
        mixes[s] = mixes[s] + (targets[s] - mixes[s]) * mixCoefficient;
        // A stage waiting to be cleared is held at zero wet and is not processed until clearEffect
        // has run for it.
        if (pendingClear[s]) {
            mixes[s] = 0.0;
            wet[s] = 0.0f;
            continue;
        }
        float w = static_cast<float>(mixes[s]);
        // A stage goes idle only when its target is 0 and its smoothed mix has fallen below 1e-7.
        // The mix then snaps to 0, and the state is queued for clearing only if the stage had been
        // active. Between the two thresholds the active flag keeps its last value.
        if (targets[s] == 0.0 && w < kIdleMix) {
            mixes[s] = 0.0;
            w = 0.0f;
            if (active[s])
                pendingClear[s] = true;
            active[s] = false;
        } else if (w > kIdleMix) {
            active[s] = true;
        }
        wet[s] = w;
    }

    if (active[kWarmizer])
        blend(warmizer, left, right, wet[kWarmizer]);
    if (active[kEnsemble])
        blend(*slots[kEnsembleSlot], left, right, wet[kEnsemble]);
    if (active[kChorus])
        blend(chorus, left, right, wet[kChorus]);
    if (active[kDimension])
        blend(dimension, left, right, wet[kDimension]);
    // The delay has its own routine because its two echoes are recombined in mid/side before the
    // blend.
    if (active[kDelay])
        processDelay(left, right, wet[kDelay]);
    if (active[kSpace])
        blend(*slots[kSpaceSlot], left, right, wet[kSpace]);

    // A non-finite result silences this frame only; no effect state is cleared here.
    if (!std::isfinite(left) || !std::isfinite(right)) {
        left = 0.0f;
        right = 0.0f;
    }
}

}  // namespace ov25
