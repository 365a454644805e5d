#include "encode_fixtures.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "media_fixtures.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::testing {

std::filesystem::path make_clip(const std::filesystem::path& file, const ClipSpec& spec) {
    std::vector<std::string> arguments{"-f", "lavfi", "-i",
                                       "testsrc2=size=" + spec.size + ":rate=" + spec.rate + ":duration=" + spec.seconds};
    if (spec.sound)
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + spec.seconds, "-c:a",
                                           "aac", "-b:a", "96k"});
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
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

std::string english_interval_error(const std::string& key, const Message::Values& values) {
    return english_key("backend.media.error.thisIntervalCannotBe", {{"detail", english_key(key, values)}});
}

}  // namespace zelvo::testing
