/*
 * Keeps a table from combination to owning thread and number, and delivers presses and wakes
 * through message queues addressed by thread. A thread opens its queue, registers combinations
 * under its id and reads with next_message; a press looks up the owner and posts the number
 * registered with the combination. An owner with thread 0 blocks registration like any other but
 * gets no message.
 */
#include "platform/sim/sim_hotkeys.hpp"

#include <algorithm>
#include <utility>

namespace zelvo::platform {

std::shared_ptr<SimHotkeys> SimHotkeys::machine() {
    static const auto model = std::make_shared<SimHotkeys>();
    return model;
}

std::uint32_t SimHotkeys::open_thread_queue() { return queues_.open(); }

void SimHotkeys::close_thread_queue(std::uint32_t thread) { queues_.close(thread); }

bool SimHotkeys::start_timer(std::uint32_t thread, std::chrono::milliseconds period) {
    {
        const std::scoped_lock lock(mutex_);
        // The exchange reads the flag and clears it, so a refusal is used up by one start and the
        // following start reaches the queues.
        if (std::exchange(refuse_timer_, false)) return false;
    }
    return queues_.start_timer(thread, period);
}

void SimHotkeys::stop_timer(std::uint32_t thread) { queues_.stop_timer(thread); }

bool SimHotkeys::post_wake(std::uint32_t thread) { return queues_.post(thread, {ThreadMessage::Kind::Wake, 0}); }

ThreadMessage SimHotkeys::next_message(std::uint32_t thread) { return queues_.next(thread); }

std::uint32_t SimHotkeys::register_hotkey(std::uint32_t thread, std::int32_t number, std::uint32_t modifier_flags,
                                          std::uint32_t virtual_key) {
    std::scoped_lock lock(mutex_);
    const bool number_taken = std::ranges::any_of(
        owners_, [&](const auto& entry) { return entry.second.thread == thread && entry.second.number == number; });
    // Two clashes give the same error: this thread already uses the number, or the combination has
    // an owner, another program included. Numbers are per thread: if thread 1 uses 5, thread 2 can
    // still register 5 for a free combination. On a clash try_emplace leaves the present owner as
    // it was.
    if (number_taken || !owners_.try_emplace({modifier_flags, virtual_key}, Owner{thread, number}).second)
        return hotkey_already_registered;
    return 0;
}

std::uint32_t SimHotkeys::unregister_hotkey(std::uint32_t thread, std::int32_t number) {
    std::scoped_lock lock(mutex_);
    const auto owned = std::ranges::find_if(
        owners_, [&](const auto& entry) { return entry.second.thread == thread && entry.second.number == number; });
    if (owned == owners_.end()) return hotkey_not_registered;
    owners_.erase(owned);
    return 0;
}

void SimHotkeys::hold_elsewhere(HotkeyCombination combination) {
    std::scoped_lock lock(mutex_);
    // A combination that already has an owner keeps it, so this cannot take one away from a
    // registered thread.
    owners_.try_emplace(combination, Owner{});
}

void SimHotkeys::release_elsewhere(HotkeyCombination combination) {
    std::scoped_lock lock(mutex_);
    // The thread check leaves a registration made by a thread of this process in place.
    if (const auto owner = owners_.find(combination); owner != owners_.end() && owner->second.thread == 0)
        owners_.erase(owner);
}

bool SimHotkeys::press(HotkeyCombination combination) {
    std::scoped_lock lock(mutex_);
    const auto owner = owners_.find(combination);
    if (owner == owners_.end() || owner->second.thread == 0) return false;
    return queues_.post(owner->second.thread, {ThreadMessage::Kind::Hotkey, owner->second.number});
}

std::vector<HotkeyCombination> SimHotkeys::held_here() {
    std::scoped_lock lock(mutex_);
    std::vector<HotkeyCombination> held;
    for (const auto& [combination, owner] : owners_)
        if (owner.thread != 0) held.push_back(combination);
    return held;
}

void SimHotkeys::refuse_next_timer() {
    std::scoped_lock lock(mutex_);
    refuse_timer_ = true;
}

}  // namespace zelvo::platform
