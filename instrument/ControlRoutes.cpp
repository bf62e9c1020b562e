/*
 * Builds, once, the table that maps each control id to the (part, pin) routes a change of it must
 * update, and answers lookups into it. The constructor gathers (id, route) pairs from the block
 * pin maps and fixed assignments, sorts them by id, then packs them into one route array. A per-id
 * offset array marks where each id's routes begin. `of` slices that array, so a lookup needs no
 * search or allocation.
 */
#include "instrument/ControlRoutes.h"

#include "modules/fx/DaxelModernFxPins.h"
#include "modules/fx/DaxelOutputPins.h"
#include "modules/shared/DaxelBlock.h"
#include "modules/voice/AnalogMicroFiltersPins.h"
#include "modules/voice/DaxelAnalogBankPins.h"
#include "modules/voice/DaxelAnalogFilterPins.h"
#include "modules/voice/DaxelEnvelopeGatePins.h"
#include "modules/voice/DaxelLfoTuningPins.h"
#include "modules/voice/DaxelStereoBranchPins.h"
#include "modules/voice/LegacyCarrierGuardPins.h"
#include "modules/voice/LegacyLadderGuardPins.h"
#include "instrument/InstrumentSound.h"
#include "instrument/LegacyStandIns.h"

#include <algorithm>

namespace ov25::instrument {
namespace {
using Part = InstrumentPart;
using Ids = LegacyControlIds;

// The pin map of a part that owns block parameters, or nullptr.
using PinMap = int (*)(int) noexcept;
// Pitch LFO and cutoff LFO share one map, so a block parameter reaches both parts through the same
// local pin.
PinMap blockPinMap(Part part) noexcept
{
    switch (part) {
    case Part::Glide: return &ov25::glidePin;
    case Part::Motion: return &ov25::motionPin;
    case Part::PitchLfo:
    case Part::CutoffLfo: return &ov25::lfoPin;
    case Part::AnalogBank: return &ov25::bankPin;
    case Part::AnalogFilter: return &ov25::filterPin;
    case Part::ModernFx: return &ov25::fxPin;
    default: return nullptr;
    }
}
}  // namespace

const ControlRoutes& ControlRoutes::instance()
{
    // A function-local static is built on the first call; the language makes that first
    // construction happen once, even if threads race.
    static const ControlRoutes routes;
    return routes;
}

bool ControlRoutes::wholeSound(int id) noexcept { return id == Ids::enhanced; }

int ControlRoutes::blockParameterPin(const std::wstring& moduleId, int parameter) noexcept
{
    // An out-of-range parameter returns -1 before any module id is compared.
    if (parameter < 0 || parameter >= ov25::kDaxelParameterCount)
        return -1;
    // Returns the first part whose module id matches. The map's answer may itself be -1 when that
    // part takes no such parameter.
    for (int p = 0; p < kInstrumentPartCount; ++p)
        if (const PinMap map = blockPinMap(static_cast<Part>(p)); map && moduleId == moduleIdOf(static_cast<Part>(p)))
            return map(ov25::kDaxelPinBase + parameter);
    return -1;
}

ControlRoutes::ControlRoutes()
{
    std::vector<std::pair<int, ControlRoute>> all;
    auto add = [&](int id, Part part, int pin) { all.push_back({id, {part, pin}}); };

    // Parameters run in the outer loop and parts in the inner one. After the stable sort, one id's
    // routes therefore keep part order.
    for (int k = 0; k < ov25::kDaxelParameterCount; ++k)
        for (int p = 0; p < kInstrumentPartCount; ++p)
            if (const PinMap map = blockPinMap(static_cast<Part>(p))) {
                const int pin = map(ov25::kDaxelPinBase + k);
                // A negative pin means this part does not take parameter k, so no route is added.
                if (pin >= 0)
                    add(ov25::kDaxelControlIdBase + k, static_cast<Part>(p), pin);
            }
    add(OutputControlIds::warmth, Part::Output, ov25::DaxelOutputPins::warmth);
    add(OutputControlIds::stereoWidth, Part::Output, ov25::DaxelOutputPins::width);
    add(OutputControlIds::outputTrim, Part::Output, ov25::DaxelOutputPins::trimDb);

    // Each oscillator's SHAPE goes both to the bank's nth waveform input and to its own carrier's
    // waveform pin. The bank route is added first.
    for (int n = 0; n < 4; ++n) {
        const auto at = static_cast<std::size_t>(n);
        add(Ids::shape[at], Part::AnalogBank, ov25::DaxelAnalogBankPins::waveformIn + n);
        add(Ids::shape[at], carrierPart(n), ov25::LegacyCarrierGuardPins::waveform);
        add(Ids::oscOn[at], carrierPart(n), ov25::LegacyCarrierGuardPins::mute);
    }
    for (std::size_t i = 0; i < Ids::microFilter.size(); ++i)
        add(Ids::microFilter[i], Part::MicroFilters, ov25::AnalogMicroFiltersPins::cutoff1 + static_cast<int>(i));
    add(Ids::resonance, Part::LegacyLadder, ov25::LegacyLadderGuardPins::resonance);
    add(Ids::highPass, Part::AnalogFilter, ov25::DaxelAnalogFilterPins::highPassPitch);
    add(Ids::filterType, Part::AnalogFilter, ov25::DaxelAnalogFilterPins::response);
    add(Ids::filterEnvOn, Part::EnvelopeGate, ov25::DaxelEnvelopeGatePins::gate);
    add(Ids::pitchLfoRate, Part::PitchLfo, ov25::DaxelLfoTuningPins::rateIn);
    add(Ids::cutoffLfoRate, Part::CutoffLfo, ov25::DaxelLfoTuningPins::rateIn);
    add(Ids::masterLevel, Part::StereoBranch, ov25::DaxelStereoBranchPins::levelB);
    add(Ids::masterPan, Part::StereoBranch, ov25::DaxelStereoBranchPins::pan);
    add(Ids::midiChannel, Part::ModernFx, ov25::DaxelModernFxPins::midiChannel);

    // The sort is stable, so routes of one id stay in the order they were added above.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Holds kIdCount + 1 offsets. The extra entry closes the last id's range, so `of` can always
    // read first_[id + 1].
    first_.assign(InstrumentSound::kIdCount + 1, 0);
    routes_.reserve(all.size());
    std::size_t next = 0;
    // Example: if id 3 owns routes 5 and 6, then first_[3] = 5 and first_[4] = 7. An id with no
    // routes gets two equal offsets, which yields an empty span.
    for (int id = 0; id < InstrumentSound::kIdCount; ++id) {
        first_[static_cast<std::size_t>(id)] = static_cast<std::uint16_t>(routes_.size());
        for (; next < all.size() && all[next].first == id; ++next)
            routes_.push_back(all[next].second);
    }
    first_[InstrumentSound::kIdCount] = static_cast<std::uint16_t>(routes_.size());
}

std::span<const ControlRoute> ControlRoutes::of(int id) const noexcept
{
    // Ids outside the table give an empty span instead of reading past first_.
    if (id < 0 || id >= InstrumentSound::kIdCount)
        return {};
    const auto at = static_cast<std::size_t>(id);
    return std::span<const ControlRoute>(routes_).subspan(first_[at], first_[at + 1] - first_[at]);
}

}  // namespace ov25::instrument
