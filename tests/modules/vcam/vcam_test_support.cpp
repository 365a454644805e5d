#include "vcam_test_support.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "modules/vcam/frames.hpp"
#include "platform/com/mf.hpp"
#include "platform/utf16.hpp"

namespace zelvo::vcam::testing {
namespace {

struct MachineFolder {
    std::filesystem::path root;
    MachineFolder() {
        char pattern[] = "/tmp/zelvo-vcam-XXXXXX";
        root = ::mkdtemp(pattern);
        ::chmod(root.c_str(), 0755);
        std::filesystem::create_directories(root / "ProgramData");
        ::setenv("ProgramData", (root / "ProgramData").c_str(), 1);
        ::setenv("ZELVO_REGISTRY_ROOT", (root / "registry").c_str(), 1);
    }
    ~MachineFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

MachineFolder& machine() {
    static MachineFolder folder;
    return folder;
}

// Created before main, so the library's first registry use sees the folder.
[[maybe_unused]] const bool created = (machine(), true);

}  // namespace

const std::filesystem::path& program_data() {
    static const std::filesystem::path path = machine().root / "ProgramData";
    return path;
}

void reset_machine_state() {
    std::error_code ignored;
    std::filesystem::remove_all(machine().root / "registry", ignored);
    std::filesystem::remove_all(program_data() / "ZelvoCam", ignored);
}

std::filesystem::path frames_path(char session, char frames) {
    return program_data() / "ZelvoCam" / "vcam" / ("session_" + std::string(24, session)) /
           ("frames_" + std::string(32, frames) + ".bin");
}

std::u16string u16(const std::filesystem::path& path) { return platform::utf16(path.string()); }

void write_frames_file(const std::filesystem::path& path, FrameFileSpec spec, std::uint8_t fill) {
    std::filesystem::create_directories(path.parent_path());
    for (auto folder = path.parent_path(); folder != program_data(); folder = folder.parent_path())
        ::chmod(folder.c_str(), 0755);
    FramesHeader header{};
    std::memcpy(header.magic, "ZVCF", 4);
    header.version = 3;
    header.width = spec.width;
    header.height = spec.height;
    header.fps_numerator = spec.numerator;
    header.fps_denominator = spec.denominator;
    header.slot_count = 3;
    header.frame_bytes = nv12_bytes(spec.width, spec.height);
    header.header_bytes = 96;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    for (int slot = 0; slot < 3; ++slot) bytes.append(header.frame_bytes, static_cast<char>(fill + slot));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), 0644);
}

void publish(const std::filesystem::path& path, std::uint64_t sequence, std::uint32_t slot, std::uint64_t publish_time,
             std::uint32_t alive) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    (void)!::pwrite(fd, &slot, 4, 48);
    (void)!::pwrite(fd, &alive, 4, 52);
    (void)!::pwrite(fd, &publish_time, 8, 56);
    (void)!::pwrite(fd, &sequence, 8, 40);
    ::close(fd);
}

std::vector<std::uint8_t> bytes_of(platform::mf::IMFSample* sample) {
    using namespace platform::com;
    ComPtr<platform::mf::IMFMediaBuffer> buffer;
    EXPECT_EQ(sample->GetBufferByIndex(0, buffer.put()), S_OK);
    if (!buffer) return {};
    std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    EXPECT_EQ(buffer->Lock(&bytes, nullptr, &length), S_OK);
    std::vector<std::uint8_t> copy(bytes, bytes + length);
    (void)buffer->Unlock();
    return copy;
}

std::string log_text() {
    std::ifstream in(program_data() / "ZelvoCam" / "logs" / "vcam.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace zelvo::vcam::testing
