#include "apps/files/staging_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/files/inside_roots.hpp"
#include "apps/files/worker_support.hpp"
#include "apps/shared/beneath.hpp"
#include "core/file_ops.hpp"

namespace zelvo::apps::files {
namespace {

using FolderId = std::pair<dev_t, ino_t>;

// The staging folders runs of this process use now, with their number of runs. Opening,
// closing and sweeping one take the lock, so a folder is never removed under a run.
struct StagingUsers {
    std::mutex lock;
    std::map<FolderId, int> runs;
};
StagingUsers& staging_users() {
    static StagingUsers users;
    return users;
}

std::optional<FolderId> folder_id(int folder) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) return std::nullopt;
    return FolderId{info.st_dev, info.st_ino};
}

bool changed_before(const struct stat& info, std::chrono::system_clock::time_point started) {
    const auto changed =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return changed < started;
}

// The staging folder inside the open folder, not through a link; nothing when it is not there.
std::expected<UniqueFd, std::error_code> open_staging_in(int parent) {
    return file_ops::open_at(parent, std::string(staging_folder_name), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

// Removes the empty staging folder from `parent` while its name still holds `folder`.
void remove_if_empty(int parent, int folder) {
    const auto id = folder_id(folder);
    struct stat named {};
    const std::string name(staging_folder_name);
    if (!id || ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (FolderId{named.st_dev, named.st_ino} != *id) return;
    (void)::unlinkat(parent, name.c_str(), AT_REMOVEDIR);  // a folder still holding files stays
}

}  // namespace

bool is_own_temporary_name(std::string_view name) {
    if (name.starts_with(".zelvo-plan-") && name.ends_with(".tmp")) return true;
    const auto partial = name.find(".zelvo-parcial-");
    return name.starts_with('.') && partial != std::string_view::npos && partial > 0;
}

void sweep_stale_temporaries(int folder, std::chrono::system_clock::time_point started) {
    auto listed = file_ops::open_at(folder, ".", O_RDONLY | O_DIRECTORY);
    if (!listed) return;
    UniqueDir dir(::fdopendir(listed->get()));
    if (!dir) return;
    (void)listed->release();  // the directory stream owns the descriptor now
    std::vector<std::string> stale;
    while (const dirent* item = ::readdir(dir.get())) {
        struct stat info {};
        if (!is_own_temporary_name(item->d_name) ||
            ::fstatat(::dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(info.st_mode) && changed_before(info, started)) stale.emplace_back(item->d_name);
    }
    for (const std::string& name : stale) (void)::unlinkat(::dirfd(dir.get()), name.c_str(), 0);
}

void sweep_base_folders(std::span<const std::filesystem::path> roots, std::chrono::system_clock::time_point started) {
    for (const auto& root : roots) {
        const auto folder = open_folder_beneath(root, {}, CreateMissing::No);
        if (!folder) continue;
        sweep_stale_temporaries(folder->get(), started);
        const auto staging = open_staging_in(folder->get());
        if (!staging) continue;
        StagingUsers& users = staging_users();
        const std::scoped_lock held(users.lock);
        sweep_stale_temporaries(staging->get(), started);
        const auto id = folder_id(staging->get());
        if (id && !users.runs.contains(*id)) remove_if_empty(folder->get(), staging->get());
    }
}

std::expected<std::unique_ptr<StagingFolder>, BrowseError> StagingFolder::open(
    std::span<const std::filesystem::path> roots, const std::filesystem::path& destination,
    std::chrono::system_clock::time_point started) {
    auto parent = open_folder_in_roots(roots, destination);
    if (!parent) return std::unexpected(parent.error());
    StagingUsers& users = staging_users();
    const std::scoped_lock held(users.lock);
    const std::string name(staging_folder_name);
    if (::mkdirat(parent->get(), name.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(BrowseError{BrowseError::Code::Io, file_ops::errno_code(errno)});
    auto folder = open_staging_in(parent->get());
    if (!folder) {
        const bool link =
            folder.error() == std::errc::too_many_symbolic_link_levels || folder.error() == std::errc::not_a_directory;
        return std::unexpected(BrowseError{link ? BrowseError::Code::Link : BrowseError::Code::Io, folder.error()});
    }
    const auto id = folder_id(folder->get());
    if (!id) return std::unexpected(BrowseError{BrowseError::Code::Io, file_ops::errno_code(errno)});
    sweep_stale_temporaries(folder->get(), started);
    ++users.runs[*id];
    return std::unique_ptr<StagingFolder>(new StagingFolder(std::move(*parent), std::move(*folder)));
}

StagingFolder::~StagingFolder() {
    StagingUsers& users = staging_users();
    const std::scoped_lock held(users.lock);
    const auto id = folder_id(folder_.get());
    if (!id) return;
    const auto found = users.runs.find(*id);
    if (found != users.runs.end() && --found->second > 0) return;
    if (found != users.runs.end()) users.runs.erase(found);
    remove_if_empty(destination_.get(), folder_.get());
}

std::filesystem::path StagingFolder::temp_folder() const { return path_of_open_folder(folder_); }

}  // namespace zelvo::apps::files
