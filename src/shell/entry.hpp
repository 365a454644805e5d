#pragma once
// The entry of the zelvo program. Before anything is built it reads the command line and
// decides what this process is: the display watchdog's child, an offline check of a
// feature pack, one of two self tests, or the hub. Switches are whole arguments compared
// exactly (case-sensitive; no "=value" form, no abbreviation); the first test that applies
// decides:
//
//   1. "--display-watchdog" anywhere after the program path: the watchdog, which ends the
//      process itself;
//   2. "--verify-feature-pack" as the first argument: with exactly two operands (descriptor,
//      archive) the check, exit 0 or 1 ("feature-pack verification failed: <why>"); with any
//      other count the usage text, exit 2;
//   3. "--self-test-pc-diagnostics" anywhere: that self test, exit 0 or 1, nothing written;
//   4. "--self-test-audio-file-runtime" anywhere: that self test, likewise;
//   5. otherwise the hub (run).
//
// Everything is reported on the error stream and through the exit code.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::shell {

enum class EntryRoute {
    DisplayWatchdog,
    VerifyFeaturePack,
    VerifyUsage,
    PcDiagnosticsSelfTest,
    AudioFileSelfTest,
    Hub
};

inline constexpr std::string_view verify_usage =
    "usage: Zelvo.exe --verify-feature-pack <descriptor.json> <archive.zelvopack>";

// The route for a command line, program path first (never examined).
[[nodiscard]] EntryRoute route_entry(std::span<const std::string> arguments);

// Runs the process for its command line and ends it with the route's exit code.
[[noreturn]] void zelvo_main(std::vector<std::string> arguments);

// The hub's normal start: the data folder (101 without one), the host (a window host when
// there is a display, else headless), the single-instance guard in the user's runtime
// folder, then the assembly and its event loop. SIGINT, SIGTERM and SIGHUP end the loop with
// 0. Every way the process ends leaves its line in the log (log_unexpected_endings for those
// that pass the hub's own way out).
[[noreturn]] void run(std::vector<std::string> arguments);

}  // namespace zelvo::shell
