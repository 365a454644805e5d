#pragma once
// Our code path beside the tool a user would compare it with, on the same input in the same
// run: each iteration times both sides in turn, and the benchmark's counters give each side's
// mean in milliseconds and their ratio (ours over the peer's), the figure to read on a shared
// machine.
#include <algorithm>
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
        const Clock::duration took = timed(work);
        ours_ += took;
        best_ours_ = std::min(best_ours_, took);
    }
    template <class Work>
    void peer(Work&& work) {
        const Clock::duration took = timed(work);
        peer_ += took;
        best_peer_ = std::min(best_peer_, took);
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

    // The same counters from each side's best iteration instead of the means: the figure of a
    // machine whose other load comes and goes.
    void report_best(benchmark::State& state, const std::string& peer) const {
        const auto milliseconds = [](Clock::duration took) {
            return std::chrono::duration<double, std::milli>(took).count();
        };
        state.counters["ours_ms"] = milliseconds(best_ours_);
        state.counters["peer_ms"] = milliseconds(best_peer_);
        state.counters["ours_per_peer"] = milliseconds(best_ours_) / milliseconds(best_peer_);
        state.SetLabel("peer: " + peer + ", best of " + std::to_string(state.iterations()));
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
    Clock::duration best_ours_ = Clock::duration::max();
    Clock::duration best_peer_ = Clock::duration::max();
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
