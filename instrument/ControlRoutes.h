#pragma once
// Where each control of a sound reaches the instrument host patch: the
// (part, pin) pairs a change of the control must update, built once from the
// block parameters' pin maps, the engine controls and the stand-ins' readings.
// A control the stand-ins read only for the host's own signals (envelopes,
// pitches, levels, LFO depths) reaches no pin; ENHANCED reaches nearly every
// part and is sent with the whole sound instead.

#include "instrument/InstrumentPart.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ov25::instrument {
// The engine controls the Output module takes as they are.
struct OutputControlIds
{
    static constexpr int warmth = 501, stereoWidth = 502, outputTrim = 503;
};

struct ControlRoute
{
    InstrumentPart part;
    int pin;
};

class ControlRoutes
{
public:
    static const ControlRoutes& instance();

    std::span<const ControlRoute> of(int id) const noexcept;
    // Whether a change of this control is sent with the whole sound.
    static bool wholeSound(int id) noexcept;
    // The local pin of block parameter `parameter` on the module registered
    // under `moduleId`, or -1 when that module takes no such parameter.
    static int blockParameterPin(const std::wstring& moduleId, int parameter) noexcept;

private:
    ControlRoutes();
    std::vector<std::uint16_t> first_;  // per id, the first of its routes; one more entry ends the last
    std::vector<ControlRoute> routes_;
};

}  // namespace ov25::instrument
