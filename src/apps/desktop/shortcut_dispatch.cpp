/*
 * Carries a fired shortcut from the hotkey thread to the main thread. The callback turns its weak
 * slot into a shared one, fire() copies the application handle out of that slot and posts a task,
 * and the task looks up the receiver among the managed states. The start steps register slot,
 * callback, receiver and worker there, so the set-up and exit steps find them by type and skip one
 * that is absent.
 */
#include "apps/desktop/shortcut_dispatch.hpp"

#include "apps/desktop/hotkey_thread.hpp"
#include "apps/desktop/shortcut_commands.hpp"
#include "core/result.hpp"
#include "hub/host.hpp"
#include "hub/module.hpp"

namespace zelvo::desktop {

class ShortcutDispatch {
public:
    static void fire(const std::shared_ptr<ShortcutDispatchSlot>& slot, std::string shortcut_id) {
        // The exchange tests and sets the flag in one step, so two callbacks racing here cannot
        // both post. From here on, each path has to clear the flag again, or later shortcuts would
        // be dropped.
        if (slot->pending_.exchange(true)) return;  // one in flight at a time
        std::optional<AppHandle> app;
        // Copying the handle lets the slot's lock go at the end of this statement, before anything
        // is posted.
        if (auto handle = slot->handle_.lock()) app = **handle;  // a poisoned slot reads as empty
        if (!app || app->host() == nullptr) {
            slot->pending_.store(false);
            return;
        }
        // The task owns copies of the handle, the slot and the id, since it can run after fire()
        // has returned.
        app->host()->run_on_main([app = *app, slot, shortcut_id = std::move(shortcut_id)] {
            if (const auto receiver = app.states().find<ShortcutReceiver>())
                receiver->deliver_shortcut(app, shortcut_id);
            slot->pending_.store(false);
        });
    }
};

void ShortcutDispatchSlot::store(const AppHandle& app) { *handle_.lock_ignoring_poison() = app; }

void ShortcutDispatchSlot::release() { handle_.lock_ignoring_poison()->reset(); }

bool ShortcutDispatchSlot::holds_handle() const { return handle_.lock_ignoring_poison()->has_value(); }

ShortcutCallback make_shortcut_callback(std::weak_ptr<ShortcutDispatchSlot> slot) {
    return [slot = std::move(slot)](std::string shortcut_id) {
        if (const auto live = slot.lock()) ShortcutDispatch::fire(live, std::move(shortcut_id));
    };
}

void store_setup_app_handle(ShortcutDispatchSlot& slot, const AppHandle& app) { slot.store(app); }

void release_setup_app_handle(ShortcutDispatchSlot& slot, ShortcutWorker* worker) {
    // Emptied first, so a shortcut fired while stop() waits finds no handle and is dropped.
    slot.release();
    if (worker != nullptr) worker->stop();
}

namespace {

class DesktopShortcutReceiver final : public ShortcutReceiver {
public:
    void deliver_shortcut(const AppHandle& app, std::string_view shortcut_id) override {
        dispatch_fired_shortcut(app, shortcut_id);
    }
};

class DesktopHotkeyWorker final : public ShortcutWorker {
public:
    explicit DesktopHotkeyWorker(std::shared_ptr<WindowsShortcutAdapter> adapter) : adapter_(std::move(adapter)) {}
    void stop() override { adapter_->stop(); }

private:
    std::shared_ptr<WindowsShortcutAdapter> adapter_;
};

}  // namespace

std::expected<void, std::string> start_shortcut_dispatch(const hub::StartContext& start) {
    auto slot = std::make_shared<ShortcutDispatchSlot>();
    // Built before the slot is moved into the managed states on the next line; the callback would
    // otherwise get an empty pointer.
    auto callback = std::make_shared<FiredShortcutCallback>(FiredShortcutCallback{make_shortcut_callback(slot)});
    TRY_VOID(start.manage(std::move(slot)));
    return start.manage(std::move(callback));
}

std::expected<void, std::string> start_shortcut_delivery(const hub::StartContext& start) {
    TRY_VOID(start.manage<ShortcutReceiver>(std::make_shared<DesktopShortcutReceiver>()));
    // Without an adapter there is no thread to stop, so no worker is registered and the start
    // still succeeds.
    const auto adapter = start.states.find<WindowsShortcutAdapter>();
    if (!adapter) return {};
    return start.manage<ShortcutWorker>(std::make_shared<DesktopHotkeyWorker>(adapter));
}

std::expected<void, std::string> set_up_shortcut_dispatch(const AppHandle& app) {
    if (const auto slot = app.states().find<ShortcutDispatchSlot>()) store_setup_app_handle(*slot, app);
    return {};
}

void end_shortcut_dispatch(const AppHandle& app, std::vector<std::string>&) {
    const auto& states = app.states();
    const auto hotkeys = states.find<ShortcutWorker>();
    if (const auto slot = states.find<ShortcutDispatchSlot>()) release_setup_app_handle(*slot, hotkeys.get());
    else if (hotkeys) hotkeys->stop();
}

}  // namespace zelvo::desktop
