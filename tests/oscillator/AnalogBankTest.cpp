// The Analog Bank as the host runs it: the bundle loaded with dlopen, the module
// created by its ID, inputs fed as a host patch would.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <variant>

#include "modules/voice/Decimator.h"
#include "tests/oscillator/BankRig.h"
#include "tests/oscillator/SignalTools.h"

namespace {

using namespace osctest;
constexpr double kPi = std::numbers::pi;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Start phase of oscillator 1's main voice after a reset: the first draw of
// xorshift32 seeded with (voice index + 1) x 0x9E3779B9.
double firstStartPhase(int voiceIndex)
{
    std::uint32_t x = (static_cast<std::uint32_t>(voiceIndex) + 1u) * 0x9E3779B9u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const double u = static_cast<double>(x >> 8) / 16777216.0;
    const float v = static_cast<float>(2.0 * u - 1.0);
    const double half = (static_cast<double>(v) + 1.0) / 2.0;
    return half - std::floor(half);
}

// Least-squares fit of y[n] = c sin(w n + theta) over the buffer; returns
// (c, theta).
std::pair<double, double> fitSine(const std::vector<double>& y, double w, std::size_t firstIndex)
{
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double n = static_cast<double>(firstIndex + i);
        const double s = std::sin(w * n), c = std::cos(w * n);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y[i] * s;
        yc += y[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return {std::hypot(a, b), std::atan2(b, a)};
}

// Frequency of the strongest component within [lo, hi] Hz: a 0.2 Hz grid,
// then a 0.01 Hz grid around its best point.
double spectralPeakHz(const std::vector<double>& y, double sampleRate, double lo, double hi)
{
    auto scan = [&](double from, double to, double step) {
        double best = from, bestAmp = -1.0;
        for (double f = from; f <= to + 1e-9; f += step) {
            const double a = toneAmplitude(y, f / sampleRate);
            if (a > bestAmp) {
                bestAmp = a;
                best = f;
            }
        }
        return best;
    };
    const double coarse = scan(lo, hi, 0.2);
    return scan(coarse - 0.2, coarse + 0.2, 0.01);
}

TEST(AnalogBank, ExposesItsSixtyThreePinsWithTheirKinds)
{
    BankRig rig;
    using gmpi::PinDatatype;
    using gmpi::PinDirection;
    ASSERT_EQ(rig.module->pinCount(), 63);
    for (int i = 0; i < 63; ++i) {
        SCOPED_TRACE(i);
        const gmpi::PinInfo* info = rig.module->pin(i);
        ASSERT_NE(info, nullptr);
        PinDatatype type = PinDatatype::Audio;
        PinDirection dir = PinDirection::In;
        if ((i >= 4 && i <= 7) || i == 26)
            type = PinDatatype::Int32;
        else if (i == 9 || i == 12 || i == 25 || i >= 42)
            type = PinDatatype::Float32;
        if ((i >= 13 && i <= 24) || i == 27)
            dir = PinDirection::Out;
        EXPECT_EQ(info->datatype, type);
        EXPECT_EQ(info->direction, dir);
    }
}

TEST(AnalogBank, PitchHalfIsA440SineDelayedByTheDecimator)
{
    // Drift and vintage off so the pitch is exactly 440 Hz. Their smoothers
    // start at the block defaults and survive voice resets, so let them settle
    // (100 ms, 12 time constants) and restart the voice; then fit well after the
    // 3 Hz DC blocker's start transient (time constant 53 ms) has died away.
    const int voiceIndex = 0;
    BankRig rig;
    rig.startVoice(voiceIndex);
    rig.setParameter(param::oscDrift, 0.0f);
    rig.setParameter(param::vintage, 0.0f);
    rig.render(4800);
    rig.module->setFloat(pin::voiceActive, 0.0f);
    rig.render(64);
    rig.module->setFloat(pin::voiceActive, 1.0f);
    const auto r = rig.render(26000);
    EXPECT_EQ(r.osc(0, 0), r.osc(0, 1));

    const double fs = 48000.0, f = 440.0;
    const double w = 2.0 * kPi * f / fs;
    const auto [amplitude, theta] = fitSine(toDouble(r.osc(0, 0), 24000), w, 24000);

    // Expected gain and phase of what follows the oscillator: the decimator's
    // linear-phase kernel and the DC blocker (1 - z^-1) / (1 - R z^-1).
    const auto& h = ov25::Decimator<4, 95>::sharedCoefficients();
    std::complex<double> dec = 0.0;
    for (int j = 0; j < 95; ++j)
        dec += h[static_cast<std::size_t>(j)] * std::polar(1.0, -w / 4.0 * j);
    const double r3 = std::exp(-6.0 * kPi / fs);
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> dc = (1.0 - z1) / (1.0 - r3 * z1);
    // Amplitude 0.5 through both filters; float output limits the fit to ~1e-6.
    EXPECT_NEAR(amplitude, 0.5 * std::abs(dec) * std::abs(dc), 1e-5);

    // Oscillator phase at oversampled step m is phi0 + m f / 4fs; host sample n
    // ends at step 4n + 3, so a delay of D host samples from that last step
    // reads the phase at 4n + 3 - 4D.
    const double phi0 = firstStartPhase(voiceIndex);
    double delta = 2.0 * kPi * phi0 + 0.75 * w + std::arg(dc) - theta - 11.75 * w;
    delta = std::remainder(delta, 2.0 * kPi);
    const double delayHostSamples = 11.75 + delta / w;
    // 47 oversampled samples of group delay; fit noise is far below 0.001 sample.
    EXPECT_NEAR(delayHostSamples, 11.75, 0.002);
}

TEST(AnalogBank, PitchFollowsTheVoltConvention)
{
    // Pitch input, pitch offset, fine tune of oscillator 1, expected Hz. With
    // drift and vintage off the frequency is exact; the peak is good to the
    // 0.01 Hz grid (one second of sound, Hann window: a clean single peak).
    struct Row
    {
        float pitch;
        float offset;
        float fineCents;
        double hz;
    };
    const Row rows[] = {
        {0.5f, 0.0f, 0.0f, 440.0}, {0.6f, 0.0f, 0.0f, 880.0},
        {0.4f, 0.0f, 0.0f, 220.0}, {kNaN, 0.0f, 0.0f, 440.0},
        {kInf, 0.0f, 0.0f, 440.0}, {0.5f, 0.1f, 0.0f, 880.0},
        {0.5f, kNaN, 0.0f, 440.0}, {0.5f, 0.0f, 100.0f, 440.0 * std::exp2(100.0 / 1200.0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.pitch << " + " << row.offset << ", " << row.fineCents << " c");
        BankRig rig;
        rig.startVoice();
        rig.setParameter(param::oscDrift, 0.0f);
        rig.setParameter(param::vintage, 0.0f);
        rig.setParameter(param::oscFine1, row.fineCents);
        rig.setAudio(pin::pitch(0), row.pitch);
        rig.setAudio(pin::pitchOffset, row.offset);
        const auto r = rig.render(24000 + 48000);
        const auto y = toDouble(r.osc(0, 0), 24000);
        EXPECT_NEAR(spectralPeakHz(y, 48000.0, row.hz - 2.0, row.hz + 2.0), row.hz, 0.03);
    }
}

TEST(AnalogBank, DefaultDriftAndVintageStayWithinAFractionOfACent)
{
    // Block defaults: drift 0.6 cents, vintage 6 % of at most 1.5 cents. The
    // peak of one second of sound is within 0.69 cents (0.18 Hz) of 440 Hz.
    for (int voiceIndex : {0, 7, 23}) {
        SCOPED_TRACE(voiceIndex);
        BankRig rig;
        rig.startVoice(voiceIndex);
        const auto r = rig.render(48000);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(spectralPeakHz(toDouble(r.osc(k, 0)), 48000.0, 438.0, 442.0), 440.0, 0.2) << k;
    }
}

TEST(AnalogBank, TheSameVoiceIndexRestartsTheSameVoice)
{
    BankRig rig;
    rig.startVoice(5);
    rig.module->setInt(pin::waveform(1), 1);
    rig.module->setInt(pin::waveform(2), 2);
    rig.module->setInt(pin::waveform(3), 3);
    const auto first = rig.render(4800);

    rig.module->setFloat(pin::voiceActive, 0.0f);
    rig.render(256);
    rig.module->setFloat(pin::voiceActive, 1.0f);
    const auto again = rig.render(4800);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(first.out[static_cast<std::size_t>(i)], again.out[static_cast<std::size_t>(i)]) << i;

    rig.module->setFloat(pin::voiceActive, 0.0f);
    rig.module->setInt(pin::voiceIndex, 6);
    rig.render(256);
    rig.module->setFloat(pin::voiceActive, 1.0f);
    const auto other = rig.render(4800);
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(first.out[static_cast<std::size_t>(i)], other.out[static_cast<std::size_t>(i)]) << i;
}

// A host-patch input: a block parameter, a constant audio input or an int pin.
struct Setting
{
    enum Kind
    {
        Param,
        Audio,
        Int
    } kind;
    int index;
    float value;
};

// A rich voice: four waveforms at different pitches, a three-voice panned
// stack, FM from oscillator 3 into 1 and ring modulation of 3 and 4.
std::vector<Setting> richVoice()
{
    return {
        {Setting::Int, pin::waveform(0), 1},        {Setting::Int, pin::waveform(1), 2},
        {Setting::Int, pin::waveform(2), 3},        {Setting::Int, pin::waveform(3), 0},
        {Setting::Audio, pin::pitch(0), 0.5f},      {Setting::Audio, pin::pitch(1), 0.52f},
        {Setting::Audio, pin::pitch(2), 0.47f},     {Setting::Audio, pin::pitch(3), 0.61f},
        {Setting::Audio, pin::level(1), 0.8f},      {Setting::Audio, pin::level(2), 0.9f},
        {Setting::Audio, pin::level(3), 0.7f},      {Setting::Audio, pin::stackEnable, 1.0f},
        {Setting::Audio, pin::pan, 0.2f},           {Setting::Audio, pin::fmDepth, 0.15f},
        {Setting::Param, param::stackVoices, 3.0f}, {Setting::Param, param::ringAmount, 40.0f},
        {Setting::Param, param::fmRoute, 1.0f},     {Setting::Param, param::ringPair, 2.0f},
    };
}

Rendered renderWith(const std::vector<Setting>& base, const std::vector<Setting>& extra, int samples = 2048)
{
    BankRig rig;
    rig.startVoice(3);
    for (const auto* list : {&base, &extra})
        for (const Setting& s : *list) {
            switch (s.kind) {
            case Setting::Param: rig.setParameter(s.index, s.value); break;
            case Setting::Audio: rig.setAudio(s.index, s.value); break;
            case Setting::Int: rig.module->setInt(s.index, static_cast<int>(s.value)); break;
            }
        }
    return rig.render(samples);
}

bool sameOscillatorOutputs(const Rendered& a, const Rendered& b)
{
    for (std::size_t i = 0; i < 8; ++i)
        if (a.out[i] != b.out[i])
            return false;
    return true;
}

TEST(AnalogBank, NonFiniteParametersActExactlyAsTheirBlockDefaults)
{
    const auto base = richVoice();
    for (int k : bankParameters()) {
        const float def = ov25::daxelDefaults[static_cast<std::size_t>(k)];
        const auto reference = renderWith(base, {{Setting::Param, k, def}});
        for (float bad : {kNaN, kInf, -kInf}) {
            SCOPED_TRACE(testing::Message() << "k " << k << " fed " << bad);
            const auto r = renderWith(base, {{Setting::Param, k, bad}});
            EXPECT_TRUE(sameOscillatorOutputs(r, reference));
            EXPECT_EQ(r.out[8], reference.out[8]);  // output 21 carries the drift offset
        }
    }
}

TEST(AnalogBank, InputsThatActAsAnotherValue)
{
    // Each row: a setting, the value it must act as, and a value that must
    // sound different (so the row shows the setting matters at all).
    struct Row
    {
        const char* what;
        Setting::Kind kind;
        int index;
        float value;
        float actsAs;
        float differsFrom;
    };
    using S = Setting;
    const Row rows[] = {
        // Selectors: FM route and ring pair truncate; the stack size rounds
        // halves away from zero; all are limited to their ranges.
        {"FM ROUTE 2.9", S::Param, param::fmRoute, 2.9f, 2.0f, 1.0f},
        {"FM ROUTE 7", S::Param, param::fmRoute, 7.0f, 2.0f, 1.0f},
        {"FM ROUTE -0.9", S::Param, param::fmRoute, -0.9f, 0.0f, 1.0f},
        {"FM ROUTE 1.999", S::Param, param::fmRoute, 1.999f, 1.0f, 2.0f},
        {"RING PAIR -1", S::Param, param::ringPair, -1.0f, 0.0f, 1.0f},
        {"RING PAIR 1.99", S::Param, param::ringPair, 1.99f, 1.0f, 2.0f},
        {"RING PAIR 5", S::Param, param::ringPair, 5.0f, 2.0f, 1.0f},
        {"STACK VOICES 2.5", S::Param, param::stackVoices, 2.5f, 3.0f, 2.0f},
        {"STACK VOICES 1.49", S::Param, param::stackVoices, 1.49f, 1.0f, 2.0f},
        {"STACK VOICES 3.5", S::Param, param::stackVoices, 3.5f, 4.0f, 3.0f},
        {"STACK VOICES 0", S::Param, param::stackVoices, 0.0f, 1.0f, 2.0f},
        {"STACK VOICES 9", S::Param, param::stackVoices, 9.0f, 4.0f, 3.0f},
        {"STACK VOICES -2.5", S::Param, param::stackVoices, -2.5f, 1.0f, 2.0f},
        {"waveform 9", S::Int, pin::waveform(0), 9.0f, 3.0f, 2.0f},
        {"waveform -2", S::Int, pin::waveform(0), -2.0f, 0.0f, 1.0f},
        // Values limited where they enter, so no gain turns non-finite.
        {"RING BALANCE 150", S::Param, param::ringBalance, 150.0f, 100.0f, 50.0f},
        {"RING BALANCE -20", S::Param, param::ringBalance, -20.0f, 0.0f, 50.0f},
        {"pan 3", S::Audio, pin::pan, 3.0f, 2.0f, 1.0f},
        {"pan -7", S::Audio, pin::pan, -7.0f, -2.0f, -1.0f},
        {"pan +inf", S::Audio, pin::pan, kInf, 2.0f, 1.0f},
        {"pan NaN", S::Audio, pin::pan, kNaN, 0.0f, 0.2f},
        {"FM depth input 5", S::Audio, pin::fmDepth, 5.0f, 1.0f, 0.5f},
        {"FM depth input NaN", S::Audio, pin::fmDepth, kNaN, 0.0f, 0.5f},
        {"level NaN", S::Audio, pin::level(0), kNaN, 0.0f, 0.5f},
    };
    const auto base = richVoice();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto r = renderWith(base, {{row.kind, row.index, row.value}});
        const auto same = renderWith(base, {{row.kind, row.index, row.actsAs}});
        const auto other = renderWith(base, {{row.kind, row.index, row.differsFrom}});
        EXPECT_TRUE(sameOscillatorOutputs(r, same));
        EXPECT_FALSE(sameOscillatorOutputs(r, other));
        for (std::size_t i = 0; i < 8; ++i) {
            double energy = 0.0;
            for (float v : r.out[i]) {
                ASSERT_TRUE(std::isfinite(v));
                energy += static_cast<double>(v) * v;
            }
            // Oscillators 3 and 4, the ring pair, still sound.
            if (i >= 4) {
                EXPECT_GT(energy, 1.0) << "output " << 13 + i;
            }
        }
    }
}

TEST(AnalogBank, StackOfOneVoiceSoundsAsTheMainVoiceAlone)
{
    const auto base = richVoice();
    const auto stackOfOne = renderWith(base, {{Setting::Param, param::stackVoices, 1.0f}});
    const auto stackOff = renderWith(base, {{Setting::Audio, pin::stackEnable, 0.0f}});
    EXPECT_TRUE(sameOscillatorOutputs(stackOfOne, stackOff));
}

// RMS of a signal in consecutive windows.
std::vector<double> windowedRms(const std::vector<double>& x, std::size_t window)
{
    std::vector<double> out;
    for (std::size_t i = 0; i + window <= x.size(); i += window) {
        double s = 0.0;
        for (std::size_t j = i; j < i + window; ++j)
            s += x[j] * x[j];
        out.push_back(std::sqrt(s / static_cast<double>(window)));
    }
    return out;
}

TEST(AnalogBank, StackVoicesChangeFadesOutSwitchesAndFadesIn)
{
    // One sine, the stack alone (STACK MIX 100) spread hard across the stereo
    // field: the side signal belongs to the stack only. Two voices at +-30
    // cents; then four voices adds +-10 cents.
    BankRig rig;
    rig.startVoice();
    for (int k = 1; k < 4; ++k)
        rig.setAudio(pin::level(k), 0.0f);
    rig.setAudio(pin::stackEnable, 1.0f);
    rig.setParameter(param::oscDrift, 0.0f);
    rig.setParameter(param::vintage, 0.0f);
    rig.setParameter(param::stackMix, 100.0f);
    rig.setParameter(param::stackDetune, 30.0f);
    rig.setParameter(param::stackSpread, 100.0f);
    rig.setParameter(param::stackVoices, 2.0f);
    const double fs = 48000.0;
    const auto before = rig.render(96000);

    rig.setParameter(param::stackVoices, 4.0f);
    const auto after = rig.render(96000);

    auto side = [](const Rendered& r, std::size_t from, std::size_t to) {
        std::vector<double> s;
        for (std::size_t i = from; i < to; ++i)
            s.push_back((static_cast<double>(r.osc(0, 0)[i]) - r.osc(0, 1)[i]) / 2.0);
        return s;
    };
    const double settled = rms(side(before, 48000, 96000));
    ASSERT_GT(settled, 0.05);

    // 5 ms windows over the first 400 ms after the change.
    const auto env = windowedRms(side(after, 0, 19200), 240);
    std::size_t dip = 0;
    for (std::size_t i = 1; i < env.size(); ++i)
        if (env[i] < env[dip])
            dip = i;
    // The stack level decays with 8 ms to 1e-4 (about 74 ms), switches, and
    // rises again; the side signal falls with it.
    EXPECT_LT(env[dip], 0.01 * settled);
    EXPECT_GT(static_cast<double>(dip) * 5.0, 40.0);
    EXPECT_LT(static_cast<double>(dip) * 5.0, 150.0);
    EXPECT_GT(env[0], 0.5 * settled);  // it fades, it does not cut
    EXPECT_GT(env.back(), 0.5 * settled);

    // In the mid signal every stack voice sounds at about 0.18 to 0.25. Before:
    // +-30 cents only; after: the inner voices at +-10 cents sound too.
    const auto mid = [](const Rendered& r) {
        std::vector<double> m;
        for (std::size_t i = 48000; i < 96000; ++i)
            m.push_back((static_cast<double>(r.osc(0, 0)[i]) + r.osc(0, 1)[i]) / 2.0);
        return m;
    };
    for (double cents : {-10.0, 10.0}) {
        const double f = 440.0 * std::exp2(cents / 1200.0) / fs;
        EXPECT_LT(toneAmplitude(mid(before), f), 0.01) << cents;
        EXPECT_GT(toneAmplitude(mid(after), f), 0.1) << cents;
    }
    for (double cents : {-30.0, 30.0}) {
        const double f = 440.0 * std::exp2(cents / 1200.0) / fs;
        EXPECT_GT(toneAmplitude(mid(before), f), 0.1) << cents;
        EXPECT_GT(toneAmplitude(mid(after), f), 0.1) << cents;
    }
}

TEST(AnalogBank, PannedVoiceTurnsStereoWithoutAClick)
{
    BankRig rig;
    rig.startVoice();
    rig.setParameter(param::stackKeepLow, 0.0f);  // the full pan law at every frequency
    for (int k = 0; k < 4; ++k)
        rig.setAudio(pin::pitch(k), 0.5f + 0.013f * k);
    const auto centred = rig.render(4800);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(centred.osc(k, 0), centred.osc(k, 1)) << k;

    rig.setAudio(pin::pan, 1.0f);  // q = 0.5
    const auto panned = rig.render(4800);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // Around the switch no sample jumps by more than the panned sine's
        // steepest step (0.5 x sqrt(1.5) x 2 pi 490 / 48000 = 0.04) plus the
        // gain step shaped by the decimator; a right path starting from empty
        // state would drop by up to 0.6 at once.
        float previous = centred.osc(k, 1).back();
        for (std::size_t n = 0; n < 64; ++n) {
            EXPECT_LT(std::fabs(panned.osc(k, 1)[n] - previous), 0.1f) << n;
            previous = panned.osc(k, 1)[n];
        }
        // Settled: right over left is sqrt(1.5) / sqrt(0.5).
        const double ratio = rms(toDouble(panned.osc(k, 1), 2400)) / rms(toDouble(panned.osc(k, 0), 2400));
        EXPECT_NEAR(ratio, std::sqrt(3.0), 0.01);
    }
}

TEST(AnalogBank, StackKeepLowNarrowsTheSideBelowAHundredHertz)
{
    // A voice panned to q = 0.5 has gains sqrt(0.5) and sqrt(1.5): mid m and
    // side s = (gL - gR) / 2. With STACK KEEP LOW the side passes 1 - LP(w),
    // LP the 100 Hz one-pole c / (1 - (1 - c) z^-1); right over left is then
    // |m - s H| / |m + s H|. The tolerance covers the fitted levels' noise.
    const double fs = 48000.0;
    const double gl = std::sqrt(0.5), gr = std::sqrt(1.5);
    const double m = (gl + gr) / 2.0, sd = (gl - gr) / 2.0;
    const double c = 1.0 - std::exp(-2.0 * kPi * 100.0 / fs);
    struct Row
    {
        double hz;
        bool keepLow;
    };
    for (const Row& row : {Row{60.0, true}, Row{60.0, false}, Row{2000.0, true}, Row{2000.0, false}}) {
        SCOPED_TRACE(testing::Message() << row.hz << " Hz, keep low " << row.keepLow);
        BankRig rig;
        rig.startVoice();
        rig.setParameter(param::stackKeepLow, row.keepLow ? 1.0f : 0.0f);
        rig.setAudio(pin::pitch(0), static_cast<float>(0.5 + std::log2(row.hz / 440.0) / 10.0));
        rig.setAudio(pin::pan, 1.0f);
        const auto r = rig.render(48000);
        const double hz = 440.0 * std::exp2(10.0 * (0.5 + std::log2(row.hz / 440.0) / 10.0) - 5.0);
        const double w = 2.0 * kPi * hz / fs;
        const std::complex<double> z1 = std::polar(1.0, -w);
        const std::complex<double> h = row.keepLow ? 1.0 - c / (1.0 - (1.0 - c) * z1) : 1.0;
        const double expected = std::abs(m - sd * h) / std::abs(m + sd * h);
        const double ratio = rms(toDouble(r.osc(0, 1), 24000)) / rms(toDouble(r.osc(0, 0), 24000));
        EXPECT_NEAR(ratio / expected, 1.0, 0.005);
    }
}

TEST(AnalogBank, SilentAsleepAndNonStreamingWhileSwitchedOff)
{
    // Module on and voice active; whether the voice sounds. Module on exactly
    // 0.5 is off: the routine, the streaming flags and sleep agree.
    struct Row
    {
        float moduleOn;
        float voiceActive;
        bool sounds;
    };
    const Row rows[] = {{0.4f, 1.0f, false}, {1.0f, 0.0f, false},  {0.5f, 1.0f, false},
                        {0.51f, 1.0f, true}, {1.0f, -1.0f, false}, {1.0f, 0.01f, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.moduleOn << " / " << row.voiceActive);
        BankRig rig;
        rig.startVoice();
        rig.module->setFloat(pin::moduleOn, row.moduleOn);
        rig.module->setFloat(pin::voiceActive, row.voiceActive);
        rig.setAudio(32, 0.25f);  // pass-through inputs too
        rig.setAudio(41, 0.25f);
        const auto r = rig.render(64 * 4);
        double energy = 0.0;
        for (const auto& out : r.out)
            for (float v : out)
                energy += static_cast<double>(v) * v;
        EXPECT_EQ(energy > 0.0, row.sounds);
        for (int p : {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 27})
            EXPECT_EQ(rig.module->outputStreaming(p), row.sounds) << p;
        EXPECT_EQ(rig.module->asleep(), !row.sounds);
    }
}

TEST(AnalogBank, WakesWithClearedVoiceState)
{
    BankRig rig;
    rig.startVoice(2);
    const auto first = rig.render(1024);
    rig.module->setFloat(pin::moduleOn, 0.0f);
    rig.render(256);
    ASSERT_TRUE(rig.module->asleep());
    // Module on again alone does not restart the voice; a rise of voice active does.
    rig.module->setFloat(pin::voiceActive, 0.0f);
    rig.render(64);
    rig.module->setFloat(pin::moduleOn, 1.0f);
    rig.module->setFloat(pin::voiceActive, 1.0f);
    const auto again = rig.render(1024);
    EXPECT_FALSE(rig.module->asleep());
    EXPECT_EQ(first.osc(0, 0), again.osc(0, 0));
}

TEST(AnalogBank, ReportsTwelveSamplesAtEveryPinChangeWhateverTheRate)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        BankRig rig(rate);
        rig.startVoice();
        rig.render(128);
        rig.setParameter(param::fmAmount, 10.0f);
        rig.render(128);
        ASSERT_GE(rig.module->latencyReports.size(), 2u);
        for (int latency : rig.module->latencyReports)
            EXPECT_EQ(latency, 12);
    }
    // A host without the processor-host interface gets no report, and the same sound.
    BankRig with, without(48000.0f, 64, false);
    with.startVoice();
    without.startVoice();
    const auto a = with.render(1024);
    const auto b = without.render(1024);
    EXPECT_TRUE(without.module->latencyReports.empty());
    EXPECT_TRUE(sameOscillatorOutputs(a, b));
}

TEST(AnalogBank, PassesVoiceSignalsThroughAndOffsetsTheModulationByDrift)
{
    BankRig rig;
    rig.startVoice();
    float* m = rig.module->buffer(pin::modulationIn);
    float* p33 = rig.module->buffer(33);
    float* p36 = rig.module->buffer(36);
    float* p37 = rig.module->buffer(37);
    float* p41 = rig.module->buffer(41);
    for (int i = 0; i < 64; ++i) {
        m[i] = 0.01f * i;
        p33[i] = -0.5f + 0.001f * i;
        p36[i] = 0.3f;
        p37[i] = static_cast<float>(i);
        p41[i] = -static_cast<float>(i);
    }
    rig.module->process(64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(rig.module->buffer(21)[i], m[i]);  // stack off: no offset
        EXPECT_EQ(rig.module->buffer(22)[i], p33[i]);
        EXPECT_EQ(rig.module->buffer(23)[i], p36[i]);
        EXPECT_EQ(rig.module->buffer(24)[i], p37[i]);
        EXPECT_EQ(rig.module->buffer(27)[i], p41[i]);
    }
    // With the stack enabled the voice's drift (at most 1) scaled by 0.0003 x
    // MOTION VOICE OFFSET (35) is added: non-zero once drift moves, never more.
    rig.setAudio(pin::stackEnable, 1.0f);
    double largest = 0.0;
    for (int b = 0; b < 200; ++b) {
        rig.module->process(64);
        for (int i = 0; i < 64; ++i)
            largest = std::max(largest, std::fabs(static_cast<double>(rig.module->buffer(21)[i]) - m[i]));
    }
    EXPECT_GT(largest, 1e-5);
    EXPECT_LE(largest, 0.0003 * 35.0 + 1e-6);
}

TEST(AnalogBank, RingModulationAndFmReachTheOutputs)
{
    // Ring amount 100 % at balance 50 % of two sines at 440 and 660 Hz leaves
    // sum and difference tones (1100 and 220 Hz) at 2 x 0.5 x 0.5 / 2 = 0.25,
    // and nothing at the originals.
    BankRig rig;
    rig.startVoice();
    rig.setParameter(param::oscDrift, 0.0f);
    rig.setParameter(param::vintage, 0.0f);
    rig.setParameter(param::ringAmount, 100.0f);
    rig.setParameter(param::ringPair, 0.0f);
    const float fifth = static_cast<float>(0.5 + std::log2(1.5) / 10.0);
    rig.setAudio(pin::pitch(1), fifth);
    const auto r = rig.render(24000 + 48000);
    const auto y = toDouble(r.osc(0, 0), 24000);
    const double fs = 48000.0;
    const double f2 = 440.0 * std::exp2(10.0 * static_cast<double>(fifth) - 5.0);
    EXPECT_NEAR(toneAmplitude(y, (f2 + 440.0) / fs), 0.25, 0.003);
    EXPECT_NEAR(toneAmplitude(y, (f2 - 440.0) / fs), 0.25, 0.003);
    EXPECT_LT(toneAmplitude(y, 440.0 / fs), 0.003);
}

TEST(AnalogBank, AnOverflowingMomentDoesNotSilenceTheVoiceForGood)
{
    // Levels and ring amount are not limited: a level near the float maximum
    // with an overdriven ring pair makes the decimated value overflow to
    // infinity for a moment. Once the level is back, the voice must sound
    // again: the DC blocker flushes what is not finite instead of keeping it.
    BankRig rig;
    rig.startVoice();
    rig.setParameter(param::ringAmount, 400.0f);
    rig.setAudio(pin::level(0), 3.0e38f);
    rig.render(4800);
    rig.setParameter(param::ringAmount, 0.0f);
    rig.setAudio(pin::level(0), 1.0f);
    // The 3 Hz DC blocker lets the return from about 1e38 die away as
    // exp(-6 pi t): after 6 s that is below 1e-10, well under the tolerance.
    const auto r = rig.render(6 * 48000);
    // A 440 Hz sine of amplitude 0.5 over the last 0.25 s.
    const auto y = toDouble(r.osc(0, 0), 6 * 48000 - 12000);
    for (double v : y)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(toneAmplitude(y, 440.0 / 48000.0), 0.5, 0.01);
}

}  // namespace
