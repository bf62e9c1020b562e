#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "dsp/effects/MlizerFx.h"
#include "dsp/effects/PhaseReactorFx.h"
#include "dsp/effects/WarmizerFx.h"
#include "modules/fx/expanded/DelayFxParameters.h"
#include "modules/fx/expanded/ExpandedFxParameters.h"
#include "modules/fx/rack/ImpulseReverb.h"

namespace orvane {

// The settings of one effect rack slot. A default-constructed record is an empty,
// enabled slot at unity gain and full mix; its values are also what the rack falls
// back to for a field that is not a finite number.
struct FxSlotParameters
{
    static constexpr int kExpandedRecords = 41;

    std::shared_ptr<ImpulseReverb> impulse;  // type 32
    std::int32_t kind = 0;                   // 0 none, 1 character filter, 2 soft, 3 tanh, 4 hard drive,
                                             // 5 width, 6 two-band equalizer, 7 phase, 8 delay
    bool equalPowerMix = false;              // default mix law 4 instead of 0
    std::int32_t altMixLaw = 0;              // default mix law when above 0
    std::int32_t stages = 0;                 // all-pass stages (kind 7), filter phase stages (kind 1)
    bool levelBoost = false;                 // level law with factor 4
    bool forceLevelBoost = false;
    std::int32_t mixLaw = -1;         // 0..6; negative: the default
    float postGain = 1.0f;            // linear, after the kind-1 filters
    std::int32_t eqResponse1 = 0;     // kind 6 section 0: 0 low shelf, 1 peaking, 2+ high-pass
    std::int32_t eqResponse2 = 0;     // kind 6 section 1: 0 high shelf, 1 peaking, 2+ low-pass
    std::int32_t filterPosition = 0;  // kinds 2..4: 0 none, 1 before the drive, 2 after it
    std::int32_t curve = 0;           // kinds 2..4: 0 the kind's formula, 1..16 a table curve,
                                      // 4 the overdrive, 12 and 13 add a DC blocker, others none
    std::int32_t filterModel = 0;     // kind 1
    std::int32_t filterMode = 0;      // kind 1; kinds 2..4: 1 high-pass, else low-pass
    bool slope24 = false;             // kind 1
    float cutoff = 1000.0f;           // Hz
    float amount = 0.0f;              // 0..1
    float driveDb = 0.0f;             // 0..24, kind 1
    float keyTrack = 0.0f;            // 0..1, kind 1
    float widthGain = 0.0f;           // dB, kind 5
    float width = 1.0f;               // kind 5 side factor
    float level = 1.0f;               // output level under the level law
    std::int32_t type = 0;            // 11..13 insert effects, 14..55 expanded types, 32 impulse, 33 tone
    bool enabled = true;
    float inputGain = 0.0f;   // dB, -24..24
    float outputGain = 0.0f;  // dB, -24..12
    float mix = 1.0f;         // 0..1
    DelayFxParameters delay;  // kind 8
    PhaseReactorFxParameters phaseReactor;
    MlizerFxParameters mlizer;
    WarmizerFxParameters warmizer;
    // One record per expanded type: entry type - 14 for types 14..32, type - 15 for
    // types 33..55 (entry 18 is the tone filter's).
    std::array<ExpandedFxParameters, kExpandedRecords> expanded;

    FxSlotParameters();

    // Entry of `expanded` for a type in 14..55.
    [[nodiscard]] static constexpr int expandedIndex(int type) noexcept { return type <= 32 ? type - 14 : type - 15; }
    [[nodiscard]] ExpandedFxParameters& expandedFor(int type) noexcept
    {
        return expanded[static_cast<std::size_t>(expandedIndex(type))];
    }
    [[nodiscard]] const ExpandedFxParameters& expandedFor(int type) const noexcept
    {
        return expanded[static_cast<std::size_t>(expandedIndex(type))];
    }
};

}  // namespace orvane
