#pragma once
// The controller side of the plug-in interface: the controller a host creates
// (kind 4) beside a module's audio and GUI halves, the host interface it calls,
// and the reference-counted base a controller derives from.
//
// A controller never touches audio. It sees the module's parameters, and any
// host parameter it can name, through integer handles: the host tells it of
// every change with setParameter, and it writes and asks for values through the
// host. Both sides compile the interfaces below.

#include "platform/gmpi/Gmpi.h"
#include "platform/gmpi/Registration.h"

#include <atomic>
#include <cstdint>

namespace gmpi {
inline constexpr InterfaceId MP_IID_CONTROLLER = 0x110;
inline constexpr InterfaceId MP_IID_CONTROLLER_HOST = 0x210;

// A controller as its host drives it. The slot order is part of the binary
// interface.
class IMpController : public IMpUnknown
{
public:
    // A parameter changed, or the host answers a request. field 0 is the value;
    // other fields carry attributes (field 14: the one-byte gesture flag).
    virtual std::int32_t setParameter(std::int32_t handle, std::int32_t field, std::int32_t voice, const void* data,
                                      std::int32_t size) = 0;
    // The host hands over itself; the controller queries IMpControllerHost from it.
    virtual std::int32_t setHost(IMpUnknown* host) = 0;
    virtual std::int32_t preSaveState() = 0;
    virtual std::int32_t open() = 0;
    virtual std::int32_t setPinDefault(std::int32_t pinType, std::int32_t pinId, const char* defaultValue) = 0;
    virtual std::int32_t setPin(std::int32_t pinId, std::int32_t voice, std::int32_t size, const void* data) = 0;
    virtual std::int32_t notifyPin(std::int32_t pinId, std::int32_t voice) = 0;
    virtual std::int32_t onDelete() = 0;

protected:
    ~IMpController() = default;
};

// What a host offers a controller.
class IMpControllerHost : public IMpUnknown
{
public:
    // The handle of the module the controller belongs to.
    virtual std::int32_t queryModuleHandle(std::int32_t* moduleHandle) = 0;
    // The handle of one of that module's parameters by its id; MP_FAIL (and
    // *handle = -1) for a parameter the module does not have.
    virtual std::int32_t queryParameterHandle(std::int32_t moduleHandle, std::int32_t parameterId,
                                              std::int32_t* handle) = 0;
    virtual std::int32_t writeParameter(std::int32_t handle, std::int32_t field, std::int32_t voice, const void* data,
                                        std::int32_t size) = 0;
    // The host answers with setParameter for (handle, field, voice), at once
    // (nested in this call) or later.
    virtual std::int32_t requestParameterUpdate(std::int32_t handle, std::int32_t field, std::int32_t voice) = 0;

protected:
    ~IMpControllerHost() = default;
};

// Registers a controller class under an id (kind 4). Its creator allocates T
// with its default constructor:
//
//   namespace { const bool registered = gmpi::Register<SomeController>::withId(L"Some Module ID"); }
template <typename T>
struct Register
{
    static bool withId(const wchar_t* id) { return RegisterPlugin(MP_SUB_TYPE_CONTROLLER, id, &create); }
    static IMpUnknown* create() { return static_cast<IMpController*>(new T()); }
};

}  // namespace gmpi

namespace GmpiSdk {
// Reference counting, the host interface and the module handle. Every call to
// the host goes through the helpers below, which do nothing while there is no
// host (a failed setHost), so no write ever goes through a null host.
class Controller : public gmpi::IMpController
{
public:
    Controller() = default;
    virtual ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // IMpUnknown: answers IMpUnknown and IMpController.
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override;
    std::int32_t addRef() override;
    // Deletes the object when the count reaches 0.
    std::int32_t release() override;

    // IMpController
    std::int32_t setParameter(std::int32_t /*handle*/, std::int32_t /*field*/, std::int32_t /*voice*/,
                              const void* /*data*/, std::int32_t /*size*/) override
    {
        return gmpi::MP_OK;
    }
    // Takes the controller host interface and the module handle. MP_NOSUPPORT
    // when the host offers no controller host interface.
    std::int32_t setHost(gmpi::IMpUnknown* host) override;
    std::int32_t preSaveState() override { return gmpi::MP_OK; }
    std::int32_t open() override { return gmpi::MP_OK; }
    std::int32_t setPinDefault(std::int32_t /*pinType*/, std::int32_t /*pinId*/, const char* /*value*/) override
    {
        return gmpi::MP_OK;
    }
    std::int32_t setPin(std::int32_t /*pinId*/, std::int32_t /*voice*/, std::int32_t /*size*/,
                        const void* /*data*/) override
    {
        return gmpi::MP_OK;
    }
    std::int32_t notifyPin(std::int32_t /*pinId*/, std::int32_t /*voice*/) override { return gmpi::MP_OK; }
    std::int32_t onDelete() override { return gmpi::MP_OK; }

protected:
    gmpi::IMpControllerHost* getHost() const noexcept { return controllerHost; }
    // The module handle, or -1 when there is none.
    std::int32_t queryModuleHandle();
    // The handle of one of the module's parameters, or -1.
    std::int32_t queryParameterHandle(std::int32_t moduleHandle, std::int32_t parameterId);
    void writeParameter(std::int32_t handle, std::int32_t field, std::int32_t voice, const void* data,
                        std::int32_t size);
    void writeInt(std::int32_t handle, std::int32_t value) { writeParameter(handle, 0, 0, &value, sizeof value); }
    void writeFloat(std::int32_t handle, float value) { writeParameter(handle, 0, 0, &value, sizeof value); }
    void requestParameterUpdate(std::int32_t handle);

    gmpi::IMpControllerHost* controllerHost = nullptr;
    std::int32_t moduleHandle = -1;

private:
    std::atomic<std::int32_t> refCount{1};
};

}  // namespace GmpiSdk
