#pragma once
// Our code path beside the tool a user would compare it with, on the same input in the same
// run: each iteration times both sides in turn, and the benchmark's counters give each side's
// mean in milliseconds and their ratio (ours over the peer's), the figure to read on a shared
// machine.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fcntl.h>

#include <benchmark/benchmark.h>

#include "core/file_ops.hpp"

namespace zelvo::bench {

class SideBySide {
public:
    using Clock = std::chrono::steady_clock;

    template <class Work>
    void ours(Work&& work) {
        ours_ += timed(work);
    }
    template <class Work>
    void peer(Work&& work) {
        peer_ += timed(work);
    }

    // Writes ours_ms, peer_ms and ours_per_peer; `peer` names the peer in the label.
    void report(benchmark::State& state, const std::string& peer) const {
        const auto iterations = static_cast<double>(state.iterations());
        const auto milliseconds = [&](Clock::duration total) {
            return std::chrono::duration<double, std::milli>(total).count() / iterations;
        };
        state.counters["ours_ms"] = milliseconds(ours_);
        state.counters["peer_ms"] = milliseconds(peer_);
        state.counters["ours_per_peer"] = milliseconds(ours_) / milliseconds(peer_);
        state.SetLabel("peer: " + peer);
    }

private:
    template <class Work>
    static Clock::duration timed(Work& work) {
        const auto started = Clock::now();
        work();
        return Clock::now() - started;
    }

    Clock::duration ours_{};
    Clock::duration peer_{};
};

// Runs a shell command line; a failure ends the benchmark program, as its figures would lie.
inline void run_command(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("peer command failed: " + command);
}

// The path in single quotes for a shell command line (the benchmarks' own paths hold none).
inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The peer of a save: the bytes written into a new file and flushed to the disk, what any
// durable save pays at least.
inline void write_flushed(const std::filesystem::path& path, std::string_view bytes) {
    auto fd = file_ops::open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!fd || !file_ops::write_all(fd->get(), bytes) || !file_ops::sync(fd->get()) || !file_ops::close_file(*fd))
        throw std::runtime_error("plain write failed");
}

}  // namespace zelvo::bench
