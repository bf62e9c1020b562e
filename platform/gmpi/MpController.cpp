/*
 * Implements the controller base: a shared reference count, an interface query for IMpUnknown and
 * IMpController, and wrappers that reach the host only through the held controller host interface.
 * setHost drops any earlier host before taking the new one and then fetches the module handle, so
 * the handle is valid only after a successful setHost.
 */
#include "platform/gmpi/MpController.h"

namespace GmpiSdk {
Controller::~Controller()
{
    if (controllerHost != nullptr)
        controllerHost->release();
}

std::int32_t Controller::queryInterface(gmpi::InterfaceId iid, void** object)
{
    if (object == nullptr)
        return gmpi::MP_FAIL;
    if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_CONTROLLER) {
        *object = static_cast<gmpi::IMpController*>(this);
        addRef();
        return gmpi::MP_OK;
    }
    *object = nullptr;
    return gmpi::MP_NOSUPPORT;
}

std::int32_t Controller::addRef() { return refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

std::int32_t Controller::release()
{
    const std::int32_t remaining = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0)
        delete this;
    return remaining;
}

std::int32_t Controller::setHost(gmpi::IMpUnknown* host)
{
    // Releasing first lets setHost run again without keeping the old reference; a failed call
    // leaves no host and handle -1.
    if (controllerHost != nullptr) {
        controllerHost->release();
        controllerHost = nullptr;
    }
    moduleHandle = -1;
    void* found = nullptr;
    if (host == nullptr || host->queryInterface(gmpi::MP_IID_CONTROLLER_HOST, &found) != gmpi::MP_OK
        || found == nullptr)
        return gmpi::MP_NOSUPPORT;
    controllerHost = static_cast<gmpi::IMpControllerHost*>(found);
    // This needs controllerHost assigned just above; without it queryModuleHandle yields -1.
    moduleHandle = queryModuleHandle();
    return gmpi::MP_OK;
}

std::int32_t Controller::queryModuleHandle()
{
    std::int32_t handle = -1;
    if (controllerHost == nullptr || controllerHost->queryModuleHandle(&handle) != gmpi::MP_OK)
        return -1;
    return handle;
}

std::int32_t Controller::queryParameterHandle(std::int32_t module, std::int32_t parameterId)
{
    std::int32_t handle = -1;
    if (controllerHost == nullptr || controllerHost->queryParameterHandle(module, parameterId, &handle) != gmpi::MP_OK)
        return -1;
    return handle;
}

void Controller::writeParameter(std::int32_t handle, std::int32_t field, std::int32_t voice, const void* data,
                                std::int32_t size)
{
    // A -1 handle from a failed query is skipped here instead of being passed to the host.
    if (controllerHost != nullptr && handle >= 0)
        controllerHost->writeParameter(handle, field, voice, data, size);
}

void Controller::requestParameterUpdate(std::int32_t handle)
{
    // This asks for field 0, the value, of voice 0; the answer arrives through setParameter,
    // possibly nested inside this call.
    if (controllerHost != nullptr && handle >= 0)
        controllerHost->requestParameterUpdate(handle, 0, 0);
}

}  // namespace GmpiSdk
