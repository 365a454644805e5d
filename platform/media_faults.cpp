#include "platform/media_faults.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zelvo::platform::media_faults {
namespace detail {
std::atomic<std::uint32_t> scripted_entries{0};
}  // namespace detail

namespace {
std::mutex scripts_lock;
std::map<std::string, std::deque<media::Status>, std::less<>> scripts;
struct Countdown {
    std::uint64_t calls_left = 0;
    std::function<void()> action;
};
std::map<std::string, std::deque<Countdown>, std::less<>> countdowns;
std::atomic<std::uint64_t> startup_count{0};
std::atomic<std::uint64_t> shutdown_count{0};

// The actions whose call has come, taken out of their lists; each list counts down together.
std::vector<std::function<void()>> due_actions(std::string_view call) {
    std::vector<std::function<void()>> due;
    const auto found = countdowns.find(call);
    if (found == countdowns.end()) return due;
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

void fail_next(std::string_view call, media::Status status) {
    const std::lock_guard guard(scripts_lock);
    scripts[std::string(call)].push_back(status);
    detail::scripted_entries.fetch_add(1, std::memory_order_release);
}

void run_before_call(std::string_view call, std::uint64_t nth, std::function<void()> action) {
    const std::lock_guard guard(scripts_lock);
    countdowns[std::string(call)].push_back(Countdown{nth, std::move(action)});
    detail::scripted_entries.fetch_add(1, std::memory_order_release);
}

void clear() {
    const std::lock_guard guard(scripts_lock);
    scripts.clear();
    countdowns.clear();
    detail::scripted_entries.store(0, std::memory_order_release);
}

std::uint64_t startups() { return startup_count.load(); }
std::uint64_t shutdowns() { return shutdown_count.load(); }

namespace detail {
std::optional<media::Status> take_scripted(std::string_view call) {
    std::unique_lock guard(scripts_lock);
    const auto due = due_actions(call);
    if (!due.empty()) {
        guard.unlock();  // an action may script further calls
        for (const auto& action : due) action();
        guard.lock();
    }
    const auto found = scripts.find(call);
    if (found == scripts.end() || found->second.empty()) return std::nullopt;
    const media::Status status = found->second.front();
    found->second.pop_front();
    scripted_entries.fetch_sub(1, std::memory_order_release);
    return status;
}
void count_startup() { startup_count.fetch_add(1); }
void count_shutdown() { shutdown_count.fetch_add(1); }
}  // namespace detail

}  // namespace zelvo::platform::media_faults
