// Spectral (type 22).
//
// A phase vocoder per channel: every 256 frames the last 1024 input samples are
// Hann-windowed and transformed, the spectrum is modified and transformed back, and
// the Hann-windowed result is added into an output ring that is read 1024 frames late.
// Hann analysis and synthesis windows at four-fold overlap sum to 1.5, which the
// overlap-add scales back by 2/3, so an unmodified spectrum reproduces the input.
//
// "Spectral Freeze" resynthesises the held magnitudes, blurred towards their
// neighbours by BLUR, with phases that advance every hop by each bin's measured
// advance: the held sound rings on. HOLD engages the freeze once a frame with signal
// has been analysed after 1024 frames of sound; releasing HOLD ends it. Unheld, it
// passes the current spectrum.
//
// "Formant Shift" keeps the carriers (each bin's magnitude and phase) and scales each
// bin by the ratio of the spectral envelope (a 17-bin moving mean of the magnitudes)
// read FORMANT semitones lower to the envelope at the bin: the envelope moves up by
// FORMANT.
//
// Both tilt the spectrum by TILT (bin 0 at -TILT / 2 dB, Nyquist at +TILT / 2 dB,
// linear in dB over frequency) and scale it by OUTPUT.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxSpectral.h"

namespace orvane {

namespace {

constexpr int kSize = ExpandedFxSpectral::kSize;
constexpr int kBins = ExpandedFxSpectral::kBins;
constexpr int kLastBin = kBins - 1;  // 512, Nyquist
constexpr int kEnvelopeReach = 8;    // bins on each side in the envelope's mean
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kQuietEnergy = 1e-5;

// The periodic Hann window 0.5 - 0.5 cos(2 pi i / 1024), built once.
const std::array<float, kSize>& hannWindow() noexcept
{
    static const std::array<float, kSize> window = [] {
        std::array<float, kSize> w{};
        for (int i = 0; i < kSize; ++i)
            w[static_cast<std::size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * i / kSize));
        return w;
    }();
    return window;
}

// The butterflies' twiddles of every size, forward direction: for size 2, 4, ... 1024,
// the values exp(-2 pi i j / size), j = 0 .. size / 2 - 1, from a recurrence that starts
// at 1 and multiplies by exp(-2 pi i / size) (in double, so 512 steps drift by no more
// than rounding), stored from index size / 2 - 1 on. The inverse transform takes the
// conjugates, which the same recurrence with the conjugate step gives exactly. Built
// once, with the bit-reversal permutation.
struct Twiddles
{
    std::array<std::complex<float>, kSize - 1> values{};
    std::array<std::uint16_t, kSize> reversed{};  // i with its 10 bits in reverse order
};

const Twiddles& twiddles() noexcept
{
    static const Twiddles table = [] {
        Twiddles t{};
        for (int size = 2; size <= kSize; size *= 2) {
            const int half = size / 2;
            const double stepRe = std::cos(kTwoPi / size);
            const double stepIm = -std::sin(kTwoPi / size);
            double wRe = 1.0;
            double wIm = 0.0;
            for (int j = 0; j < half; ++j) {
                t.values[static_cast<std::size_t>(half - 1 + j)] = {static_cast<float>(wRe), static_cast<float>(wIm)};
                const double r = wRe * stepRe - wIm * stepIm;
                wIm = wRe * stepIm + wIm * stepRe;
                wRe = r;
            }
        }
        for (int i = 0; i < kSize; ++i) {
            int r = 0;
            for (int b = 0; b < 10; ++b)
                r |= ((i >> b) & 1) << (9 - b);
            t.reversed[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(r);
        }
        return t;
    }();
    return table;
}

// A phase wrapped into [-pi, pi]: the IEEE remainder by 2 pi, to rounding.
double wrapToPi(double phase) noexcept { return phase - kTwoPi * std::nearbyint(phase / kTwoPi); }

}  // namespace

void ExpandedFxSpectral::prepare()
{
    (void)hannWindow();
    (void)twiddles();
    spectra.resize(2);
    reset();
}

void ExpandedFx::fft(std::array<std::complex<float>, 1024>& data, bool inverse) noexcept
{
    const Twiddles& t = twiddles();
    for (std::size_t i = 0; i < static_cast<std::size_t>(kSize); ++i) {
        const std::size_t j = t.reversed[i];
        if (i < j)
            std::swap(data[i], data[j]);
    }
    const float conjugate = inverse ? -1.0f : 1.0f;
    for (std::size_t size = 2; size <= static_cast<std::size_t>(kSize); size *= 2) {
        const std::size_t half = size / 2;
        const std::complex<float>* w = t.values.data() + (half - 1);
        for (std::size_t start = 0; start < static_cast<std::size_t>(kSize); start += size) {
            std::complex<float>* a = data.data() + start;
            std::complex<float>* b = a + half;
            for (std::size_t j = 0; j < half; ++j) {
                const float cr = w[j].real();
                const float ci = conjugate * w[j].imag();
                const float br = b[j].real();
                const float bi = b[j].imag();
                const float tr = cr * br - ci * bi;
                const float ti = cr * bi + ci * br;
                const float ar = a[j].real();
                const float ai = a[j].imag();
                b[j] = {ar - tr, ai - ti};
                a[j] = {ar + tr, ai + ti};
            }
        }
    }
    if (inverse) {
        constexpr float kScale = 1.0f / static_cast<float>(kSize);  // exact: a power of two
        for (std::complex<float>& x : data)
            x = {x.real() * kScale, x.imag() * kScale};
    }
}

void ExpandedFx::spectral(float& left, float& right) noexcept
{
    ExpandedFxSpectral& st = spectralState;
    const auto position = static_cast<std::size_t>(st.spectralPosition);
    // Frames at a hop of 256 once the input ring has filled.
    const bool frameDue = sampleCounter >= 1023 && sampleCounter % 256 == 255;
    float* samples[2] = {&left, &right};
    for (std::size_t c = 0; c < 2; ++c) {
        ExpandedFxSpectral::Spectrum& s = st.spectra[c];
        const float x = *samples[c];
        if (s.activity >= 0)
            s.activity = std::min(s.activity + 1, 2048);
        else if (std::fabs(x) > 1e-5f)
            s.activity = 1;
        s.input[position] = x;
        const float y = s.output[position];
        s.output[position] = 0.0f;
        if (frameDue)
            spectralFrame(s);
        *samples[c] = y;
    }
    st.spectralPosition = (st.spectralPosition + 1) % kSize;
}

void ExpandedFx::spectralFrame(Spectrum& s) noexcept
{
    ExpandedFxSpectral& st = spectralState;
    const bool formantMode = parameters.mode == 1;
    const bool hold = controls[0] >= 0.5f;
    const double blur = static_cast<double>(controls[1]) * 0.01;
    const double tiltDb = controls[2];
    const double formantSt = controls[3];
    const double outputDb = controls[4];
    const std::array<float, kSize>& window = hannWindow();
    const auto oldest = static_cast<std::size_t>(st.spectralPosition) + 1;

    // Analysis, oldest sample first.
    for (std::size_t i = 0; i < static_cast<std::size_t>(kSize); ++i)
        s.frame[i] = {window[i] * s.input[(oldest + i) % kSize], 0.0f};
    fft(s.frame, false);

    const bool update = formantMode || !(s.frozen && hold);
    double energy = 0.0;
    st.magnitudeSums[0] = 0.0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(kBins); ++k) {
        const double re = s.frame[k].real();
        const double im = s.frame[k].imag();
        const double power = re * re + im * im;
        const double magnitude = std::sqrt(power);
        energy += power;
        st.magnitudes[k] = static_cast<float>(magnitude);
        st.magnitudeSums[k + 1] = st.magnitudeSums[k] + magnitude;
        // Single-precision angle functions: the frame itself is single precision.
        const double phase = std::atan2(s.frame[k].imag(), s.frame[k].real());
        st.phases[k] = phase;
        const double old = s.previousPhase[k];
        s.previousPhase[k] = phase;
        if (update) {
            // The advance expected of a bin-centred partial over one hop is k pi / 2;
            // the measured deviation from it is wrapped into [-pi, pi].
            const double expected = static_cast<double>(k) * std::numbers::pi / 2.0;
            s.phaseAdvance[k] = expected + wrapToPi(phase - old - expected);
            s.synthesisPhase[k] = phase;
            s.heldMagnitude[k] = static_cast<float>(magnitude);
        } else {
            s.synthesisPhase[k] = wrapToPi(s.synthesisPhase[k] + s.phaseAdvance[k]);
        }
    }
    for (int k = 0; k < kBins; ++k) {
        const int from = std::max(k - kEnvelopeReach, 0);
        const int to = std::min(k + kEnvelopeReach, kLastBin);
        const double sum =
            st.magnitudeSums[static_cast<std::size_t>(to + 1)] - st.magnitudeSums[static_cast<std::size_t>(from)];
        st.envelope[static_cast<std::size_t>(k)] = static_cast<float>(sum / (to - from + 1));
    }
    if (update)
        s.heldEnvelope = st.envelope;

    // Freeze state.
    if (hold && !formantMode) {
        if (energy > kQuietEnergy && update && s.activity > 1023)
            s.frozen = true;
    } else {
        s.frozen = false;
    }
    if (!s.frozen && energy <= kQuietEnergy)
        s.activity = -1;

    // Resynthesis. The tilt runs linearly in dB from -TILT / 2 at bin 0 to +TILT / 2 at
    // bin 512, one constant factor per bin.
    const double tiltStep = std::pow(10.0, tiltDb / 20.0 / kLastBin);
    double tilt = std::pow(10.0, -tiltDb / 40.0);
    const double shift = std::exp2(formantSt / 12.0);
    const auto& held = s.heldMagnitude;
    for (int k = 0; k < kBins; ++k) {
        const auto bin = static_cast<std::size_t>(k);
        double magnitude = 0.0;
        double phase = 0.0;
        if (formantMode) {
            // The envelope FORMANT semitones lower, between bins; the bin index is
            // limited while still a floating-point value.
            const double u = k / shift;
            const double whole = std::floor(u);
            const auto j = static_cast<std::size_t>(std::clamp(whole, 0.0, static_cast<double>(kLastBin)));
            const double ej = st.envelope[j];
            const double e = ej + (st.envelope[std::min<std::size_t>(j, kLastBin - 1) + 1] - ej) * (u - whole);
            const double gain = std::clamp(e / std::max(static_cast<double>(st.envelope[bin]), 1e-5), 0.0, 8.0);
            magnitude = st.magnitudes[bin] * gain;
            phase = st.phases[bin];
        } else {
            const double below = held[k == 0 ? 0 : bin - 1];
            const double above = held[std::min(k + 1, kLastBin)];
            magnitude = held[bin] + blur * ((below + above) / 2.0 - held[bin]);
            phase = s.synthesisPhase[bin];
        }
        magnitude *= tilt;
        tilt *= tiltStep;
        const auto angle = static_cast<float>(phase);
        auto re = static_cast<float>(magnitude) * std::cos(angle);
        auto im = static_cast<float>(magnitude) * std::sin(angle);
        if (!std::isfinite(re))
            re = 0.0f;
        if (!std::isfinite(im) || k == 0 || k == kLastBin)
            im = 0.0f;
        s.frame[bin] = {re, im};
    }
    for (std::size_t k = 1; k < static_cast<std::size_t>(kLastBin); ++k)
        s.frame[kSize - k] = std::conj(s.frame[k]);
    fft(s.frame, true);

    const auto gain = static_cast<float>(2.0 / 3.0 * std::pow(10.0, outputDb / 20.0));
    for (std::size_t i = 0; i < static_cast<std::size_t>(kSize); ++i)
        s.output[(oldest + i) % kSize] += window[i] * s.frame[i].real() * gain;
}

}  // namespace orvane
