// Spectral (type 22) driven through the slot as a host drives it, and its 1024-point
// transform against a direct DFT.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;

enum SpectralControl
{
    kHold = 0,
    kBlur,
    kTilt,
    kFormant,
    kOutput
};

constexpr double kRate = 48000.0;
constexpr std::size_t kLatency = 1024;
// Output frames from which four frames overlap at every sample: the first frame is
// read out from frame 1024, the fourth 768 frames later.
constexpr std::size_t kOverlapFull = 1024 + 768;

ExpandedFxParameters spectralSettings(int mode)
{
    ExpandedFxParameters p = defaultsOf(FxType::Spectral);
    p.mode = mode;
    p.controls[kHold] = 0.0f;
    p.controls[kBlur] = 0.0f;
    p.controls[kTilt] = 0.0f;
    p.controls[kFormant] = 0.0f;
    p.controls[kOutput] = 0.0f;
    return p;
}

// Amplitude of the sinusoid at frequencyHz in x[from, to), by correlation over the
// stretch (the stretches used hold whole periods, so other tones fall out).
double toneAmplitude(const std::vector<float>& x, std::size_t from, std::size_t to, double frequencyHz)
{
    std::complex<double> sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += static_cast<double>(x[n])
               * std::polar(1.0, -2.0 * std::numbers::pi * frequencyHz * static_cast<double>(n) / kRate);
    return 2.0 * std::abs(sum) / static_cast<double>(to - from);
}

// Frequency of bin k of the 1024-point frame at 48 kHz.
double binHz(int k) { return k * kRate / 1024.0; }

std::vector<float> tones(std::size_t length, const std::vector<std::pair<int, double>>& binsAndAmplitudes)
{
    std::vector<float> x(length, 0.0f);
    for (std::size_t n = 0; n < length; ++n) {
        double v = 0.0;
        for (const auto& [bin, amplitude] : binsAndAmplitudes)
            v += amplitude * std::sin(2.0 * std::numbers::pi * binHz(bin) * static_cast<double>(n) / kRate);
        x[n] = static_cast<float>(v);
    }
    return x;
}

TEST(ExpandedFxSpectral, TransformMatchesADirectDft)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::array<std::complex<float>, 1024> input{};
    for (auto& x : input)
        x = {dist(rng), dist(rng)};

    for (const bool inverse : {false, true}) {
        SCOPED_TRACE(inverse ? "inverse" : "forward");
        std::array<std::complex<float>, 1024> fast = input;
        ExpandedFx::fft(fast, inverse);
        double largestError = 0.0;
        double largest = 0.0;
        const double sign = inverse ? 1.0 : -1.0;
        for (int k = 0; k < 1024; ++k) {
            std::complex<double> sum = 0.0;
            for (int n = 0; n < 1024; ++n) {
                const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>((n * k) % 1024) / 1024.0;
                sum += std::complex<double>(input[static_cast<std::size_t>(n)]) * std::polar(1.0, angle);
            }
            if (inverse)
                sum /= 1024.0;
            largest = std::max(largest, std::abs(sum));
            largestError =
                std::max(largestError, std::abs(sum - std::complex<double>(fast[static_cast<std::size_t>(k)])));
        }
        // Ten stages of float butterflies: errors of a few float epsilons of the largest bin.
        EXPECT_LT(largestError / largest, 2e-6);
    }

    // There and back.
    std::array<std::complex<float>, 1024> roundTrip = input;
    ExpandedFx::fft(roundTrip, false);
    ExpandedFx::fft(roundTrip, true);
    for (std::size_t n = 0; n < roundTrip.size(); ++n)
        ASSERT_LT(std::abs(roundTrip[n] - input[n]), 2e-6f) << n;
}

TEST(ExpandedFxSpectral, UnmodifiedSpectrumReturnsTheInput1024FramesLate)
{
    struct Case
    {
        int mode;
        float outputDb;
        double rate;
        bool cubic;
    };
    const Case cases[] = {
        {0, 0.0f, 48000.0, false},  // "Spectral Freeze", HOLD off
        {1, 0.0f, 44100.0, true},   // "Formant Shift" at FORMANT 0
        {0, -6.0f, 8000.0, false},
        {1, 12.0f, 384000.0, false},
    };
    const Stereo in = noisePair(6000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " OUTPUT " << c.outputDb << " at " << c.rate);
        ExpandedFxParameters p = spectralSettings(c.mode);
        p.controls[kOutput] = c.outputDb;
        p.cubicReads = c.cubic;
        auto slot = makeSlot(c.rate, FxType::Spectral, p);
        EXPECT_EQ(slot->latencySamples(), 1024);
        const Stereo out = run(*slot, in.left, in.right);
        for (std::size_t n = 0; n < kLatency; ++n) {
            ASSERT_EQ(out.left[n], 0.0f) << n;
            ASSERT_EQ(out.right[n], 0.0f) << n;
        }
        const double gain = std::pow(10.0, c.outputDb / 20.0);
        for (const auto& [output, input] : {std::pair{&out.left, &in.left}, std::pair{&out.right, &in.right}}) {
            double error = 0.0;
            double signal = 0.0;
            for (std::size_t n = kOverlapFull; n < output->size(); ++n) {
                const double expected = gain * (*input)[n - kLatency];
                error += ((*output)[n] - expected) * ((*output)[n] - expected);
                signal += expected * expected;
            }
            EXPECT_LT(10.0 * std::log10(error / signal), -60.0);
        }
    }
    EXPECT_EQ(makeSlot(48000.0, FxType::Buffer, defaultsOf(FxType::Buffer))->latencySamples(), 0);
}

TEST(ExpandedFxSpectral, TiltScalesEachBinByItsShareOfTheSlope)
{
    struct Case
    {
        int bin;
        float tiltDb;
    };
    const Case cases[] = {{16, 12.0f}, {256, 12.0f}, {480, 12.0f}, {100, -12.0f}, {400, -7.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bin " << c.bin << " TILT " << c.tiltDb);
        ExpandedFxParameters p = spectralSettings(0);
        p.controls[kTilt] = c.tiltDb;
        auto slot = makeSlot(kRate, FxType::Spectral, p);
        const std::vector<float> x = tones(8192, {{c.bin, 0.25}});
        const Stereo out = run(*slot, x, x);
        const double gainDb = 20.0 * std::log10(toneAmplitude(out.left, 4096, 8192, binHz(c.bin)) / 0.25);
        // The window's side bins take their neighbours' factors, 0.02 dB apart at 12 dB.
        EXPECT_NEAR(gainDb, (c.bin / 512.0 - 0.5) * c.tiltDb, 0.03);
    }
}

TEST(ExpandedFxSpectral, FormantShiftMovesTheEnvelopeAndKeepsTheCarriers)
{
    // Two partials, 0.4 at bin 64 and 0.1 at bin 128. Raising the envelope an octave
    // gives bin 128 the envelope bin 64 had and silences bin 64, whose envelope an
    // octave lower is empty; lowering it does the opposite.
    const std::vector<float> x = tones(8192, {{64, 0.4}, {128, 0.1}});
    struct Case
    {
        float formant;
        double at64;
        double at128;
    };
    const Case cases[] = {{12.0f, 0.0, 0.4}, {-12.0f, 0.1, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "FORMANT " << c.formant);
        ExpandedFxParameters p = spectralSettings(1);
        p.controls[kFormant] = c.formant;
        auto slot = makeSlot(kRate, FxType::Spectral, p);
        const Stereo out = run(*slot, x, x);
        const double a64 = toneAmplitude(out.left, 4096, 8192, binHz(64));
        const double a128 = toneAmplitude(out.left, 4096, 8192, binHz(128));
        for (const auto& [measured, expected] : {std::pair{a64, c.at64}, std::pair{a128, c.at128}}) {
            if (expected > 0.0)
                EXPECT_NEAR(20.0 * std::log10(measured / expected), 0.0, 0.2);
            else
                EXPECT_LT(20.0 * std::log10(measured / 0.4), -40.0);
        }
        // Nothing lands between the partials: the carriers keep their frequencies.
        const std::vector<double> spectrum = response_test::hannSpectrum(out.left, 4096, 4096, 4096);
        EXPECT_LT(response_test::bandPeak(spectrum, binHz(70), binHz(122), kRate),
                  1e-3 * response_test::bandPeak(spectrum, binHz(60), binHz(132), kRate));
    }
}

TEST(ExpandedFxSpectral, HeldSpectrumSoundsOnUntilHoldIsReleased)
{
    // A 1 kHz sine (between bins) for a quarter second with HOLD on, then silence.
    ExpandedFxParameters p = spectralSettings(0);
    p.controls[kHold] = 1.0f;
    auto slot = makeSlot(kRate, FxType::Spectral, p);
    const std::size_t sound = 12000;
    std::vector<float> x = response_test::sine(sound, 1000.0, kRate, 0.5);
    x.resize(sound + 48000, 0.0f);
    const Stereo held = run(*slot, x, x);

    // Half a second into the silence the held sine rings at its level and pitch.
    const std::size_t from = sound + 24000;
    EXPECT_NEAR(toneAmplitude(held.left, from, from + 24000, 1000.0), 0.5, 0.5 * 0.06);
    const std::vector<double> spectrum = response_test::hannSpectrum(held.left, from, 16384, 16384);
    EXPECT_NEAR(response_test::peakFrequency(spectrum, 500.0, 2000.0, kRate), 1000.0, 1.0);
    EXPECT_EQ(held.left, held.right);

    // Released, the freeze ends: the silent input comes through as silence once the
    // last held frames have been read out.
    p.controls[kHold] = 0.0f;
    slot->setParameters(FxType::Spectral, p);
    const std::vector<float> silence(8000, 0.0f);
    const Stereo released = run(*slot, silence, silence);
    EXPECT_GT(energy(released.left, 0, 256), 1.0);
    for (std::size_t n = 4000; n < silence.size(); ++n)
        ASSERT_EQ(released.left[n], 0.0f) << n;

    // A held spectrum with BLUR still sounds, spread around the held line.
    p.controls[kHold] = 1.0f;
    p.controls[kBlur] = 100.0f;
    auto blurred = makeSlot(kRate, FxType::Spectral, p);
    const Stereo smeared = run(*blurred, x, x);
    EXPECT_GT(toneAmplitude(smeared.left, from, from + 24000, 1000.0), 0.1);
}

}  // namespace
