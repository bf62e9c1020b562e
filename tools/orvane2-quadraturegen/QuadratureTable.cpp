#include "tools/orvane2-quadraturegen/QuadratureTable.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace ov25::quadraturegen {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLowHz = 20.0;
constexpr double kHighHz = 20000.0;
constexpr int kSections = 6;
constexpr int kCoefficients = 2 * kSections;

constexpr std::array<double, 7> kRates{44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0};

// The 48000 row as given, and the given leading values of two other rows: index into
// the row (A1 = 0, A2 = 1, B1 = 6) and value.
constexpr Row kRow48000{0.097672791008586057, 0.56233984185860131, 0.85662020457789856, 0.95913886237766777,
                        0.98892620560784139,  0.99740916682059599, 0.32482535737435209, 0.74220215696512781,
                        0.92277789847827107,  0.97861186090909524, 0.99440561185753662, 0.99924985703380176};
struct Fixed
{
    double rate;
    int index;
    double value;
};
constexpr Fixed kFixed[] = {
    {44100.0, 0, 0.095916185123182895},
    {44100.0, 1, 0.55585266554423673},
    {384000.0, 0, 0.32742270837571469},
    {384000.0, 6, 0.66227505652284546},
};

// ---- starting point: the elliptic half-band pair --------------------------------
//
// A half-band low-pass made of two branches of all-pass sections in z^-2 has an
// equiripple closed form in elliptic functions (Valenzuela & Constantinides, IEE
// Proc. G 130(6), 1983): for a transition band of `transition` x rate either side of
// a quarter of the rate, the nome q of the elliptic modulus gives the 2N coefficients
// through two theta-function series. Moving that filter by a quarter of the rate
// (z^-2 -> -z^-2) turns the branch pair into a 90-degree pair over
// [transition, 0.5 - transition] x rate; its sorted coefficients alternate between
// the branches (A1 < B1 < A2 < ...).

double thetaNumerator(double q, int order, int c)
{
    double sum = 0.0;
    double sign = 1.0;
    for (int i = 0;; ++i) {
        const double term = std::pow(q, i * (i + 1)) * std::sin((2 * i + 1) * c * kPi / order) * sign;
        sum += term;
        sign = -sign;
        if (std::fabs(term) <= 1e-100)
            return sum;
    }
}

double thetaDenominator(double q, int order, int c)
{
    double sum = 0.0;
    double sign = -1.0;
    for (int i = 1;; ++i) {
        const double term = std::pow(q, i * i) * std::cos(2 * i * c * kPi / order) * sign;
        sum += term;
        sign = -sign;
        if (std::fabs(term) <= 1e-100)
            return sum;
    }
}

Row ellipticPair(double transition)
{
    const int order = 2 * kCoefficients + 1;
    double k = std::tan((1.0 - 2.0 * transition) * kPi / 4.0);
    k *= k;
    const double root = std::pow(1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - root) / (1.0 + root);
    const double e4 = e * e * e * e;
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
    Row row{};
    for (int n = 0; n < kCoefficients; ++n) {
        const int c = n + 1;
        const double w = thetaNumerator(q, order, c) * std::pow(q, 0.25) / (thetaDenominator(q, order, c) + 0.5);
        const double w2 = w * w;
        const double x = std::sqrt((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
        row[static_cast<std::size_t>(n % 2 == 0 ? n / 2 : kSections + n / 2)] = (1.0 - x) / (1.0 + x);
    }
    return row;
}

// ---- refinement: least worst-case error over 20 Hz .. 20 kHz ----------------------
//
// The closed form spreads its ripple up to rate / 2 - 20 Hz; only 20 Hz .. 20 kHz is
// heard, so the free coefficients are refined for that band alone. Each coefficient
// is moved as logit(a), which keeps it inside (0, 1). The worst case is approached by
// minimising the sum of |error|^p with p doubling from 2 to 128, each stage by
// Gauss-Newton steps with Levenberg-Marquardt damping on the weighted residuals.

double logit(double a) { return std::log(a / (1.0 - a)); }

double logistic(double u) { return 1.0 / (1.0 + std::exp(-u)); }

bool solveInPlace(std::vector<double>& m, std::vector<double>& b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t pivot = i;
        for (std::size_t r = i + 1; r < n; ++r)
            if (std::fabs(m[r * n + i]) > std::fabs(m[pivot * n + i]))
                pivot = r;
        if (m[pivot * n + i] == 0.0)
            return false;
        if (pivot != i) {
            for (std::size_t c = 0; c < n; ++c)
                std::swap(m[i * n + c], m[pivot * n + c]);
            std::swap(b[i], b[pivot]);
        }
        for (std::size_t r = i + 1; r < n; ++r) {
            const double f = m[r * n + i] / m[i * n + i];
            for (std::size_t c = i; c < n; ++c)
                m[r * n + c] -= f * m[i * n + c];
            b[r] -= f * b[i];
        }
    }
    for (std::size_t i = n; i-- > 0;) {
        double s = b[i];
        for (std::size_t c = i + 1; c < n; ++c)
            s -= m[i * n + c] * b[c];
        b[i] = s / m[i * n + i];
    }
    return true;
}

Row refine(const Row& start, const std::vector<std::size_t>& free, double rate)
{
    constexpr std::size_t kPoints = 400;
    std::vector<double> hz(kPoints);
    for (std::size_t i = 0; i < kPoints; ++i)
        hz[i] = kLowHz * std::pow(kHighHz / kLowHz, static_cast<double>(i) / (kPoints - 1));

    const std::size_t m = free.size();
    std::vector<double> u(m);
    for (std::size_t j = 0; j < m; ++j)
        u[j] = logit(start[free[j]]);
    const auto rowOf = [&](const std::vector<double>& v) {
        Row row = start;
        for (std::size_t j = 0; j < m; ++j)
            row[free[j]] = logistic(v[j]);
        return row;
    };
    const auto errors = [&](const std::vector<double>& v) {
        const Row row = rowOf(v);
        std::vector<double> e(kPoints);
        for (std::size_t i = 0; i < kPoints; ++i)
            e[i] = phaseErrorDegrees(row, hz[i], rate);
        return e;
    };

    for (double p = 2.0; p <= 128.0; p *= 2.0) {
        double lambda = 1e-3;
        for (int step = 0; step < 60; ++step) {
            const std::vector<double> e = errors(u);
            double worst = 0.0;
            for (double x : e)
                worst = std::max(worst, std::fabs(x));
            const auto cost = [&](const std::vector<double>& ee) {
                double s = 0.0;
                for (double x : ee)
                    s += std::pow(std::fabs(x) / worst, p);
                return s;
            };
            const double before = cost(e);

            std::vector<double> jacobian(kPoints * m);
            for (std::size_t j = 0; j < m; ++j) {
                std::vector<double> moved = u;
                moved[j] += 1e-6;
                const std::vector<double> e2 = errors(moved);
                for (std::size_t i = 0; i < kPoints; ++i)
                    jacobian[i * m + j] = (e2[i] - e[i]) / 1e-6;
            }
            std::vector<double> normal(m * m, 0.0);
            std::vector<double> gradient(m, 0.0);
            for (std::size_t i = 0; i < kPoints; ++i) {
                const double w = std::pow(std::fabs(e[i]) / worst, p - 2.0);
                for (std::size_t a = 0; a < m; ++a) {
                    gradient[a] -= w * jacobian[i * m + a] * e[i];
                    for (std::size_t b = 0; b < m; ++b)
                        normal[a * m + b] += w * jacobian[i * m + a] * jacobian[i * m + b];
                }
            }

            bool improved = false;
            for (int attempt = 0; attempt < 20 && !improved; ++attempt) {
                std::vector<double> damped = normal;
                std::vector<double> delta = gradient;
                for (std::size_t a = 0; a < m; ++a)
                    damped[a * m + a] *= 1.0 + lambda;
                if (solveInPlace(damped, delta, m)) {
                    std::vector<double> moved = u;
                    for (std::size_t a = 0; a < m; ++a)
                        moved[a] += delta[a];
                    if (cost(errors(moved)) < before) {
                        u = moved;
                        lambda = std::max(lambda / 3.0, 1e-9);
                        improved = true;
                        continue;
                    }
                }
                lambda *= 4.0;
            }
            if (!improved)
                break;
        }
    }
    return rowOf(u);
}

Row designRow(double rate)
{
    if (rate == 48000.0)
        return kRow48000;
    Row row = ellipticPair(kLowHz / rate);
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < row.size(); ++i) {
        bool fixed = false;
        for (const Fixed& f : kFixed) {
            if (f.rate == rate && static_cast<std::size_t>(f.index) == i) {
                row[i] = f.value;
                fixed = true;
            }
        }
        if (!fixed)
            free.push_back(i);
    }
    return refine(row, free, rate);
}

}  // namespace

double phaseErrorDegrees(const Row& row, double hz, double rate)
{
    const double w = 2.0 * kPi * hz / rate;
    const std::complex<double> z2 = std::polar(1.0, -2.0 * w);
    std::complex<double> a = 1.0;
    std::complex<double> b = std::polar(1.0, -w);  // branch B's one-sample delay
    for (int k = 0; k < kSections; ++k) {
        a *= (z2 - row[static_cast<std::size_t>(k)]) / (1.0 - row[static_cast<std::size_t>(k)] * z2);
        b *= (z2 - row[static_cast<std::size_t>(kSections + k)])
             / (1.0 - row[static_cast<std::size_t>(kSections + k)] * z2);
    }
    return std::arg(b / a) * 180.0 / kPi + 90.0;
}

double worstPhaseErrorDegrees(const Row& row, double rate)
{
    double worst = 0.0;
    for (int i = 0; i <= 4000; ++i) {
        const double hz = kLowHz * std::pow(kHighHz / kLowHz, i / 4000.0);
        worst = std::max(worst, std::fabs(phaseErrorDegrees(row, hz, rate)));
    }
    return worst;
}

std::string quadratureTableSource()
{
    std::string text = "// Generated by tools/orvane2-quadraturegen; do not edit.\n"
                       "//\n"
                       "// Quadrature all-pass pairs of the frequency shifter, one row per rate of\n"
                       "// vectorQuadratureRates: branch A's six coefficients, then branch B's. The 48000\n"
                       "// row is the reference design; every other row starts from the elliptic half-band\n"
                       "// pair for a 20 Hz band edge and is refined for the least worst-case phase error\n"
                       "// over 20 Hz .. 20 kHz, keeping the leading values fixed for 44100 (A1, A2) and\n"
                       "// 384000 (A1, B1). Worst phase error over 20 Hz .. 20 kHz, in degrees:\n";
    char line[160];
    std::array<Row, kRates.size()> rows{};
    for (std::size_t r = 0; r < kRates.size(); ++r) {
        rows[r] = designRow(kRates[r]);
        std::snprintf(line, sizeof line, "//   %6.0f Hz: %.3f\n", kRates[r],
                      worstPhaseErrorDegrees(rows[r], kRates[r]));
        text += line;
    }
    text += "\nconst std::array<std::array<double, 12>, 7> vectorQuadratureCoefficients{{\n";
    for (std::size_t r = 0; r < kRates.size(); ++r) {
        for (std::size_t branch = 0; branch < 2; ++branch) {
            text += branch == 0 ? "    {" : "     ";
            for (std::size_t k = 0; k < kSections; ++k) {
                const double v = rows[r][branch * kSections + k];
                if (!(v > 0.0 && v < 1.0))
                    throw std::runtime_error("The quadrature design left a coefficient outside (0, 1).");
                std::snprintf(line, sizeof line, "%s%.17g", k == 0 ? "" : ", ", v);
                text += line;
            }
            text += branch == 0 ? ",\n" : "},\n";
        }
    }
    text += "}};\n";
    return text;
}

}  // namespace ov25::quadraturegen
