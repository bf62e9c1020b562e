// A standalone application hosting the editor: the native window model it
// shows the panel in, the preset handshake it attaches to its window, and the
// three functions the bundle exports for it (tested here on the test
// program's own panel registry; their names through the bundle itself).
// Nothing is drawn; the library lives in a scratch data folder.

#include "tests/ScratchDataRoot.h"
#include "tests/panel/PanelRig.h"

#include "panel/NativeGuiExports.h"
#include "panel/StandalonePresetBridge.h"
#include "platform/native/Application.h"
#include "presets/FactoryBank.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {
using namespace panel_test;
using cocoa::Ref;

// A window listed with the application for the test's duration, with a view
// two levels down its content view.
struct AppWindow
{
    Ref<cocoa::Window> window = cocoa::Window::make();
    Ref<cocoa::View> group = cocoa::View::make();
    Ref<cocoa::View> view = cocoa::View::make();

    // Builds window, content view, group and view as a chain and lists the window with the shared
    // application, so tests can check that a lookup from the innermost view, the middle group or
    // the window itself reaches the same window.
    AppWindow()
    {
        window->contentView()->addSubview(group.get());
        group->addSubview(view.get());
        cocoa::Application::shared().addWindow(window.get());
    }
    // Unlisting on destruction lets the window test expect the application's list to shrink back
    // to the size it had before.
    ~AppWindow() { cocoa::Application::shared().removeWindow(window.get()); }
    // The innermost view, passed as an untyped pointer the way the exported functions receive it.
    void* handle() const { return view.get(); }
};

// What the application owns for the handshake.
struct AppSide
{
    // Tests read its requested and committed epochs to see what begin and commit calls stored.
    ov25::StandalonePresetHandshake handshake;
    // Counts publish calls: two successful publishes take it from 0 to 2.
    std::atomic<std::int64_t> published{0};
};

// Runs f on a thread of its own and waits for it.
template <typename F>
void offMain(F f)
{
    // Joining before returning keeps the lambda's by-reference captures valid and makes its writes
    // visible to the caller.
    std::thread worker(f);
    worker.join();
}

TEST(NativeObjects, ObjectsLiveWhileReferenced)
{
    // The Ref holds the only reference here, so the count starts at 1.
    const Ref<cocoa::Value> value = cocoa::Value::withPointer(nullptr);
    {
        // The second, null entry under "a" still leaves one entry under "a", and that entry holds
        // value.
        const Ref<cocoa::Dictionary> dictionary = cocoa::Dictionary::with({{"a", value.get()}, {"a", nullptr}});
        // One reference is the test's Ref and one is the dictionary's; leaving the scope drops the
        // dictionary's.
        EXPECT_EQ(value->retainCount(), 2);
        EXPECT_EQ(dictionary->count(), 1u);
        EXPECT_EQ(dictionary->objectForKey("a"), value.get());
        EXPECT_EQ(dictionary->objectForKey("b"), nullptr);
    }
    EXPECT_EQ(value->retainCount(), 1);

    // Associated objects are retained by their window and released with it.
    {
        const Ref<cocoa::Window> window = cocoa::Window::make();
        const cocoa::Selector key = cocoa::registerSelector("someKey");
        window->setAssociatedObject(key, value.get());
        EXPECT_EQ(value->retainCount(), 2);
        EXPECT_EQ(window->associatedObject(key).get(), value.get());
        // With a null key the call changes nothing, so the count stays at 2.
        window->setAssociatedObject(nullptr, value.get());  // no key: nothing
        EXPECT_EQ(value->retainCount(), 2);
    }
    // Destroying the window gives up its association's reference.
    EXPECT_EQ(value->retainCount(), 1);
}

TEST(NativeObjects, SelectorsAreOnePointerPerName)
{
    // Null and empty names both yield no selector.
    EXPECT_EQ(cocoa::registerSelector(nullptr), nullptr);
    EXPECT_EQ(cocoa::registerSelector(""), nullptr);
    const cocoa::Selector a = cocoa::registerSelector("alpha");
    EXPECT_NE(a, cocoa::registerSelector("beta"));
    EXPECT_EQ(cocoa::selectorName(a), "alpha");
    std::vector<std::thread> threads;
    std::vector<cocoa::Selector> seen(8);
    // Eight threads register 200 other names each and then "shared", so the registry grows while
    // lookups of one name race; all eight must get back the same pointer.
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < 200; ++i)
                cocoa::registerSelector(("name " + std::to_string(i)).c_str());
            seen[t] = cocoa::registerSelector("shared");
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<cocoa::Selector>(seen.begin(), seen.end()).size(), 1u);
}

TEST(NativeObjects, ViewsFormATreeWithoutCycles)
{
    const Ref<cocoa::View> a = cocoa::View::make();
    const Ref<cocoa::View> b = cocoa::View::make();
    const Ref<cocoa::View> c = cocoa::View::make();
    // A null child, the view itself, an ancestor of the view and a view that already has a parent
    // are all refused, so the views stay a tree.
    EXPECT_FALSE(a->addSubview(nullptr));
    EXPECT_FALSE(a->addSubview(a.get()));
    EXPECT_TRUE(a->addSubview(b.get()));
    EXPECT_TRUE(b->addSubview(c.get()));
    EXPECT_FALSE(c->addSubview(a.get()));  // an ancestor
    EXPECT_FALSE(a->addSubview(c.get()));  // already has a parent
    EXPECT_EQ(c->superview().get(), b.get());
    // One reference is c's own Ref and one is b's hold on its subview.
    EXPECT_EQ(c->retainCount(), 2);
    c->removeFromSuperview();
    EXPECT_EQ(c->retainCount(), 1);
    EXPECT_TRUE(b->subviews().empty());
    // Once detached, c can be attached again; subviews keep the order they were added in, b and
    // then c.
    EXPECT_TRUE(a->addSubview(c.get()));
    const std::vector<Ref<cocoa::View>> children = a->subviews();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].get(), b.get());
    EXPECT_EQ(children[1].get(), c.get());
}

TEST(NativeObjects, TheApplicationKnowsItsWindowsAndItsMainThread)
{
    cocoa::Application& app = cocoa::Application::shared();
    // The test body runs on the thread the application treats as main.
    EXPECT_TRUE(cocoa::Application::isMainThread());
    bool elsewhere = true;
    // elsewhere starts true, so a false result shows the lambda really ran off the main thread.
    offMain([&] { elsewhere = cocoa::Application::isMainThread(); });
    EXPECT_FALSE(elsewhere);

    // Other tests may have listed windows already, so counts and indexes below are relative to
    // this.
    const std::size_t before = app.windows().size();
    {
        AppWindow first;
        AppWindow second;
        app.addWindow(first.window.get());  // listed once only
        const std::vector<Ref<cocoa::Window>> windows = app.windows();
        ASSERT_EQ(windows.size(), before + 2);
        // Windows are listed in the order they were added.
        EXPECT_EQ(windows[before].get(), first.window.get());
        EXPECT_EQ(windows[before + 1].get(), second.window.get());

        // The interaction window: the current event's, else the key window,
        // found from either window or any view inside it.
        EXPECT_EQ(ov25::nativeInteractionWindow(), nullptr);
        // With no event window, the key window is the interaction window.
        app.setKeyWindow(second.window.get());
        EXPECT_EQ(ov25::nativeInteractionWindow(), second.window.get());
        // A current event window wins over the key window.
        app.setCurrentEventWindow(first.window.get());
        EXPECT_EQ(ov25::nativeInteractionWindow(), first.window.get());
        void* offMainWindow = first.window.get();
        // Off the main thread nothing is found, even with an event window set; the seed value
        // shows the result was overwritten.
        offMain([&] { offMainWindow = ov25::nativeInteractionWindow(); });
        EXPECT_EQ(offMainWindow, nullptr);
        // Cleared so the root-window lookups below do not depend on the event window.
        app.setCurrentEventWindow(nullptr);
        EXPECT_EQ(ov25::standaloneRootWindow(second.handle()), second.window.get());
        EXPECT_EQ(ov25::standaloneRootWindow(second.group.get()), second.window.get());
        EXPECT_EQ(ov25::standaloneRootWindow(first.window.get()), first.window.get());
    }
    // Unlisted windows are no longer key, nor found.
    EXPECT_FALSE(app.keyWindow());
    // Both destructors have run, so the count is back to its value before the scope.
    EXPECT_EQ(app.windows().size(), before);
    EXPECT_EQ(ov25::nativeInteractionWindow(), nullptr);
}

TEST(StandaloneBridge, InstallOncePerWindow)
{
    AppWindow app;
    AppSide side;
    // Each of the three arguments must be non-null.
    EXPECT_FALSE(ov25::installStandalonePresetBridge(nullptr, &side.handshake, &side.published));
    EXPECT_FALSE(ov25::installStandalonePresetBridge(app.handle(), nullptr, &side.published));
    EXPECT_FALSE(ov25::installStandalonePresetBridge(app.handle(), &side.handshake, nullptr));
    EXPECT_TRUE(ov25::installStandalonePresetBridge(app.handle(), &side.handshake, &side.published));
    AppSide other;
    // The group lies in the same window, so a second install is refused: the registration belongs
    // to the window, not the view.
    EXPECT_FALSE(ov25::installStandalonePresetBridge(app.group.get(), &other.handshake, &other.published));
    EXPECT_EQ(ov25::standaloneHandshake(app.handle()), &side.handshake);
    // The handshake is found from the view or from the window it lies in.
    EXPECT_EQ(ov25::standaloneHandshake(app.window.get()), &side.handshake);

    // Uninstalling frees the window, so a different handshake can be installed afterwards.
    ov25::uninstallStandalonePresetBridge(app.handle());
    EXPECT_EQ(ov25::standaloneHandshake(app.handle()), nullptr);
    EXPECT_TRUE(ov25::installStandalonePresetBridge(app.handle(), &other.handshake, &other.published));
    EXPECT_EQ(ov25::standaloneHandshake(app.handle()), &other.handshake);
}

TEST(StandaloneBridge, OnlyAVersionTwoDictionaryCounts)
{
    AppWindow app;
    AppSide side;
    // Each case stores its registration directly as the window's associated object under the
    // bridge's key, bypassing the install function.
    const cocoa::Selector key = cocoa::registerSelector(ov25::kStandaloneHandshakeKey);
    const auto state = cocoa::Value::withPointer(&side.handshake);
    const auto epoch = cocoa::Value::withPointer(&side.published);
    struct Case
    {
        const char* name;
        Ref<cocoa::Object> registration;
    };
    // Version 1, a version that is not a number, no version at all, and a bare number in place of
    // a dictionary.
    const std::vector<Case> cases = {
        {"version 1",
         cocoa::Dictionary::with(
             {{"version", cocoa::Number::withInteger(1).get()}, {"state", state.get()}, {"epoch", epoch.get()}})},
        {"version as a value",
         cocoa::Dictionary::with(
             {{"version", cocoa::Value::withPointer(nullptr).get()}, {"state", state.get()}, {"epoch", epoch.get()}})},
        {"no version", cocoa::Dictionary::with({{"state", state.get()}, {"epoch", epoch.get()}})},
        {"a number", cocoa::Number::withInteger(2)},
    };
    // Each case replaces the previous registration on the same window.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.window->setAssociatedObject(key, c.registration.get());
        EXPECT_EQ(ov25::standaloneHandshake(app.handle()), nullptr);
        EXPECT_FALSE(ov25::beginStandalonePreset(app.handle(), 3));
        EXPECT_FALSE(ov25::publishStandalonePreset(app.handle()));
        // A registration of any kind still blocks a second install.
        EXPECT_FALSE(ov25::installStandalonePresetBridge(app.handle(), &side.handshake, &side.published));
    }
    // No case ever reached the handshake or the publish counter.
    EXPECT_EQ(side.handshake.requested.load(), 0);
    EXPECT_EQ(side.published.load(), 0);
}

TEST(StandaloneBridge, BeginCommitAndPublish)
{
    AppWindow app;
    AppSide side;
    ASSERT_TRUE(ov25::installStandalonePresetBridge(app.handle(), &side.handshake, &side.published));
    // Begin stores its epoch as the requested epoch.
    EXPECT_TRUE(ov25::beginStandalonePreset(app.handle(), 5));
    EXPECT_EQ(side.handshake.requested.load(), 5);
    // A commit is refused unless its epoch matches the requested one; 4 here is below the
    // requested 5.
    EXPECT_FALSE(ov25::commitStandalonePreset(app.handle(), 4));  // an older load
    EXPECT_EQ(side.handshake.committed.load(), 0);
    EXPECT_TRUE(ov25::commitStandalonePreset(app.handle(), 5));
    EXPECT_EQ(side.handshake.committed.load(), 5);

    // Begin stores any epoch; below 1 never commits.
    EXPECT_TRUE(ov25::beginStandalonePreset(app.handle(), 0));
    EXPECT_EQ(side.handshake.requested.load(), 0);
    EXPECT_FALSE(ov25::commitStandalonePreset(app.handle(), 0));
    EXPECT_TRUE(ov25::beginStandalonePreset(app.handle(), -3));
    EXPECT_FALSE(ov25::commitStandalonePreset(app.handle(), -3));
    // The refused commits leave committed at the last accepted epoch.
    EXPECT_EQ(side.handshake.committed.load(), 5);

    EXPECT_TRUE(ov25::publishStandalonePreset(app.handle()));
    EXPECT_TRUE(ov25::publishStandalonePreset(app.handle()));
    EXPECT_EQ(side.published.load(), 2);

    // Off the main thread every lookup finds nothing.
    bool begun = true, committed = true, published = true;
    // Seeded non-null, so a null afterwards shows the root-window lookup ran and found nothing.
    void* found = app.window.get();
    offMain([&] {
        begun = ov25::beginStandalonePreset(app.handle(), 9);
        committed = ov25::commitStandalonePreset(app.handle(), -3);
        published = ov25::publishStandalonePreset(app.handle());
        found = ov25::standaloneRootWindow(app.handle());
    });
    EXPECT_FALSE(begun);
    EXPECT_FALSE(committed);
    EXPECT_FALSE(published);
    EXPECT_EQ(found, nullptr);
    // The off-main begin with 9 stored nothing; requested keeps the -3 from the main thread.
    EXPECT_EQ(side.handshake.requested.load(), -3);
}

TEST(StandaloneBridge, ForeignAndFreedHandlesFindNothing)
{
    AppSide side;
    // Made first, so no view of it can take the freed view's place in memory.
    AppWindow app;
    void* freed = nullptr;
    {
        // The window and its views are destroyed at the end of this scope, leaving freed pointing
        // at a view that no longer exists while its bridge was never uninstalled.
        AppWindow gone;
        freed = gone.handle();
        ASSERT_TRUE(ov25::installStandalonePresetBridge(freed, &side.handshake, &side.published));
    }
    int local = 0;
    // Neither a freed view, a stack integer nor an AppSide is a live view of a listed window; each
    // lookup is expected to find nothing, and uninstall to return without effect.
    for (void* handle : {freed, static_cast<void*>(&local), static_cast<void*>(&side)}) {
        EXPECT_EQ(ov25::standaloneRootWindow(handle), nullptr);
        EXPECT_EQ(ov25::standaloneHandshake(handle), nullptr);
        EXPECT_FALSE(ov25::beginStandalonePreset(handle, 1));
        EXPECT_FALSE(ov25::installStandalonePresetBridge(handle, &side.handshake, &side.published));
        ov25::uninstallStandalonePresetBridge(handle);
    }
}

struct ExportRig
{
    // Kept for the test's lifetime so panels made by the rigs use the scratch folder.
    scratch_data::ScratchDataRoot data;
};

TEST(NativeGuiExports, StatsCountPanelsAndRenders)
{
    ExportRig scratch;
    // Selector 1 is a running total of panels made and 2 a total of renders; both are read first
    // because earlier tests may have raised them.
    const std::int32_t made = OV25NativeGuiStats(1);
    const std::int32_t renders = OV25NativeGuiStats(2);
    {
        PanelRig one;
        // Selector 0 is the number of panels alive now.
        EXPECT_EQ(OV25NativeGuiStats(0), 1);
        PanelRig two;
        EXPECT_EQ(OV25NativeGuiStats(0), 2);
        EXPECT_EQ(OV25NativeGuiStats(1), made + 2);
        // Selectors 7 and -1 are expected to give the same value as selector 2, which no drawing
        // has changed.
        EXPECT_EQ(OV25NativeGuiStats(7), renders);
        EXPECT_EQ(OV25NativeGuiStats(-1), renders);

        // With two panels neither loads a preset nor binds.
        one.clearLogs();
        two.clearLogs();
        // With more than one panel alive the choice is ambiguous, so it fails and neither host
        // sees a write.
        EXPECT_FALSE(OV25NativeGuiChooseFactory(0));
        EXPECT_TRUE(one.host.transmits.empty());
        EXPECT_TRUE(two.host.transmits.empty());
    }
    // With no panel alive, choosing fails as well.
    EXPECT_EQ(OV25NativeGuiStats(0), 0);
    EXPECT_FALSE(OV25NativeGuiChooseFactory(0));
}

TEST(NativeGuiExports, ChooseFactoryLoadsWithinTheBankOnly)
{
    ExportRig scratch;
    PanelRig rig;
    const std::vector<ov25::FactoryPreset> bank = ov25::makeFactoryBank();
    // 101 presets, so valid indexes run from 0 to 100.
    ASSERT_EQ(bank.size(), 101u);
    // Indexes below 0 or from 101 on are refused and leave the panel without a preset.
    for (const std::int32_t index : {-1, 101, 1000}) {
        EXPECT_FALSE(OV25NativeGuiChooseFactory(index));
        EXPECT_TRUE(rig.panel->presetId.empty());
    }
    EXPECT_TRUE(rig.host.transmits.empty());
    rig.panel->statusText = "";
    // The last valid index loads; as the first load of this panel, its preset epoch is 1.
    EXPECT_TRUE(OV25NativeGuiChooseFactory(100));
    EXPECT_EQ(rig.panel->presetId, bank[100].id);
    EXPECT_EQ(rig.host.text(ov25::kParamPresetName), bank[100].snapshot.name);
    EXPECT_EQ(rig.host.intValue(ov25::kParamPresetEpoch), 1);
}

TEST(NativeGuiExports, TheFullHandshakeThroughTheEnginesEcho)
{
    ExportRig scratch;
    AppWindow app;
    AppSide side;
    PanelRig rig;
    EXPECT_FALSE(OV25NativeGuiBindStandalone(app.handle()));  // no registration yet
    EXPECT_EQ(rig.panel->standaloneWindow, nullptr);
    // Installed on the window itself, while binding below goes through the innermost view; both
    // must reach the same registration.
    ASSERT_TRUE(ov25::installStandalonePresetBridge(app.window.get(), &side.handshake, &side.published));
    EXPECT_FALSE(OV25NativeGuiBindStandalone(nullptr));
    EXPECT_TRUE(OV25NativeGuiBindStandalone(app.handle()));
    EXPECT_EQ(rig.panel->standaloneWindow, app.window.get());

    // The application hears of the load before the preset-load command goes out.
    std::int64_t requestedAtLoad = -1;
    // Records the requested epoch at the moment a 4-byte preset-load command is written, to show
    // begin has already run by then.
    rig.host.onParameterWrite = [&](std::int32_t id, const std::vector<std::uint8_t>& data) {
        std::int32_t code = 0;
        if (id == ov25::kParamCommand && data.size() == sizeof code)
            std::memcpy(&code, data.data(), sizeof code);
        if (code == ov25::kCommandPresetLoad)
            requestedAtLoad = side.handshake.requested.load();
    };
    ASSERT_TRUE(OV25NativeGuiChooseFactory(3));
    EXPECT_EQ(requestedAtLoad, 1);
    EXPECT_EQ(side.handshake.requested.load(), 1);
    EXPECT_EQ(side.handshake.committed.load(), 0);
    // The engine's echo of epoch 1 matches the requested epoch and commits it.
    rig.host.setInt(ov25::kParamAcknowledgedEpoch, 1);  // the engine has it
    EXPECT_EQ(side.handshake.committed.load(), 1);

    ASSERT_TRUE(OV25NativeGuiChooseFactory(4));
    EXPECT_EQ(side.handshake.requested.load(), 2);
    // Requested is 2 now, so a late echo of 1 commits nothing.
    rig.host.setInt(ov25::kParamAcknowledgedEpoch, 1);  // a late echo of the first load
    EXPECT_EQ(side.handshake.committed.load(), 1);
    rig.host.setInt(ov25::kParamAcknowledgedEpoch, 2);
    EXPECT_EQ(side.handshake.committed.load(), 2);

    // A version 1 registration binds nothing.
    AppWindow older;
    ov25::uninstallStandalonePresetBridge(app.handle());
    older.window->setAssociatedObject(
        cocoa::registerSelector(ov25::kStandaloneHandshakeKey),
        cocoa::Dictionary::with({{"version", cocoa::Number::withInteger(1).get()},
                                 {"state", cocoa::Value::withPointer(&side.handshake).get()},
                                 {"epoch", cocoa::Value::withPointer(&side.published).get()}})
            .get());
    // A version 1 registration is refused, and the panel keeps the window it was bound to before.
    EXPECT_FALSE(OV25NativeGuiBindStandalone(older.handle()));
    EXPECT_EQ(rig.panel->standaloneWindow, app.window.get());
}

TEST(NativeGuiExports, OffTheMainThreadTheyTouchNoPanel)
{
    ExportRig scratch;
    AppWindow app;
    AppSide side;
    ASSERT_TRUE(ov25::installStandalonePresetBridge(app.handle(), &side.handshake, &side.published));
    std::atomic<bool> stop{false};
    std::atomic<int> answeredTrue{0};
    std::atomic<int> calls{0};
    // Calls every export in a loop from a second thread while the main thread makes and destroys
    // panels.
    std::thread caller([&] {
        while (!stop.load()) {
            answeredTrue += OV25NativeGuiChooseFactory(0) ? 1 : 0;
            answeredTrue += OV25NativeGuiBindStandalone(app.handle()) ? 1 : 0;
            OV25NativeGuiStats(0);
            ++calls;
        }
    });
    int transmits = 0;
    // At least 40 rounds, and more until the caller has made 100 calls, so the two threads surely
    // overlap.
    for (int round = 0; round < 40 || calls.load() < 100; ++round) {
        auto rig = std::make_unique<PanelRig>();
        // A choice that reached a fresh panel would show up here as host writes.
        transmits += static_cast<int>(rig->host.transmits.size());
        EXPECT_EQ(rig->panel->standaloneWindow, nullptr);
        EXPECT_TRUE(rig->panel->presetId.empty());
    }
    stop = true;
    caller.join();
    // Off the main thread no call succeeded, no host was written to, and the handshake was never
    // begun.
    EXPECT_EQ(answeredTrue.load(), 0);
    EXPECT_EQ(transmits, 0);
    EXPECT_EQ(side.handshake.requested.load(), 0);
}

TEST(NativeGuiExports, TheBundleExportsTheThreeNames)
{
    // RTLD_NOW resolves every symbol at load, so a bundle missing one fails here; RTLD_LOCAL keeps
    // its symbols out of this program's lookups.
    void* bundle = ::dlopen(ORVANE2_BUNDLE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(bundle, nullptr) << ::dlerror();
    for (const char* name : {"OV25NativeGuiStats", "OV25NativeGuiChooseFactory", "OV25NativeGuiBindStandalone"})
        EXPECT_NE(::dlsym(bundle, name), nullptr) << name;
    // The bundle's own registry: no panel made there.
    auto* stats = reinterpret_cast<std::int32_t (*)(std::int32_t)>(::dlsym(bundle, "OV25NativeGuiStats"));
    ASSERT_NE(stats, nullptr);
    // The bundle counts in a registry of its own, separate from the test program's, so its live
    // count and its total made both stay 0.
    EXPECT_EQ(stats(0), 0);
    EXPECT_EQ(stats(1), 0);
    EXPECT_EQ(::dlsym(bundle, "_ZN4ov2520standaloneRootWindowEPv"), nullptr);  // everything else stays hidden
    ::dlclose(bundle);
}

}  // namespace
