/*
 * Keeps a registry of (kind, id, creator) entries that RegisterPlugin fills, and one factory
 * object that the exported MP_GetFactory hands to the host. createInstance finds the entry
 * matching kind and id, runs its creator, gives the new object the host through setHost, and only
 * then returns it. getPluginCount and getPluginInfo list the entries in registration order.
 */
#include "platform/gmpi/Registration.h"

#include <string>
#include <vector>

namespace gmpi {
namespace {
struct Registration
{
    int kind;
    std::wstring id;
    CreatePluginFunction creator;
};

// Filled by static initialisers while the bundle loads; read-only afterwards.
std::vector<Registration>& registry()
{
    // A function-local static exists before its first use, so registrations from static
    // initialisers in any translation unit land in the same vector.
    static std::vector<Registration> entries;
    return entries;
}

class Factory final : public IMpFactory
{
public:
    std::int32_t queryInterface(InterfaceId iid, void** object) override
    {
        if (object == nullptr)
            return MP_FAIL;
        if (iid == MP_IID_UNKNOWN || iid == MP_IID_FACTORY) {
            *object = static_cast<IMpFactory*>(this);
            return MP_OK;
        }
        *object = nullptr;
        return MP_NOSUPPORT;
    }
    // The factory lives as long as the bundle; counting is not needed.
    std::int32_t addRef() override { return 1; }
    std::int32_t release() override { return 1; }

    std::int32_t createInstance(std::int32_t kind, const wchar_t* id, IMpUnknown* host, void** object) override
    {
        if (object == nullptr)
            return MP_FAIL;
        *object = nullptr;
        if (id == nullptr)
            return MP_FAIL;
        for (const Registration& entry : registry()) {
            // The match is an exact wide-string compare, so ids differing only in case are
            // different plug-ins.
            if (entry.kind != kind || entry.id != id)
                continue;
            // Nothing may cross the plug-in boundary: a throwing constructor is a refusal.
            IMpUnknown* created = nullptr;
            try {
                created = entry.creator();
            } catch (...) {
                return MP_FAIL;
            }
            if (created == nullptr)
                return MP_FAIL;
            if (host != nullptr) {
                void* init = nullptr;
                // An object without the legacy initialization interface gets no host, yet is still
                // returned.
                if (created->queryInterface(MP_IID_LEGACY_INITIALIZATION, &init) == MP_OK && init != nullptr) {
                    auto* initialization = static_cast<IMpLegacyInitialization*>(init);
                    const std::int32_t result = initialization->setHost(host);
                    initialization->release();
                    if (result != MP_OK) {
                        // If setHost refuses, the new object is released and *object stays null,
                        // so the caller never sees a half-initialised object.
                        created->release();
                        return MP_FAIL;
                    }
                }
            }
            *object = created;
            return MP_OK;
        }
        // No entry matches this kind and id.
        return MP_FAIL;
    }

    std::int32_t getPluginCount() override { return static_cast<std::int32_t>(registry().size()); }

    std::int32_t getPluginInfo(std::int32_t position, std::int32_t* kind, const wchar_t** id) override
    {
        if (position < 0 || position >= getPluginCount() || kind == nullptr || id == nullptr)
            return MP_FAIL;
        // The returned id points into the registry's own string, valid while the entry exists.
        const Registration& entry = registry()[static_cast<std::size_t>(position)];
        *kind = entry.kind;
        *id = entry.id.c_str();
        return MP_OK;
    }
};
}  // namespace

bool RegisterPlugin(int kind, const wchar_t* id, CreatePluginFunction creator)
{
    if (id == nullptr || creator == nullptr)
        return false;
    // A repeated (kind, id) keeps the first creator, and the call still reports success.
    for (const Registration& entry : registry())
        if (entry.kind == kind && entry.id == id)
            return true;
    registry().push_back({kind, id, creator});
    return true;
}

IMpFactory& factory()
{
    static Factory instance;
    return instance;
}

}  // namespace gmpi

// The bundle's one exported symbol.
extern "C" __attribute__((visibility("default"))) std::int32_t MP_GetFactory(void** factory)
{
    if (factory == nullptr)
        return gmpi::MP_FAIL;
    *factory = static_cast<gmpi::IMpFactory*>(&gmpi::factory());
    return gmpi::MP_OK;
}
