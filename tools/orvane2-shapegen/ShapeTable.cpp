#include "tools/orvane2-shapegen/ShapeTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace ov25::shapegen {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCurves = 16;
constexpr int kLevels = 9;
constexpr int kPoints = 1025;
constexpr double kPeak = 0.85;  // ceiling of the designed clip curves

// Values every curve must take at inputs -3, -1, +1, +3 (0 maps to 0 everywhere):
// these pin the family's character at the lowest and the highest drive level; the
// rest of each curve is designed around them.
struct Anchor
{
    int curve;
    int level;
    std::array<double, 4> values;  // at -3, -1, +1, +3
};
constexpr std::array<Anchor, 12> kAnchors{{
    {1, 0, {-0.8251, -0.5009, 0.5009, 0.8251}},
    {1, 8, {-0.8148, -0.8090, 0.8295, 0.8353}},
    {3, 0, {-0.8251, -0.5009, 0.5009, 0.8251}},
    {3, 8, {-0.8251, -0.8251, 0.8251, 0.8251}},
    {7, 0, {0.0, 0.0, 0.0, 0.0}},
    {7, 8, {-0.5610, -0.5610, 0.4703, 0.4703}},
    {10, 0, {-0.8241, -0.4999, -0.4999, -0.8241}},
    {10, 8, {-0.8048, -0.8048, -0.8048, -0.8048}},
    {12, 0, {-1.0734, -0.6506, 0.4952, 0.2888}},
    {12, 8, {-2.4764, 0.8577, -0.8042, 4.3347}},
    {13, 0, {-1.2163, -0.5252, 0.4177, 0.4301}},
    {13, 8, {-1.2163, -0.5252, 0.4177, 0.4301}},
}};

const Anchor& anchor(int curve, int level)
{
    for (const Anchor& a : kAnchors)
        if (a.curve == curve && a.level == level)
            return a;
    throw std::logic_error("No anchor for that curve and level.");
}

// A clip with a quadratic knee: slope 2 at 0, reaching 1 with zero slope at u = 1 and
// staying there (u >= 0).
double knee(double u) { return u >= 1.0 ? 1.0 : 1.0 - (1.0 - u) * (1.0 - u); }

// The knee input at which the knee reaches r (0 <= r < 1).
double kneeInverse(double r) { return 1.0 - std::sqrt(1.0 - r); }

double sign(double x) { return x < 0.0 ? -1.0 : (x > 0.0 ? 1.0 : 0.0); }

// One side of a knee clip c knee(k |x|) through the anchor values v1 at |x| = 1 and
// v3 at |x| = 3; valid while the knee closes before 3, that is 3 k >= 1.
struct KneeSide
{
    double ceiling;
    double slope;
};

KneeSide kneeThrough(double v1, double v3)
{
    const double c = std::fabs(v3);
    const double k = std::fabs(v1) >= c ? 1.0 : kneeInverse(std::fabs(v1) / c);
    if (3.0 * k < 1.0)
        throw std::logic_error("A knee clip cannot pass through those anchor values.");
    return {c, k};
}

// Geometric blend of two positive numbers, a at t = 0 and b at t = 1.
double geometric(double a, double b, double t) { return a * std::pow(b / a, t); }

// Quartic a x + b x^2 + c x^3 + d x^4 through the four anchor values (and 0 at 0).
std::array<double, 4> quarticThrough(const std::array<double, 4>& v)
{
    const double even1 = 0.5 * (v[2] + v[1]);  // b + d
    const double odd1 = 0.5 * (v[2] - v[1]);   // a + c
    const double even3 = 0.5 * (v[3] + v[0]);  // 9 b + 81 d
    const double odd3 = 0.5 * (v[3] - v[0]);   // 3 a + 27 c
    const double d = (even3 / 9.0 - even1) / 8.0;
    const double c = (odd3 / 3.0 - odd1) / 8.0;
    return {odd1 - c, even1 - d, c, d};
}

double quartic(const std::array<double, 4>& q, double x) { return x * (q[0] + x * (q[1] + x * (q[2] + x * q[3]))); }

// The overdrive's clip, normalised to a ceiling of 1.
double overdriveClip(double v)
{
    const double a = std::fabs(v);
    if (a <= 0.9054)
        return v;
    if (a >= 1.0946)
        return sign(v);
    return sign(v) * (a - (a - 0.9054) * (a - 0.9054) / 0.3784001);
}

// Reflects v >= 0 into -1..1 (a triangle fold).
double triangleFold(double v)
{
    const double p = std::fmod(v + 1.0, 4.0);
    return (p <= 2.0 ? p : 4.0 - p) - 1.0;
}

// Curves 1, 3 and 10: knee clips whose two sides move from the level 0 anchors to the
// level 8 shape; the ceiling moves linearly and the knee slope geometrically.
double kneeCurve(int curve, double t, double x)
{
    const Anchor& low = anchor(curve, 0);
    const Anchor& high = anchor(curve, 8);
    const bool negative = x < 0.0;
    const KneeSide a = negative ? kneeThrough(low.values[1], low.values[0]) : kneeThrough(low.values[2], low.values[3]);
    KneeSide b = negative ? kneeThrough(high.values[1], high.values[0]) : kneeThrough(high.values[2], high.values[3]);
    // Curves 3 and 10 close their knee by |x| = 0.5 and 0.67 at the top level.
    if (curve == 3)
        b.slope = 2.0;
    else if (curve == 10)
        b.slope = 1.5;
    const double c = a.ceiling + t * (b.ceiling - a.ceiling);
    const double k = geometric(a.slope, b.slope, t);
    const double y = c * knee(k * std::fabs(x));
    if (curve == 10)
        return -y;  // even: a full-wave rectifying clip
    return negative ? -y : y;
}

// The designed value of curve `curve` at drive t = level / 8.
double curveValue(int curve, double t, double x)
{
    const double g = std::pow(10.0, 1.2 * t);  // drive gain, 1 .. 15.85
    switch (curve) {
    case 1:
    case 3:
    case 10: return kneeCurve(curve, t, x);
    case 2: return kPeak * std::tanh(0.6 * g * x);
    case 4: return kPeak * overdriveClip(0.7 * g * x);
    case 5: return kPeak * (2.0 / kPi) * std::atan(0.9 * g * x);
    case 6: {
        const double v = std::clamp(0.5 * g * x, -1.0, 1.0);
        return kPeak * 1.5 * (v - v * v * v / 3.0);
    }
    case 7: {
        // An asymmetric fuzz that fades in with the drive: silent at level 0.
        const Anchor& high = anchor(7, 8);
        const double ceiling = x < 0.0 ? -high.values[0] : high.values[3];
        return sign(x) * t * ceiling * knee((1.0 + 3.0 * t) * std::fabs(x));
    }
    case 8: return kPeak * std::sin((0.5 + 1.5 * t) * x);  // sine fold
    case 9: return kPeak * std::clamp(0.6 * g * x, -1.0, 1.0);
    case 11: {
        const double v = 0.6 * g * x;
        return kPeak * v / std::sqrt(1.0 + v * v);
    }
    case 12: {
        // Asymmetric folding polynomial; the coefficients move linearly with the drive.
        const std::array<double, 4> a = quarticThrough(anchor(12, 0).values);
        const std::array<double, 4> b = quarticThrough(anchor(12, 8).values);
        std::array<double, 4> q{};
        for (std::size_t i = 0; i < 4; ++i)
            q[i] = a[i] + t * (b[i] - a[i]);
        return quartic(q, x);
    }
    case 13: return quartic(quarticThrough(anchor(13, 0).values), x);  // the same at every drive
    case 14: return kPeak * sign(x) * (1.0 - std::exp(-0.7 * g * std::fabs(x)));
    case 15: return kPeak * sign(x) * knee(1.5 * std::fabs(std::tanh(0.5 * g * x)));
    case 16: return kPeak * triangleFold((0.5 + 1.0 * t) * x);
    default: throw std::logic_error("Curves are numbered 1 to 16.");
    }
}

void checkAnchors()
{
    constexpr std::array<double, 4> inputs{-3.0, -1.0, 1.0, 3.0};
    for (const Anchor& a : kAnchors) {
        for (std::size_t i = 0; i < 4; ++i) {
            const double y = shapeValue(a.curve, a.level, inputs[i]);
            if (!(std::fabs(y - a.values[i]) <= 2e-5))
                throw std::runtime_error("Curve " + std::to_string(a.curve) + " misses its anchor value at level "
                                         + std::to_string(a.level) + "; check the curve design.");
        }
    }
}

}  // namespace

double shapeValue(int curve, int level, double x)
{
    const double t = static_cast<double>(level) / 8.0;
    // The odd curves are built from |x|, so that they are odd to the last bit.
    const bool odd = curve != 1 && curve != 7 && curve != 10 && curve != 12 && curve != 13;
    if (odd && x < 0.0)
        return -curveValue(curve, t, -x);
    return curveValue(curve, t, x);
}

std::string shapeTableSource()
{
    checkAnchors();
    std::string out = "// Generated by tools/orvane2-shapegen; do not edit.\n"
                      "//\n"
                      "// The saturation curves: [curve 1..16 as 0..15][drive level 0..8][point 0..1024],\n"
                      "// point i holding the curve's output for the input -3 + 6 i / 1024.\n"
                      "// 1, 3: knee clips hardening with the drive (1 slightly asymmetric at the top);\n"
                      "// 2 tanh; 4 the overdrive's clip; 5 arctangent; 6 cubic; 7 an asymmetric fuzz\n"
                      "// fading in with the drive; 8 sine fold; 9 hard clip; 10 an even (rectifying)\n"
                      "// knee clip; 11 algebraic; 12 an asymmetric folding quartic; 13 a fixed\n"
                      "// asymmetric quartic; 14 exponential; 15 tanh into a knee; 16 triangle fold.\n"
                      "\n"
                      "const float referenceFxShapes[16][9][1025] = {\n";
    char number[32];
    for (int curve = 1; curve <= kCurves; ++curve) {
        out += "  {\n";
        for (int level = 0; level < kLevels; ++level) {
            out += "    {";
            for (int i = 0; i < kPoints; ++i) {
                const double x = -3.0 + 6.0 * i / 1024.0;
                const double y = shapeValue(curve, level, x);
                if (!std::isfinite(y) || std::fabs(y) > 8.0)
                    throw std::runtime_error("Curve " + std::to_string(curve) + " left its range.");
                std::snprintf(number, sizeof number, "%.7g", static_cast<double>(static_cast<float>(y)));
                if (i % 16 == 0)
                    out += i == 0 ? "\n      " : ",\n      ";
                else
                    out += ", ";
                out += number;
            }
            out += "},\n";
        }
        out += "  },\n";
    }
    out += "};\n";
    return out;
}

}  // namespace ov25::shapegen
