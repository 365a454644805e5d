#include "media_fixtures.hpp"

#include <array>
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

namespace zelvo::testing {
namespace {

std::string quoted(const std::string& argument) {
    std::string out = "'";
    for (const char c : argument) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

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
    ok = ::pclose(pipe) == 0;
    return output;
}

}  // namespace

void make_media(const std::vector<std::string>& arguments) {
    bool ok = false;
    std::vector<std::string> all{"-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    (void)run("ffmpeg", all, ok);
    ASSERT_TRUE(ok) << "ffmpeg failed";
}

std::string probe_media(const std::vector<std::string>& arguments) {
    bool ok = false;
    std::vector<std::string> all{"-v", "error"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::string output = run("ffprobe", all, ok);
    EXPECT_TRUE(ok) << "ffprobe failed";
    return output;
}

std::string ffmpeg_output(const std::vector<std::string>& arguments) {
    bool ok = false;
    std::vector<std::string> all{"-v", "error"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::string output = run("ffmpeg", all, ok);
    EXPECT_TRUE(ok) << "ffmpeg failed";
    return output;
}

std::uint64_t ffmpeg_decoded_frames(const std::filesystem::path& file, unsigned channels) {
    return ffmpeg_output({"-i", file.string(), "-map", "0:a:0", "-f", "s16le", "-"}).size() / (2 * channels);
}

std::vector<std::uint64_t> ffprobe_key_frames_ms(const std::filesystem::path& file) {
    const std::string lines = probe_media({"-select_streams", "v:0", "-show_entries", "packet=pts_time,flags", "-of",
                                           "csv=p=0", file.string()});
    std::vector<std::uint64_t> keys;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        if (comma == std::string::npos || line.find('K', comma) == std::string::npos) continue;
        const double seconds = std::stod(line.substr(0, comma));
        keys.push_back(seconds <= 0 ? 0 : static_cast<std::uint64_t>(seconds * 1000.0 + 1e-6));
    }
    return keys;
}

std::uint64_t ffprobe_packet_count(const std::filesystem::path& file, const std::string& stream) {
    const std::string text = probe_media({"-select_streams", stream, "-count_packets", "-show_entries",
                                          "stream=nb_read_packets", "-of", "csv=p=0", file.string()});
    return std::stoull(text);
}

std::string ffprobe_stream_entry(const std::filesystem::path& file, const std::string& stream, const std::string& entry) {
    std::string text = probe_media({"-select_streams", stream, "-show_entries", "stream=" + entry, "-of", "csv=p=0",
                                    file.string()});
    while (!text.empty() && (text.back() == '\n' || text.back() == ',')) text.pop_back();
    return text;
}

}  // namespace zelvo::testing
