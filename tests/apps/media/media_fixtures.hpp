#pragma once
// Media files made at test time by the ffmpeg program from its synthetic sources (testsrc2
// pictures, sine sound), and what ffprobe and ffmpeg answer about them: the oracle the media
// tests compare against. Nothing is downloaded.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/message.hpp"

namespace zelvo::testing {

// Runs ffmpeg with these arguments after "-v error -y"; fails the test when it fails.
void make_media(const std::vector<std::string>& arguments);
// Runs ffprobe with these arguments after "-v error" and gives its standard output.
[[nodiscard]] std::string probe_media(const std::vector<std::string>& arguments);
// Runs ffmpeg with these arguments after "-v error" and gives its standard output.
[[nodiscard]] std::string ffmpeg_output(const std::vector<std::string>& arguments);

// ---- clips ----

enum class ClipSound : std::uint8_t { None, Aac, Pcm };

struct ClipSpec {
    double seconds = 2;
    std::string size = "320x180";
    std::string rate = "25";  // frames per second, or a fraction ("30000/1001")
    int key_interval = 12;    // frames from one key frame to the next
    int b_frames = 2;
    ClipSound sound = ClipSound::None;  // a sine tone as long as the picture
    int sound_rate = 48'000;
    int channels = 2;
    int frequency = 440;  // of the sound, so that clips differ
};

// Writes an H.264 clip of testsrc2 (a moving picture with a frame counter) to `file` (its
// extension chooses the container) and gives its path.
std::filesystem::path make_clip(const std::filesystem::path& file, const ClipSpec& spec);
// A sound file of a 330 Hz sine tone.
std::filesystem::path make_sound(const std::filesystem::path& file, double seconds, int rate, int channels);
// Turns the first track's matrix into a quarter turn clockwise, as a phone held upright writes
// it (a version-0 track header, as ffmpeg writes for short clips).
void rotate_first_track(const std::filesystem::path& file);

// ---- ffprobe's and ffmpeg's answers ----

// One entry of the first stream of a kind ("v:0", "width").
[[nodiscard]] std::string ffprobe_stream_entry(const std::filesystem::path& file, const std::string& stream,
                                               const std::string& entry);
// One entry of a stream as a number ("v:0", "duration").
[[nodiscard]] double ffprobe_number(const std::filesystem::path& file, const std::string& stream,
                                    const std::string& entry);
// The number of streams in the file.
[[nodiscard]] std::size_t ffprobe_stream_count(const std::filesystem::path& file);
// Key frame times of the first video stream, in whole milliseconds, in stream order.
[[nodiscard]] std::vector<std::uint64_t> ffprobe_key_frames_ms(const std::filesystem::path& file);
// Packets of one stream ("v:0", "a:0").
[[nodiscard]] std::uint64_t ffprobe_packet_count(const std::filesystem::path& file, const std::string& stream);
// Frames ffmpeg decodes from the first video stream.
[[nodiscard]] std::uint64_t ffprobe_frame_count(const std::filesystem::path& file);

struct Packet {
    double time = 0;  // presentation time, seconds
    bool key = false;
    std::string hash{};  // of the packet's data
};
// Every packet of one stream ("v:0", "a:0") in stream order.
[[nodiscard]] std::vector<Packet> ffprobe_packets(const std::filesystem::path& file, const std::string& stream);
[[nodiscard]] std::vector<std::string> hashes_of(const std::vector<Packet>& packets);

// Frames ffmpeg decodes from the first sound stream (its own trimming of delay and padding).
[[nodiscard]] std::uint64_t ffmpeg_decoded_frames(const std::filesystem::path& file, unsigned channels);
// The root mean square of the first sound stream decoded by ffmpeg, as 16-bit values.
[[nodiscard]] double ffmpeg_sound_rms(const std::filesystem::path& file);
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
