#include "apps/shared/beneath.hpp"

#include <array>
#include <cerrno>
#include <span>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/documents.hpp"
#include "core/fs_faults.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"

namespace zelvo::apps {
namespace {

using fs_faults::FsOp;

std::unexpected<std::error_code> failure(int error_number) {
    return std::unexpected(std::error_code(error_number, std::generic_category()));
}
std::unexpected<std::error_code> failure(std::errc error) { return std::unexpected(std::make_error_code(error)); }

std::expected<UniqueFd, std::error_code> open_at(int folder, const char* name, int flags, mode_t mode = 0) {
    if (const int injected = fs_faults::take(FsOp::Open)) return failure(injected);
    for (;;) {
        const int fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
        if (fd >= 0) return UniqueFd(fd);
        if (errno != EINTR) return failure(errno);
    }
}

std::expected<void, std::error_code> rename_at(int from_folder, const char* from, int to_folder, const char* to,
                                               ReplaceExisting replace) {
    if (const int injected = fs_faults::take(FsOp::Rename)) return failure(injected);
    const unsigned flags = replace == ReplaceExisting::No ? RENAME_NOREPLACE : 0U;
    if (::renameat2(from_folder, from, to_folder, to, flags) != 0) return failure(errno);
    return {};
}

// The names of a relative path, in order; "." and empty names dropped.
std::expected<std::vector<std::string>, std::error_code> names_of(const std::filesystem::path& relative) {
    if (relative.has_root_path()) return failure(std::errc::invalid_argument);
    std::vector<std::string> names;
    for (const auto& part : relative) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return failure(std::errc::invalid_argument);
        names.push_back(part.native());
    }
    return names;
}

std::expected<UniqueFd, std::error_code> walk(const std::filesystem::path& root, std::span<const std::string> names,
                                              CreateMissing create) {
    if (create == CreateMissing::Yes) {
        if (const int injected = fs_faults::take(FsOp::Mkdir)) return failure(injected);
        std::error_code made;
        std::filesystem::create_directories(root, made);
        if (made) return std::unexpected(made);
    }
    auto folder = TRY(open_at(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY));
    for (const std::string& name : names) {
        if (create == CreateMissing::Yes && ::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return failure(errno);
        folder = TRY(open_at(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    }
    return folder;
}

std::vector<std::filesystem::path> normal_names(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> names;
    for (const auto& part : path.lexically_normal())
        if (!part.empty() && part != ".") names.push_back(part);
    return names;
}

}  // namespace

std::expected<UniqueFd, std::error_code> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
    return open_at(AT_FDCWD, path.c_str(), flags, mode);
}

std::expected<std::filesystem::path, std::error_code> relative_below(const std::filesystem::path& root,
                                                                     const std::filesystem::path& path) {
    if (!path_is_within(root, path)) return failure(std::errc::operation_not_permitted);
    const auto names = normal_names(path);
    std::filesystem::path relative;
    for (std::size_t i = normal_names(root).size(); i < names.size(); ++i) relative /= names[i];
    return relative;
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
    return open_at(folder.get(), names.back().c_str(), flags | O_NOFOLLOW, mode);
}

std::expected<void, std::error_code> publish_into(const std::filesystem::path& file, const UniqueFd& folder,
                                                  std::string_view name, ReplaceExisting replace) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        return failure(std::errc::invalid_argument);
    const std::string target(name);
    auto renamed = rename_at(AT_FDCWD, file.c_str(), folder.get(), target.c_str(), replace);
    if (renamed || renamed.error() != std::errc::cross_device_link) return renamed;

    // Another file system: the copy is made beside the target so its own rename is one step.
    const std::string staging = fmt::format(".{}.zelvo-parcial-{}-{}", target, ::getpid(), next_file_counter());
    auto staged = [&]() -> std::expected<void, std::error_code> {
        const auto source = TRY(open_at(AT_FDCWD, file.c_str(), O_RDONLY));
        const auto copy =
            TRY(open_at(folder.get(), staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
        TRY_VOID(copy_contents(source, copy));
        return rename_at(folder.get(), staging.c_str(), folder.get(), target.c_str(), replace);
    }();
    if (!staged) {
        (void)::unlinkat(folder.get(), staging.c_str(), 0);  // the step's error is what the caller needs
        return staged;
    }
    // The source goes only once the new name is durable: a crash in between must leave two
    // copies, never none.
    if (::fsync(folder.get()) != 0) return {};
    (void)::unlink(file.c_str());  // a source that cannot be deleted stays; the move is done
    return {};
}

std::expected<void, std::error_code> copy_contents(const UniqueFd& from, const UniqueFd& to) {
    if (const int injected = fs_faults::take(FsOp::Copy)) return failure(injected);
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const ssize_t got = ::read(from.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure(errno);
        }
        if (got == 0) break;
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to.get(), buffer.data() + written, static_cast<std::size_t>(got - written));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return failure(errno);
            if (put == 0) return failure(EIO);
            written += put;
        }
    }
    if (::fsync(to.get()) != 0) return failure(errno);
    return {};
}

}  // namespace zelvo::apps
