#pragma once
// Audio files read inside the hub's own process: the container, its tags and one record per
// audio stream, from the headers alone (the audio is never decoded), with the FFmpeg
// libraries as the decoders. Serves the audio file commands, the media inspection and the
// start-up self-test.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json_table.hpp"

namespace zelvo::audio_inspection {

struct AudioStreamInfo {
    std::uint32_t index = 0;
    std::string codecName;
    std::optional<std::string> codecLongName;  // always absent
    std::optional<std::string> sampleFormat;
    std::optional<std::uint32_t> sampleRateHz;
    std::optional<std::uint16_t> channels;
    std::optional<std::string> channelLayout;
    std::optional<std::uint64_t> durationMs;
    std::optional<std::uint64_t> bitrateBps;  // uncompressed PCM only
    std::map<std::string, std::string> tags;  // always empty
    friend bool operator==(const AudioStreamInfo&, const AudioStreamInfo&) = default;
};
constexpr auto json_record(json::For<AudioStreamInfo>) {
    using json::field;
    using S = AudioStreamInfo;
    return json::record("AudioStreamInfo", field("index", &S::index), field("codecName", &S::codecName),
                        field("codecLongName", &S::codecLongName), field("sampleFormat", &S::sampleFormat),
                        field("sampleRateHz", &S::sampleRateHz), field("channels", &S::channels),
                        field("channelLayout", &S::channelLayout), field("durationMs", &S::durationMs),
                        field("bitrateBps", &S::bitrateBps), field("tags", &S::tags));
}

struct AudioMediaInspection {
    std::string path;
    std::uint64_t fileSizeBytes = 0;
    std::optional<std::uint64_t> durationMs;
    std::vector<std::string> formatNames;  // exactly one, chosen by the extension
    std::string formatLongName;
    std::optional<std::uint64_t> overallBitrateBps;
    std::map<std::string, std::string> tags;
    std::vector<AudioStreamInfo> audioStreams;  // at least one
    std::uint32_t videoStreamCount = 0;         // attached pictures among them
    std::uint32_t attachedPictureCount = 0;     // covers and other pictures attached to the file
    std::uint32_t subtitleStreamCount = 0;      // always 0
    friend bool operator==(const AudioMediaInspection&, const AudioMediaInspection&) = default;
};
constexpr auto json_record(json::For<AudioMediaInspection>) {
    using json::field;
    using I = AudioMediaInspection;
    return json::record("AudioMediaInspection", field("path", &I::path), field("fileSizeBytes", &I::fileSizeBytes),
                        field("durationMs", &I::durationMs), field("formatNames", &I::formatNames),
                        field("formatLongName", &I::formatLongName), field("overallBitrateBps", &I::overallBitrateBps),
                        field("tags", &I::tags), field("audioStreams", &I::audioStreams),
                        field("videoStreamCount", &I::videoStreamCount),
                        field("attachedPictureCount", &I::attachedPictureCount),
                        field("subtitleStreamCount", &I::subtitleStreamCount));
}

struct AudioDecoderStatus {
    bool available = false;
    std::string source;
    std::optional<std::string> binaryPath;
    std::optional<std::string> version;
    bool releaseEligible = false;
    std::string detail;
    friend bool operator==(const AudioDecoderStatus&, const AudioDecoderStatus&) = default;
};
constexpr auto json_record(json::For<AudioDecoderStatus>) {
    using json::field;
    using D = AudioDecoderStatus;
    return json::record("AudioDecoderStatus", field("available", &D::available), field("source", &D::source),
                        field("binaryPath", &D::binaryPath), field("version", &D::version),
                        field("releaseEligible", &D::releaseEligible), field("detail", &D::detail));
}

// Files above this size are refused before they are opened.
inline constexpr std::uint64_t inspection_size_limit = 2147483648;

// The file at an absolute path, or the translated reason it cannot be read. A FIFO, a device
// or a folder is "file unavailable" before anything waits on it; links are followed. Blocking:
// callers run it on a blocking worker.
[[nodiscard]] std::expected<AudioMediaInspection, std::string> inspect_audio_file(const std::filesystem::path& path);

// The built-in decoder, for the interface. Never fails.
[[nodiscard]] AudioDecoderStatus in_process_decoder_status();

// Writes one second of 8 kHz mono silence into `temporary_folder`, inspects it, removes it;
// the first expectation that did not hold.
[[nodiscard]] std::expected<void, std::string> audio_file_self_test_in(const std::filesystem::path& temporary_folder);
// The same in the user's temporary folder: $TMPDIR, else /tmp.
[[nodiscard]] std::expected<void, std::string> run_audio_file_runtime_self_test();

}  // namespace zelvo::audio_inspection
