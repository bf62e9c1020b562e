/*
 * Shapes one sample with one of seven drive curves. Circuits 1..4 are closed-form saturators fed
 * by the input times a gain taken from the drive in dB. Circuits 5..7 read tabulated curves and
 * interpolate both along the input and between drive levels spaced 6 dB apart. The constructor
 * fixes the gain or the level pair once, so the const operator() can then run per sample;
 * characteristicDriveTransfer builds a fresh instance on every call. characteristicDriveMakeup
 * reads the circuit's compensation row in dB on the same 6 dB grid and returns it as a linear
 * gain.
 */
#include "modules/fx/expanded/CharacteristicDrive.h"

#include <algorithm>
#include <cmath>

namespace orvane {

#include "modules/fx/expanded/CharacteristicDriveCurvesData.inc"

namespace {

double limitedDrive(float driveDb) noexcept
{
    // A non-finite drive counts as 0 dB, and the range is 0..48 dB, so drive / 6 runs from 0 to 8
    // in the callers.
    return std::isfinite(driveDb) ? std::clamp(static_cast<double>(driveDb), 0.0, 48.0) : 0.0;
}

double signOf(double v) noexcept { return v < 0.0 ? -1.0 : 1.0; }

// Circuits 1..4 on the driven input.
double closedForm(double x, int circuit) noexcept
{
    switch (circuit) {
    case 1: {
        const double u = 0.3085438 * x;
        // u / (|u| + 1) tends to ±1, so the output approaches ±3.5809205 for large inputs.
        return 3.5809205 * u / (std::fabs(u) + 1.0);
    }
    case 2: {
        const double u = std::fabs(0.19948363 * x);
        // Returning early at zero avoids the division by u in min(u, 1 / u) below.
        if (u == 0.0)
            return 0.0;
        // For u up to 1 the inner term is u, and above 1 it is 1 / u while the numerator stays at
        // 1, so the curve levels off symmetrically about u = 1.
        return signOf(x) * 2.9923348 * std::min(u, 1.0)
               / std::pow(std::pow(std::min(u, 1.0 / u), 8.300921) + 1.0, 0.12046856);
    }
    case 3: {
        // Clamping v to ±1 makes the cubic saturate at 3.7740178 · 2/3 beyond |x| of about 10.
        const double v = std::clamp(0.099936284 * x, -1.0, 1.0);
        return 3.7740178 * (v - v * v * v / 3.0);
    }
    default: return signOf(x) * 3.0110228 * (1.0 - std::exp(-0.45866755 * std::fabs(x)));
    }
}

}  // namespace

// The tables' input grid is 4·m·|m| with m = (j − 1024) / 1024, dense near zero and reaching ±4 at
// j = 0 and 2048; for example j = 1536 gives m = 0.5 and input 1.0.
double driveCurvePointInput(int j) noexcept
{
    const double m = (static_cast<double>(j) - 1024.0) / 1024.0;
    return 4.0 * m * std::fabs(m);
}

CharacteristicDrive::CharacteristicDrive(float driveDb, int circuitIn) noexcept : circuit(std::clamp(circuitIn, 1, 7))
{
    const double drive = limitedDrive(driveDb);
    if (circuit <= 4) {
        inputGain = std::pow(10.0, drive / 20.0);
    } else {
        const double s = drive / 6.0;
        // The level is capped so that level + 1 is still a row; for example 15 dB gives s = 2.5,
        // level 2 and levelFraction 0.5.
        level = std::min(static_cast<int>(std::floor(s)), kDriveCurveLevels - 2);
        levelFraction = s - level;
    }
}

float CharacteristicDrive::operator()(float xIn) const noexcept
{
    if (!std::isfinite(xIn))
        return 0.0f;
    // The input is bounded to ±1e6 before the gain is applied.
    if (circuit <= 4)
        return static_cast<float>(closedForm(std::clamp(static_cast<double>(xIn), -1e6, 1e6) * inputGain, circuit));

    // The drive picks the curves; the input is not scaled.
    const double x = std::clamp(static_cast<double>(xIn), -4.0, 4.0);
    // This inverts driveCurvePointInput; for example x = 1 gives 1024·sqrt(0.25) + 1024 = 1536,
    // exactly point 1536. The clamp on j keeps j + 1 inside the table.
    const double position = 1024.0 * signOf(x) * std::sqrt(std::fabs(x) / 4.0) + 1024.0;
    const int j = std::clamp(static_cast<int>(std::floor(position)), 0, kDriveCurvePoints - 2);
    const double x0 = driveCurvePointInput(j);
    const double t = (x - x0) / (driveCurvePointInput(j + 1) - x0);
    // Circuits 5..7 select rows 0..2; t interpolates along the input and levelFraction between the
    // two drive levels.
    const auto& rows = characteristicDriveCurves[circuit - 5];
    const auto at = [&](int l) {
        const float* curve = rows[l];
        return curve[j] + t * (static_cast<double>(curve[j + 1]) - curve[j]);
    };
    const double lower = at(level);
    return static_cast<float>(lower + levelFraction * (at(level + 1) - lower));
}

float characteristicDriveTransfer(float x, float driveDb, int circuit) noexcept
{
    return CharacteristicDrive(driveDb, circuit)(x);
}

float characteristicDriveMakeup(int circuit, float driveDb) noexcept
{
    // Out-of-range circuits are clamped to 1..7. The row's dB values are interpolated like the
    // curve levels and converted by 10^(g/20).
    const auto& row = characteristicDriveCompensation[static_cast<std::size_t>(std::clamp(circuit, 1, 7) - 1)];
    const double s = limitedDrive(driveDb) / 6.0;
    const int i = std::min(static_cast<int>(std::floor(s)), kDriveCurveLevels - 2);
    const auto lo = static_cast<double>(row[static_cast<std::size_t>(i)]);
    const double g = lo + (s - i) * (static_cast<double>(row[static_cast<std::size_t>(i) + 1]) - lo);
    return static_cast<float>(std::pow(10.0, g / 20.0));
}

}  // namespace orvane
