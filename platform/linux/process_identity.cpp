#include "platform/process_identity.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "core/result.hpp"
#include "core/unique_fd.hpp"
#include "platform/linux/proc_stat.hpp"

namespace zelvo::platform {
namespace {

std::string not_running(std::uint32_t pid) { return "process " + std::to_string(pid) + " is not running"; }

// The whole file, not a line: the command name may hold a newline.
std::expected<std::string, std::string> read_stat(std::uint32_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return std::unexpected(not_running(pid));
        return std::unexpected("cannot open " + path + ": " + std::strerror(errno));
    }
    std::string stat;
    std::array<char, 1024> chunk{};
    for (;;) {
        const ssize_t count = ::read(fd.get(), chunk.data(), chunk.size());
        if (count == 0) return stat;
        if (count > 0) {
            stat.append(chunk.data(), static_cast<std::size_t>(count));
        } else if (errno == ESRCH) {
            return std::unexpected(not_running(pid));  // it ended after the open
        } else if (errno != EINTR) {
            return std::unexpected("cannot read " + path + ": " + std::strerror(errno));
        }
    }
}

// The start time is kept relative to boot. Adding the boot time would turn it into a wall
// clock time, but the boot time the kernel reports moves as the clock is adjusted, so the same
// process would read differently from one call to the next.
std::expected<std::uint64_t, std::string> start_time_100ns(std::uint32_t pid) {
    const std::string stat = TRY(read_stat(pid));
    auto ticks = start_ticks_from_stat(stat);
    if (!ticks) return std::unexpected("/proc/" + std::to_string(pid) + "/stat: " + ticks.error());
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    if (ticks_per_second <= 0) return std::unexpected("the clock tick rate is unknown");
    return ticks_to_100ns(*ticks, static_cast<std::uint64_t>(ticks_per_second));
}

}  // namespace

std::expected<ProcessIdentity, std::string> process_identity_of(std::uint32_t pid) {
    return ProcessIdentity{.pid = pid, .creation_time_100ns = TRY(start_time_100ns(pid))};
}

std::expected<std::string, std::string> process_image_path(std::uint32_t pid) {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) return std::unexpected(error.message());
    return path.string();
}

std::expected<ProcessIdentity, std::string> current_process_identity() {
    static const auto identity = process_identity_of(static_cast<std::uint32_t>(getpid()));
    return identity;
}

}  // namespace zelvo::platform
