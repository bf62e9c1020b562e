/*
 * Runs one of seven stereo effects chosen by `mode`, in the call order prepare, set, process.
 * prepare sizes every processor for the rate and resets them. set clamps each control to the
 * mode's spec range, or to its default when non-finite, and computes only the chosen mode's
 * settings. process limits the input frame, sends it through the chosen mode's processors, and
 * limits the result. The processors of inactive modes keep their state until the next reset.
 */
#include "modules/fx/expanded/VectorEffectSet.h"

#include <algorithm>
#include <cmath>

#include "dsp/primitives/CoreFxSpec.h"
#include "dsp/primitives/Flush.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Resonant Filter: CIRCUIT 0..10 to the character filter's model.
constexpr std::array<FilterModel, 11> kFilterModels{
    FilterModel::Clean,           FilterModel::StateVariable, FilterModel::StateVariableMorph,
    FilterModel::OnePole,         FilterModel::BandNotch,     FilterModel::DampedComb,
    FilterModel::Ladder,          FilterModel::PhaseChain,    FilterModel::PhaseNotch,
    FilterModel::PhaseDifference, FilterModel::PhaseHighPass};

// The control specs of the seven modes, built once.
const std::array<CoreFxSpec, 7>& modeSpecs()
{
    // A function-local static built by a lambda, so the seven specs of type 34 are computed once,
    // on the first call; the language makes that first initialisation happen once even across
    // threads.
    static const std::array<CoreFxSpec, 7> specs = [] {
        std::array<CoreFxSpec, 7> s{};
        for (int m = 0; m < 7; ++m)
            s[static_cast<std::size_t>(m)] = coreFxSpec(34, m);
        return s;
    }();
    return specs;
}

// A selector control: the nearest integer (halves away from zero), clamped as a float
// before it becomes an int.
int nearest(float v, int lo, int hi) noexcept
{
    const float r = std::round(v);
    // Written as a negated >= so that NaN, for which every comparison is false, returns lo before
    // the int conversion; +inf returns hi. For example, nearest(2.5, 0, 2) rounds to 3 and returns
    // 2.
    if (!(r >= static_cast<float>(lo)))
        return lo;
    return r > static_cast<float>(hi) ? hi : static_cast<int>(r);
}

// Stage counts: below 2 one stage, above 128 all of them.
int stageCount(float v) noexcept { return nearest(v, 1, VectorEffectSet::kMaxStages); }

// Converts decibels to a linear amplitude, 10^(dB/20), computed in double: -20 dB gives 0.1 and 6
// dB gives about 1.995.
float decibels(float db) noexcept { return static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0)); }

}  // namespace

void VectorEffectSet::prepare(double sampleRate)
{
    (void)modeSpecs();                            // built here rather than on the audio thread
    // NaN, zero and negative rates all fail the >= test, so each of them becomes 1.
    rate = sampleRate >= 1.0 ? sampleRate : 1.0;  // NaN gives 1
    delay.prepare(rate);
    overdrive.prepare(rate);
    // The multiband forgets its crossover design here: the next set designs the pair
    // for this rate even when the crossovers are the same as before.
    multiband.prepare(rate);
    for (CharacterFilter& filter : filters)
        filter.prepare(rate);
    // Pole of the one-pole DC blocker, exp(-2π·5/rate). At 48000 Hz this is about 0.99935.
    dcCoefficient = std::exp(-10.0 * kPi / rate);
    // reset comes last so that every state is cleared for the newly prepared rate; mode and
    // settings are kept.
    reset();
}

void VectorEffectSet::reset() noexcept
{
    // Cleared in place (an assignment from {} may build the zeroed copy on the stack
    // first, and this runs on the audio thread).
    saturationFilter.reset();
    for (OversampledShaper& shaper : shapers)
        shaper.reset();
    dcInput.fill(0.0f);
    dcOutput.fill(0.0f);
    overdrive.reset();
    delay.reset();
    lowBand.reset();
    highBand.reset();
    for (CharacterFilter& filter : filters)
        filter.reset();
    for (auto& states : phaseStates)
        states.fill(0.0f);
    multiband.reset();
}

void VectorEffectSet::set(int newMode, const Controls& given) noexcept
{
    // An out-of-range mode is clamped: 9 runs mode 6 (the multiband) and -1 runs mode 0
    // (saturation).
    mode = std::clamp(newMode, 0, 6);
    const CoreFxSpec& spec = modeSpecs()[static_cast<std::size_t>(mode)];
    Controls c{};
    for (std::size_t i = 0; i < c.size(); ++i) {
        const FxControlSpec& s = spec.controls[i];
        // `c` is rebuilt on every call from this mode's spec, so no value left by another mode
        // reaches these settings.
        c[i] = std::isfinite(given[i]) ? std::clamp(given[i], s.minimum, s.maximum) : s.defaultValue;
    }

    switch (mode) {
    case 0: {
        drive = c[0] / 100.0f;
        circuit = nearest(c[1], 0, 16);
        filterPosition = nearest(c[2], 0, 2);
        savedCurve = nearest(c[6], 0, 2);
        // The gain and threshold pow calls are skipped while drive is unchanged. The cached amount
        // lives on the overdrive object itself.
        if (drive != overdrive.lastDriveAmount) {
            overdrive.lastDriveAmount = drive;
            const double d = drive;
            overdrive.driveGain = static_cast<float>(std::pow(10.0, 1.95 * d) * 0.369655 / 1.0911);
            const double threshold = std::pow(10.0, 0.25 * d) * 0.75675;
            overdrive.thresholdPower = static_cast<float>(threshold * threshold);
        }
        // The saturation filter is designed even when filterPosition is 0, where process never
        // runs it. A value of c[5] at 0.5 or above selects high-pass.
        saturationFilter.set(rate, c[5] >= 0.5f ? ParametricSection::kHighPass : ParametricSection::kLowPass, c[3],
                             0.0f, c[4]);
        break;
    }
    case 1: {
        DelayFxParameters p;
        p.leftTimeMs = c[0];
        p.rightTimeMs = c[1];
        p.feedback = c[2] / 100.0f;
        p.pingPong = c[5] >= 0.5f;
        // With tempo sync off, the left and right times come straight from c[0] and c[1] in ms.
        p.tempoSync = false;
        p.tempoBpm = 120.0;
        delay.set(p, c[3], c[4]);
        break;
    }
    case 2: {
        // LOW TYPE 0 low shelf, 1 peaking, 2 high-pass; HIGH TYPE 0 high shelf, 1
        // peaking, 2 low-pass.
        lowBand.set(rate, nearest(c[6], 0, 2), c[0], c[1], c[2]);
        const int t = nearest(c[7], 0, 2);
        // The low band's rounded type passes straight through as its response. HIGH TYPE 0, 1 and
        // 2 become high shelf, peaking and low-pass.
        const int high = t < 1 ? ParametricSection::kHighShelf
                               : (t == 1 ? ParametricSection::kPeaking : ParametricSection::kLowPass);
        highBand.set(rate, high, c[3], c[4], c[5]);
        break;
    }
    case 3: {
        // CIRCUIT is rounded and clamped to 0..10 to index the eleven-entry model table. RESPONSE,
        // rounded to 0..8, is cast directly to FilterMode.
        const FilterModel model = kFilterModels[static_cast<std::size_t>(nearest(c[5], 0, 10))];
        const auto response = static_cast<FilterMode>(nearest(c[3], 0, 8));
        // Both channel filters get the same model, mode, slope, morph, stage count, cutoff and
        // resonance, so left and right stay matched. The percentages are divided by 100 to a 0..1
        // range.
        for (CharacterFilter& filter : filters) {
            filter.setModel(model);
            filter.setMode(response);
            filter.setSlope24(c[4] >= 0.5f);
            filter.morph = std::clamp(c[6] / 100.0f, 0.0f, 1.0f);
            filter.phaseStages = stageCount(c[8]);
            filter.setCutoffAndResonance(c[0], c[1] / 100.0f);
        }
        filterDrive = decibels(c[2]);
        filterOutput = decibels(c[7]);
        break;
    }
    case 4: {
        stages = stageCount(c[1]);
        // The frequency is held to 10 Hz .. 0.45 × rate so that tan stays finite and positive. The
        // first-order all-pass coefficient is (t-1)/(t+1): at 48000 Hz, 12000 Hz gives t = 1 and a
        // coefficient of 0, while 1000 Hz gives t ≈ 0.0655 and about -0.877.
        const double f = std::clamp(static_cast<double>(c[0]), 10.0, 0.45 * rate);
        const double t = std::tan(kPi * f / rate);
        allPass = static_cast<float>((t - 1.0) / (t + 1.0));
        break;
    }
    case 5:
        levelGain = decibels(c[0]);
        // WIDTH % becomes a factor on the side signal: 100 keeps the image and 0 collapses it to
        // mono.
        width = c[1] / 100.0f;
        break;
    default: {
        TransferMultiband::Curves curves{};
        // Controls 0..23 are three bands of eight curve points, stored band-major, so band 1's
        // k-th point is c[8 + k]. Controls 24..27 go to the multiband's set, and 28 switches its
        // silence gate.
        for (std::size_t band = 0; band < 3; ++band)
            for (std::size_t k = 0; k < 8; ++k)
                curves[band][k] = c[8 * band + k];
        multiband.set(c[24], c[25], c[26], c[27], curves);
        multiband.setSilenceGate(c[28] >= 0.5f);
        break;
    }
    }
}

float VectorEffectSet::saturate(float x, int channel) noexcept
{
    float y = shapers[static_cast<std::size_t>(channel)].process(x, circuit, savedCurve, drive);
    // Only circuits 12 and 13 pass through the per-channel DC blocker y = x - x_prev + a·y_prev,
    // using the pole from prepare. The result is flushed before it is stored as the feedback
    // state.
    if (circuit == 12 || circuit == 13) {
        const auto i = static_cast<std::size_t>(channel);
        const double blocked = static_cast<double>(y) - dcInput[i] + dcCoefficient * dcOutput[i];
        dcInput[i] = y;
        y = flushToZero(static_cast<float>(blocked));
        dcOutput[i] = y;
    }
    return y;
}

float VectorEffectSet::phaseNetwork(float x, int channel) noexcept
{
    auto& s = phaseStates[static_cast<std::size_t>(channel)];
    const float c = allPass;
    // Runs `stages` first-order all-pass sections in series, all sharing one coefficient, each
    // with one state: y = c·x + s, then s = x - c·y. stageCount holds `stages` to 1..128, the size
    // of each state row.
    for (std::size_t k = 0; k < static_cast<std::size_t>(stages); ++k) {
        const float y = c * x + s[k];
        s[k] = flushToZero(x - c * y);
        x = y;
    }
    return x;
}

void VectorEffectSet::process(float& left, float& right) noexcept
{
    // Limiting the input before the switch and the output after it bounds the samples for every
    // mode alike.
    left = fx_signal::limitSample(left);
    right = fx_signal::limitSample(right);
    switch (mode) {
    case 0:
        // filterPosition 1 filters before the shaping and 2 after it; 0 never filters.
        if (filterPosition == 1) {
            left = saturationFilter.process(left, 0);
            right = saturationFilter.process(right, 1);
        }
        // Circuit 4 runs the overdrive on the pair together; every other circuit runs the
        // oversampled shaper per channel.
        if (circuit == 4) {
            overdrive.process(left, right);
        } else {
            left = saturate(left, 0);
            right = saturate(right, 1);
        }
        if (filterPosition == 2) {
            left = saturationFilter.process(left, 0);
            right = saturationFilter.process(right, 1);
        }
        break;
    case 1: delay.process(left, right); break;
    case 2:
        // The channel index keeps separate filter states for left and right in each band.
        left = highBand.process(lowBand.process(left, 0), 0);
        right = highBand.process(lowBand.process(right, 1), 1);
        break;
    case 3:
        left = filters[0].processSample(left, filterDrive, DriveStyle::Tanh) * filterOutput;
        right = filters[1].processSample(right, filterDrive, DriveStyle::Tanh) * filterOutput;
        break;
    case 4:
        left = phaseNetwork(left, 0);
        right = phaseNetwork(right, 1);
        break;
    case 5: {
        // With width 1, left becomes exactly levelGain·left; with width 0, both channels become
        // levelGain·mid.
        const float mid = 0.5f * (left + right);
        const float side = width * 0.5f * (left - right);
        left = levelGain * (mid + side);
        right = levelGain * (mid - side);
        break;
    }
    default: multiband.process(left, right); break;
    }
    left = fx_signal::limitSample(left);
    right = fx_signal::limitSample(right);
}

}  // namespace orvane
