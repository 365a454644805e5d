/*
 * Makes small test clips with ffmpeg and measures video files with ffprobe and ffmpeg, so that
 * tests can compare frame counts, hashes and pixels with figures from outside the code under test.
 * The readers look at the first video stream or the one they are given, and a failed conversion to
 * a number throws.
 */
#include "encode_fixtures.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "media_fixtures.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::testing {

std::filesystem::path make_clip(const std::filesystem::path& file, const ClipSpec& spec) {
    std::vector<std::string> arguments{"-f", "lavfi", "-i",
                                       "testsrc2=size=" + spec.size + ":rate=" + spec.rate + ":duration=" + spec.seconds};
    // The sound options follow the last input, so ffmpeg applies them to the output file.
    if (spec.sound)
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + spec.seconds, "-c:a",
                                           "aac", "-b:a", "96k"});
    // Equal key frame limits with scene detection off fix the spacing: an interval of 10 puts key
    // frames at 0, 10, 20 and so on.
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", std::to_string(spec.key_interval),
                                       "-keyint_min", std::to_string(spec.key_interval), "-sc_threshold", "0", "-bf",
                                       std::to_string(spec.b_frames), "-pix_fmt", "yuv420p", file.string()});
    make_media(arguments);
    return file;
}

double ffprobe_number(const std::filesystem::path& file, const std::string& stream, const std::string& entry) {
    return std::stod(ffprobe_stream_entry(file, stream, entry));
}

std::uint64_t ffprobe_frame_count(const std::filesystem::path& file) {
    // Counting decodes the stream, so the figure does not rest on what the container declares.
    const std::string text = probe_media({"-select_streams", "v:0", "-count_frames", "-show_entries",
                                          "stream=nb_read_frames", "-of", "csv=p=0", file.string()});
    return std::stoull(text);
}

std::vector<std::string> ffmpeg_frame_hashes(const std::filesystem::path& file) {
    const std::filesystem::path listing = file.string() + ".framemd5";
    make_media({"-i", file.string(), "-map", "0:v:0", "-f", "framemd5", listing.string()});
    std::vector<std::string> hashes;
    std::istringstream lines(read_text(listing));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The hash is the last comma-separated field. The padding before it is kept, which does no
        // harm when two such lists are compared.
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

std::vector<std::string> ffmpeg_rgba_frames(const std::filesystem::path& file, std::size_t frame_bytes,
                                            std::size_t frames) {
    std::vector<std::string> arguments{"-i", file.string(), "-map", "0:v:0"};
    // SIZE_MAX stands for every frame, so no limit is passed.
    if (frames != SIZE_MAX) arguments.insert(arguments.end(), {"-frames:v", std::to_string(frames)});
    arguments.insert(arguments.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    const std::string raw = ffmpeg_output(arguments);
    EXPECT_EQ(raw.size() % frame_bytes, 0u);
    std::vector<std::string> pictures;
    // frame_bytes must not be zero. An incomplete last picture is left out, after the check above
    // has reported it.
    for (std::size_t at = 0; at + frame_bytes <= raw.size(); at += frame_bytes) pictures.push_back(raw.substr(at, frame_bytes));
    return pictures;
}

double mean_rgb_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    EXPECT_EQ(a.size(), b.size());
    const std::size_t size = std::min(a.size(), b.size());
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Skips alpha: {10, 20, 30, 255} against {13, 20, 30, 0} gives 3 / 3 = 1.
        if (i % 4 == 3) continue;
        sum += static_cast<std::uint64_t>(std::abs(int{a[i]} - int{b[i]}));
        ++count;
    }
    return count == 0 ? 0 : static_cast<double>(sum) / static_cast<double>(count);
}

std::string english_interval_error(const std::string& key, const Message::Values& values) {
    // The detail is put into English first, then set inside the general interval message.
    return english_key("backend.media.error.thisIntervalCannotBe", {{"detail", english_key(key, values)}});
}

}  // namespace zelvo::testing
