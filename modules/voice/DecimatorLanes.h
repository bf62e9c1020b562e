#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "modules/voice/Decimator.h"

namespace ov25 {

// Several decimators of one kernel that take their samples together: each pair
// of lanes keeps one history with the two lanes of each time step side by side,
// so the folded dot product runs two lanes at a time in one vector register.
// A pair's history is contiguous, so its dot product reads no more memory than
// one decimator's. Each lane computes
// exactly what Decimator::outputFolded computes (the same products, summed in
// the same order), so the two are interchangeable bit for bit.
//
// A pair of lanes whose last Taps samples were all zero gives exactly zero
// without its sums.
template <int Factor, int Taps, int Lanes>
class DecimatorLanes {
public:
    static_assert(Lanes % 2 == 0, "the lanes are taken two at a time");
    static constexpr int kLanes = Lanes;

    // Attaches the shared table and clears the history. Allocates nothing.
    void prepare() noexcept
    {
        coefficients_ = Decimator<Factor, Taps>::sharedCoefficients().data();
        clear();
    }

    void clear() noexcept
    {
        std::memset(history_, 0, sizeof history_);
        position_ = 0;
        zeroRun_.fill(Taps);
    }

    // Writes one sample into lanes [first, first + count); the caller advances
    // the position once every lane it runs has its sample. Non-finite samples
    // are the caller's to replace.
    void write(int first, int count, const double* x) noexcept
    {
        for (int i = 0; i < count; ++i) {
            const int lane = first + i;
            history_[lane / 2][position_][lane % 2] = x[i];
            history_[lane / 2][position_ + Taps][lane % 2] = x[i];
            int& run = zeroRun_[static_cast<std::size_t>(lane)];
            run = x[i] == 0.0 ? std::min(run + 1, Taps) : 0;
        }
    }

    void advance() noexcept { position_ = position_ == Taps - 1 ? 0 : position_ + 1; }

    // Lanes [to, to + count) take over the history of lanes [from, from + count).
    void copyLanes(int from, int to, int count) noexcept
    {
        for (int i = 0; i < count; ++i) {
            const int a = from + i, b = to + i;
            for (int t = 0; t < 2 * Taps; ++t)
                history_[b / 2][t][b % 2] = history_[a / 2][t][a % 2];
            zeroRun_[static_cast<std::size_t>(b)] = zeroRun_[static_cast<std::size_t>(a)];
        }
    }

    // The outputs of lanes [first, first + count), count even and first even.
    void outputFolded(int first, int count, float* out) const noexcept
    {
        for (int lane = first; lane < first + count; lane += 2) {
            if (zeroRun_[static_cast<std::size_t>(lane)] >= Taps && zeroRun_[static_cast<std::size_t>(lane + 1)] >= Taps) {
                out[lane - first] = 0.0f;
                out[lane - first + 1] = 0.0f;
                continue;
            }
            foldedPair(lane, out + (lane - first));
        }
    }

private:
    using Pair = double __attribute__((vector_size(16)));

    static Pair load(const double* p) noexcept
    {
        Pair v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    // Decimator::outputFolded, two lanes at once.
    void foldedPair(int lane, float* out) const noexcept
    {
        constexpr int centre = (Taps - 1) / 2;
        const double* h = coefficients_;
        const double* x = history_[lane / 2][position_];
        auto at = [x](int j) { return load(x + 2 * j); };
        Pair s0{0.0, 0.0}, s1{0.0, 0.0}, s2{0.0, 0.0}, s3{0.0, 0.0};
        int m = 0;
        for (; m + 4 <= centre; m += 4) {
            s0 += h[m] * (at(m) + at(Taps - 1 - m));
            s1 += h[m + 1] * (at(m + 1) + at(Taps - 2 - m));
            s2 += h[m + 2] * (at(m + 2) + at(Taps - 3 - m));
            s3 += h[m + 3] * (at(m + 3) + at(Taps - 4 - m));
        }
        for (; m < centre; ++m)
            s0 += h[m] * (at(m) + at(Taps - 1 - m));
        const Pair y = (s0 + s1) + (s2 + s3) + h[centre] * at(centre);
        out[0] = static_cast<float>(y[0]);
        out[1] = static_cast<float>(y[1]);
    }

    const double* coefficients_ = nullptr;
    alignas(64) double history_[Lanes / 2][2 * Taps][2] = {};
    std::array<int, Lanes> zeroRun_{};
    int position_ = 0;
};

} // namespace ov25
