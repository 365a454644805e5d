#pragma once
// Test clips made from ffmpeg's synthetic sources (testsrc2 pictures, sine sound) with a known
// size, rate, key-frame spacing, B-frames and sound, and ffprobe's account of a file's packets.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media_fixtures.hpp"
#include "support/test_support.hpp"

namespace zelvo::testing {

enum class ClipSound : std::uint8_t { None, Aac, Pcm };

struct ClipSpec {
    double seconds = 2;
    std::string size = "320x180";
    std::string rate = "25";  // frames per second, or a fraction ("30000/1001")
    int gop = 25;             // frames from one key frame to the next
    int b_frames = 2;
    ClipSound sound = ClipSound::Aac;
    int sound_rate = 48'000;
    int frequency = 440;  // of the sound, so that clips differ
};

// Writes the clip to dir/name (the extension chooses the container) and gives its path.
inline std::filesystem::path make_clip(const std::filesystem::path& dir, const std::string& name, const ClipSpec& spec) {
    const std::string seconds = std::to_string(spec.seconds);
    std::vector<std::string> arguments{"-f", "lavfi", "-i",
                                       "testsrc2=size=" + spec.size + ":rate=" + spec.rate + ":duration=" + seconds};
    if (spec.sound != ClipSound::None)
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i",
                                           "sine=frequency=" + std::to_string(spec.frequency) +
                                               ":sample_rate=" + std::to_string(spec.sound_rate) + ":duration=" + seconds,
                                           "-ac", "2"});
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", std::to_string(spec.gop),
                                       "-keyint_min", std::to_string(spec.gop), "-sc_threshold", "0", "-bf",
                                       std::to_string(spec.b_frames), "-pix_fmt", "yuv420p"});
    if (spec.sound == ClipSound::Aac) arguments.insert(arguments.end(), {"-c:a", "aac"});
    if (spec.sound == ClipSound::Pcm) arguments.insert(arguments.end(), {"-c:a", "pcm_s16le"});
    const auto path = dir / name;
    arguments.push_back(path.string());
    make_media(arguments);
    return path;
}

// A sound file of a sine tone.
inline std::filesystem::path make_sound(const std::filesystem::path& dir, const std::string& name, double seconds,
                                        int rate, int channels) {
    const auto path = dir / name;
    make_media({"-f", "lavfi", "-i",
                "sine=frequency=330:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds), "-ac",
                std::to_string(channels), path.string()});
    return path;
}

// Turns the first track's matrix into a quarter turn clockwise, as a phone held upright writes
// it (a version-0 track header, as ffmpeg writes for short clips).
inline void rotate_first_track(const std::filesystem::path& file) {
    std::string bytes = read_text(file);
    const auto header = bytes.find("tkhd");
    ASSERT_NE(header, std::string::npos);
    ASSERT_EQ(bytes[header + 4], 0);  // version 0
    const std::int32_t matrix[9] = {0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000};
    for (std::size_t i = 0; i < 9; ++i)
        for (std::size_t b = 0; b < 4; ++b)
            bytes[header + 44 + i * 4 + b] = static_cast<char>(static_cast<std::uint32_t>(matrix[i]) >> (24 - 8 * b));
    write_text(file, bytes);
}

struct Packet {
    double time = 0;  // presentation time, seconds
    bool key = false;
    std::string hash{};  // of the packet's data
};

// Every packet of one stream ("v:0", "a:0") in stream order.
inline std::vector<Packet> ffprobe_packets(const std::filesystem::path& file, const std::string& stream) {
    // One "key=value" line per field: a packet with side data keeps its fields together,
    // which the comma-separated form splits over two lines.
    const std::string lines = probe_media({"-select_streams", stream, "-show_data_hash", "sha256", "-show_entries",
                                           "packet=pts_time,flags,data_hash", "-of", "default=nw=1", file.string()});
    std::vector<Packet> packets;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "pts_time") packets.push_back(Packet{value == "N/A" ? 0 : std::stod(value)});
        if (packets.empty()) continue;
        if (key == "flags") packets.back().key = value.find('K') != std::string::npos;
        if (key == "data_hash") packets.back().hash = value;
    }
    return packets;
}

inline std::vector<std::string> hashes_of(const std::vector<Packet>& packets) {
    std::vector<std::string> hashes;
    for (const Packet& packet : packets) hashes.push_back(packet.hash);
    return hashes;
}

// A duration or start entry of the first stream of a kind, in seconds ("duration", "start_time").
inline double ffprobe_seconds(const std::filesystem::path& file, const std::string& stream, const std::string& entry) {
    return std::stod(ffprobe_stream_entry(file, stream, entry));
}

// The number of streams in the file.
inline std::size_t ffprobe_stream_count(const std::filesystem::path& file) {
    const std::string lines = probe_media({"-show_entries", "stream=index", "-of", "csv=p=0", file.string()});
    std::size_t count = 0;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) ++count;
    return count;
}

// The root mean square of the first sound stream decoded by ffmpeg, as 16-bit values.
inline double ffmpeg_sound_rms(const std::filesystem::path& file) {
    const std::string pcm = ffmpeg_output({"-i", file.string(), "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-"});
    double sum = 0;
    const std::size_t count = pcm.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        const auto value = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[2 * i]) |
                                                     static_cast<std::uint8_t>(pcm[2 * i + 1]) << 8);
        sum += static_cast<double>(value) * value;
    }
    return count == 0 ? 0 : std::sqrt(sum / static_cast<double>(count));
}

}  // namespace zelvo::testing
