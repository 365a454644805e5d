#pragma once
// The test face of the media port (platform/media_io.hpp): a test scripts the next call of a
// given name ("IMFSourceReader::ReadSample", "MFStartup", ...) to fail with a chosen status,
// and reads how often the platform was started and shut down. The back-end asks take()
// before each named call.
//
// Faults and counts are process-wide and thread-safe. When nothing is scripted, take()
// costs one atomic load.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/media_io.hpp"

namespace zelvo::platform::media_faults {

// Each call name keeps its own script, consumed one entry per call in the order given.
void fail_next(std::string_view call, media::Status status);
// Runs the action just before the nth call of that name from now (n from 1); the call itself
// then goes on as it would (failing only when a failure is scripted for it too). Lets a test
// act in the middle of an operation, such as raising a stop flag after a number of samples.
void run_before_call(std::string_view call, std::uint64_t nth, std::function<void()> action);
// Forgets every scripted entry.
void clear();

// How often startup() and shutdown() reached the platform since the process began.
[[nodiscard]] std::uint64_t startups();
[[nodiscard]] std::uint64_t shutdowns();

class Scope {
public:
    Scope() { clear(); }
    ~Scope() { clear(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

namespace detail {
extern std::atomic<std::uint32_t> scripted_entries;
std::optional<media::Status> take_scripted(std::string_view call);
void count_startup();
void count_shutdown();
}  // namespace detail

// The status this call must fail with, or none to make the real call.
[[nodiscard]] inline std::optional<media::Status> take(std::string_view call) {
    if (detail::scripted_entries.load(std::memory_order_acquire) == 0) [[likely]]
        return std::nullopt;
    return detail::take_scripted(call);
}

}  // namespace zelvo::platform::media_faults
