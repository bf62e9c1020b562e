/*
 * Designs one biquad from the cookbook formulas in double precision for the response code given to
 * set. The coefficients are divided by a0 and stored as floats for process. reset clears both
 * channels' states and leaves the coefficients as they are.
 */
#include "modules/fx/expanded/ParametricSection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

void ParametricSection::set(double sampleRate, int response, float frequencyHz, float gainDb, float q) noexcept
{
    const double rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    // The upper limit keeps w0 below 0.9 pi. At 48000 Hz that limit is 21600 Hz.
    const double f =
        std::isfinite(frequencyHz) ? std::clamp(static_cast<double>(frequencyHz), 10.0, 0.45 * rate) : 10.0;
    const double qq = std::isfinite(q) ? std::clamp(static_cast<double>(q), 0.05, 20.0) : 0.05;
    const double g = std::isfinite(gainDb) ? static_cast<double>(gainDb) : 0.0;

    // Robert Bristow-Johnson's audio EQ cookbook.
    const double w0 = 2.0 * std::numbers::pi * f / rate;
    const double cosW = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * qq);
    // a is 10^(gain / 40), the square root of the linear gain. For example, 6 dB gives a = 1.413,
    // and a^2 = 1.995 is the full shelf or peak gain.
    const double a = std::pow(10.0, g / 40.0);
    double b0, b1, b2, a0, a1, a2;
    switch (response) {
    case kLowShelf: {
        const double k = 2.0 * std::sqrt(a) * alpha;
        b0 = a * ((a + 1.0) - (a - 1.0) * cosW + k);
        b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW);
        b2 = a * ((a + 1.0) - (a - 1.0) * cosW - k);
        a0 = (a + 1.0) + (a - 1.0) * cosW + k;
        a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cosW);
        a2 = (a + 1.0) + (a - 1.0) * cosW - k;
        break;
    }
    case kPeaking:
        b0 = 1.0 + alpha * a;
        b1 = -2.0 * cosW;
        b2 = 1.0 - alpha * a;
        a0 = 1.0 + alpha / a;
        a1 = -2.0 * cosW;
        a2 = 1.0 - alpha / a;
        break;
    case kHighPass:
        b0 = (1.0 + cosW) / 2.0;
        b1 = -(1.0 + cosW);
        b2 = (1.0 + cosW) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cosW;
        a2 = 1.0 - alpha;
        break;
    case kLowPass:
        b0 = (1.0 - cosW) / 2.0;
        b1 = 1.0 - cosW;
        b2 = (1.0 - cosW) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cosW;
        a2 = 1.0 - alpha;
        break;
    case kBandPass:
        // b0 = alpha and b2 = -alpha, over a0 = 1 + alpha, give the band-pass whose peak at w0 is
        // 0 dB.
        b0 = alpha;
        b1 = 0.0;
        b2 = -alpha;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cosW;
        a2 = 1.0 - alpha;
        break;
    default: {  // high shelf
        const double k = 2.0 * std::sqrt(a) * alpha;
        b0 = a * ((a + 1.0) + (a - 1.0) * cosW + k);
        b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW);
        b2 = a * ((a + 1.0) + (a - 1.0) * cosW - k);
        a0 = (a + 1.0) - (a - 1.0) * cosW + k;
        a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cosW);
        a2 = (a + 1.0) - (a - 1.0) * cosW - k;
        break;
    }
    }
    // Dividing by a0 in double before the float cast leaves a0 at 1. process relies on that form
    // when it subtracts a1 y and a2 y.
    c.b0 = static_cast<float>(b0 / a0);
    c.b1 = static_cast<float>(b1 / a0);
    c.b2 = static_cast<float>(b2 / a0);
    c.a1 = static_cast<float>(a1 / a0);
    c.a2 = static_cast<float>(a2 / a0);
}

void ParametricSection::reset() noexcept
{
    s1 = {};
    s2 = {};
}

}  // namespace orvane
