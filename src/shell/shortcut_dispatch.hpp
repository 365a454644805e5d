#pragma once
// How a global shortcut reaches the main thread. The desktop's hotkey thread hands the id
// of a fired shortcut to the shortcut callback, which posts it to the main thread through
// the application handle that the set-up step stored in the dispatch slot. At most one
// shortcut is on its way at a time; a shortcut that fires before the set-up step stored
// the handle, or while another is on its way, is dropped.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/poisonable.hpp"
#include "hub/app_handle.hpp"

namespace zelvo::shell {
struct ModuleDescriptor;
}  // namespace zelvo::shell

namespace zelvo::shell {

// What the desktop offers the dispatch: registered under these types when it lands.
class ShortcutReceiver {
public:
    virtual ~ShortcutReceiver() = default;
    // On the main thread: carries out the shortcut.
    virtual void deliver_shortcut(const AppHandle& app, std::string_view shortcut_id) = 0;
};

class ShortcutWorker {
public:
    virtual ~ShortcutWorker() = default;
    // Stops the hotkey thread and waits for it. The thread calls the shortcut callback,
    // which takes the slot's lock: never called while that lock is held.
    virtual void stop() = 0;
};

// Managed state: the application handle, absent until the set-up step stores it and again
// after the exit, and whether a shortcut is on its way to the main thread.
class ShortcutDispatchSlot {
public:
    // Replaces the stored handle; a poisoned lock is taken over, the handle stored all the same.
    void store(const AppHandle& app);
    // Takes the stored handle out, poisoned lock or not.
    void release();

    [[nodiscard]] bool holds_handle() const;
    [[nodiscard]] bool dispatch_pending() const { return pending_.load(); }

    void poison_for_test() { handle_.poison_for_test(); }

private:
    friend class ShortcutDispatch;
    mutable Poisonable<std::optional<AppHandle>> handle_;
    std::atomic<bool> pending_{false};
};

// Called on the hotkey thread with the id of a fired shortcut.
using ShortcutCallback = std::function<void(std::string shortcut_id)>;

// The callback for the desktop's hotkey adapter. It holds the slot weakly, so a slot that
// is gone drops the shortcut; it never holds the slot's lock while posting. The posted task
// hands the shortcut to the registered ShortcutReceiver (none: dropped) and clears the
// pending flag.
[[nodiscard]] ShortcutCallback make_shortcut_callback(std::weak_ptr<ShortcutDispatchSlot> slot);

// The set-up step's store of the application handle.
void store_setup_app_handle(ShortcutDispatchSlot& slot, const AppHandle& app);

// At exit: empties the slot, then (with the slot's lock released) stops the hotkey worker
// when one is given.
void release_setup_app_handle(ShortcutDispatchSlot& slot, ShortcutWorker* worker);

// The slot's registration with the hub: the slot, empty, at its place in the start-up order,
// and the callback (make_shortcut_callback) the desktop's hotkey adapter is built around.
extern const ModuleDescriptor shortcut_slot_descriptor;

// Right after the desktop: its fired shortcuts reach the desktop's dispatch, and the exit
// stops its hotkey thread (release_setup_app_handle is the desktop shortcuts' shutdown).
extern const ModuleDescriptor desktop_shortcuts_descriptor;

}  // namespace zelvo::shell
