#pragma once
// Media clips for the media benchmarks, made once with the ffmpeg program under the temporary
// folder and reused by later runs.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zelvo::bench {

inline std::filesystem::path media_fixture(const std::string& name, const std::string& ffmpeg_arguments) {
    const auto path = std::filesystem::temp_directory_path() / ("zelvo-bench-" + name);
    if (!std::filesystem::exists(path)) {
        const std::string command = "ffmpeg -v error -y " + ffmpeg_arguments + " '" + path.string() + "'";
        if (std::system(command.c_str()) != 0) std::abort();
    }
    return path;
}

}  // namespace zelvo::bench
