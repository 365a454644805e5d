/*
 * Makes small media files by running ffmpeg through the shell, and reads facts about files back
 * with ffprobe or ffmpeg as plain values that tests can compare. Arguments are quoted and passed
 * to a pipe, the standard output comes back as a string, and a failed command is reported as a
 * test failure. The makers go through make_media; the readers mostly go through probe_media or
 * ffmpeg_output and then parse the text. Nothing is kept between calls except the files on disk. A
 * failure does not stop the calling helper, so one failed command can lead to further errors in
 * parsing.
 */
#include "media_fixtures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::testing {
namespace {

// Inside single quotes the shell leaves everything alone except the quote itself, so that one is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string quoted(const std::string& argument) {
    std::string out = "'";
    for (const char c : argument) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Captures standard output only; error text goes where the test's own does. The program name is
// not quoted, so it must be a plain word. ok is set on every path.
std::string run(const std::string& program, const std::vector<std::string>& arguments, bool& ok) {
    std::string command = program;
    for (const auto& argument : arguments) command += " " + quoted(argument);
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    if (pipe == nullptr) {
        ok = false;
        return output;
    }
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
    // Called after the output is read to its end. Zero means a normal exit with code 0; any other
    // exit, a signal or a failed pclose counts as failure.
    ok = ::pclose(pipe) == 0;
    return output;
}

}  // namespace

// ASSERT leaves this function alone, not the caller, which goes on without the file. -y overwrites
// an existing output instead of asking.
void make_media(const std::vector<std::string>& arguments) {
    bool ok = false;
    std::vector<std::string> all{"-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    (void)run("ffmpeg", all, ok);
    ASSERT_TRUE(ok) << "ffmpeg failed";
}

// Returns whatever was printed even after a failure, since ASSERT cannot be used in a function
// that returns a value.
std::string probe_media(const std::vector<std::string>& arguments) {
    bool ok = false;
    std::vector<std::string> all{"-v", "error"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::string output = run("ffprobe", all, ok);
    EXPECT_TRUE(ok) << "ffprobe failed";
    return output;
}

// For commands that write to "-". The string may hold raw binary, so its size is the byte count.
std::string ffmpeg_output(const std::vector<std::string>& arguments) {
    bool ok = false;
    std::vector<std::string> all{"-v", "error"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::string output = run("ffmpeg", all, ok);
    EXPECT_TRUE(ok) << "ffmpeg failed";
    return output;
}

// ---- clips ----

std::filesystem::path make_clip(const std::filesystem::path& file, const ClipSpec& spec) {
    const std::string seconds = std::to_string(spec.seconds);
    std::vector<std::string> arguments{"-f", "lavfi", "-i",
                                       "testsrc2=size=" + spec.size + ":rate=" + spec.rate + ":duration=" + seconds};
    // The second input must follow the first and precede the codec options, because ffmpeg applies
    // options by position. Without sound there is no audio input and no audio codec option.
    if (spec.sound != ClipSound::None)
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i",
                                           "sine=frequency=" + std::to_string(spec.frequency) + ":sample_rate=" +
                                               std::to_string(spec.sound_rate) + ":duration=" + seconds,
                                           "-ac", std::to_string(spec.channels)});
    // Equal -g and -keyint_min with scene detection off put key frames at a fixed distance. An
    // interval of 10 at 10 frames per second gives keys at 0 s, 1 s, 2 s and so on.
    arguments.insert(arguments.end(),
                     {"-c:v", "libx264", "-preset", "ultrafast", "-g", std::to_string(spec.key_interval), "-keyint_min",
                      std::to_string(spec.key_interval), "-sc_threshold", "0", "-bf", std::to_string(spec.b_frames),
                      "-pix_fmt", "yuv420p"});
    if (spec.sound == ClipSound::Aac) arguments.insert(arguments.end(), {"-c:a", "aac"});
    if (spec.sound == ClipSound::Pcm) arguments.insert(arguments.end(), {"-c:a", "pcm_s16le"});
    arguments.push_back(file.string());
    make_media(arguments);
    return file;
}

// No codec is given, so ffmpeg picks one from the file's extension.
std::filesystem::path make_sound(const std::filesystem::path& file, double seconds, int rate, int channels) {
    make_media({"-f", "lavfi", "-i",
                "sine=frequency=330:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds),
                "-ac", std::to_string(channels), file.string()});
    return file;
}

// Overwrites the display matrix of the first track header in place. The file keeps its length, so
// no box size or offset needs adjusting.
void rotate_first_track(const std::filesystem::path& file) {
    std::string bytes = read_text(file);
    const auto header = bytes.find("tkhd");
    ASSERT_NE(header, std::string::npos);
    // Version 1 headers have wider time fields, which would move the matrix 12 bytes further on.
    ASSERT_EQ(bytes[header + 4], 0);  // version 0
    // 0x10000 is 1.0 in 16.16 and 0x40000000 is 1.0 in 2.30 fixed point. The result is x' = -y and
    // y' = x, a quarter turn clockwise, with no translation.
    const std::int32_t matrix[9] = {0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000};
    // Stores each value with its highest byte first, as MP4 requires. The unsigned cast gives
    // negative values a defined bit pattern: -0x10000 becomes FF FF 00 00.
    for (std::size_t i = 0; i < 9; ++i)
        for (std::size_t b = 0; b < 4; ++b)
            bytes[header + 44 + i * 4 + b] = static_cast<char>(static_cast<std::uint32_t>(matrix[i]) >> (24 - 8 * b));
    write_text(file, bytes);
}

// ---- ffprobe's and ffmpeg's answers ----

std::string ffprobe_stream_entry(const std::filesystem::path& file, const std::string& stream,
                                 const std::string& entry) {
    // Only the end is stripped of line ends and commas, so if the selector matches several streams
    // their values stay on separate lines.
    std::string text =
        probe_media({"-select_streams", stream, "-show_entries", "stream=" + entry, "-of", "csv=p=0", file.string()});
    while (!text.empty() && (text.back() == '\n' || text.back() == ',')) text.pop_back();
    return text;
}

// std::stod throws on text that does not start with a number, such as an empty answer or N/A.
double ffprobe_number(const std::filesystem::path& file, const std::string& stream, const std::string& entry) {
    return std::stod(ffprobe_stream_entry(file, stream, entry));
}

std::size_t ffprobe_stream_count(const std::filesystem::path& file) {
    const std::string lines = probe_media({"-show_entries", "stream=index", "-of", "csv=p=0", file.string()});
    std::size_t count = 0;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) ++count;
    return count;
}

std::vector<std::uint64_t> ffprobe_key_frames_ms(const std::filesystem::path& file) {
    const std::string lines = probe_media(
        {"-select_streams", "v:0", "-show_entries", "packet=pts_time,flags", "-of", "csv=p=0", file.string()});
    std::vector<std::uint64_t> keys;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        // The search for K starts at the comma, so it looks at the flags and not at the time.
        if (comma == std::string::npos || line.find('K', comma) == std::string::npos) continue;
        const double seconds = std::stod(line.substr(0, comma));
        // The small addition keeps truncation from losing a millisecond: 1.005 * 1000 comes out
        // just below 1005 and would become 1004. Negative times become 0, as converting them to
        // unsigned would be undefined.
        keys.push_back(seconds <= 0 ? 0 : static_cast<std::uint64_t>(seconds * 1000.0 + 1e-6));
    }
    return keys;
}

// Counts packets by reading the file without decoding them. std::stoull stops at the line end
// after the number.
std::uint64_t ffprobe_packet_count(const std::filesystem::path& file, const std::string& stream) {
    const std::string text = probe_media({"-select_streams", stream, "-count_packets", "-show_entries",
                                          "stream=nb_read_packets", "-of", "csv=p=0", file.string()});
    return std::stoull(text);
}

// Decodes the video to count frames, so it is slower than counting packets but shows what a player
// would get.
std::uint64_t ffprobe_frame_count(const std::filesystem::path& file) {
    const std::string text = probe_media({"-select_streams", "v:0", "-count_frames", "-show_entries",
                                          "stream=nb_read_frames", "-of", "csv=p=0", file.string()});
    return std::stoull(text);
}

std::vector<Packet> ffprobe_packets(const std::filesystem::path& file, const std::string& stream) {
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
        // A pts_time line opens a new packet and later fields go to the last one opened, so this
        // relies on the time being printed first. N/A becomes 0, since std::stod would throw on
        // it.
        if (key == "pts_time") packets.push_back(Packet{value == "N/A" ? 0 : std::stod(value)});
        // Fields before the first time have no packet to go to, and back() on an empty vector is
        // undefined.
        if (packets.empty()) continue;
        if (key == "flags") packets.back().key = value.find('K') != std::string::npos;
        if (key == "data_hash") packets.back().hash = value;
    }
    return packets;
}

// Drops times and flags, so payloads can be compared between files whose timestamps differ.
std::vector<std::string> hashes_of(const std::vector<Packet>& packets) {
    std::vector<std::string> hashes;
    for (const Packet& packet : packets) hashes.push_back(packet.hash);
    return hashes;
}

// A frame is one 16-bit sample per channel: 192000 bytes of stereo are 48000 frames. No channel
// count is forced on ffmpeg, so channels must be the file's own and not zero.
std::uint64_t ffmpeg_decoded_frames(const std::filesystem::path& file, unsigned channels) {
    return ffmpeg_output({"-i", file.string(), "-map", "0:a:0", "-f", "s16le", "-"}).size() / (2 * channels);
}

double ffmpeg_sound_rms(const std::filesystem::path& file) {
    const std::string pcm = ffmpeg_output({"-i", file.string(), "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-"});
    double sum = 0;
    const std::size_t count = pcm.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        // Joins the low and high bytes. Without the unsigned casts a low byte of 0x80 or more
        // would be sign-extended and spoil the high one; FF FF correctly gives -1.
        const auto value = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[2 * i]) |
                                                     static_cast<std::uint8_t>(pcm[2 * i + 1]) << 8);
        sum += static_cast<double>(value) * value;
    }
    return count == 0 ? 0 : std::sqrt(sum / static_cast<double>(count));
}

std::vector<std::string> ffmpeg_frame_hashes(const std::filesystem::path& file) {
    // The listing is written beside the media file and left there, so that folder must be
    // writable.
    const std::filesystem::path listing = file.string() + ".framemd5";
    make_media({"-i", file.string(), "-map", "0:v:0", "-f", "framemd5", listing.string()});
    std::vector<std::string> hashes;
    std::istringstream lines(read_text(listing));
    std::string line;
    while (std::getline(lines, line)) {
        // Lines starting with # are the listing's header. In the others the hash is the last of
        // the comma-separated fields.
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

std::vector<std::string> ffmpeg_rgba_frames(const std::filesystem::path& file, std::size_t frame_bytes,
                                            std::size_t frames) {
    std::vector<std::string> arguments{"-i", file.string(), "-map", "0:v:0"};
    // SIZE_MAX asks for every frame, so no limit is passed.
    if (frames != SIZE_MAX) arguments.insert(arguments.end(), {"-frames:v", std::to_string(frames)});
    arguments.insert(arguments.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    const std::string raw = ffmpeg_output(arguments);
    // frame_bytes must be width * height * 4 and not zero: 160x120 gives 76800. A remainder points
    // to a wrong picture size; the loop below drops an incomplete tail.
    EXPECT_EQ(raw.size() % frame_bytes, 0u);
    std::vector<std::string> pictures;
    for (std::size_t at = 0; at + frame_bytes <= raw.size(); at += frame_bytes)
        pictures.push_back(raw.substr(at, frame_bytes));
    return pictures;
}

// Averages over the colour bytes of RGBA data, skipping each fourth byte, which is alpha.
// Different sizes are reported and the shorter length is compared.
double mean_rgb_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    EXPECT_EQ(a.size(), b.size());
    const std::size_t size = std::min(a.size(), b.size());
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (i % 4 == 3) continue;
        // Widened to int before subtracting, so 10 against 20 gives -10 and counts as 10.
        sum += static_cast<std::uint64_t>(std::abs(int{a[i]} - int{b[i]}));
        ++count;
    }
    return count == 0 ? 0 : static_cast<double>(sum) / static_cast<double>(count);
}

// Renders the inner sentence first and passes it as the detail of the outer one, so both follow
// the message texts.
std::string english_interval_error(const std::string& key, const Message::Values& values) {
    return english_key("backend.media.error.thisIntervalCannotBe", {{"detail", english_key(key, values)}});
}

}  // namespace zelvo::testing
