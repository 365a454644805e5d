// Fuzz target of the unpacking of the games' payload archives and the feature packs' release
// archives, zip files that arrive from the catalogue servers. The first byte picks the kind;
// the rest is written as the archive into a working folder of the process (in memory where
// /dev/shm is) and unpacked there under small limits. Either way the unpacking gives a folder
// or one error with a text, never a crash; an unpacked folder holds only folders and regular
// files, and nothing appears in the working folder beside the archive and the folders the
// unpacking was given. Built with libFuzzer under clang; otherwise it replays the files named
// on its command line.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string>

#include <stdlib.h>

#include "modules/feature_packs/pack_release.hpp"
#include "modules/games/game_install_controller.hpp"
#include "modules/games/payload_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using namespace zelvo;

// Made once per process and removed when it ends normally.
class WorkingFolder {
public:
    WorkingFolder() {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string name = (base / "zelvo-fuzz-archives-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) std::abort();
        path_ = name;
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    ~WorkingFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const fs::path& working_folder() {
    static const WorkingFolder folder;
    return folder.path();
}

void expect_only_folders_and_files(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto status = entry.symlink_status();
        if (!fs::is_directory(status) && !fs::is_regular_file(status)) std::abort();
    }
}

// The working folder holds the archive and the unpacking's own folders, and nothing else.
void expect_nothing_beside() {
    static const std::set<std::string> allowed{"archive.zip", "versions", "pack", "games"};
    for (const auto& entry : fs::directory_iterator(working_folder()))
        if (!allowed.contains(entry.path().filename().string())) std::abort();
}

void unpack_game(const fs::path& archive) {
    static const games::GameInstallController controller(working_folder() / "games");
    const games::ArchiveLimits limits{.max_entries = 64,
                                      .max_total_bytes = 1 << 20,
                                      .max_entry_bytes = 1 << 18,
                                      .max_depth = 8,
                                      .max_name_bytes = 128};
    const fs::path versions = working_folder() / "versions";
    const auto staging = games::extract_payload_archive(archive, versions, "staging", limits, controller, "classics");
    if (staging) expect_only_folders_and_files(*staging);
    else if (staging.error().message().empty()) std::abort();
    expect_nothing_beside();
    fs::remove_all(versions);
}

void unpack_pack(const fs::path& archive) {
    static const feature_packs::RemotePack pack{.id = "com.zelvo.cam",
                                                .entry_key = "cam",
                                                .version = "1.2.0",
                                                .archive_size_bytes = 4096,
                                                .expanded_size_bytes = 1 << 16,
                                                .file_count = 2};
    const fs::path target = working_folder() / "pack";
    fs::create_directory(target);
    const auto unpacked = feature_packs::extract_pack_archive(archive, target, pack);
    if (unpacked) expect_only_folders_and_files(target);
    else if (unpacked.error().message().empty()) std::abort();
    expect_nothing_beside();
    fs::remove_all(target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const fs::path archive = working_folder() / "archive.zip";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
        if (!out.flush()) std::abort();
    }
    if (data[0] % 2 == 0) unpack_game(archive);
    else unpack_pack(archive);
    return 0;
}
