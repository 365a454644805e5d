#include "platform/media_faults.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace zelvo::platform::media_faults {
namespace detail {
std::atomic<std::uint32_t> scripted_entries{0};
}  // namespace detail

namespace {
std::mutex scripts_lock;
std::map<std::string, std::deque<media::Status>, std::less<>> scripts;
std::atomic<std::uint64_t> startup_count{0};
std::atomic<std::uint64_t> shutdown_count{0};
}  // namespace

void fail_next(std::string_view call, media::Status status) {
    const std::lock_guard guard(scripts_lock);
    scripts[std::string(call)].push_back(status);
    detail::scripted_entries.fetch_add(1, std::memory_order_release);
}

void clear() {
    const std::lock_guard guard(scripts_lock);
    scripts.clear();
    detail::scripted_entries.store(0, std::memory_order_release);
}

std::uint64_t startups() { return startup_count.load(); }
std::uint64_t shutdowns() { return shutdown_count.load(); }

namespace detail {
std::optional<media::Status> take_scripted(std::string_view call) {
    const std::lock_guard guard(scripts_lock);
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
