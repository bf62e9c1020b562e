#include "tools/orvane2-drivecurves/DriveCurveTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "modules/fx/expanded/CharacteristicDrive.h"

namespace ov25::drivecurves {
namespace {

// The seven inputs at which each circuit's curves are pinned at 0 and at 48 dB.
constexpr std::array<double, 7> kKnots{-4.0, -1.0, -0.25, 0.0, 0.25, 1.0, 4.0};

// The pinned outputs by circuit (5, 6, 7) at 0 dB and at 48 dB: a biased stage that
// folds back on its positive half when pushed, a strongly one-sided stage that ends
// in a near-square clip, and a symmetric stage that flattens early and then rises
// again towards its rail.
constexpr std::array<std::array<std::array<double, 7>, 2>, 3> kPinned{{
    {{{-2.5818, -1.4726, -0.4118, 0.0, 0.4046, 1.2440, 2.5061},
      {-1.8946, -1.8725, -1.5583, 0.0, 2.9406, 2.5124, 2.5310}}},
    {{{-2.4924, -2.5047, -1.1183, 0.0, 0.3121, 1.2397, 1.2230},
      {-1.9185, -1.9136, -1.9720, 0.0, 1.9082, 1.9136, 1.9171}}},
    {{{-2.7882, -0.7336, -0.4606, 0.0, 0.4601, 0.7336, 2.7882},
      {-2.9757, -2.9539, -3.0198, 0.0, 2.9710, 2.9537, 2.9755}}},
}};

// Beyond +-4 the 0 dB curve bends over with this reach (input units): it keeps its end
// slope d and levels off d x kReach further out, so that driving it stays bounded.
constexpr double kReach = 0.5;

double driveGain(int level) { return std::pow(10.0, 6.0 * level / 20.0); }

// A shape-preserving cubic through knots (Fritsch and Butland's weighted harmonic
// mean slopes, three-point end slopes limited as in Fritsch and Carlson): no
// overshoot between knots, and a flat top wherever the data turn.
class Pchip
{
public:
    template <std::size_t N>
    Pchip(const std::array<double, N>& x, const std::array<double, N>& y) : count(static_cast<int>(N))
    {
        std::copy(x.begin(), x.end(), xs.begin());
        std::copy(y.begin(), y.end(), ys.begin());
        for (int k = 1; k + 1 < count; ++k) {
            const double h0 = xs[k] - xs[k - 1], h1 = xs[k + 1] - xs[k];
            const double s0 = secant(k - 1), s1 = secant(k);
            if (s0 * s1 <= 0.0) {
                slopes[k] = 0.0;
            } else {
                const double w1 = 2.0 * h1 + h0, w2 = h1 + 2.0 * h0;
                slopes[k] = (w1 + w2) / (w1 / s0 + w2 / s1);
            }
        }
        slopes[0] = endSlope(xs[1] - xs[0], xs[2] - xs[1], secant(0), secant(1));
        slopes[count - 1] = endSlope(xs[count - 1] - xs[count - 2], xs[count - 2] - xs[count - 3], secant(count - 2),
                                     secant(count - 3));
    }

    void setSlope(int k, double d) { slopes[k] = d; }
    [[nodiscard]] double slope(int k) const { return slopes[k]; }

    // Inside the knots the cubic; outside, the end value bending over with kReach.
    [[nodiscard]] double operator()(double x) const
    {
        if (x <= xs[0])
            return ys[0] - slopes[0] * kReach * std::tanh((xs[0] - x) / kReach);
        if (x >= xs[count - 1])
            return ys[count - 1] + slopes[count - 1] * kReach * std::tanh((x - xs[count - 1]) / kReach);
        int k = 0;
        while (x > xs[k + 1])
            ++k;
        const double h = xs[k + 1] - xs[k];
        const double t = (x - xs[k]) / h;
        const double t2 = t * t, t3 = t2 * t;
        return (2.0 * t3 - 3.0 * t2 + 1.0) * ys[k] + (t3 - 2.0 * t2 + t) * h * slopes[k]
               + (-2.0 * t3 + 3.0 * t2) * ys[k + 1] + (t3 - t2) * h * slopes[k + 1];
    }

private:
    [[nodiscard]] double secant(int k) const { return (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]); }

    static double endSlope(double h0, double h1, double s0, double s1)
    {
        double d = ((2.0 * h0 + h1) * s0 - h0 * s1) / (h0 + h1);
        if (d * s0 <= 0.0)
            d = 0.0;
        else if (s0 * s1 < 0.0 && std::fabs(d) > 3.0 * std::fabs(s0))
            d = 3.0 * s0;
        return d;
    }

    int count;
    std::array<double, 7> xs{}, ys{}, slopes{};
};

// The pinned 0 dB curve of a circuit, through all seven points.
Pchip quietCurve(int circuit) { return Pchip(kKnots, kPinned[static_cast<std::size_t>(circuit - 5)][0]); }

// The pinned 48 dB curve: around 0 a hyperbolic-tangent rise to the +-0.25 points
// whose slope at 0 is the 0 dB curve's times the 48 dB gain, so that small signals
// see the full drive; beyond +-0.25 a shape-preserving cubic through the outer points
// that leaves the rise without a kink.
class LoudCurve
{
public:
    explicit LoudCurve(int circuit)
        : pinned(kPinned[static_cast<std::size_t>(circuit - 5)][1]),
          negative(std::array<double, 3>{-4.0, -1.0, -0.25}, std::array<double, 3>{pinned[0], pinned[1], pinned[2]}),
          positive(std::array<double, 3>{0.25, 1.0, 4.0}, std::array<double, 3>{pinned[4], pinned[5], pinned[6]})
    {
        const double gain = driveGain(8) * quietCurve(circuit).slope(3);
        for (int side = 0; side < 2; ++side) {
            const double y = side == 0 ? pinned[2] : pinned[4];
            const double k = gain * 0.25 / std::fabs(y);
            sharpness[side] = k;
            // Slope of the rise where it meets the outer cubic (at -0.25 or +0.25).
            const double sech = 1.0 / std::cosh(k);
            const double meet = y * k * sech * sech / (0.25 * std::tanh(k));
            if (side == 0)
                negative.setSlope(2, meet);
            else
                positive.setSlope(0, meet);
        }
    }

    [[nodiscard]] double operator()(double x) const
    {
        if (x <= -0.25)
            return negative(x);
        if (x >= 0.25)
            return positive(x);
        const int side = x < 0.0 ? 0 : 1;
        const double y = side == 0 ? pinned[2] : pinned[4];
        const double k = sharpness[side];
        return y * std::tanh(k * std::fabs(x) / 0.25) / std::tanh(k);
    }

private:
    std::array<double, 7> pinned;
    Pchip negative;
    Pchip positive;
    std::array<double, 2> sharpness{};
};

void append(std::string& out, const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

// Level l between the pinned curves: the 0 dB curve driven by the level's gain g, mixed
// with the 48 dB curve driven by g / g48, by l / 8. Both parts have the small-signal
// slope g times the 0 dB slope, so the drive sets the gain around 0 exactly while the
// shape moves from the quiet circuit's bend towards the loud one's clip.
double designedCurve(int circuit, int level, double x)
{
    const double g = driveGain(level);
    const double w = level / 8.0;
    const double quiet = level == 8 ? 0.0 : quietCurve(circuit)(g * x);
    const double loud = level == 0 ? 0.0 : LoudCurve(circuit)(g / driveGain(8) * x);
    return (1.0 - w) * quiet + w * loud;
}

}  // namespace

std::string driveCurveTableSource()
{
    std::string out =
        "// Generated by tools/orvane2-drivecurves; do not edit.\n"
        "//\n"
        "// Characteristic drive circuits 5, 6 and 7 at 0, 6, ..., 48 dB, 2049 points each on\n"
        "// the inputs x_j = 4 m |m|, m = (j - 1024) / 1024. The 0 dB and 48 dB curves pass\n"
        "// through seven pinned points each (inputs -4, -1, -0.25, 0, 0.25, 1, 4) on\n"
        "// shape-preserving cubics; the 48 dB curve rises from 0 to +-0.25 as a hyperbolic\n"
        "// tangent with the 0 dB slope times the 48 dB gain. Level l mixes the 0 dB curve\n"
        "// driven by its gain g with the 48 dB curve driven by g / g48, by l / 8.\n\n"
        "const float characteristicDriveCurves[kDriveCurveCircuits][kDriveCurveLevels][kDriveCurvePoints] = {\n";
    for (int circuit = 5; circuit <= 7; ++circuit) {
        out += "    { // circuit " + std::to_string(circuit) + "\n";
        for (int level = 0; level < orvane::kDriveCurveLevels; ++level) {
            out += "        { // " + std::to_string(6 * level) + " dB\n";
            for (int j = 0; j < orvane::kDriveCurvePoints; ++j) {
                const double y = designedCurve(circuit, level, orvane::driveCurvePointInput(j));
                if (j % 8 == 0)
                    out += "            ";
                append(out, "%.7g", static_cast<double>(static_cast<float>(y)));
                out += j + 1 == orvane::kDriveCurvePoints ? "\n" : (j % 8 == 7 ? ",\n" : ", ");
            }
            out += level + 1 == orvane::kDriveCurveLevels ? "        }\n" : "        },\n";
        }
        out += circuit == 7 ? "    }\n" : "    },\n";
    }
    out += "};\n";
    return out;
}

}  // namespace ov25::drivecurves
