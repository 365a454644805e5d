#include "platform/signals.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "core/threads.hpp"
#include "core/unique_fd.hpp"

namespace zelvo::platform {
namespace {

// The write end of the stop pipe, for the handler.
std::atomic<int> stop_pipe{-1};

void note_stop_signal(int signal) {
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    // Never waits (the end is non-blocking); a full pipe already holds stops to read.
    (void)!::write(stop_pipe.load(std::memory_order_relaxed), &number, 1);
    errno = saved;
}

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : stop_signal_numbers) sigaddset(&signals, signal);
    return signals;
}

void read_stops(const UniqueFd& pipe, const std::function<void(int)>& on_stop) {
    const sigset_t signals = stop_signals();
    // This thread takes the signals when no other does.
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    for (;;) {
        unsigned char number = 0;
        const ssize_t got = ::read(pipe.get(), &number, 1);
        if (got == 1) on_stop(number);
        if (got == 0 || (got < 0 && errno != EINTR)) return;  // the write end lives as long as the process
    }
}

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

void ignore_sigpipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    // Cannot fail for SIGPIPE with SIG_IGN.
    (void)sigaction(SIGPIPE, &action, nullptr);
}

std::expected<void, std::error_code> on_stop_signals(std::function<void(int)> on_stop) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(last_error());
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    if (::fcntl(write_end.get(), F_SETFL, O_NONBLOCK) != 0) return std::unexpected(last_error());

    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        start_named_thread("platform", "signals", [pipe = std::move(read_end), on_stop = std::move(on_stop)] {
            read_stops(pipe, on_stop);
        }).detach();
    } catch (const std::system_error& failure) {
        return std::unexpected(failure.code());
    }

    stop_pipe.store(write_end.release(), std::memory_order_relaxed);  // kept until the process ends
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : stop_signal_numbers)
        if (sigaction(signal, &action, nullptr) != 0) return std::unexpected(last_error());
    return {};
}

}  // namespace zelvo::platform
