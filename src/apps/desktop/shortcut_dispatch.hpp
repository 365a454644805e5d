#pragma once
// How a global shortcut reaches the main thread. The desktop's hotkey thread hands the id
// of a fired shortcut to the shortcut callback, which posts it to the main thread through
// the application handle that the desktop's part of the set-up step stored in the dispatch
// slot. At most one
// shortcut is on its way at a time; a shortcut that fires before the set-up step stored
// the handle, or while another is on its way, is dropped.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/poisonable.hpp"
#include "hub/app_handle.hpp"

namespace zelvo::hub {
struct StartContext;
}  // namespace zelvo::hub

namespace zelvo::desktop {

using hub::AppHandle;

// Where a posted shortcut is carried out, and the hotkey thread the exit stops: the desktop
// registers its own under these types; a test gives its fakes.
class ShortcutReceiver {
public:
    virtual ~ShortcutReceiver() = default;
    // On the main thread: carries out the shortcut.
    virtual void deliver_shortcut(const hub::AppHandle& app, std::string_view shortcut_id) = 0;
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
    void store(const hub::AppHandle& app);
    // Takes the stored handle out, poisoned lock or not.
    void release();

    [[nodiscard]] bool holds_handle() const;
    [[nodiscard]] bool dispatch_pending() const { return pending_.load(); }

    void poison_for_test() { handle_.poison_for_test(); }

private:
    friend class ShortcutDispatch;
    mutable Poisonable<std::optional<hub::AppHandle>> handle_;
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
void store_setup_app_handle(ShortcutDispatchSlot& slot, const hub::AppHandle& app);

// At exit: empties the slot, then (with the slot's lock released) stops the hotkey worker
// when one is given.
void release_setup_app_handle(ShortcutDispatchSlot& slot, ShortcutWorker* worker);

// The desktop's start, before its state: the slot, empty, and the callback
// (make_shortcut_callback) its hotkey adapter is built around, as FiredShortcutCallback.
[[nodiscard]] std::expected<void, std::string> start_shortcut_dispatch(const hub::StartContext& start);
// After its state: fired shortcuts reach the desktop's dispatch, and the registered hotkey
// adapter becomes the worker the exit stops.
[[nodiscard]] std::expected<void, std::string> start_shortcut_delivery(const hub::StartContext& start);
// The desktop's part of the set-up step: from here on shortcuts reach the desktop.
[[nodiscard]] std::expected<void, std::string> set_up_shortcut_dispatch(const hub::AppHandle& app);
// The desktop's exit step at the end of the loop: the slot emptied, then the hotkey worker
// stopped (release_setup_app_handle); nothing fails.
void end_shortcut_dispatch(const hub::AppHandle& app, std::vector<std::string>& failures);

}  // namespace zelvo::desktop
