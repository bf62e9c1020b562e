#include "tools/orvane2-formantgen/VowelTable.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace ov25::formantgen {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTableRate = 48000.0;
constexpr int kVowels = 9;
constexpr int kStructures = 3;
constexpr int kResonances = 4;
constexpr int kFormants = 5;
constexpr int kTaps = 24;

using FormantSet = std::array<double, kFormants>;

// Five formants (Hz) of sung vowels of a long vocal tract, around a path through the
// vowel space: open back a, ae, e, i, the rounded front y, oe, open o, o, u. The upper
// three formants cluster between 2.2 and 3.4 kHz as in a trained low voice. Points 0, 4
// and 8 are the voicing the filter was tuned on; the points between them are our own
// estimates that keep F1 and F2 moving smoothly along the path.
constexpr std::array<FormantSet, kVowels> kLongTract{{
    {597.35, 1036.761, 2241.499, 2453.628, 2751.623},
    {540.0, 1300.0, 2330.0, 2590.0, 2880.0},
    {430.0, 1720.0, 2480.0, 2800.0, 3150.0},
    {300.0, 2050.0, 2640.0, 3050.0, 3350.0},
    {264.349, 1609.272, 2571.953, 2985.746, 3279.708},
    {360.0, 1380.0, 2500.0, 2880.0, 3180.0},
    {470.0, 1050.0, 2430.0, 2740.0, 3060.0},
    {400.0, 800.0, 2400.0, 2700.0, 2990.0},
    {348.338, 596.08, 2395.851, 2672.136, 2950.939},
}};

// STRUCTURE shortens the tract: every formant rises by the factor, and the early
// impulse runs faster by it.
constexpr std::array<double, kStructures> kTractScale{1.0, 1.16, 1.32};

// Tuning points of the open vowel (point 0, long tract): the decay (1/s) and gain of
// its lowest and highest formant at resonance points 0 and 3, and the first three
// samples of its early impulse.
constexpr double kLowF = 597.35;
constexpr double kHighF = 2751.623;
constexpr double kLowDecay = 364.804;
constexpr double kHighDecay = 786.857;
constexpr double kLowDecayNarrow = 128.712;
constexpr double kHighDecayNarrow = 275.368;
constexpr double kLowGain = 0.017;
constexpr double kHighGain = 0.035;
constexpr std::array<double, 3> kImpulseStart{-0.2593, -0.2443, -0.2106};

// Level rise of every resonator's peak from resonance point 0 to point 3 (about
// 0.5 dB): the narrower formants ring slightly louder.
constexpr double kNarrowLevel = 1.06;

// The open vowel's early impulse has this weight; other vowels scale it by the square
// root of their F1 relative to the open vowel's (closer vowels let less through
// early), and each resonance point takes a tenth off it.
double impulseWeight(int vowel, int resonance)
{
    const double f1 = kLongTract[static_cast<std::size_t>(vowel)][0];
    return -kImpulseStart[0] * std::sqrt(f1 / kLowF) * (1.0 - 0.1 * resonance);
}

struct Rules
{
    // decay(F) = d0 + d2 F^2 (1/s): wider bandwidths higher up, through the two
    // tuning decays.
    double d0 = 0.0;
    double d2 = 0.0;
    // Decay factor at resonance point 3, linear in F through the two tuning points;
    // point r takes its (r / 3)th power, so each step narrows by the same ratio.
    double narrowAtLow = 0.0;
    double narrowSlope = 0.0;
    // Peak level L(F) = L0 (F / kLowF)^-tilt, with gain = decay x L x level / 48000
    // (a resonator's peak is about gain x 48000 / decay).
    double level0 = 0.0;
    double tilt = 0.0;
    // Early impulse: -w exp(-a n s - b n^2 s^2) with s the tract scale, faded out over
    // samples 16..23 so it ends at 0 before sample 24.
    double a = 0.0;
    double b = 0.0;

    Rules()
    {
        d2 = (kHighDecay - kLowDecay) / (kHighF * kHighF - kLowF * kLowF);
        d0 = kLowDecay - d2 * kLowF * kLowF;
        narrowAtLow = kLowDecayNarrow / kLowDecay;
        narrowSlope = (kHighDecayNarrow / kHighDecay - narrowAtLow) / (kHighF - kLowF);
        level0 = kLowGain * kTableRate / kLowDecay;
        const double highLevel = kHighGain * kTableRate / kHighDecay;
        tilt = std::log(level0 / highLevel) / std::log(kHighF / kLowF);
        const double l1 = std::log(kImpulseStart[1] / kImpulseStart[0]);  // -a - b
        const double l2 = std::log(kImpulseStart[2] / kImpulseStart[0]);  // -2a - 4b
        b = (2.0 * l1 - l2) / 2.0;
        a = -l1 - b;
    }

    [[nodiscard]] double decay(double f, int resonance) const
    {
        const double narrow = narrowAtLow + narrowSlope * (f - kLowF);
        return (d0 + d2 * f * f) * std::pow(narrow, resonance / 3.0);
    }

    [[nodiscard]] double gain(double f, double decayPerSecond, int resonance) const
    {
        const double level = level0 * std::pow(f / kLowF, -tilt) * std::pow(kNarrowLevel, resonance / 3.0);
        return decayPerSecond * level / kTableRate;
    }

    [[nodiscard]] double impulse(int n, int vowel, int structure, int resonance) const
    {
        const double s = kTractScale[static_cast<std::size_t>(structure)];
        const double x = n * s;
        double fade = 1.0;
        if (n >= 16) {
            const double c = std::cos(0.5 * kPi * (n - 15) / 9.0);
            fade = c * c;
        }
        return -impulseWeight(vowel, resonance) * std::exp(-a * x - b * x * x) * fade;
    }
};

// Phase term that makes the resonator block DC at 48 kHz: with b0 = 2 g and
// b1 = -2 R (g cos w + phase sin w), b0 + b1 = 0 needs phase = g (1 / R - cos w) / sin w.
double dcBlockingPhase(double f, double decayPerSecond, double gain)
{
    const double w = 2.0 * kPi * f / kTableRate;
    const double r = std::exp(-decayPerSecond / kTableRate);
    return gain * (1.0 / r - std::cos(w)) / std::sin(w);
}

void append(std::string& out, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    out += buffer;
    // A float literal needs a point or an exponent before its suffix.
    if (std::string(buffer).find_first_of(".e") == std::string::npos)
        out += ".0";
    out += 'f';
}

// The grid points in table order, each as one braced row that `row` fills.
template <class Row>
void forEachPoint(std::string& out, const Row& row)
{
    for (int v = 0; v < kVowels; ++v) {
        out += "    {\n";
        for (int s = 0; s < kStructures; ++s) {
            out += "        {\n";
            for (int r = 0; r < kResonances; ++r) {
                out += "            {";
                row(v, s, r);
                out += "},\n";
            }
            out += "        },\n";
        }
        out += "    },\n";
    }
}

}  // namespace

std::string vowelTableSource()
{
    const Rules rules;
    std::string out = "// Generated by tools/orvane2-formantgen --vowels; do not edit.\n"
                      "//\n"
                      "// Vowel filter grid: vowel (9 points: a, ae, e, i, y, oe, open o, o, u) x structure\n"
                      "// (3 points: tract scale 1, 1.16, 1.32) x resonance (4 points: 0, 0.3, 0.6, 0.9).\n"
                      "// Formants: sung vowels of a long tract with the upper three clustered, scaled by\n"
                      "// the tract; decay = d0 + d2 F^2 per second, narrowed towards a third at the last\n"
                      "// resonance point; gain proportional to decay (equal peak heights, a slight tilt);\n"
                      "// the phase term makes each resonator block DC at 48 kHz. Early impulse: a negative\n"
                      "// Gaussian-like pulse at 48 kHz, faster for a shorter tract, weaker for closer\n"
                      "// vowels and higher resonance, 0 from sample 24.\n"
                      "\n"
                      "const float VectorVowelFilter::earlyZeros_[9][3][4][24] = {\n";
    forEachPoint(out, [&](int v, int s, int r) {
        for (int n = 0; n < kTaps; ++n) {
            if (n > 0)
                out += ", ";
            append(out, rules.impulse(n, v, s, r));
        }
    });
    out += "};\n\nconst VectorVowelFilter::Formant VectorVowelFilter::poles_[9][3][4][5] = {\n";
    forEachPoint(out, [&](int v, int s, int r) {
        for (int k = 0; k < kFormants; ++k) {
            const double f = kLongTract[static_cast<std::size_t>(v)][static_cast<std::size_t>(k)]
                             * kTractScale[static_cast<std::size_t>(s)];
            const double decay = rules.decay(f, r);
            const double gain = rules.gain(f, decay, r);
            const double phase = dcBlockingPhase(f, decay, gain);
            if (!(f < 0.47 * kTableRate) || !(decay >= 1.0) || !std::isfinite(gain) || !std::isfinite(phase))
                throw std::runtime_error("The vowel table came out of range; check the tuning points.");
            out += k == 0 ? "{" : ", {";
            append(out, f);
            out += ", ";
            append(out, decay);
            out += ", ";
            append(out, gain);
            out += ", ";
            append(out, phase);
            out += "}";
        }
    });
    out += "};\n";
    return out;
}

}  // namespace ov25::formantgen
