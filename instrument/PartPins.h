#pragma once
// The pin headers of the modules the instrument's parts are instances of, under
// the short names the host patch's sources use.

#include "modules/fx/DaxelAmpExpressionPins.h"
#include "modules/fx/DaxelMidiTapPins.h"
#include "modules/fx/DaxelModernFxPins.h"
#include "modules/fx/DaxelOutputPins.h"
#include "modules/fx/PresetTransitionPins.h"
#include "modules/shared/DaxelBlock.h"
#include "modules/voice/AnalogMicroFiltersPins.h"
#include "modules/voice/DaxelAnalogBankPins.h"
#include "modules/voice/DaxelAnalogFilterPins.h"
#include "modules/voice/DaxelEnvelopeGatePins.h"
#include "modules/voice/DaxelGlidePins.h"
#include "modules/voice/DaxelLegacyFxGatePins.h"
#include "modules/voice/DaxelLegacyGlobalSleepPins.h"
#include "modules/voice/DaxelLfoTuningPins.h"
#include "modules/voice/DaxelMotionPins.h"
#include "modules/voice/DaxelStereoBranchPins.h"
#include "modules/voice/LegacyCarrierGuardPins.h"
#include "modules/voice/LegacyLadderGuardPins.h"

namespace ov25::instrument::part_pins {
using GlidePins = ov25::DaxelGlidePins;
using MotionPins = ov25::DaxelMotionPins;
using LfoPins = ov25::DaxelLfoTuningPins;
using BankPins = ov25::DaxelAnalogBankPins;
using MicroPins = ov25::AnalogMicroFiltersPins;
using FilterPins = ov25::DaxelAnalogFilterPins;
using EnvelopeGatePins = ov25::DaxelEnvelopeGatePins;
using CarrierPins = ov25::LegacyCarrierGuardPins;
using LadderPins = ov25::LegacyLadderGuardPins;
using FxGatePins = ov25::DaxelLegacyFxGatePins;
using BranchPins = ov25::DaxelStereoBranchPins;
using SleepPins = ov25::DaxelLegacyGlobalSleepPins;
using AmpPins = ov25::DaxelAmpExpressionPins;
using FxPins = ov25::DaxelModernFxPins;
using OutputPins = ov25::DaxelOutputPins;
using TapPins = ov25::DaxelMidiTapPins;
using TransitionPins = ov25::PresetTransitionPins;
}  // namespace ov25::instrument::part_pins
