#pragma once
// Media files made at test time by the ffmpeg program from its synthetic sources, and
// ffprobe's answers about them. Nothing is downloaded.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zelvo::testing {

// Runs ffmpeg with these arguments after "-v error -y"; fails the test when it fails.
void make_media(const std::vector<std::string>& arguments);
// Runs ffprobe with these arguments after "-v error" and gives its standard output.
[[nodiscard]] std::string probe_media(const std::vector<std::string>& arguments);
// Runs ffmpeg with these arguments after "-v error" and gives its standard output.
[[nodiscard]] std::string ffmpeg_output(const std::vector<std::string>& arguments);
// Frames ffmpeg decodes from the first sound stream (its own trimming of delay and padding).
[[nodiscard]] std::uint64_t ffmpeg_decoded_frames(const std::filesystem::path& file, unsigned channels);
// Key frame times of the first video stream, in whole milliseconds, in stream order.
[[nodiscard]] std::vector<std::uint64_t> ffprobe_key_frames_ms(const std::filesystem::path& file);
// Packets of one stream ("v:0", "a:0").
[[nodiscard]] std::uint64_t ffprobe_packet_count(const std::filesystem::path& file, const std::string& stream);
// One entry of the first stream of a kind ("v:0", "width").
[[nodiscard]] std::string ffprobe_stream_entry(const std::filesystem::path& file, const std::string& stream,
                                               const std::string& entry);

}  // namespace zelvo::testing
