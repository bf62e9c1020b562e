/*
 * Shared fixture for the controller tests. It provides a bundle loaded once per process, lookups
 * from control id to table index to instrument key, and a Rig whose constructor declares every
 * instrument and panel parameter on a ControllerHost. The controller itself is created only later,
 * in start(). Each Rig helper that drives the controller ends with deliverPending, so answers
 * deferred by the host have arrived before a test reads values back. The write and request logs
 * grow across calls until clearLogs empties them.
 */
#pragma once
// The panel's controller as the instrument engine hosts it: the bundle loaded
// through the module host, the instrument's 433 parameters (by key) plus the
// four host-patch parameters, and the Panel module's parameters (by id).

#include "panel/PanelProtocol.h"
#include "platform/guihost/ControllerHost.h"
#include "platform/host/ModuleHost.h"
#include "presets/ControlTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace controller_test {
using gmpi_host::ControllerHost;

inline gmpi_host::Bundle& bundle()
{
    // A function-local static, so the bundle is loaded on first use and shared by every Rig in the
    // test binary.
    static gmpi_host::Bundle instance(ORVANE2_BUNDLE_PATH);
    return instance;
}

inline int indexOf(int id)
{
    // A negative index means the id is not in the control table; the expectation records a test
    // failure but does not stop the test.
    const int index = ov25::controlIndexById(id);
    EXPECT_GE(index, 0) << "control id " << id;
    return index;
}

inline std::int32_t keyOf(int index)
{
    // A control's instrument parameter handle is its table key, reached here through the control's
    // table index.
    return static_cast<std::int32_t>(ov25::controls[static_cast<std::size_t>(index)].key);
}

inline ControllerHost::Options options(ControllerHost::Answers answers)
{
    // Only the answer mode is set; every other option keeps its default.
    ControllerHost::Options o;
    o.answers = answers;
    return o;
}

struct Rig
{
    ControllerHost host;

    // All parameters are declared here, before start() creates the controller, so they already
    // exist when the controller first talks to the host.
    explicit Rig(ControllerHost::Options o = {}) : host(bundle(), o)
    {
        using Type = ControllerHost::Type;
        for (const ov25::ControlSpec& spec : ov25::controls)
            host.declareInstrumentParameter(static_cast<std::int32_t>(spec.key),
                                            spec.integer ? Type::Int32 : Type::Float32, spec.defaultValue);
        // The four host-patch handles are Int32 and get no explicit initial value.
        for (std::int32_t handle :
             {ov25::kHandleVoiceMode, ov25::kHandleVoiceCount, ov25::kHandleVoiceCountMirror, ov25::kHandleEngineEpoch})
            host.declareInstrumentParameter(handle, Type::Int32);

        for (std::int32_t id : {ov25::kParamCommand, ov25::kParamStatus, ov25::kParamLearnWord})
            host.declarePanelParameter(id, Type::Int32);
        host.declarePanelParameter(ov25::kParamPresetName, Type::Text);
        host.declarePanelParameter(ov25::kParamEdited, Type::Bool);
        host.declarePanelParameter(ov25::kParamPage, Type::Int32);
        host.declarePanelParameter(ov25::kParamFavourite, Type::Bool);
        host.declarePanelParameter(ov25::kParamLevelLeft, Type::Float32);
        host.declarePanelParameter(ov25::kParamLevelRight, Type::Float32);
        for (std::int32_t id : {ov25::kParamSignalGuard, ov25::kParamAcknowledgedEpoch, ov25::kParamPresetEpoch})
            host.declarePanelParameter(id, Type::Int32);
        // Each panel control gets one Float32 value parameter and one Int32 assignment parameter.
        for (int i = 0; i < ov25::kPanelControlCount; ++i)
            host.declarePanelParameter(ov25::valueParameter(i), Type::Float32);
        for (int i = 0; i < ov25::kPanelControlCount; ++i)
            host.declarePanelParameter(ov25::assignmentParameter(i), Type::Int32, -1.0);
        // One text artwork parameter per panel page.
        for (int p = 0; p < ov25::kPanelPageCount; ++p)
            host.declarePanelParameter(ov25::artworkParameter(p), Type::Text);
        host.declarePanelParameter(ov25::kParamKnobArtwork, Type::Text);
    }

    // Creates the controller and lets every answer of its start arrive.
    std::int32_t start()
    {
        const std::int32_t result = host.createController(ov25::kPanelModuleId);
        host.deliverPending();
        return result;
    }

    // Sends a command code the panel's way and lets the answers arrive.
    void command(std::int32_t code)
    {
        host.sendPanelCommand(code);
        host.deliverPending();
    }
    void panelValue(int index, float value)
    {
        host.setPanelFloat(ov25::valueParameter(index), value);
        host.deliverPending();
    }
    void word(std::int32_t w)
    {
        host.setPanelInt(ov25::kParamLearnWord, w);
        host.deliverPending();
    }
    void publishEpoch(std::int32_t epoch)
    {
        host.setPanelInt(ov25::kParamPresetEpoch, epoch);
        host.deliverPending();
    }

    // These accessors read what the host currently holds for a parameter.
    float instrumentFloat(int index) const { return host.floatAt(keyOf(index)); }
    float panelFloat(int index) const { return host.panelFloat(ov25::valueParameter(index)); }
    std::int32_t assignment(int index) const { return host.panelInt(ov25::assignmentParameter(index)); }

    // Writes the controller made to one handle since the log was last cleared.
    std::vector<ControllerHost::Write> writesTo(std::int32_t handle, std::int32_t field = 0) const
    {
        std::vector<ControllerHost::Write> found;
        // Filters the log by handle and field. Field 0, the default, holds values, while gesture
        // writes use kGestureField.
        for (const ControllerHost::Write& w : host.writes)
            if (w.handle == handle && w.field == field)
                found.push_back(w);
        return found;
    }
    std::vector<std::int32_t> statusWrites() const
    {
        std::vector<std::int32_t> codes;
        // panelHandle maps the status parameter's id to the handle its writes are logged under.
        for (const ControllerHost::Write& w : writesTo(host.panelHandle(ov25::kParamStatus)))
            codes.push_back(w.asInt());
        return codes;
    }
    void clearLogs()
    {
        // Clearing both logs lets a test examine only what follows; the values the host holds are
        // untouched.
        host.writes.clear();
        host.requests.clear();
    }
};

// A MIDI-learn word as the tap forms it.
constexpr std::int32_t learnWord(int serial, int channel, int controller, int value)
{
    // Bits 0..6 hold the value, 7..13 the controller, 14..17 the channel and 18 up the serial. For
    // example, learnWord(1, 3, 7, 127) = 262144 + 49152 + 896 + 127 = 312319. Fields are ORed
    // unmasked, so each must fit its width.
    return serial << 18 | channel << 14 | controller << 7 | value;
}

}  // namespace controller_test
