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
// without its sums. Lanes are written, copied and read in whole groups.
template <int Factor, int Taps, int Lanes>
class DecimatorLanes
{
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

    // Writes one sample into lanes [first, first + count), both multiples of
    // four; the caller advances the position once every lane it runs has its
    // sample. Non-finite samples are the caller's to replace.
    [[gnu::always_inline]] void write(int first, int count, const double* x) noexcept
    {
        for (int group = first / 4; group < (first + count) / 4; ++group) {
            const double* v = x + (4 * group - first);
            std::memcpy(history_[group][position_], v, 4 * sizeof(double));
            std::memcpy(history_[group][position_ + Taps], v, 4 * sizeof(double));
            int& run = zeroRun_[static_cast<std::size_t>(group)];
            run = v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0 && v[3] == 0.0 ? std::min(run + 1, Taps) : 0;
        }
    }

    void advance() noexcept { position_ = position_ == Taps - 1 ? 0 : position_ + 1; }

    // Lanes [to, to + count) take over the history of lanes [from, from + count),
    // all multiples of four.
    void copyLanes(int from, int to, int count) noexcept
    {
        for (int i = 0; i < count / 4; ++i) {
            const int a = from / 4 + i, b = to / 4 + i;
            std::memcpy(history_[b], history_[a], sizeof history_[a]);
            zeroRun_[static_cast<std::size_t>(b)] = zeroRun_[static_cast<std::size_t>(a)];
        }
    }

    // The outputs of lanes [first, first + count), both multiples of four: each
    // is Decimator::outputFolded's float, widened back to double. Inlined into
    // its caller, so that it takes the caller's instruction set.
    [[gnu::always_inline]] void outputFolded(int first, int count, double* out) const noexcept
    {
        constexpr int centre = (Taps - 1) / 2;
        for (int group = first / 4; group < (first + count) / 4; ++group) {
            double* y = out + (4 * group - first);
            if (zeroRun_[static_cast<std::size_t>(group)] >= Taps) {
                y[0] = y[1] = y[2] = y[3] = 0.0;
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
            const Quad rounded = __builtin_convertvector(__builtin_convertvector(sum, Floats), Quad);
            std::memcpy(y, &rounded, sizeof rounded);
        }
    }

private:
    using Quad = double __attribute__((vector_size(32)));
    using Floats = float __attribute__((vector_size(16)));

    const double* coefficients_ = nullptr;
    alignas(64) double history_[Lanes / 4][2 * Taps][4] = {};
    std::array<int, Lanes / 4> zeroRun_{};  // by group: steps since a lane was not zero
    int position_ = 0;
};

}  // namespace ov25
