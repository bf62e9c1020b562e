#pragma once

#include <cmath>

namespace orvane {

// The drive stage shared by the vector models: a drive argument D maps to the gain
// K = (1 + min(e, 1))^4 with e = 20 log10(max(D, 1)) / 18, so K runs from 1 at
// drive 1 to 16 at about 7.94 (+18 dB) and above; a driven input becomes
// 3 tanh(K x / 3). K is cached against the last drive value, so owners may pass the
// drive every sample. A drive that is not finite counts as 1.
class VectorDrive
{
public:
    void reset() noexcept
    {
        key = -1.0f;
        gain = 1.0;
    }

    [[nodiscard]] double apply(double x, float drive) noexcept
    {
        if (!std::isfinite(drive))
            drive = 1.0f;
        if (drive != key) {
            key = drive;
            gain = gainFor(drive);
        }
        return gain > 1.000001 ? 3.0 * std::tanh(gain * x / 3.0) : x;
    }

    [[nodiscard]] static double gainFor(float drive) noexcept
    {
        if (!std::isfinite(drive) || drive <= 1.0f)
            return 1.0;
        const double e = 20.0 * std::log10(static_cast<double>(drive)) / 18.0;
        const double b = 1.0 + std::min(e, 1.0);
        return b * b * b * b;
    }

    [[nodiscard]] double currentGain() const noexcept { return gain; }

private:
    float key = -1.0f;
    double gain = 1.0;
};

}  // namespace orvane
