#pragma once
// The folder ".zelvo-temporario" where a run stages its items, inside the run's destination.
//
// It is made and opened from the destination's base folder with no link followed, and the run
// reaches it through its descriptor alone, so a link put at its name later leads nowhere.
// When the last run of this process that uses it ends, it is removed if empty. What a killed
// run left behind is swept when the folder is next opened and when a base folder is chosen:
// only the app's own temporary names, only regular files, only those last changed before this
// process started.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "apps/files/browse.hpp"
#include "core/unique_fd.hpp"

namespace zelvo::apps::files {

inline constexpr std::string_view staging_folder_name = ".zelvo-temporario";

// Whether `name` is one only the app gives its temporary files: ".zelvo-plan-….tmp" of a
// staged item, ".<name>.zelvo-parcial-<pid>-<n>" of a copy growing beside its target.
[[nodiscard]] bool is_own_temporary_name(std::string_view name);

// Deletes the app's own temporary files in the open folder last changed before `started`.
void sweep_stale_temporaries(int folder, std::chrono::system_clock::time_point started);

// Sweeps each base folder and the staging folder directly inside it, which goes when it is
// left empty and no run uses it. A base folder that cannot be opened is passed over.
void sweep_base_folders(std::span<const std::filesystem::path> roots, std::chrono::system_clock::time_point started);

class StagingFolder {
public:
    // The staging folder of `destination` (a folder reached inside `roots`), made when
    // missing and swept; Link when a link stands on the way or at its name.
    [[nodiscard]] static std::expected<std::unique_ptr<StagingFolder>, BrowseError> open(
        std::span<const std::filesystem::path> roots, const std::filesystem::path& destination,
        std::chrono::system_clock::time_point started);
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder();

    // The path the run's temporary files are made under, through the open folder.
    [[nodiscard]] std::filesystem::path temp_folder() const;

private:
    StagingFolder(UniqueFd destination, UniqueFd folder)
        : destination_(std::move(destination)), folder_(std::move(folder)) {}

    UniqueFd destination_;
    UniqueFd folder_;
};

}  // namespace zelvo::apps::files
