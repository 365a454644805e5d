// The media inspection over a selection of 500 files: PNG, JPEG, WAV and MP4 in equal parts,
// each file read anew as every inspection does. The files are made once with the ffmpeg
// program under the temporary folder.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "apps/media/inspection.hpp"

namespace {

namespace fs = std::filesystem;
namespace media = zelvo::apps::media;

// Returns 4 kinds × 125 copies = 500 paths, grouped by kind. Files already in the folder are
// reused by name alone, so changed ffmpeg arguments take effect only once the folder is deleted.
std::vector<fs::path> five_hundred_files() {
    const fs::path folder = fs::temp_directory_path() / "zelvo-bench-inspection";
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"png", "-f lavfi -i testsrc2=size=640x480 -frames:v 1"},
        {"jpg", "-f lavfi -i testsrc2=size=1920x1080 -frames:v 1"},
        {"wav", "-f lavfi -i sine=duration=5"},
        {"mp4",
         "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i sine=duration=2 -shortest -c:v libx264 "
         "-preset ultrafast -c:a aac"},
    };
    std::vector<fs::path> files;
    fs::create_directories(folder);
    for (const auto& [extension, arguments] : kinds) {
        // The model's name can't collide with the numbered copies, which run from 0 to 124.
        const fs::path model = folder / ("model." + extension);
        if (!fs::exists(model)) {
            // With no output format given, ffmpeg picks it from the extension. The single quotes
            // keep a path with spaces one shell word.
            const std::string command = "ffmpeg -v error -y " + arguments + " '" + model.string() + "'";
            if (std::system(command.c_str()) != 0) std::abort();
        }
        for (int i = 0; i < 125; ++i) {
            const fs::path copy = folder / (std::to_string(i) + "." + extension);
            // copy_file without options fails on an existing target, so a second run depends on
            // this check.
            if (!fs::exists(copy)) fs::copy_file(model, copy);
            files.push_back(copy);
        }
    }
    return files;
}

void inspect_500_files(benchmark::State& state) {
    // Built before the timed loop, so generating and copying the files is not measured.
    const auto files = five_hundred_files();
    for (auto _ : state) {
        for (const auto& file : files) {
            auto inspection = media::inspect_media_file(file);
            if (!inspection) state.SkipWithError("inspection failed");
            benchmark::DoNotOptimize(inspection);
        }
    }
    // Counts files, not passes: 3 iterations give 3 × 500 = 1500 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}
BENCHMARK(inspect_500_files)->Unit(benchmark::kMillisecond);

}  // namespace
