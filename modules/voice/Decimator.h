#pragma once

#include <array>
#include <cstddef>

namespace ov25 {

// FIR decimator from Factor times the host rate down to the host rate.
//
// The low-pass is a Blackman-windowed sinc cut at 0.45 of the host rate,
// normalised to unity gain at 0 Hz. Its group delay is (Taps - 1) / 2
// oversampled samples: 11.75 host samples for <4, 95>, 11.5 for <2, 47>; users
// report 12 samples of latency.
//
// The history holds every sample twice, Taps entries apart, so the Taps most
// recent samples always lie contiguously from `position_` and the dot product
// never wraps. The coefficient table is shared by every instance of the same
// template arguments and is built once per process in the first `prepare`.
//
// Use: push Factor oversampled samples per host sample, then take `output` once.
template <int Factor, int Taps>
class Decimator
{
public:
    static_assert(Factor >= 2 && Taps % 2 == 1, "a decimator needs an odd, symmetric kernel");

    static constexpr int kFactor = Factor;
    static constexpr int kTaps = Taps;

    // Attaches the shared table (building it on the first call in the process,
    // under thread-safe one-time initialisation) and clears the history.
    // Allocates nothing: the table is static storage.
    void prepare() noexcept;

    // Clears history and position; keeps the table.
    void clear() noexcept
    {
        history_.fill(0.0);
        position_ = 0;
    }

    // The caller replaces a non-finite sample by 0 before pushing it.
    void push(double x) noexcept
    {
        history_[static_cast<std::size_t>(position_)] = x;
        history_[static_cast<std::size_t>(position_ + Taps)] = x;
        position_ = position_ == Taps - 1 ? 0 : position_ + 1;
    }

    // The table is stored reversed, so entry j weights history_[position_ + j]:
    // the oldest sample first, the newest last.
    float output() const noexcept
    {
        const double* h = coefficients_;
        const double* x = history_.data() + position_;
        double y = 0.0;
        for (int j = 0; j < Taps; ++j)
            y += h[j] * x[j];
        return static_cast<float>(y);
    }

    // The same filter for the hot loops of the modules: the kernel is
    // symmetric, so each pair of samples equally far from the centre is added
    // before its one multiplication, into four running sums that the processor
    // can keep in flight together. Differs from `output` only by rounding.
    float outputFolded() const noexcept
    {
        constexpr int centre = (Taps - 1) / 2;
        const double* h = coefficients_;
        const double* x = history_.data() + position_;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        int m = 0;
        for (; m + 4 <= centre; m += 4) {
            s0 += h[m] * (x[m] + x[Taps - 1 - m]);
            s1 += h[m + 1] * (x[m + 1] + x[Taps - 2 - m]);
            s2 += h[m + 2] * (x[m + 2] + x[Taps - 3 - m]);
            s3 += h[m + 3] * (x[m + 3] + x[Taps - 4 - m]);
        }
        for (; m < centre; ++m)
            s0 += h[m] * (x[m] + x[Taps - 1 - m]);
        return static_cast<float>((s0 + s1) + (s2 + s3) + h[centre] * x[centre]);
    }

    const double* coefficients() const noexcept { return coefficients_; }
    int position() const noexcept { return position_; }
    const std::array<double, 2 * Taps>& history() const noexcept { return history_; }

    // The shared table of this instance, built on first use.
    static const std::array<double, Taps>& sharedCoefficients() noexcept;

private:
    static constexpr std::array<double, Taps> zeroCoefficients_{};

    const double* coefficients_ = zeroCoefficients_.data();
    std::array<double, 2 * Taps> history_{};
    int position_ = 0;
};

// Fills `out` (taps entries) with the reversed, normalised Blackman-windowed
// sinc cut at `cutoff` times pi rad per oversampled sample.
void buildDecimatorCoefficients(int taps, double cutoff, double* out) noexcept;

extern template class Decimator<4, 95>;
extern template class Decimator<2, 47>;

}  // namespace ov25
