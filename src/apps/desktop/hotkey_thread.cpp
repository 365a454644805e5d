/*
 * Runs system hotkeys for the desktop by passing commands from callers to one thread and presses
 * back to a callback. An adapter call locks the worker slot, queues a command that carries a
 * promise, posts a wake message and blocks on the future until the thread has answered. The thread
 * keeps two maps, id to number and number to id, which must change together. A reply marked
 * stopping tells the caller to join the thread and empty the slot, so a later registration starts
 * a new one.
 */
#include "apps/desktop/hotkey_thread.hpp"

#include <map>

#include <fmt/format.h>

#include "core/result.hpp"
#include "core/threads.hpp"
#include "platform/global_hotkeys.hpp"

namespace zelvo::desktop {
namespace {

using platform::ThreadMessage;

ShortcutError hotkey_fault() { return {.kind = ShortcutError::Kind::InternalState}; }

// Turns the port's account of a session without hotkeys into an error whose label carries that
// text. An empty result means that the port reports no such refusal.
std::optional<ShortcutError> refusal_of(const platform::GlobalHotkeys& hotkeys) {
    auto session = hotkeys.session_without_hotkeys();
    if (!session) return std::nullopt;
    return ShortcutError{.kind = ShortcutError::Kind::SessionOffersNone, .label = std::move(*session)};
}

// The thread's own records, and the handling of one command at a time.
class HotkeyThread {
public:
    HotkeyThread(platform::GlobalHotkeys& hotkeys, std::uint32_t thread) : hotkeys_(hotkeys), thread_(thread) {}

    // A binding id holds at most one hotkey. The same combination again succeeds without a system
    // call and without a number in the reply, so the adapter keeps the number it stored before.
    HotkeyReply handle(const RegisterHotkey& command) {
        const std::string label = combination_label(command.combination);
        const auto known = registrations_.find(command.id);
        if (known != registrations_.end() && known->second.label == label) return answer({});
        // The old number of a rebound id still counts as taken here, so the new one differs from
        // it. Rebinding therefore needs one spare number, and with all 24 in use it ends in
        // InternalState.
        const std::optional<std::int32_t> number = free_number();
        if (!number) return answer(std::unexpected(hotkey_fault()));
        if (const std::uint32_t code = hotkeys_.register_hotkey(
                thread_, *number, hotkey_modifier_flags(command.combination), virtual_key(command.combination.key));
            code != 0) {
            if (code == platform::hotkey_already_registered)
                return answer(
                    std::unexpected(ShortcutError{.kind = ShortcutError::Kind::RegisteredElsewhere, .label = label}));
            // Both must hold: the code says hotkeys are not offered, and the session gives a
            // reason. Without a reason the code falls through to the general fault below.
            if (auto refusal = refusal_of(hotkeys_); code == platform::hotkeys_not_offered && refusal)
                return answer(std::unexpected(std::move(*refusal)));
            if (code == platform::hotkey_declined)
                return answer(std::unexpected(ShortcutError{.kind = ShortcutError::Kind::Declined, .label = label}));
            return answer(std::unexpected(hotkey_fault()));
        }
        if (known != registrations_.end()) {
            // The new hotkey stands before the old one goes; the old one stays when it cannot go.
            if (hotkeys_.unregister_hotkey(thread_, known->second.number) != 0) {
                (void)hotkeys_.unregister_hotkey(thread_, *number);
                // Neither map has been touched yet, so the id still answers to its old number and
                // combination.
                return answer(std::unexpected(hotkey_fault()));
            }
            // With "a" on 1, a rebind registers 2, gives up 1 and drops it from the owners; the
            // next free number is then 1 again.
            owners_.erase(known->second.number);
        }
        registrations_.insert_or_assign(command.id, Registration{*number, label});
        owners_.insert_or_assign(*number, command.id);
        // Taken after the insertion, so the reply cannot be marked stopping.
        HotkeyReply reply = answer({});
        reply.number = *number;
        return reply;
    }

    HotkeyReply handle(const UnregisterHotkey& command) {
        const auto known = registrations_.find(command.id);
        // An unknown id counts as released. If nothing else is registered, the reply still marks
        // the thread as stopping.
        if (known == registrations_.end()) return answer({});
        // A copy, because erasing the entry invalidates the iterator, and the record is needed
        // again if the system refuses.
        const Registration registration = known->second;
        registrations_.erase(known);
        owners_.erase(registration.number);
        if (hotkeys_.unregister_hotkey(thread_, registration.number) != 0) {
            // The system still holds the hotkey, so both records return: its presses keep finding
            // their owner and the thread stays alive for it.
            registrations_.insert_or_assign(command.id, registration);
            owners_.insert_or_assign(registration.number, command.id);
            return answer(std::unexpected(hotkey_fault()));
        }
        return answer({});
    }

    // The binding id of a pressed hotkey; none for a number this thread does not hold.
    [[nodiscard]] std::optional<std::string> owner_of(std::int32_t number) const {
        const auto owner = owners_.find(number);
        if (owner == owners_.end()) return std::nullopt;
        return owner->second;
    }

    // Gives every combination back to the system; failures are passed over.
    void release_all() {
        for (const auto& [number, id] : owners_) (void)hotkeys_.unregister_hotkey(thread_, number);
        owners_.clear();
        registrations_.clear();
    }

private:
    struct Registration {
        std::int32_t number = 0;
        std::string label;
    };

    // The lowest number without an owner: with 1, 2 and 4 taken it gives 3.
    [[nodiscard]] std::optional<std::int32_t> free_number() const {
        for (std::int32_t number = 1; number <= highest_hotkey_number; ++number)
            if (!owners_.contains(number)) return number;
        return std::nullopt;
    }

    // Looks at the records as they stand at the call, so call it only after they are up to date. A
    // refused first registration leaves them empty and thereby ends the thread.
    [[nodiscard]] HotkeyReply answer(std::expected<void, ShortcutError> result) const {
        return {std::move(result), registrations_.empty()};
    }

    platform::GlobalHotkeys& hotkeys_;
    std::uint32_t thread_;
    std::map<std::string, Registration> registrations_;
    std::map<std::int32_t, std::string> owners_;
};

// Answers the waiting commands one at a time; true when the thread must end.
bool answer_commands(HotkeyThread& records, HotkeyQueue& queue) {
    while (auto command = queue.take_front()) {
        HotkeyReply reply = std::visit([&](const auto& what) { return records.handle(what); }, command->what);
        // Read before the reply is moved into the promise. Once the value is set, the waiting
        // caller may already be on its way to joining this thread.
        const bool stopping = reply.stopping;
        command->reply.set_value(std::move(reply));
        if (stopping) return true;
    }
    return false;
}

// An exception that left the thread's function would terminate the whole process, so it is caught
// here.
void fire_safely(const FireCallback& fire, std::string id) {
    try {
        fire(std::move(id));
    } catch (...) {
        // A failing callback loses this press only; the thread carries on.
    }
}

// The promise is fulfilled exactly once on either path, since start_worker blocks on it. After a
// successful start, each way out of the loop passes through the same clean-up at the end.
void run_hotkey_thread(platform::GlobalHotkeys& hotkeys, HotkeyQueue& queue, const FireCallback& fire,
                       std::promise<std::expected<std::uint32_t, ShortcutError>>& started,
                       const std::atomic<bool>& stop) {
    const std::uint32_t thread = hotkeys.open_thread_queue();
    if (!hotkeys.start_timer(thread, hotkey_timer_period)) {
        hotkeys.close_thread_queue(thread);
        started.set_value(std::unexpected(hotkey_fault()));
        return;
    }
    // Only now may callers post to this thread, because its message queue is open and its timer
    // runs.
    started.set_value(thread);
    HotkeyThread records(hotkeys, thread);
    while (!stop.load()) {
        const ThreadMessage message = hotkeys.next_message(thread);
        if (message.kind == ThreadMessage::Kind::Quit) {
            queue.drain(false);
            break;
        }
        // Stop may have been set during the wait; a hotkey message that arrives then is dropped
        // instead of fired.
        if (stop.load()) break;
        if (message.kind == ThreadMessage::Kind::Hotkey) {
            // A press can still be waiting when its hotkey is given up; its number then has no
            // owner and nothing fires.
            if (auto id = records.owner_of(message.number)) fire_safely(fire, std::move(*id));
        } else if (message.kind == ThreadMessage::Kind::Wake && answer_commands(records, queue)) {
            break;
        }
    }
    // Hotkeys are released while the thread's queue is still open, then leftover commands are
    // answered so that their callers do not wait on, and the queue closes last.
    records.release_all();
    queue.drain(true);
    hotkeys.stop_timer(thread);
    hotkeys.close_thread_queue(thread);
}

}  // namespace

std::uint32_t hotkey_modifier_flags(const Combination& combination) {
    std::uint32_t flags = 0;
    for (const Modifier modifier : combination.modifiers) flags |= hotkey_flag(modifier);
    return flags;
}

// ---- the queue ----

HotkeyQueue::Submitted HotkeyQueue::submit(HotkeyCommand command, const std::function<bool()>& post) {
    auto commands = commands_.lock();
    if (!commands || (*commands)->size() >= hotkey_queue_capacity) return Submitted::Refused;
    (*commands)->push_back(std::move(command));
    // The lock is still held, so the thread cannot take the command before the outcome of the post
    // is known, and the last element is still this command if it has to be withdrawn.
    if (post()) return Submitted::Queued;
    (*commands)->pop_back();
    return Submitted::NotPosted;
}

std::optional<HotkeyCommand> HotkeyQueue::take_front() {
    auto commands = commands_.lock();
    if (!commands || (*commands)->empty()) return std::nullopt;
    // Moved out under the lock but answered by the caller after it is released.
    HotkeyCommand command = std::move((*commands)->front());
    (*commands)->pop_front();
    return command;
}

void HotkeyQueue::drain(bool stopping) {
    while (auto command = take_front()) command->reply.set_value({std::unexpected(hotkey_fault()), stopping});
}

// ---- the adapter ----

WindowsShortcutAdapter::WindowsShortcutAdapter(std::shared_ptr<platform::GlobalHotkeys> hotkeys, FireCallback fire)
    : hotkeys_(std::move(hotkeys)), fire_(std::make_shared<const FireCallback>(std::move(fire))) {}

WindowsShortcutAdapter::~WindowsShortcutAdapter() { stop(); }

std::string WindowsShortcutAdapter::describe() const {
    return fmt::format("WindowsShortcutAdapter {{ thread_started: {} }}", thread_started());
}

std::optional<ShortcutError> WindowsShortcutAdapter::session_refusal() const { return refusal_of(*hotkeys_); }

std::optional<std::string> WindowsShortcutAdapter::bound_as(std::string_view id) const {
    // The number is copied out and this lock released before the worker slot is locked, so the two
    // locks are never held together.
    std::int32_t number = 0;
    {
        auto numbers = numbers_.lock();
        if (!numbers) return std::nullopt;
        const auto found = (*numbers)->find(id);
        if (found == (*numbers)->end()) return std::nullopt;
        number = found->second;
    }
    // Asked afresh: the person may have bound it anew in the desktop's settings since.
    auto slot = worker_.lock();
    if (!slot || !(*slot)->has_value()) return std::nullopt;
    return hotkeys_->bound_trigger((**slot)->thread_id, number);
}

bool WindowsShortcutAdapter::thread_started() const {
    // Waits while a command is being answered, because submit keeps the slot locked for that time.
    auto slot = worker_.lock();
    return slot && (*slot)->has_value();
}

std::expected<void, ShortcutError> WindowsShortcutAdapter::register_shortcut(std::string_view id,
                                                                             const Combination& combination) {
    if (combination.modifiers.empty())
        return std::unexpected(ShortcutError{.kind = ShortcutError::Kind::ModifierRequired});
    auto reply = TRY(submit(RegisterHotkey{std::string(id), combination}, true));
    // The number is noted only after the thread has agreed. If this lock is poisoned the
    // registration still succeeds, but bound_as has nothing to report.
    if (auto numbers = numbers_.lock(); numbers && reply.number)
        (*numbers)->insert_or_assign(std::string(id), *reply.number);
    return {};
}

std::expected<void, ShortcutError> WindowsShortcutAdapter::unregister_shortcut(std::string_view id) {
    // On failure the hotkey is still registered, so its number stays known to bound_as.
    if (auto done = submit(UnregisterHotkey{std::string(id)}, false); !done)
        return std::unexpected(std::move(done).error());
    if (auto numbers = numbers_.lock()) (*numbers)->erase(std::string(id));
    return {};
}

// Blocks until the thread has reported its id or its failure, so a returned Worker can be posted
// to at once.
std::expected<WindowsShortcutAdapter::Worker, ShortcutError> WindowsShortcutAdapter::start_worker() {
    auto queue = std::make_shared<HotkeyQueue>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::promise<std::expected<std::uint32_t, ShortcutError>>>();
    auto answer = started->get_future();
    std::jthread thread;
    try {
        // The thread shares ownership of all it uses and captures no pointer to the adapter.
        thread = start_named_thread("desktop", "hotkeys", [hotkeys = hotkeys_, queue, fire = fire_, started, stop] {
            run_hotkey_thread(*hotkeys, *queue, *fire, *started, *stop);
        });
    } catch (const std::system_error&) {
        return std::unexpected(hotkey_fault());
    }
    const auto thread_id = answer.get();
    if (!thread_id) {
        thread.join();
        return std::unexpected(thread_id.error());
    }
    return Worker{std::move(queue), std::move(stop), *thread_id, std::move(thread)};
}

// The caller must hold the slot's lock. The slot is emptied first, and the flag is set before the
// wake so that the woken loop sees it. If the wake fails, the next timer message, after about 250
// ms, ends the wait instead.
void WindowsShortcutAdapter::end_worker(std::optional<Worker>& slot) {
    if (!slot) return;
    Worker worker = std::move(*slot);
    slot.reset();
    worker.stop->store(true);
    (void)hotkeys_->post_wake(worker.thread_id);  // the timer wakes the thread all the same
    if (worker.thread.joinable()) worker.thread.join();
}

std::expected<HotkeyReply, ShortcutError> WindowsShortcutAdapter::submit(
    std::variant<RegisterHotkey, UnregisterHotkey> what, bool start_if_needed) {
    // Held until the answer is in, so commands run one at a time. A call from the hotkey thread
    // itself would wait for an answer that only that thread can give.
    auto slot = worker_.lock();
    if (!slot) return std::unexpected(hotkey_fault());
    std::optional<Worker>& worker = **slot;
    if (!worker) {
        if (!start_if_needed) return HotkeyReply{{}, false};
        worker = TRY(start_worker());
    }
    std::promise<HotkeyReply> reply;
    // The future must be taken before the promise moves into the command.
    auto answered = reply.get_future();
    const std::uint32_t thread_id = worker->thread_id;
    switch (worker->queue->submit(HotkeyCommand{std::move(what), std::move(reply)},
                                  [&] { return hotkeys_->post_wake(thread_id); })) {
        case HotkeyQueue::Submitted::Queued: break;
        case HotkeyQueue::Submitted::Refused: return std::unexpected(hotkey_fault());
        case HotkeyQueue::Submitted::NotPosted: end_worker(worker); return std::unexpected(hotkey_fault());
    }
    // Starts as a failure that stops the thread, and stays so if the promise is broken.
    HotkeyReply result{std::unexpected(hotkey_fault()), true};
    try {
        result = answered.get();
    } catch (const std::future_error&) {
        // The thread ended without answering: counted as stopping.
    }
    // Comes before the error is passed on: a refused first registration must also join its thread
    // and clear the slot.
    if (result.stopping) end_worker(worker);
    TRY_VOID(std::move(result.result));
    return result;
}

void WindowsShortcutAdapter::stop() {
    // Taken out under the slot's lock, poisoned or not, so stop always ends the thread.
    auto slot = worker_.lock_ignoring_poison();
    end_worker(*slot);
}

}  // namespace zelvo::desktop
