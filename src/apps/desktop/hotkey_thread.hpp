#pragma once
// Global hotkeys live on one thread of their own, zelvo-desktop-hotkeys, because the system
// delivers a hotkey to the thread that registered it. The adapter starts the thread with the
// first registration, hands it one command at a time over a bounded queue and a wake message,
// and waits for each answer; the thread ends by itself after a command that leaves nothing
// registered, and releases every hotkey it holds whenever it ends. A pressed hotkey's binding
// id goes to the fire callback, on the hotkey thread.
//
// Lock order: the adapter's worker slot, then the queue; the queue's lock is never held while
// an answer is awaited. Every fault of this machinery is InternalState; only a combination
// another program holds has its own answer, RegisteredElsewhere.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "apps/desktop/shortcut_adapter.hpp"
#include "core/poisonable.hpp"

namespace zelvo::platform {
class GlobalHotkeys;
}

namespace zelvo::desktop {

inline constexpr std::size_t hotkey_queue_capacity = 32;
inline constexpr std::int32_t highest_hotkey_number = 24;  // numbers run from 1
inline constexpr std::chrono::milliseconds hotkey_timer_period{250};

// The OR of the combination's modifiers' hotkey flags.
[[nodiscard]] std::uint32_t hotkey_modifier_flags(const Combination& combination);

// Called on the hotkey thread with the binding id of each pressed hotkey; it must return
// quickly and must not call the adapter.
using FireCallback = std::function<void(std::string binding_id)>;

// What start-up hands the desktop module: where fired shortcuts go (the shell's dispatch).
struct FiredShortcutCallback {
    FireCallback fire;
};

// `stopping`: the thread ends after this answer, nothing being registered any more.
struct HotkeyReply {
    std::expected<void, ShortcutError> result;
    bool stopping = false;
    // The number a registration holds its hotkey under.
    std::optional<std::int32_t> number{};
};

struct RegisterHotkey {
    std::string id;
    Combination combination;
};
struct UnregisterHotkey {
    std::string id;
};
struct HotkeyCommand {
    std::variant<RegisterHotkey, UnregisterHotkey> what;
    std::promise<HotkeyReply> reply;
};

// The commands waiting for the thread, first in first out, at most hotkey_queue_capacity.
class HotkeyQueue {
public:
    enum class Submitted : std::uint8_t { Queued, Refused, NotPosted };
    // Appends and runs `post` under the queue's lock. Refused: the queue is full or its lock
    // poisoned. NotPosted: `post` answered false and the command was taken back off the end.
    [[nodiscard]] Submitted submit(HotkeyCommand command, const std::function<bool()>& post);
    // The front command, if any; none also when the lock is poisoned.
    [[nodiscard]] std::optional<HotkeyCommand> take_front();
    // Answers every waiting command with InternalState and `stopping`.
    void drain(bool stopping);

private:
    Poisonable<std::deque<HotkeyCommand>> commands_;
};

class WindowsShortcutAdapter final : public ShortcutAdapter {
public:
    WindowsShortcutAdapter(std::shared_ptr<platform::GlobalHotkeys> hotkeys, FireCallback fire);
    ~WindowsShortcutAdapter() override;
    WindowsShortcutAdapter(const WindowsShortcutAdapter&) = delete;
    WindowsShortcutAdapter& operator=(const WindowsShortcutAdapter&) = delete;

    // "WindowsShortcutAdapter { thread_started: BOOL }".
    [[nodiscard]] std::string describe() const override;
    // An empty modifier list is ModifierRequired at once, without a thread.
    [[nodiscard]] std::expected<void, ShortcutError> register_shortcut(std::string_view id,
                                                                       const Combination& combination) override;
    // Without a thread there is nothing to release: success, and no thread is started.
    [[nodiscard]] std::expected<void, ShortcutError> unregister_shortcut(std::string_view id) override;
    [[nodiscard]] std::optional<ShortcutError> session_refusal() const override;
    [[nodiscard]] std::optional<std::string> bound_as(std::string_view id) const override;
    // Ends the thread, which releases every hotkey, and joins it. Nothing to do without one.
    void stop();

    // Whether the hotkey thread runs now.
    [[nodiscard]] bool thread_started() const;

private:
    struct Worker {
        std::shared_ptr<HotkeyQueue> queue;
        std::shared_ptr<std::atomic<bool>> stop;
        std::uint32_t thread_id = 0;
        std::jthread thread;
    };

    // The thread's reply to the command; its failure as the error.
    [[nodiscard]] std::expected<HotkeyReply, ShortcutError> submit(std::variant<RegisterHotkey, UnregisterHotkey> what,
                                                                   bool start_if_needed);
    [[nodiscard]] std::expected<Worker, ShortcutError> start_worker();
    void end_worker(std::optional<Worker>& slot);

    std::shared_ptr<platform::GlobalHotkeys> hotkeys_;
    std::shared_ptr<const FireCallback> fire_;
    mutable Poisonable<std::optional<Worker>> worker_;
    // The hotkey numbers of the registered binding ids, to ask the port what it bound.
    mutable Poisonable<std::map<std::string, std::int32_t, std::less<>>> numbers_;
};

}  // namespace zelvo::desktop
