#pragma once

// Where the Space algorithm and its late networks find their settings: control k of
// the Space catalogue row is the slot's controls[k], detail value d of its detail
// page the slot's detail[d].

namespace orvane::space {

inline constexpr int controlDecay = 0;           // s
inline constexpr int controlSize = 1;            // %
inline constexpr int controlDamping = 2;         // Hz
inline constexpr int controlDiffusion = 3;       // %
inline constexpr int controlWidth = 4;           // %
inline constexpr int controlPredelay = 5;        // ms
inline constexpr int controlFreeze = 6;          // on at 0.5 and above
inline constexpr int controlLowCut = 7;          // Hz
inline constexpr int controlDuck = 8;            // %
inline constexpr int controlPitch = 9;           // semitones (shimmer)
inline constexpr int controlShiftMix = 10;       // % (shimmer)
inline constexpr int controlModShape = 11;       // "MOD S&H / TRI", % (shimmer size motion)
inline constexpr int controlModRate = 12;        // Hz (shimmer size motion)
inline constexpr int controlGateThreshold = 13;  // dB (shimmer)
inline constexpr int controlGateAttack = 14;     // ms (shimmer)
inline constexpr int controlGateRelease = 15;    // ms (shimmer)

inline constexpr int detailLowDecay = 0;
inline constexpr int detailHighDecay = 1;
inline constexpr int detailLowCrossover = 2;
inline constexpr int detailHighCrossover = 3;
inline constexpr int detailEarlyLate = 4;
inline constexpr int detailModDepth = 5;
inline constexpr int detailModRate = 6;
inline constexpr int detailBuildup = 7;
inline constexpr int detailSpringTension = 8;
inline constexpr int detailSprings = 9;
inline constexpr int detailGateHold = 10;
inline constexpr int detailGateFade = 11;
inline constexpr int detailReverseRise = 12;
inline constexpr int detailEarlySpread = 13;
inline constexpr int detailDualBalance = 14;
inline constexpr int detailDualDecay = 15;
inline constexpr int detailLowLevel = 16;
inline constexpr int detailMidLevel = 17;
inline constexpr int detailHighLevel = 18;
inline constexpr int detailEarlyTone = 19;
inline constexpr int detailTankDrive = 20;
inline constexpr int detailHighCut = 21;

}  // namespace orvane::space
