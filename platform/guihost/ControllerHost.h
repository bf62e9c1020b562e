#pragma once
// The controller side of the module host. It creates a module's controller
// (kind 4) from a loaded bundle, keeps the parameters the controller may reach
// (the instrument's parameters by key, which is their handle, and the module's
// own parameters by id, with handles the host hands out), and answers the
// controller the way a real host may: at once, nested inside the controller's
// call, or later, when the host gets round to its queue.
//
// Like a real host it tells the controller of a parameter only when its value
// changes, and it tells it of its own changed writes too (echoWrites). Requests
// are always answered. The panel's side and the instrument's side change values
// through the set* calls; what the controller writes is recorded in `writes`.

#include "platform/gmpi/MpController.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gmpi_host {
class Bundle;
class Module;

class ControllerHost final : public gmpi::IMpControllerHost
{
public:
    enum class Answers
    {
        Nested,    // answers and notifications run inside the call that caused them
        Deferred,  // they wait in a queue until deliverPending
    };
    enum class Type
    {
        Int32,
        Float32,
        Bool,
        Text,
    };
    struct Options
    {
        Answers answers = Answers::Nested;
        bool echoWrites = true;
        // A host without the controller interface makes setHost fail.
        bool offerControllerHost = true;
        std::int32_t moduleHandle = 3;
    };

    explicit ControllerHost(Bundle& bundle);
    ControllerHost(Bundle& bundle, Options options);
    ~ControllerHost();
    ControllerHost(const ControllerHost&) = delete;
    ControllerHost& operator=(const ControllerHost&) = delete;

    // Parameters are declared before the controller is created. An instrument
    // parameter's handle is its key; a module parameter gets the lowest handle
    // not yet taken, from 0 up. Throws std::runtime_error for a handle or id
    // declared twice.
    void declareInstrumentParameter(std::int32_t key, Type type, double initial = 0.0);
    void declarePanelParameter(std::int32_t id, Type type, double initial = 0.0);

    // Creates the controller registered under id, hands it this host and opens
    // it. Returns setHost's result. Throws std::runtime_error when the bundle
    // has no controller under that id.
    std::int32_t createController(const std::wstring& id);
    gmpi::IMpController* controller() const { return controller_; }

    // The panel's side: writes a module parameter through the host.
    void setPanelInt(std::int32_t id, std::int32_t value);
    void setPanelFloat(std::int32_t id, float value);
    // Sends a command code as the panel does: reset to 0 when not 0, then the code.
    void sendPanelCommand(std::int32_t code);
    // The instrument's side (automation, the engine itself). A host need not
    // tell the controller of every such change (notify false); the controller
    // then finds it when it asks.
    void setInstrumentInt(std::int32_t key, std::int32_t value, bool notify = true);
    void setInstrumentFloat(std::int32_t key, float value, bool notify = true);
    // The host patch: carries what an audio module sent on its output pins into
    // module parameters, by (output pin, parameter id) route, then forgets it.
    void carryOutputs(Module& module, const std::vector<std::pair<int, std::int32_t>>& routes);

    // Delivers queued answers and notifications, including those they cause,
    // until none is left. Returns how many were delivered.
    int deliverPending();

    // Inspection.
    std::int32_t panelHandle(std::int32_t id) const;  // -1 for an undeclared id
    bool has(std::int32_t handle, std::int32_t field = 0) const;
    std::vector<std::uint8_t> bytes(std::int32_t handle, std::int32_t field = 0) const;
    std::int32_t intAt(std::int32_t handle) const;
    float floatAt(std::int32_t handle) const;
    std::int32_t panelInt(std::int32_t id) const { return intAt(panelHandle(id)); }
    float panelFloat(std::int32_t id) const { return floatAt(panelHandle(id)); }

    struct Write
    {
        std::int32_t handle;
        std::int32_t field;
        std::int32_t voice;
        std::vector<std::uint8_t> data;
        std::int32_t asInt() const;
        float asFloat() const;
    };
    // Every write the controller made to a known handle, in order.
    std::vector<Write> writes;
    // Every handle the controller asked for, in order.
    std::vector<std::int32_t> requests;
    // Calls naming a handle, id or module the host does not know.
    int refusedCalls = 0;
    // Deepest nesting of controller calls seen (1 = no nesting).
    int deepestNesting = 0;

    // IMpUnknown
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override;
    std::int32_t addRef() override { return 1; }
    std::int32_t release() override { return 1; }
    // IMpControllerHost
    std::int32_t queryModuleHandle(std::int32_t* moduleHandle) override;
    std::int32_t queryParameterHandle(std::int32_t moduleHandle, std::int32_t parameterId,
                                      std::int32_t* handle) override;
    std::int32_t writeParameter(std::int32_t handle, std::int32_t field, std::int32_t voice, const void* data,
                                std::int32_t size) override;
    std::int32_t requestParameterUpdate(std::int32_t handle, std::int32_t field, std::int32_t voice) override;

private:
    struct Parameter
    {
        Type type;
        std::map<std::int32_t, std::vector<std::uint8_t>> fields;
    };
    struct Delivery
    {
        std::int32_t handle;
        std::int32_t field;
        std::int32_t voice;
        std::vector<std::uint8_t> data;
    };

    void declare(std::int32_t handle, Type type, double initial);
    // Stores a value; tells the controller when it changed and notify is set.
    bool store(std::int32_t handle, std::int32_t field, std::int32_t voice, std::vector<std::uint8_t> data,
               bool notify);
    void send(Delivery delivery);
    void deliver(const Delivery& delivery);

    Bundle& bundle_;
    Options options_;
    gmpi::IMpController* controller_ = nullptr;
    std::map<std::int32_t, Parameter> parameters_;       // by handle
    std::map<std::int32_t, std::int32_t> panelHandles_;  // id -> handle
    std::int32_t nextPanelHandle_ = 0;
    std::deque<Delivery> queue_;
    int nesting_ = 0;
};

}  // namespace gmpi_host
