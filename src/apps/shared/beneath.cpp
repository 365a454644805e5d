#include "apps/shared/beneath.hpp"

#include <algorithm>
#include <cerrno>
#include <span>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_ops.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps {
namespace {

std::unexpected<std::error_code> failure(std::errc error) { return std::unexpected(std::make_error_code(error)); }

std::expected<void, std::error_code> rename_at(int from_folder, const std::filesystem::path& from, int to_folder,
                                               const std::filesystem::path& to, ReplaceExisting replace) {
    if (replace == ReplaceExisting::No) return file_ops::rename_no_replace_at(from_folder, from, to_folder, to);
    return file_ops::rename_replacing_at(from_folder, from, to_folder, to);
}

// The names of a relative path, in order; "." and empty names dropped.
std::expected<std::vector<std::string>, std::error_code> names_of(const std::filesystem::path& relative) {
    if (relative.has_root_path()) return failure(std::errc::invalid_argument);
    std::vector<std::string> names;
    for (const auto& part : relative) {
        if (part.empty() || part == ".") continue;
        if (part == ".." || has_control_character(part)) return failure(std::errc::invalid_argument);
        names.push_back(part.native());
    }
    return names;
}

// With `passed` given, every folder on the way stays open in it, the base folder first.
std::expected<UniqueFd, std::error_code> walk(const std::filesystem::path& root, std::span<const std::string> names,
                                              CreateMissing create, std::vector<UniqueFd>* passed = nullptr) {
    if (create == CreateMissing::Yes) TRY_VOID(file_ops::create_folders(root));
    auto folder = TRY(file_ops::open_at(AT_FDCWD, root, O_RDONLY | O_DIRECTORY));
    for (const std::string& name : names) {
        if (create == CreateMissing::Yes && ::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return std::unexpected(file_ops::errno_code(errno));
        auto next = TRY(file_ops::open_at(folder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
        if (passed != nullptr) passed->push_back(std::exchange(folder, std::move(next)));
        else folder = std::move(next);
    }
    return folder;
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool is_plain_name(std::string_view name, NameRule rule = NameRule::Portable) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos && (rule == NameRule::Native || !contains_control_character(name));
}

}  // namespace

std::expected<UniqueFd, std::error_code> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
    return file_ops::open_at(AT_FDCWD, path, flags, mode);
}

std::expected<std::filesystem::path, std::error_code> relative_below(const std::filesystem::path& root,
                                                                     const std::filesystem::path& path) {
    if (has_control_character(path)) return failure(std::errc::invalid_argument);
    auto below = path_below(root, path);
    if (!below) return failure(std::errc::operation_not_permitted);
    return std::move(*below);
}

std::expected<UniqueFd, std::error_code> open_folder_beneath(const std::filesystem::path& root,
                                                             const std::filesystem::path& relative,
                                                             CreateMissing create) {
    const auto names = TRY(names_of(relative));
    return walk(root, names, create);
}

template <typename Look_at>
std::expected<std::optional<struct stat>, std::error_code> KeptFolders::looked(dev_t device, ino_t inode,
                                                                               const std::string& name, Look_at look) {
    if (!in_step_) return look();
    if (looks_step_ != step_) {
        looks_.clear();
        looks_step_ = step_;
    }
    const auto seen = std::ranges::find_if(looks_, [&](const Look& earlier) {
        return earlier.folder_device == device && earlier.folder_inode == inode && earlier.name == name;
    });
    if (seen != looks_.end()) return seen->found;
    auto found = look();
    // A failed look is not kept: the next one tries again.
    if (found) looks_.push_back(Look{.folder_device = device, .folder_inode = inode, .name = name, .found = *found});
    return found;
}

// A base folder's identity is kept in a step as a look of device 0, inode 0 at its path: the
// folders below several kept folders share it.
bool KeptFolders::still_in_place(const Kept& kept) {
    const auto base = looked(
        0, 0, kept.root.native(), [&]() -> std::expected<std::optional<struct stat>, std::error_code> {
            struct stat now {};
            if (::stat(kept.root.c_str(), &now) != 0) return std::unexpected(file_ops::errno_code(errno));
            return now;
        });
    if (!base || !*base || !same_inode(**base, kept.steps[0].identity)) return false;
    struct stat now {};
    for (std::size_t i = 0; i < kept.names.size(); ++i) {
        if (::fstatat(kept.steps[i].folder.get(), kept.names[i].c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            !same_inode(now, kept.steps[i + 1].identity))
            return false;
    }
    return true;
}

std::expected<std::reference_wrapper<const UniqueFd>, std::error_code> KeptFolders::reach(
    const std::filesystem::path& root, const std::filesystem::path& relative, CreateMissing create) {
    // Found by the text as given, without splitting it: the path work would cost as much as
    // the stats. Another spelling of the same folder is walked to once more.
    if (!in_step_) reached_outside_step_ = true;
    const auto found = std::ranges::find_if(kept_, [&](const Kept& kept) {
        return kept.root.native() == root.native() && kept.relative.native() == relative.native();
    });
    if (found != kept_.end()) {
        const bool in_place = confirmed_in_this_step(*found) || still_in_place(*found);
        std::rotate(found, found + 1, kept_.end());
        if (in_place) {
            kept_.back().confirmed_in_step = in_step_ ? step_ : 0;
            return std::cref(kept_.back().steps.back().folder);
        }
        kept_.pop_back();
    }
    auto names = TRY(names_of(relative));
    std::vector<UniqueFd> passed;
    passed.push_back(TRY(walk(root, names, create, &passed)));
    Kept kept{.root = root,
              .relative = relative,
              .names = std::move(names),
              .steps = {},
              .confirmed_in_step = in_step_ ? step_ : 0};
    for (UniqueFd& folder : passed) {
        Link step{.folder = std::move(folder)};
        if (::fstat(step.folder.get(), &step.identity) != 0) return std::unexpected(file_ops::errno_code(errno));
        kept.steps.push_back(std::move(step));
    }
    if (kept_.size() >= capacity_) kept_.erase(kept_.begin());
    kept_.push_back(std::move(kept));
    return std::cref(kept_.back().steps.back().folder);
}

std::expected<std::optional<struct stat>, std::error_code> KeptFolders::entry_at(const UniqueFd& folder,
                                                                                 const std::string& name) {
    const auto look = [&]() -> std::expected<std::optional<struct stat>, std::error_code> {
        struct stat info {};
        if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return info;
        if (errno != ENOENT) return std::unexpected(file_ops::errno_code(errno));
        return std::nullopt;
    };
    // The descriptors of the kept folders are open, so no two share a number.
    const auto kept =
        std::ranges::find_if(kept_, [&](const Kept& entry) { return entry.steps.back().folder.get() == folder.get(); });
    if (kept == kept_.end()) return look();
    const struct stat& identity = kept->steps.back().identity;
    return looked(identity.st_dev, identity.st_ino, name, look);
}

std::expected<UniqueFd, std::error_code> open_file_beneath(const std::filesystem::path& root,
                                                           const std::filesystem::path& relative, int flags,
                                                           mode_t mode) {
    const auto names = TRY(names_of(relative));
    if (names.empty()) return failure(std::errc::invalid_argument);
    const auto folder = TRY(walk(root, std::span(names).first(names.size() - 1), CreateMissing::No));
    return file_ops::open_at(folder.get(), names.back(), flags | O_NOFOLLOW, mode);
}

std::expected<void, std::error_code> publish_into(const std::filesystem::path& file, const UniqueFd& folder,
                                                  std::string_view name, ReplaceExisting replace, FlushFolder flush,
                                                  NameRule names) {
    if (!is_plain_name(name, names)) return failure(std::errc::invalid_argument);
    const std::string target(name);
    auto renamed = rename_at(AT_FDCWD, file, folder.get(), target, replace);
    // The new name is made durable before the caller counts the file as in place.
    if (renamed)
        return flush == FlushFolder::Now ? file_ops::sync(folder.get()) : std::expected<void, std::error_code>();
    if (renamed.error() != std::errc::cross_device_link) return renamed;

    // Another file system: the copy is made beside the target so its own rename is one step.
    const auto source = TRY(file_ops::open_regular(AT_FDCWD, file));
    const auto staging_name = [&](std::uint64_t counter) { return file_ops::staging_name(target, counter); };
    const auto staging = TRY(file_ops::create_new_file(folder.get(), staging_name, O_WRONLY, 0600));
    // The copy keeps the file's permission bits, as the rename would have.
    auto staged = ::fchmod(staging.fd.get(), file_ops::copy_permissions(source.mode)) == 0
                      ? copy_contents(source.fd, staging.fd, source.size)
                      : std::unexpected(file_ops::errno_code(errno));
    if (staged) staged = rename_at(folder.get(), staging.name, folder.get(), target, replace);
    if (!staged) {
        (void)::unlinkat(folder.get(), staging.name.c_str(), 0);  // the step's error is what the caller needs
        return staged;
    }
    // The source goes only once the new name is durable: a crash in between must leave two
    // copies, never none.
    if (!file_ops::sync(folder.get())) return {};
    (void)::unlink(file.c_str());  // a source that cannot be deleted stays; the move is done
    return {};
}

std::expected<void, std::error_code> copy_contents(const UniqueFd& from, const UniqueFd& to, std::uint64_t limit) {
    TRY_VOID(file_ops::copy_bytes(from.get(), to.get(), limit));
    return file_ops::sync(to.get());
}

}  // namespace zelvo::apps
