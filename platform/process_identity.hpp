#pragma once
// One run of one process: the pid alone is not enough, since pids are reused.
#include <cstdint>
#include <expected>
#include <string>

namespace zelvo::platform {

struct ProcessIdentity {
    std::uint32_t pid = 0;
    // Start time in 100 ns units, as the kernel reports it for the process.
    std::uint64_t creation_time_100ns = 0;
    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// The identity of the calling process; read once and cached.
[[nodiscard]] std::expected<ProcessIdentity, std::string> current_process_identity();
// The identity of another running process; fails when it is gone or unreadable.
[[nodiscard]] std::expected<ProcessIdentity, std::string> process_identity_of(std::uint32_t pid);
// The full path of the process's executable image (the /proc/<pid>/exe link), or the
// system's error text.
[[nodiscard]] std::expected<std::string, std::string> process_image_path(std::uint32_t pid);

}  // namespace zelvo::platform
