#include "core/faults.hpp"

#include <cassert>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zelvo::faults {
namespace detail {
std::atomic<std::uint32_t> scripted_entries{0};
}  // namespace detail

namespace {

struct Countdown {
    std::uint64_t calls_left = 0;
    std::function<void()> action;
};

struct Scripts {
    std::mutex mutex;
    // Per point: the code for each upcoming call, 0 for a call that passes.
    std::map<std::string, std::deque<int>, std::less<>> upcoming;
    std::map<std::string, std::deque<Countdown>, std::less<>> countdowns;
};

Scripts& scripts() {
    static Scripts instance;
    return instance;
}

void push(std::string_view point, int code) {
    Scripts& s = scripts();
    const std::lock_guard lock(s.mutex);
    s.upcoming[std::string(point)].push_back(code);
    detail::scripted_entries.fetch_add(1, std::memory_order_release);
}

// The actions whose call has come, taken out of their lists; each list counts down together.
std::vector<std::function<void()>> due_actions(Scripts& s, std::string_view point) {
    std::vector<std::function<void()>> due;
    const auto found = s.countdowns.find(point);
    if (found == s.countdowns.end()) return due;
    for (auto it = found->second.begin(); it != found->second.end();) {
        if (it->calls_left > 1) {
            --it->calls_left;
            ++it;
            continue;
        }
        due.push_back(std::move(it->action));
        it = found->second.erase(it);
        detail::scripted_entries.fetch_sub(1, std::memory_order_release);
    }
    return due;
}

}  // namespace

void fail_next(std::string_view point, int code) {
    assert(code != 0);  // 0 would read as "let this call pass"
    push(point, code);
}

void pass_next(std::string_view point) { push(point, 0); }

void run_before_call(std::string_view point, std::uint64_t nth, std::function<void()> action) {
    Scripts& s = scripts();
    const std::lock_guard lock(s.mutex);
    s.countdowns[std::string(point)].push_back(Countdown{nth, std::move(action)});
    detail::scripted_entries.fetch_add(1, std::memory_order_release);
}

void clear() {
    Scripts& s = scripts();
    const std::lock_guard lock(s.mutex);
    s.upcoming.clear();
    s.countdowns.clear();
    detail::scripted_entries.store(0, std::memory_order_release);
}

namespace detail {

int take_scripted(std::string_view point) {
    Scripts& s = scripts();
    std::unique_lock lock(s.mutex);
    const auto due = due_actions(s, point);
    if (!due.empty()) {
        lock.unlock();  // an action may script further calls
        for (const auto& action : due) action();
        lock.lock();
    }
    const auto found = s.upcoming.find(point);
    if (found == s.upcoming.end() || found->second.empty()) return 0;
    const int code = found->second.front();
    found->second.pop_front();
    scripted_entries.fetch_sub(1, std::memory_order_release);
    return code;
}

}  // namespace detail

}  // namespace zelvo::faults
