/*
 * Keeps a panel view's link to its native window's preset state. Install attaches a dictionary
 * under a registered key to the window that owns the view. The dictionary holds a version, a
 * pointer to the handshake and a pointer to the epoch counter. The other calls find that window
 * from any view inside it, check the version and read the pointers back. Window lookup answers
 * nothing off the main thread, so every call then fails or does nothing. The dictionary keeps raw
 * pointers, so the handshake and counter must stay valid while registered.
 */
#include "panel/StandalonePresetBridge.h"

#include "platform/native/Application.h"

#include <vector>

namespace ov25 {
namespace {
// Whether the tree under root holds the handle: depth first, in subview
// order, by identity only and without recursion.
bool holds(const cocoa::Ref<cocoa::View>& root, const void* handle)
{
    std::vector<cocoa::Ref<cocoa::View>> pending;
    if (root)
        pending.push_back(root);
    while (!pending.empty()) {
        const cocoa::Ref<cocoa::View> view = std::move(pending.back());
        pending.pop_back();
        if (view.get() == handle)
            return true;
        std::vector<cocoa::Ref<cocoa::View>> children = view->subviews();
        // Children are pushed in reverse so the first subview is popped first, which gives a
        // depth-first walk in subview order without recursion.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back(std::move(*child));
    }
    return false;
}

// The application's window that is the handle or holds it in its content view.
cocoa::Ref<cocoa::Window> ownerWindow(const void* handle)
{
    // Off the main thread no window is found, so every caller answers false or null there.
    if (handle == nullptr || !cocoa::Application::isMainThread())
        return {};
    // The first window that matches wins, in the order the application lists them.
    for (cocoa::Ref<cocoa::Window>& window : cocoa::Application::shared().windows())
        if (window.get() == handle || holds(window->contentView(), handle))
            return std::move(window);
    return {};
}

cocoa::Selector handshakeKey()
{
    // Registered once on first use; later calls reuse the same selector.
    static const cocoa::Selector key = cocoa::registerSelector(kStandaloneHandshakeKey);
    return key;
}

// A window's registration: the dictionary under the key when its "version"
// reads as the integer 2.
struct Registration
{
    // The dictionary points into this object, so it is only usable while the registration is
    // alive.
    cocoa::Ref<cocoa::Object> held;
    const cocoa::Dictionary* dictionary = nullptr;

    void* pointer(const char* key) const
    {
        // A missing key, or an object that is not a pointer value, answers null. Call this only
        // after registrationOf succeeded, because the dictionary is null before that.
        const auto* value = dynamic_cast<const cocoa::Value*>(dictionary->objectForKey(key));
        return value != nullptr ? value->pointerValue() : nullptr;
    }
};

bool registrationOf(void* view, Registration& registration)
{
    const cocoa::Ref<cocoa::Window> window = ownerWindow(view);
    if (!window)
        return false;
    registration.held = window->associatedObject(handshakeKey());
    registration.dictionary = dynamic_cast<const cocoa::Dictionary*>(registration.held.get());
    if (registration.dictionary == nullptr)
        return false;
    const auto* version = dynamic_cast<const cocoa::Number*>(registration.dictionary->objectForKey("version"));
    // Any other version, or a version that is not a number, counts as no registration.
    return version != nullptr && version->integerValue() == kStandaloneHandshakeVersion;
}
}  // namespace

void* standaloneRootWindow(void* view) { return ownerWindow(view).get(); }

bool installStandalonePresetBridge(void* view, StandalonePresetHandshake* handshake,
                                   std::atomic<std::int64_t>* epochCounter)
{
    const cocoa::Ref<cocoa::Window> window = ownerWindow(view);
    if (handshake == nullptr || epochCounter == nullptr || !window)
        return false;
    // A window that already carries a registration keeps it, whatever its version, and the install
    // fails.
    if (window->associatedObject(handshakeKey()))
        return false;
    const auto version = cocoa::Number::withInteger(kStandaloneHandshakeVersion);
    const auto state = cocoa::Value::withPointer(handshake);
    const auto epoch = cocoa::Value::withPointer(epochCounter);
    const auto registration =
        cocoa::Dictionary::with({{"version", version.get()}, {"state", state.get()}, {"epoch", epoch.get()}});
    window->setAssociatedObject(handshakeKey(), registration.get());
    return true;
}

void uninstallStandalonePresetBridge(void* view)
{
    if (const cocoa::Ref<cocoa::Window> window = ownerWindow(view))
        window->setAssociatedObject(handshakeKey(), nullptr);
}

StandalonePresetHandshake* standaloneHandshake(void* view)
{
    Registration registration;
    if (!registrationOf(view, registration))
        return nullptr;
    return static_cast<StandalonePresetHandshake*>(registration.pointer("state"));
}

bool beginStandalonePreset(void* view, std::int32_t epoch)
{
    StandalonePresetHandshake* handshake = standaloneHandshake(view);
    if (handshake == nullptr)
        return false;
    handshake->requested.store(epoch, std::memory_order_release);
    return true;
}

bool commitStandalonePreset(void* view, std::int32_t epoch)
{
    // Epochs below 1 never commit.
    if (epoch < 1)
        return false;
    StandalonePresetHandshake* handshake = standaloneHandshake(view);
    if (handshake == nullptr)
        return false;
    const std::int64_t requested = handshake->requested.load(std::memory_order_acquire);
    // Only the last requested epoch commits. For example, begin(5), then begin(6), then commit(5)
    // answers false and leaves committed as it was.
    if (requested != epoch)
        return false;
    handshake->committed.store(requested, std::memory_order_release);
    return true;
}

bool publishStandalonePreset(void* view)
{
    Registration registration;
    if (!registrationOf(view, registration))
        return false;
    auto* counter = static_cast<std::atomic<std::int64_t>*>(registration.pointer("epoch"));
    if (counter == nullptr)
        return false;
    // Each publish adds exactly one to the counter in the window's registration.
    counter->fetch_add(1, std::memory_order_seq_cst);
    return true;
}

void* nativeInteractionWindow()
{
    if (!cocoa::Application::isMainThread())
        return nullptr;
    const cocoa::Application& application = cocoa::Application::shared();
    // Falls back to the key window when no event is being handled. The result is then mapped
    // through ownerWindow, so a non-null answer is always one of the application's own windows.
    cocoa::Ref<cocoa::Window> target = application.currentEventWindow();
    if (!target)
        target = application.keyWindow();
    return ownerWindow(target.get()).get();
}

}  // namespace ov25
