#pragma once

#include <array>

namespace orvane {

// One channel of a 4x oversampled waveshaper: two polyphase half-band stages lift the
// sample to four sub-samples, each is shaped, and two half-band stages bring the four
// back down to one. Each half-band stage is a pair of chains of three first-order
// all-pass sections (chain A and chain B, the two polyphase branches of an
// elliptic-like half-band pair); all of it runs in double precision, and a state that
// falls below 1e-25 in magnitude (or leaves the float range) is stored as 0.
//
// The shaping of a sub-sample x at drive D (0..1) is chosen by a curve number:
//  - 1..16: the table curve of `referenceFxShapes` at drive D;
//  - 0: one of three formulas, by `formula`:
//      0 rational soft clip 0.5 x / ((1 - 0.99 D) + 0.6 D |x|),
//      1 0.97 tanh((0.515 + 1.585 D^2) x),
//      2 x (0.5 + 0.5 D + 1.5 D^8) limited to +-0.8333333;
//  - anything else: x unchanged (the half-band filters still run).
//
// The state is 26 doubles and nothing else; it allocates nothing and is cleared in
// place by reset.
class OversampledShaper
{
public:
    static constexpr int kStateSize = 26;

    // The shaping of one sub-sample (see above).
    [[nodiscard]] static double shape(int curve, int formula, float drive, double x) noexcept;

    // One sample through the up-sampler, the shaping of its four sub-samples and the
    // down-sampler.
    float process(float x, int curve, int formula, float drive) noexcept;

    void reset() noexcept;

private:
    struct HalfBand
    {
        std::array<double, 3> a{};  // states of chain A
        std::array<double, 3> b{};  // states of chain B
        double chainA(double x) noexcept;
        double chainB(double x) noexcept;
    };
    // A down stage turns each pair (p, q) into 0.5 (A(p) + the B output of the
    // previous pair's q): B runs on q one pair late.
    struct DownStage : HalfBand
    {
        double heldB = 0.0;
        double down(double p, double q) noexcept;
    };

    HalfBand up1, up2;
    DownStage down1, down2;
};

static_assert(sizeof(OversampledShaper) == OversampledShaper::kStateSize * sizeof(double));

}  // namespace orvane
