#include "shell/shortcut_dispatch.hpp"

#include "hub/host.hpp"
#include "hub/module.hpp"
#include "apps/desktop/hotkey_thread.hpp"
#include "apps/desktop/shortcut_commands.hpp"

namespace zelvo::shell {

class ShortcutDispatch {
public:
    static void fire(const std::shared_ptr<ShortcutDispatchSlot>& slot, std::string shortcut_id) {
        if (slot->pending_.exchange(true)) return;  // one in flight at a time
        std::optional<AppHandle> app;
        if (auto handle = slot->handle_.lock()) app = **handle;  // a poisoned slot reads as empty
        if (!app || app->host() == nullptr) {
            slot->pending_.store(false);
            return;
        }
        app->host()->run_on_main([app = *app, slot, shortcut_id = std::move(shortcut_id)] {
            if (const auto receiver = app.states().find<ShortcutReceiver>()) receiver->deliver_shortcut(app, shortcut_id);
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
    slot.release();
    if (worker != nullptr) worker->stop();
}

namespace {

class DesktopShortcutReceiver final : public ShortcutReceiver {
public:
    void deliver_shortcut(const AppHandle& app, std::string_view shortcut_id) override {
        desktop::dispatch_fired_shortcut(app, shortcut_id);
    }
};

class DesktopHotkeyWorker final : public ShortcutWorker {
public:
    explicit DesktopHotkeyWorker(std::shared_ptr<desktop::WindowsShortcutAdapter> adapter)
        : adapter_(std::move(adapter)) {}
    void stop() override { adapter_->stop(); }

private:
    std::shared_ptr<desktop::WindowsShortcutAdapter> adapter_;
};

std::expected<void, std::string> start_shortcut_slot(const StartContext& start) {
    auto slot = std::make_shared<ShortcutDispatchSlot>();
    auto callback =
        std::make_shared<desktop::FiredShortcutCallback>(desktop::FiredShortcutCallback{make_shortcut_callback(slot)});
    if (auto managed = start.manage(std::move(slot)); !managed) return managed;
    return start.manage(std::move(callback));
}

std::expected<void, std::string> start_desktop_shortcuts(const StartContext& start) {
    if (auto managed = start.manage<ShortcutReceiver>(std::make_shared<DesktopShortcutReceiver>()); !managed)
        return managed;
    const auto adapter = start.states.find<desktop::WindowsShortcutAdapter>();
    if (!adapter) return {};
    return start.manage<ShortcutWorker>(std::make_shared<DesktopHotkeyWorker>(adapter));
}

}  // namespace

constinit const ModuleDescriptor shortcut_slot_descriptor{"shortcut_slot", start_shortcut_slot};
constinit const ModuleDescriptor desktop_shortcuts_descriptor{"desktop_shortcuts", start_desktop_shortcuts};

}  // namespace zelvo::shell
