#pragma once
// The virtual camera's tests share one process-wide setting: ProgramData and the registry
// root point into one temporary folder for the whole test program (the library reads them
// from the environment). Helpers write frames files as a writer would.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zelvo::platform::mf {
struct IMFSample;
}

namespace zelvo::vcam::testing {

// $ProgramData of the test program.
[[nodiscard]] const std::filesystem::path& program_data();
// Removes the registry's hives and the log folder, so a test starts from none.
void reset_machine_state();

// $ProgramData/ZelvoCam/vcam/session_<24 x s>/frames_<32 x f>.bin
[[nodiscard]] std::filesystem::path frames_path(char session = 'a', char frames = 'b');
[[nodiscard]] std::u16string u16(const std::filesystem::path& path);

struct FrameFileSpec {
    std::uint32_t width = 64, height = 32, numerator = 30, denominator = 1;
};

// A valid frames file (folders 0755, file 0644) with every byte of slot i set to `fill + i`,
// nothing published yet.
void write_frames_file(const std::filesystem::path& path, FrameFileSpec spec = {}, std::uint8_t fill = 0x40);
// Stores the publish fields the way a writer does.
void publish(const std::filesystem::path& path, std::uint64_t sequence, std::uint32_t slot, std::uint64_t publish_time,
             std::uint32_t alive = 1);

// The bytes of a sample's first buffer, up to its current length.
[[nodiscard]] std::vector<std::uint8_t> bytes_of(platform::mf::IMFSample* sample);

// The lines of the virtual camera's log file so far.
[[nodiscard]] std::string log_text();

}  // namespace zelvo::vcam::testing
