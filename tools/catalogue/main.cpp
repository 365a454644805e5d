// zelvo-catalogue: the message catalogue's build step and its CI check.
//
//   zelvo-catalogue merge OUTPUT FRAGMENT...
//       merges the fragments into OUTPUT (backend-catalogue.json); on any problem prints
//       them all, removes OUTPUT and exits 1, so the build stops.
//   zelvo-catalogue check-sources SOURCE_FOLDER
//       merges the fragments found under SOURCE_FOLDER (*.messages.json) and exits 1 when a
//       source file there raises a key the catalogue lacks or fills a placeholder it lacks.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tools/catalogue/catalogue_check.hpp"

namespace {

namespace fs = std::filesystem;
using zelvo::catalogue::Fragment;
using zelvo::catalogue::Problems;

constexpr std::string_view usage =
    "usage: zelvo-catalogue merge OUTPUT FRAGMENT... | zelvo-catalogue check-sources SOURCE_FOLDER\n";

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

int fail(const Problems& problems) {
    for (const auto& problem : problems) fmt::print(stderr, "zelvo-catalogue: {}\n", problem);
    return 1;
}

std::optional<std::vector<Fragment>> read_fragments(std::vector<fs::path> paths, Problems& problems) {
    std::ranges::sort(paths);
    std::vector<Fragment> fragments;
    for (const fs::path& path : paths) {
        auto text = read_file(path);
        if (!text) {
            problems.push_back(fmt::format("cannot read {}", path.string()));
            continue;
        }
        fragments.push_back(Fragment{path.filename().string(), std::move(*text)});
    }
    if (!problems.empty()) return std::nullopt;
    return fragments;
}

// Writes beside the output and renames, so a reader never meets half a catalogue.
bool write_output(const fs::path& output, const std::string& text) {
    const fs::path temp = output.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) return false;
    }
    std::error_code error;
    fs::rename(temp, output, error);
    return !error;
}

int merge(const fs::path& output, const std::vector<fs::path>& paths) {
    std::error_code ignored;
    fs::remove(output, ignored);  // a stale catalogue must not outlive a broken fragment
    Problems problems;
    auto fragments = read_fragments(paths, problems);
    if (!fragments) return fail(problems);
    auto catalogue = zelvo::catalogue::merge_fragments(*fragments);
    if (!catalogue) return fail(catalogue.error());
    auto text = zelvo::catalogue::write_catalogue(*catalogue);
    if (!text) return fail({text.error()});
    if (!write_output(output, *text)) return fail({fmt::format("cannot write {}", output.string())});
    return 0;
}

bool is_source_file(const fs::path& path) {
    const auto extension = path.extension();
    return extension == ".cpp" || extension == ".hpp" || extension == ".inc" || extension == ".h" || extension == ".cc";
}

int check_sources(const fs::path& sources) {
    Problems problems;
    auto fragments = read_fragments(zelvo::catalogue::find_fragments(sources), problems);
    if (!fragments) return fail(problems);
    auto catalogue = zelvo::catalogue::merge_fragments(*fragments);
    if (!catalogue) return fail(catalogue.error());

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(sources)) {
        if (entry.is_regular_file() && is_source_file(entry.path())) files.push_back(entry.path());
    }
    std::ranges::sort(files);
    for (const fs::path& file : files) {
        auto text = read_file(file);
        if (!text) {
            problems.push_back(fmt::format("cannot read {}", file.string()));
            continue;
        }
        const auto uses = zelvo::catalogue::find_key_uses(*text);
        auto found = zelvo::catalogue::check_key_uses(*catalogue, fs::relative(file, sources).string(), uses);
        problems.insert(problems.end(), found.begin(), found.end());
    }
    if (!problems.empty()) return fail(problems);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 2 && args[0] == "merge")
            return merge(args[1], std::vector<fs::path>(args.begin() + 2, args.end()));
        if (args.size() == 2 && args[0] == "check-sources") return check_sources(args[1]);
    } catch (const fs::filesystem_error& error) {
        return fail({error.what()});
    }
    std::fputs(usage.data(), stderr);
    return 2;
}
