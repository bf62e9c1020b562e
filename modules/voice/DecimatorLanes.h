#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "modules/voice/Decimator.h"

namespace ov25 {

// Several decimators of one kernel that take their samples together. Each group
// of four lanes keeps one history with the four lanes of each time step side
// by side, so the folded dot product runs the group in vector registers (two
// of two lanes on the baseline, one of four where the caller is compiled for
// wider ones). A group's history is contiguous. Each lane computes exactly what
// Decimator::outputFolded computes (the same products, summed in the same
// order), so the two are interchangeable bit for bit.
//
// A group whose lanes' last Taps samples were all zero gives exactly zero
// without its sums.
template <int Factor, int Taps, int Lanes>
class DecimatorLanes {
public:
    static_assert(Lanes % 4 == 0, "the lanes are taken four at a time");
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
            history_[lane / 4][position_][lane % 4] = x[i];
            history_[lane / 4][position_ + Taps][lane % 4] = x[i];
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
                history_[b / 4][t][b % 4] = history_[a / 4][t][a % 4];
            zeroRun_[static_cast<std::size_t>(b)] = zeroRun_[static_cast<std::size_t>(a)];
        }
    }

    // The outputs of lanes [first, first + count), both multiples of four.
    // Inlined into its caller, so that it takes the caller's instruction set.
    [[gnu::always_inline]] void outputFolded(int first, int count, float* out) const noexcept
    {
        constexpr int centre = (Taps - 1) / 2;
        for (int group = first / 4; group < (first + count) / 4; ++group) {
            float* y = out + (4 * group - first);
            bool silent = true;
            for (int i = 0; i < 4; ++i)
                silent = silent && zeroRun_[static_cast<std::size_t>(4 * group + i)] >= Taps;
            if (silent) {
                y[0] = y[1] = y[2] = y[3] = 0.0f;
                continue;
            }
            const double* h = coefficients_;
            const double* x = history_[group][position_];
            Quad s0{}, s1{}, s2{}, s3{};
            Quad a, b;
            int m = 0;
            for (; m + 4 <= centre; m += 4) {
                std::memcpy(&a, x + 4 * m, sizeof a);
                std::memcpy(&b, x + 4 * (Taps - 1 - m), sizeof b);
                s0 += h[m] * (a + b);
                std::memcpy(&a, x + 4 * (m + 1), sizeof a);
                std::memcpy(&b, x + 4 * (Taps - 2 - m), sizeof b);
                s1 += h[m + 1] * (a + b);
                std::memcpy(&a, x + 4 * (m + 2), sizeof a);
                std::memcpy(&b, x + 4 * (Taps - 3 - m), sizeof b);
                s2 += h[m + 2] * (a + b);
                std::memcpy(&a, x + 4 * (m + 3), sizeof a);
                std::memcpy(&b, x + 4 * (Taps - 4 - m), sizeof b);
                s3 += h[m + 3] * (a + b);
            }
            for (; m < centre; ++m) {
                std::memcpy(&a, x + 4 * m, sizeof a);
                std::memcpy(&b, x + 4 * (Taps - 1 - m), sizeof b);
                s0 += h[m] * (a + b);
            }
            std::memcpy(&a, x + 4 * centre, sizeof a);
            const Quad sum = (s0 + s1) + (s2 + s3) + h[centre] * a;
            for (int i = 0; i < 4; ++i)
                y[i] = static_cast<float>(sum[i]);
        }
    }

private:
    using Quad = double __attribute__((vector_size(32)));

    const double* coefficients_ = nullptr;
    alignas(64) double history_[Lanes / 4][2 * Taps][4] = {};
    std::array<int, Lanes> zeroRun_{};
    int position_ = 0;
};

} // namespace ov25
