#pragma once

#include <array>
#include <cstdint>

#include "dsp/primitives/ExpandedFxCatalogue.h"

namespace orvane {

// FxType (values 14..55) and the control tables of the slot's alternative front
// ends: tankControls (13 rows, Space diffusion tank), upDownControls (25 rows,
// Dynamics up/down) and peakControls (7 rows, CompV2 peak).
#include "modules/fx/expanded/ExpandedFxParametersData.inc"

namespace fx_internal {
template <std::size_t N>
constexpr std::array<float, N> controlDefaults(const std::array<FxControlSpec, N>& table)
{
    std::array<float, N> values{};
    for (std::size_t i = 0; i < N; ++i)
        values[i] = table[i].defaultValue;
    return values;
}
}  // namespace fx_internal

// Everything an owner sets on an expanded effect slot. A plain value, copied whole;
// the slot limits every field when it takes the record. A default-constructed
// record holds no catalogue values (controls and detail all 0): expandedFxDefaults
// fills those in for a type.
struct ExpandedFxParameters
{
    std::int32_t mode = 0;                                 // within the type's modes
    std::array<float, kExpandedFxMaxControls> controls{};  // catalogue units, control k = row control k
    bool tempoSync = false;                                // control 0 follows the tempo (tempo-sync rows only)
    std::int32_t syncDivision = 6;                         // 0..12, fraction of one beat
    double tempo = 120.0;                                  // BPM, 20..400
    bool cubicReads = false;                               // cubic history reads; oversampled Fuzz drive
    bool shimmerGate = false;
    bool shimmerMixMode = true;
    bool shimmerSwitch = false;
    std::int32_t echoVariant = 0;    // Echo: 1 "Clean Echo", 2 or more "Diffuse Taps"
    std::int32_t fuzzEngine = 0;     // 0..2
    std::int32_t fuzzCharacter = 0;  // 0..7
    bool fuzzAutoLevel = false;
    float fuzzDrive = 0.0f;  // dB, 0..48
    bool contourVariant = false;
    float contourFrequency = 8000.0f;  // Hz, 20..20000
    float contourGain = 0.0f;          // dB, -18..18
    float contourQ = 0.70711f;         // 0.1..15
    float contourAmount = 1.0f;        // 0..1
    bool spaceTankVariant = false;
    std::array<float, tankControls.size()> tankParameters = fx_internal::controlDefaults(tankControls);
    bool upDownVariant = false;
    bool upDownOption = false;
    std::array<float, upDownControls.size()> upDownParameters = fx_internal::controlDefaults(upDownControls);
    bool peakVariant = false;
    std::array<float, peakControls.size()> peakParameters = fx_internal::controlDefaults(peakControls);
    bool stereoTrimVariant = false;
    float trimLevel = 0.66995f;                         // 0..1; 0.66995 is 0 dB
    std::array<float, kExpandedFxMaxDetails> detail{};  // detail-page values of the type
    std::array<float, 3> bandGains{1.0f, 1.0f, 1.0f};   // low, mid, high gain factors
    bool transferMultiband = false;
    bool transferOption = false;
    bool shiftBlend = false;
    std::array<std::array<float, 8>, 3> transferCurves{};
};

// Default record of a type: the catalogue defaults of its row's controls and of its
// detail page over the defaults of a fresh record. Real-time safe once the
// catalogue has been built (the first call may build it).
ExpandedFxParameters expandedFxDefaults(int type);

}  // namespace orvane
