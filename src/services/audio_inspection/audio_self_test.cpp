// The start-up switch's self-test: a known WAV file written, inspected and removed.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/result.hpp"
#include "services/audio_inspection/audio_inspection.hpp"

namespace zelvo::audio_inspection {
namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}
void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

// One second of 16-bit mono silence at 8000 Hz: 16044 bytes.
std::vector<std::uint8_t> silent_second() {
    std::vector<std::uint8_t> out;
    put_tag(out, "RIFF");
    put_u32(out, 16036);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, 1);
    put_u16(out, 1);
    put_u32(out, 8000);
    put_u32(out, 16000);
    put_u16(out, 2);
    put_u16(out, 16);
    put_tag(out, "data");
    put_u32(out, 16000);
    out.resize(out.size() + 16000, 0);
    return out;
}

std::expected<void, std::string> write_new_file(const std::filesystem::path& path,
                                                const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected("create " + path.string() + ": " + std::system_category().message(errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            const int error = done < 0 ? errno : EIO;
            ::close(fd);
            return std::unexpected("write: " + std::system_category().message(error));
        }
        written += static_cast<std::size_t>(done);
    }
    if (::close(fd) != 0) return std::unexpected("close: " + std::system_category().message(errno));
    return {};
}

std::expected<void, std::string> check_fixture(const std::filesystem::path& path) {
    const auto inspection = TRY(inspect_audio_file(path));
    if (inspection.audioStreams.empty()) return std::unexpected("no stream was listed");
    const AudioStreamInfo& first = inspection.audioStreams.front();
    if (first.sampleRateHz != 8000u || first.channels != std::uint16_t{1} || first.bitrateBps != 128000u ||
        inspection.durationMs != 1000u || inspection.overallBitrateBps != 128352u)
        return std::unexpected("the inspection did not give back what was written");
    return {};
}

}  // namespace

std::expected<void, std::string> audio_file_self_test_in(const std::filesystem::path& temporary_folder) {
    const AudioDecoderStatus status = in_process_decoder_status();
    if (!status.available || status.binaryPath) return std::unexpected("the in-process decoder is not available");
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return std::unexpected("the clock is before 1970");
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    const auto path = temporary_folder / fmt::format("zelvo-audio-runtime-self-test-{}-{}.wav", ::getpid(), nanos);
    TRY(write_new_file(path, silent_second()));
    const auto checked = check_fixture(path);
    std::error_code removal;
    std::filesystem::remove(path, removal);
    if (!checked) return checked;
    if (removal) return std::unexpected("remove " + path.string() + ": " + removal.message());
    return {};
}

std::expected<void, std::string> run_audio_file_runtime_self_test() {
    const char* tmpdir = std::getenv("TMPDIR");
    return audio_file_self_test_in(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp");
}

}  // namespace zelvo::audio_inspection
