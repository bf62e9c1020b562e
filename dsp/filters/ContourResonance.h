#pragma once

namespace orvane {

// Resonance contour of the character filter's clean path: resonance 0..1 to a Q of
// 0.5..15 on an exponential curve, and the level compensation (dB) that keeps the
// passband of a 12 dB (to -6 dB) or 24 dB (to -28 dB) filter in step with it.
[[nodiscard]] float contourResonanceQ(float resonance) noexcept;
[[nodiscard]] float contourResonanceGainDb(float resonance, bool slope24) noexcept;

}  // namespace orvane
