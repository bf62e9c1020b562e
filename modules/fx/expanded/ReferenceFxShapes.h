#pragma once

namespace orvane {

// The saturation curves of the vector effect set and the effect rack: 16 curves x 9
// drive levels x 1025 points. Curve k (1..16) is row k - 1; level l (0..8) holds the
// curve at drive l / 8; point i the output for the input -3 + 6 i / 1024. Generated
// by tools/orvane2-shapegen (ReferenceFxShapesData.inc), constant data.
extern const float referenceFxShapes[16][9][1025];

// Curve `curve` (1..16, clamped) at input x and drive (0..1): x is limited to -3..+3
// and the drive to 0..1 (a NaN input or drive counts as 0) before the table is read;
// the value is interpolated linearly between the two points around x on the two
// levels around the drive, then between the levels.
[[nodiscard]] float referenceFxShape(int curve, float x, float drive) noexcept;

}  // namespace orvane
