// Asks for the process's FFmpeg, stages a sound copy of the real one beside itself (from the
// folder in argv[1]) and asks again: the first answer stays for the life of the process.
// Prints both answers, one a line ("ok" or the failure text).
#include <cstdio>
#include <filesystem>
#include <string>

#include "apps/media/ffmpeg/ffmpeg_runner.hpp"
#include "services/i18n/i18n.hpp"

namespace {

std::string answer() {
    const auto& location = zelvo::apps::media::ffmpeg_executable();
    return location ? std::string("ok") : location.error();
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) return 2;
    zelvo::i18n::install_backend_translator();
    if (!zelvo::i18n::set_locale("en-US")) return 3;
    const std::string first = answer();
    const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / zelvo::apps::media::ffmpeg_folder_name;
    fs::create_directories(beside);
    for (const auto& entry : fs::directory_iterator(argv[1]))
        fs::copy_file(entry.path(), beside / entry.path().filename());
    const std::string second = answer();
    std::printf("%s\n%s\n", first.c_str(), second.c_str());
    return 0;
}
