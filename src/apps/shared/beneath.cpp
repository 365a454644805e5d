#include "apps/shared/beneath.hpp"

#include <cerrno>
#include <span>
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

std::expected<UniqueFd, std::error_code> walk(const std::filesystem::path& root, std::span<const std::string> names,
                                              CreateMissing create) {
    if (create == CreateMissing::Yes) TRY_VOID(file_ops::create_folders(root));
    auto folder = TRY(file_ops::open_at(AT_FDCWD, root, O_RDONLY | O_DIRECTORY));
    for (const std::string& name : names) {
        if (create == CreateMissing::Yes && ::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return std::unexpected(file_ops::errno_code(errno));
        folder = TRY(file_ops::open_at(folder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    }
    return folder;
}

bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           !contains_control_character(name);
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

std::expected<UniqueFd, std::error_code> open_file_beneath(const std::filesystem::path& root,
                                                           const std::filesystem::path& relative, int flags,
                                                           mode_t mode) {
    const auto names = TRY(names_of(relative));
    if (names.empty()) return failure(std::errc::invalid_argument);
    const auto folder = TRY(walk(root, std::span(names).first(names.size() - 1), CreateMissing::No));
    return file_ops::open_at(folder.get(), names.back(), flags | O_NOFOLLOW, mode);
}

std::expected<void, std::error_code> publish_into(const std::filesystem::path& file, const UniqueFd& folder,
                                                  std::string_view name, ReplaceExisting replace, FlushFolder flush) {
    if (!is_plain_name(name)) return failure(std::errc::invalid_argument);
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
