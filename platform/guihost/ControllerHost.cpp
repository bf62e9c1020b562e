/*
 * Keeps every parameter the controller can reach as byte vectors by handle and field, and moves
 * values between the controller and the outside. Changes from the panel, the instrument, an audio
 * module's outputs and the controller's own writes all pass through store. store compares bytes
 * and, only on a real change with notify set, hands a Delivery to send. send either calls deliver
 * at once, so the controller runs inside the caller, or queues the delivery for deliverPending.
 * The controller's calls arrive through the IMpControllerHost methods, which check handles and
 * sizes, count refusals and record writes and requests.
 */
#include "platform/guihost/ControllerHost.h"

#include "platform/host/ModuleHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace gmpi_host {
namespace {
// A runaway exchange between host and controller (each answer causing another
// change) would never end in a real host either; stop it with a message.
constexpr int kMaxDeliveries = 1 << 22;

// Builds a declared initial value in the same byte layout the set* calls and the controller use,
// so a later store of the same value compares equal. Int32 rounds half away from zero and clamps:
// 2.5 gives 3, 3e9 gives 2147483647, and NaN or infinity give 0. Bool is one byte, 0 or 1, and
// Text starts as an empty vector.
std::vector<std::uint8_t> encode(ControllerHost::Type type, double value)
{
    std::vector<std::uint8_t> data;
    switch (type) {
    case ControllerHost::Type::Int32: {
        // Declared values come from tables; clamp before converting all the same.
        const double clamped = std::isfinite(value) ? std::clamp(value, -2147483648.0, 2147483647.0) : 0.0;
        const auto v = static_cast<std::int32_t>(std::lround(clamped));
        data.resize(sizeof v);
        std::memcpy(data.data(), &v, sizeof v);
        break;
    }
    case ControllerHost::Type::Float32: {
        const auto v = static_cast<float>(value);
        data.resize(sizeof v);
        std::memcpy(data.data(), &v, sizeof v);
        break;
    }
    case ControllerHost::Type::Bool: data.push_back(value != 0.0 ? 1 : 0); break;
    case ControllerHost::Type::Text: break;
    }
    return data;
}

// Copies the object bytes of a value, such as the four bytes of an int32 or a float, in the layout
// encode produces.
template <typename T>
std::vector<std::uint8_t> raw(T value)
{
    std::vector<std::uint8_t> data(sizeof value);
    std::memcpy(data.data(), &value, sizeof value);
    return data;
}

// Whether a value of this size fits the parameter's type (field 0 only; other
// fields carry attributes of any size).
bool fits(ControllerHost::Type type, std::size_t size)
{
    switch (type) {
    case ControllerHost::Type::Int32:
    case ControllerHost::Type::Float32: return size == 4;
    case ControllerHost::Type::Bool: return size == 1;
    case ControllerHost::Type::Text: return true;
    }
    return false;
}
}  // namespace

ControllerHost::ControllerHost(Bundle& bundle) : ControllerHost(bundle, Options{}) {}

ControllerHost::ControllerHost(Bundle& bundle, Options options) : bundle_(bundle), options_(options) {}

// The controller gets onDelete while it still holds its reference, and then the one reference
// createController kept is dropped; anything still queued is not delivered.
ControllerHost::~ControllerHost()
{
    if (controller_ != nullptr) {
        controller_->onDelete();
        controller_->release();
    }
}

void ControllerHost::declare(std::int32_t handle, Type type, double initial)
{
    // Instrument keys and panel handles share this one map. An instrument key equal to a panel
    // handle already handed out also throws: if a panel parameter got handle 0, declaring
    // instrument key 0 fails.
    if (parameters_.count(handle) != 0)
        throw std::runtime_error("The host parameter handle " + std::to_string(handle) + " is declared twice.");
    Parameter parameter{type, {}};
    parameter.fields[0] = encode(type, initial);
    parameters_.emplace(handle, std::move(parameter));
}

void ControllerHost::declareInstrumentParameter(std::int32_t key, Type type, double initial)
{
    if (key < 0)
        throw std::runtime_error("An instrument parameter key must not be negative.");
    declare(key, type, initial);
}

void ControllerHost::declarePanelParameter(std::int32_t id, Type type, double initial)
{
    if (panelHandles_.count(id) != 0)
        throw std::runtime_error("The module parameter " + std::to_string(id) + " is declared twice.");
    // Steps past handles already taken by instrument keys: with keys 0 and 1 declared first, the
    // first panel parameter gets handle 2.
    while (parameters_.count(nextPanelHandle_) != 0)
        ++nextPanelHandle_;
    const std::int32_t handle = nextPanelHandle_++;
    declare(handle, type, initial);
    panelHandles_[id] = handle;
}

std::int32_t ControllerHost::createController(const std::wstring& id)
{
    if (controller_ != nullptr)
        throw std::runtime_error("This host already holds a controller.");
    void* object = nullptr;
    if (bundle_.factory().createInstance(gmpi::MP_SUB_TYPE_CONTROLLER, id.c_str(), nullptr, &object) != gmpi::MP_OK
        || object == nullptr)
        throw std::runtime_error("The module bundle has no controller with this id.");
    auto* unknown = static_cast<gmpi::IMpUnknown*>(object);
    void* found = nullptr;
    const bool isController =
        unknown->queryInterface(gmpi::MP_IID_CONTROLLER, &found) == gmpi::MP_OK && found != nullptr;
    // The reference from createInstance is dropped on both paths; controller_ keeps the one the
    // query handed back, and the destructor releases it.
    unknown->release();
    if (!isController)
        throw std::runtime_error("The object registered as a controller is not one.");
    controller_ = static_cast<gmpi::IMpController*>(found);

    // setHost and open count as one level of controller call, so answers they cause in Nested mode
    // show in deepestNesting. open runs even when setHost fails.
    ++nesting_;
    deepestNesting = std::max(deepestNesting, nesting_);
    const std::int32_t result = controller_->setHost(static_cast<gmpi::IMpControllerHost*>(this));
    controller_->open();
    --nesting_;
    return result;
}

void ControllerHost::setPanelInt(std::int32_t id, std::int32_t value)
{
    // An undeclared id gives handle -1, which store refuses and counts in refusedCalls.
    store(panelHandle(id), 0, 0, raw(value), true);
}

void ControllerHost::setPanelFloat(std::int32_t id, float value) { store(panelHandle(id), 0, 0, raw(value), true); }

// The reset makes a repeated code a change again. With 5 stored, sending 5 stores 0 and then 5,
// and the controller hears both. With 0 stored, sending 5 stores only 5, and sending 0 stores
// nothing.
void ControllerHost::sendPanelCommand(std::int32_t code)
{
    constexpr std::int32_t kCommandParameter = 0;
    if (panelInt(kCommandParameter) != 0)
        setPanelInt(kCommandParameter, 0);
    if (panelInt(kCommandParameter) != code)
        setPanelInt(kCommandParameter, code);
}

void ControllerHost::setInstrumentInt(std::int32_t key, std::int32_t value, bool notify)
{
    store(key, 0, 0, raw(value), notify);
}

void ControllerHost::setInstrumentFloat(std::int32_t key, float value, bool notify)
{
    store(key, 0, 0, raw(value), notify);
}

// Each update is matched against every route, so one pin may feed several parameters; updates on
// pins with no route are dropped.
void ControllerHost::carryOutputs(Module& module, const std::vector<std::pair<int, std::int32_t>>& routes)
{
    // Taken out first: delivering may run the controller, never the module, but
    // the list must not change while it is walked.
    const std::vector<Module::PinUpdate> updates = std::move(module.outputUpdates);
    module.outputUpdates.clear();
    for (const Module::PinUpdate& update : updates)
        for (const auto& [pin, id] : routes)
            if (pin == update.pin)
                store(panelHandle(id), 0, 0, update.data, true);
}

int ControllerHost::deliverPending()
{
    int delivered = 0;
    while (!queue_.empty()) {
        // Deliveries caused by earlier ones count too. Past kMaxDeliveries (4194304) it throws,
        // and whatever is still queued stays there.
        if (++delivered > kMaxDeliveries)
            throw std::runtime_error("The controller and the host kept answering each other without end.");
        // Taken off the queue before delivery, because the controller's answer may push onto this
        // same queue during deliver.
        const Delivery next = std::move(queue_.front());
        queue_.pop_front();
        deliver(next);
    }
    return delivered;
}

std::int32_t ControllerHost::panelHandle(std::int32_t id) const
{
    const auto found = panelHandles_.find(id);
    return found == panelHandles_.end() ? -1 : found->second;
}

bool ControllerHost::has(std::int32_t handle, std::int32_t field) const
{
    const auto found = parameters_.find(handle);
    return found != parameters_.end() && found->second.fields.count(field) != 0;
}

// An unknown handle and an unset field both give an empty vector, the same as an empty stored
// value; has tells them apart.
std::vector<std::uint8_t> ControllerHost::bytes(std::int32_t handle, std::int32_t field) const
{
    const auto found = parameters_.find(handle);
    if (found == parameters_.end())
        return {};
    const auto value = found->second.fields.find(field);
    return value == found->second.fields.end() ? std::vector<std::uint8_t>{} : value->second;
}

// A value of any other size, such as a Bool's single byte, reads as 0.
std::int32_t ControllerHost::intAt(std::int32_t handle) const
{
    const std::vector<std::uint8_t> data = bytes(handle);
    std::int32_t value = 0;
    if (data.size() == sizeof value)
        std::memcpy(&value, data.data(), sizeof value);
    return value;
}

float ControllerHost::floatAt(std::int32_t handle) const
{
    const std::vector<std::uint8_t> data = bytes(handle);
    float value = 0.0f;
    if (data.size() == sizeof value)
        std::memcpy(&value, data.data(), sizeof value);
    return value;
}

std::int32_t ControllerHost::Write::asInt() const
{
    std::int32_t value = 0;
    if (data.size() == sizeof value)
        std::memcpy(&value, data.data(), sizeof value);
    return value;
}

float ControllerHost::Write::asFloat() const
{
    float value = 0.0f;
    if (data.size() == sizeof value)
        std::memcpy(&value, data.data(), sizeof value);
    return value;
}

// Hands out the host without adding a reference, since addRef and release count nothing. With
// offerControllerHost off, only the unknown interface is offered.
std::int32_t ControllerHost::queryInterface(gmpi::InterfaceId iid, void** object)
{
    if (object == nullptr)
        return gmpi::MP_FAIL;
    if (iid == gmpi::MP_IID_UNKNOWN || (iid == gmpi::MP_IID_CONTROLLER_HOST && options_.offerControllerHost)) {
        *object = static_cast<gmpi::IMpControllerHost*>(this);
        return gmpi::MP_OK;
    }
    *object = nullptr;
    return gmpi::MP_NOSUPPORT;
}

std::int32_t ControllerHost::queryModuleHandle(std::int32_t* moduleHandle)
{
    if (moduleHandle == nullptr)
        return gmpi::MP_FAIL;
    *moduleHandle = options_.moduleHandle;
    return gmpi::MP_OK;
}

std::int32_t ControllerHost::queryParameterHandle(std::int32_t moduleHandle, std::int32_t parameterId,
                                                  std::int32_t* handle)
{
    if (handle == nullptr)
        return gmpi::MP_FAIL;
    *handle = moduleHandle == options_.moduleHandle ? panelHandle(parameterId) : -1;
    // A module handle other than options_.moduleHandle, or an undeclared id, leaves -1 in *handle
    // as well as failing.
    if (*handle < 0) {
        ++refusedCalls;
        return gmpi::MP_FAIL;
    }
    return gmpi::MP_OK;
}

std::int32_t ControllerHost::writeParameter(std::int32_t handle, std::int32_t field, std::int32_t voice,
                                            const void* data, std::int32_t size)
{
    const auto found = parameters_.find(handle);
    // Field 0 must match the type's size: 4 bytes for Int32 and Float32, 1 for Bool. Other fields
    // take any size, and size 0 with null data is accepted.
    if (found == parameters_.end() || (size > 0 && data == nullptr) || size < 0
        || (field == 0 && !fits(found->second.type, static_cast<std::size_t>(size)))) {
        ++refusedCalls;
        return gmpi::MP_FAIL;
    }
    std::vector<std::uint8_t> value(static_cast<const std::uint8_t*>(data),
                                    static_cast<const std::uint8_t*>(data) + size);
    // Recorded before store, so writes lists every accepted write, including ones that change
    // nothing and so are never echoed.
    writes.push_back({handle, field, voice, value});
    store(handle, field, voice, std::move(value), options_.echoWrites);
    return gmpi::MP_OK;
}

std::int32_t ControllerHost::requestParameterUpdate(std::int32_t handle, std::int32_t field, std::int32_t voice)
{
    // The handle is recorded before the check, so requests also lists refused ones.
    requests.push_back(handle);
    const auto found = parameters_.find(handle);
    if (found == parameters_.end() || found->second.fields.count(field) == 0) {
        ++refusedCalls;
        return gmpi::MP_FAIL;
    }
    // Answered even when the value has not changed since the controller last heard it.
    send({handle, field, voice, found->second.fields[field]});
    return gmpi::MP_OK;
}

bool ControllerHost::store(std::int32_t handle, std::int32_t field, std::int32_t voice, std::vector<std::uint8_t> data,
                           bool notify)
{
    const auto found = parameters_.find(handle);
    if (found == parameters_.end()) {
        ++refusedCalls;
        return false;
    }
    // operator[] creates a missing field empty. Storing empty data into a new field therefore
    // returns false and notifies nobody, but the field now exists for has.
    auto& slot = found->second.fields[field];
    if (slot == data)
        return false;
    slot = data;
    if (notify)
        send({handle, field, voice, std::move(data)});
    return true;
}

// In Nested mode a controller call that writes gets its echo while that call is still running, so
// nesting grows; deepestNesting shows how far.
void ControllerHost::send(Delivery delivery)
{
    if (options_.answers == Answers::Deferred)
        queue_.push_back(std::move(delivery));
    else
        deliver(delivery);
}

void ControllerHost::deliver(const Delivery& delivery)
{
    // Without a controller the notification is dropped, not kept for later.
    if (controller_ == nullptr)
        return;
    ++nesting_;
    deepestNesting = std::max(deepestNesting, nesting_);
    // Empty data goes out as a null pointer with size 0.
    controller_->setParameter(delivery.handle, delivery.field, delivery.voice,
                              delivery.data.empty() ? nullptr : delivery.data.data(),
                              static_cast<std::int32_t>(delivery.data.size()));
    --nesting_;
}

}  // namespace gmpi_host
