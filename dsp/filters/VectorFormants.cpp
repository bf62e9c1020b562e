#include "dsp/filters/VectorFormants.h"

#include "dsp/filters/FilterMath.h"

#include <cmath>

namespace orvane {

#include "dsp/filters/VectorFormantsData.inc"

namespace {

using namespace filtermath;

constexpr int gridIndex(int a, int b, int c) { return (a * 3 + b) * 4 + c; }

} // namespace

void VectorFormants::prepare(double sampleRate) noexcept
{
    rate = rateAtLeast(sampleRate, 8000.0);
    for (float& k : key)
        k = -1.0f;
    configured = false;
    tapCount = 0;
    for (Mode& mode : modes)
        mode = {};
    reset();
}

void VectorFormants::reset() noexcept
{
    for (Mode& mode : modes) {
        mode.s1 = 0.0;
        mode.s2 = 0.0;
    }
    for (double& h : history)
        h = 0.0;
    writeIndex = 0;
}

void VectorFormants::set(float controlA, float controlB, float controlC, float driveAmount) noexcept
{
    const float a = static_cast<float>(limit(finiteOr(controlA, 0.5), 0.0, 1.0));
    const float b = static_cast<float>(limit(finiteOr(controlB, 0.5), 0.0, 1.0));
    const float c = static_cast<float>(limit(finiteOr(controlC, 0.0), 0.0, 0.9));
    const float amount = static_cast<float>(limit(finiteOr(driveAmount, 0.0), 0.0, 1.0));
    if (configured && a == key[0] && b == key[1] && c == key[2] && amount == key[3])
        return;
    configured = true;
    key[0] = a;
    key[1] = b;
    key[2] = c;
    key[3] = amount;
    const double d = 1.0 + static_cast<double>(amount);
    driveGain = d * d * d * d;

    const double A = a;
    const double B = b;
    const double C = c;
    const int ia = std::min(static_cast<int>(8.0 * A), 7);
    const int ib = std::min(static_cast<int>(2.0 * B), 1);
    const int ic = std::min(static_cast<int>(C / 0.3), 2);
    const double fa = 8.0 * A - ia;
    const double fb = 2.0 * B - ib;
    const double fc = limit(C / 0.3 - ic, 0.0, 1.0);
    // Trilinear interpolation of one table value over the cell's eight corners.
    const auto blend = [&](auto&& value) {
        double bc[2][2];
        for (int j = 0; j < 2; ++j)
            for (int l = 0; l < 2; ++l)
                bc[j][l] = lerp(value(gridIndex(ia, ib + j, ic + l)), value(gridIndex(ia + 1, ib + j, ic + l)), fa);
        const double c0 = lerp(bc[0][0], bc[1][0], fb);
        const double c1 = lerp(bc[0][1], bc[1][1], fb);
        return lerp(c0, c1, fc);
    };

    const double scale = 48000.0 / rate;
    tapCount = static_cast<std::int32_t>(std::min(std::ceil(24.0 / scale), static_cast<double>(kHistory)));
    for (int i = 0; i < kHistory; ++i) {
        if (i >= tapCount) {
            taps[i] = 0.0;
            continue;
        }
        const double p = i * scale;
        const int j = static_cast<int>(p);
        const double f = p - j;
        const auto early = [](int g, int n) { return n < 24 ? early_[g][n] : 0.0; };
        const double e0 = blend([&](int g) { return early(g, j); });
        const double e1 = blend([&](int g) { return early(g, j + 1); });
        taps[i] = (e0 * (1.0 - f) + e1 * f) * scale;
    }

    for (int m = 0; m < kModes; ++m) {
        const double F = blend([m](int g) { return poles_[g][m][0]; });
        const double R = blend([m](int g) { return poles_[g][m][1]; });
        const double P = blend([m](int g) { return poles_[g][m][2]; });
        const double Q = blend([m](int g) { return poles_[g][m][3]; });
        const double V = blend([m](int g) { return poles_[g][m][4]; });
        const double w = 2.0 * kPi * limit(F, 0.0, 0.47 * rate) / rate;
        const double radius = std::exp(-std::max(R, 1.0) / rate);
        Mode& mode = modes[m];
        mode.b0 = scale * V * P;
        mode.b1 = -scale * V * radius * (P * std::cos(w) + Q * std::sin(w));
        mode.a1 = -2.0 * radius * std::cos(w);
        mode.a2 = radius * radius;
    }
}

float VectorFormants::process(float x) noexcept
{
    if (!configured)
        return 0.0f;
    double u = finiteOr(x, 0.0);
    if (driveGain > 1.000001)
        u = 3.0 * std::tanh(u * driveGain / 3.0);
    history[writeIndex] = u;
    double sum = 0.0;
    for (int i = 0; i < tapCount; ++i)
        sum += taps[i] * history[(writeIndex - i) & (kHistory - 1)];
    writeIndex = (writeIndex + 1) & (kHistory - 1);
    for (Mode& mode : modes) {
        if (mode.b0 == 0.0 && mode.b1 == 0.0)
            continue;
        const double y = mode.b0 * u + mode.s1;
        if (!std::isfinite(y)) {
            mode.s1 = 0.0;
            mode.s2 = 0.0;
            continue;
        }
        mode.s1 = flushBelow(mode.s2 + mode.b1 * u - mode.a1 * y, 1e-30);
        mode.s2 = flushBelow(-mode.a2 * y, 1e-30);
        sum += y;
    }
    return std::isfinite(sum) ? static_cast<float>(sum) : 0.0f;
}

} // namespace orvane
