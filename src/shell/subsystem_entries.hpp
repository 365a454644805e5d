#pragma once
// The work of zelvo's command-line switches, each owned by the subsystem that does it. The
// process entry (entry.hpp) only decides which one runs.
#include <expected>
#include <filesystem>
#include <string>

namespace zelvo {

// The display watchdog's child process: runs to its end and ends the process itself
// (0 after a normal end, 1 after a refusal).
[[noreturn]] void watchdog_process_entry();
// For a program with a main of its own that may arm the display watchdog (zelvo-invoke):
// becomes the watchdog when "--display-watchdog" stands among the arguments after the program
// path, and returns otherwise.
void enter_watchdog_if_asked(int argc, char** argv);

// Verifies a feature pack offline: its descriptor file, then its archive file.
[[nodiscard]] std::expected<void, std::string> verify_feature_pack(const std::filesystem::path& descriptor,
                                                                   const std::filesystem::path& archive);

// The diagnostics engine's self test, with the folder that holds the zelvo program.
[[nodiscard]] std::expected<void, std::string> run_pc_diagnostics_smoke_test(
    const std::filesystem::path& program_folder);

// Writes, inspects and removes a small WAV file.
[[nodiscard]] std::expected<void, std::string> run_audio_file_runtime_self_test();

}  // namespace zelvo
