#include "modules/voice/Decimator.h"

#include <cmath>
#include <numbers>

namespace ov25 {

namespace {

// Cutoffs as a fraction of the oversampled Nyquist frequency: both sit at 0.45
// of the host rate.
template <int Factor>
constexpr double normalisedCutoff() noexcept
{
    static_assert(Factor == 4 || Factor == 2, "no kernel is designed for this factor");
    return Factor == 4 ? 0.225 : 0.45;
}

}  // namespace

void buildDecimatorCoefficients(int taps, double cutoff, double* out) noexcept
{
    constexpr double pi = std::numbers::pi;
    const double centre = static_cast<double>(taps - 1) / 2.0;
    const double intervals = static_cast<double>(taps - 1);
    // 0.7068583470577035 for the fourfold and 1.413716694115407 for the twofold kernel.
    const double cutoffTimesPi = cutoff * pi;

    // Windowed ideal low-pass, summed in increasing i so that the normalisation
    // gives exactly unity gain at 0 Hz.
    double sum = 0.0;
    for (int i = 0; i < taps; ++i) {
        const double d = static_cast<double>(i) - centre;
        const double ideal = d == 0.0 ? cutoff : std::sin(d * cutoffTimesPi) / (d * pi);
        const double window =
            0.42 - 0.5 * std::cos(2.0 * pi * i / intervals) + 0.08 * std::cos(4.0 * pi * i / intervals);
        out[i] = window * ideal;
        sum += out[i];
    }
    for (int i = 0; i < taps; ++i)
        out[i] /= sum;

    // Reverse, so that entry j weights the j-th oldest sample of the history.
    for (int i = 0, j = taps - 1; i < j; ++i, --j) {
        const double t = out[i];
        out[i] = out[j];
        out[j] = t;
    }
}

template <int Factor, int Taps>
const std::array<double, Taps>& Decimator<Factor, Taps>::sharedCoefficients() noexcept
{
    static const std::array<double, Taps> shared = [] {
        std::array<double, Taps> table{};
        buildDecimatorCoefficients(Taps, normalisedCutoff<Factor>(), table.data());
        return table;
    }();
    return shared;
}

template <int Factor, int Taps>
void Decimator<Factor, Taps>::prepare() noexcept
{
    coefficients_ = sharedCoefficients().data();
    clear();
}

template class Decimator<4, 95>;
template class Decimator<2, 47>;

}  // namespace ov25
