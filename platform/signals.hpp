#pragma once
// Process-wide signal settings the hub needs before it starts any thread or child.
#include <array>
#include <csignal>
#include <expected>
#include <functional>
#include <system_error>

namespace zelvo::platform {

// A write to a pipe or socket whose reader is gone (a child that died, a client that left)
// must fail with EPIPE, not kill the hub with SIGPIPE. Safe to call more than once.
void ignore_sigpipe();

// The signals that ask the hub to end: an interrupt, a termination and a hang-up.
inline constexpr std::array stop_signal_numbers{SIGINT, SIGTERM, SIGHUP};

// From now on every SIGINT, SIGTERM and SIGHUP calls `on_stop` with the signal's number, on a thread
// of its own that lives as long as the process. The signals are caught by a handler,
// whichever thread they reach: threads a library started before main do not block them, and
// their default action would end the process there. The handler only writes the number to a
// pipe that thread reads. The calling thread blocks these signals, and so do the threads it
// starts later, so their system calls are not interrupted; the reading thread takes them.
// Call once, before starting threads; fails when the pipe or the thread cannot be made.
[[nodiscard]] std::expected<void, std::error_code> on_stop_signals(std::function<void(int)> on_stop);

}  // namespace zelvo::platform
