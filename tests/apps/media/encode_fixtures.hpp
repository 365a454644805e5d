#pragma once
// Clips for the decoding engines' tests, made from ffmpeg's synthetic sources, and the
// ffprobe and ffmpeg answers those tests compare against.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/message.hpp"

namespace zelvo::testing {

struct ClipSpec {
    std::string size = "320x180";
    std::string rate = "25";  // frames per second, a fraction is allowed ("30000/1001")
    std::string seconds = "2";
    int key_interval = 12;
    int b_frames = 2;
    bool sound = false;  // AAC sine of the clip's length
};

// An H.264 MP4 of testsrc2 (a moving picture with a frame counter) with the given size, rate,
// length, key-frame spacing and B-frames, and optionally an AAC tone.
[[nodiscard]] std::filesystem::path make_clip(const std::filesystem::path& file, const ClipSpec& spec);

// One entry of a stream ("v:0", "duration") as a number.
[[nodiscard]] double ffprobe_number(const std::filesystem::path& file, const std::string& stream,
                                    const std::string& entry);
// Frames ffmpeg decodes from the first video stream.
[[nodiscard]] std::uint64_t ffprobe_frame_count(const std::filesystem::path& file);
// The picture of each decoded video frame as ffmpeg's framemd5 gives it, in order.
[[nodiscard]] std::vector<std::string> ffmpeg_frame_hashes(const std::filesystem::path& file);

// Every decoded frame of the first video stream as ffmpeg converts it to RGBA, in order;
// `frames` bounds how many are decoded.
[[nodiscard]] std::vector<std::string> ffmpeg_rgba_frames(const std::filesystem::path& file, std::size_t frame_bytes,
                                                          std::size_t frames = SIZE_MAX);
// The mean absolute difference of the red, green and blue values of two RGBA pictures of the
// same size (alpha is left out).
[[nodiscard]] double mean_rgb_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// "This interval cannot be cut: <the key's text>." as an en-US user reads it.
[[nodiscard]] std::string english_interval_error(const std::string& key, const Message::Values& values = {});

}  // namespace zelvo::testing
