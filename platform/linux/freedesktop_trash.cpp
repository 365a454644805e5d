// The freedesktop.org Trash, written here by descriptor: the item's folder is opened once,
// the file at the name is identified there, its .trashinfo claimed with O_EXCL, and the
// same folder descriptor renames the name into files/. A name that held another file by the
// time it moved is put back.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/unique_fd.hpp"
#include "platform/trash.hpp"

namespace zelvo::platform {
namespace {

using std::filesystem::path;

// How many numbered names a collision in the Trash tries before giving up.
constexpr int most_names = 10'000;

std::error_code system_error(int error = errno) { return {error, std::generic_category()}; }
std::error_code no_trash() { return std::make_error_code(std::errc::not_supported); }

FileIdentity identity_of(const struct stat& attributes) { return {attributes.st_dev, attributes.st_ino}; }

std::expected<struct stat, std::error_code> attributes_at(int folder, const char* name) {
    struct stat attributes {};
    if (::fstatat(folder, name, &attributes, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(system_error());
    return attributes;
}

std::expected<struct stat, std::error_code> attributes_of(const UniqueFd& file) {
    struct stat attributes {};
    if (::fstat(file.get(), &attributes) != 0) return std::unexpected(system_error());
    return attributes;
}

// A folder opened by path, links on the way followed.
std::expected<UniqueFd, std::error_code> open_folder(const path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(system_error());
    return fd;
}

// The folder `name` in `at`, made with mode 0700 when missing; never a link.
std::expected<UniqueFd, std::error_code> own_folder_at(int at, const char* name) {
    if (::mkdirat(at, name, 0700) != 0 && errno != EEXIST) return std::unexpected(system_error());
    UniqueFd fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(system_error());
    return fd;
}

// Where an open folder stands, without links; its path as given when /proc cannot say.
path real_path_of(const UniqueFd& folder, const path& given) {
    std::error_code failed;
    path real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder.get()), failed);
    return failed || !real.is_absolute() ? given : real;
}

// A Trash: the folder holding files/ and info/, and the folder its Path lines are relative
// to (empty: they are absolute).
struct TrashFolder {
    UniqueFd files;
    UniqueFd info;
    path relative_to;
};

std::expected<TrashFolder, std::error_code> open_trash(const UniqueFd& top, dev_t device, path relative_to) {
    const auto attributes = attributes_of(top);
    if (!attributes) return std::unexpected(attributes.error());
    if (attributes->st_dev != device) return std::unexpected(no_trash());
    auto files = own_folder_at(top.get(), "files");
    if (!files) return std::unexpected(files.error());
    auto info = own_folder_at(top.get(), "info");
    if (!info) return std::unexpected(info.error());
    return TrashFolder{std::move(*files), std::move(*info), std::move(relative_to)};
}

// The user's data folder: $XDG_DATA_HOME when absolute, else ~/.local/share.
std::optional<path> data_home() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && path(data).is_absolute()) return path(data);
    if (const char* home = std::getenv("HOME"); home != nullptr && path(home).is_absolute())
        return path(home) / ".local/share";
    return std::nullopt;
}

std::expected<UniqueFd, std::error_code> home_trash_folder() {
    const auto data = data_home();
    if (!data) return std::unexpected(no_trash());
    std::error_code failed;
    std::filesystem::create_directories(*data, failed);
    if (failed) return std::unexpected(failed);
    auto folder = open_folder(*data);
    if (!folder) return folder;
    return own_folder_at(folder->get(), "Trash");
}

// Whether the user's data folder, which holds the home Trash, is on the file system `device`.
bool on_home_file_system(dev_t device) {
    const auto data = data_home();
    struct stat attributes {};
    return data && ::stat(data->c_str(), &attributes) == 0 && attributes.st_dev == device;
}

// The highest folder above `folder` (a path without links) on the same file system.
path top_folder_of(const path& folder, dev_t device) {
    path top = folder;
    for (path up = folder.parent_path(); up != top; top = up, up = up.parent_path()) {
        struct stat attributes {};
        if (::stat(up.c_str(), &attributes) != 0 || attributes.st_dev != device) break;
    }
    return top;
}

bool owned_by_user(const UniqueFd& folder) {
    const auto attributes = attributes_of(folder);
    return attributes && S_ISDIR(attributes->st_mode) && attributes->st_uid == ::geteuid();
}

// $top/.Trash/$uid, when $top/.Trash is a real folder with the sticky bit.
std::expected<UniqueFd, std::error_code> shared_top_trash(const UniqueFd& top, const std::string& uid) {
    UniqueFd shared(::openat(top.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!shared.valid()) return std::unexpected(system_error());
    const auto attributes = attributes_of(shared);
    if (!attributes || (attributes->st_mode & S_ISVTX) == 0) return std::unexpected(no_trash());
    auto own = own_folder_at(shared.get(), uid.c_str());
    if (!own || !owned_by_user(*own)) return std::unexpected(no_trash());
    return own;
}

std::expected<UniqueFd, std::error_code> user_top_trash(const UniqueFd& top, const std::string& uid) {
    auto own = own_folder_at(top.get(), (".Trash-" + uid).c_str());
    if (!own || !owned_by_user(*own)) return std::unexpected(no_trash());
    return own;
}

// The Trash for a file of `device` in `folder` (a path without links): the home's when it is
// on the home's file system, else one at the top of the file system.
std::expected<TrashFolder, std::error_code> trash_for(dev_t device, const path& folder) {
    auto home = home_trash_folder();
    if (home) {
        const auto attributes = attributes_of(*home);
        if (attributes && attributes->st_dev == device) return open_trash(*home, device, {});
    } else if (on_home_file_system(device)) {
        // A home Trash that is a link, or no folder, is not followed, nor stood in for by one
        // at the file system's top.
        return std::unexpected(no_trash());
    }
    const path top = top_folder_of(folder, device);
    const auto top_folder = open_folder(top);
    if (!top_folder) return std::unexpected(no_trash());
    const std::string uid = std::to_string(::geteuid());
    if (const auto shared = shared_top_trash(*top_folder, uid)) {
        if (auto trash = open_trash(*shared, device, top)) return trash;
    }
    const auto own = user_top_trash(*top_folder, uid);
    if (!own) return std::unexpected(own.error());
    return open_trash(*own, device, top);
}

// Every byte but the unreserved characters of a URI and the slash as %XX.
std::string percent_encoded(const std::string& text) {
    constexpr std::string_view kept = "-_.!~*'()/";
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x80 && std::isalnum(byte) != 0) || kept.find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0xF];
        }
    }
    return encoded;
}

// The trash's DeletionDate is the local wall-clock time with no zone or offset
// ("2026-03-01T10:00:00"), the form every desktop's trash reads; the hub's own date texts
// (core/civil_time.hpp) are RFC 3339 in UTC, which a trash reader would take as local time.
std::string local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::string trash_info(const path& original) {
    return "[Trash Info]\nPath=" + percent_encoded(original.string()) + "\nDeletionDate=" + local_time_now() + "\n";
}

// The longest name in files/ whose .trashinfo still fits a folder entry.
constexpr std::size_t longest_trash_name = NAME_MAX - std::string_view(".trashinfo").size();

// `text` cut to at most `bytes` bytes, never inside a UTF-8 sequence.
std::string cut_at_character(std::string text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// The name in the Trash: the item's own, then name.2.ext, name.3.ext, …, its stem cut short
// where the name and its .trashinfo would not fit (the info's Path keeps the whole name).
std::string numbered_name(const path& name, int number) {
    std::string stem = name.stem().string();
    std::string extension = name.extension().string();
    if (extension.size() > longest_trash_name / 2) stem = name.string(), extension.clear();
    const std::string suffix = (number == 1 ? std::string() : "." + std::to_string(number)) + extension;
    return cut_at_character(std::move(stem), longest_trash_name - suffix.size()) + suffix;
}

std::error_code write_all(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return written < 0 ? system_error() : std::make_error_code(std::errc::io_error);
        done += static_cast<std::size_t>(written);
    }
    return {};
}

// A name free in files/ whose .trashinfo now holds `info`.
std::expected<std::string, std::error_code> claim_name(const TrashFolder& trash, const path& name,
                                                       const std::string& info) {
    for (int number = 1; number <= most_names; ++number) {
        std::string candidate = numbered_name(name, number);
        const std::string info_name = candidate + ".trashinfo";
        UniqueFd file(
            ::openat(trash.info.get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid() && errno == EEXIST) continue;
        if (!file.valid()) return std::unexpected(system_error());
        std::error_code failed;
        if (attributes_at(trash.files.get(), candidate.c_str())) failed = std::make_error_code(std::errc::file_exists);
        else if (failed = write_all(file.get(), info); !failed && ::fsync(file.get()) != 0) failed = system_error();
        if (!failed) return candidate;
        (void)::unlinkat(trash.info.get(), info_name.c_str(), 0);
        if (failed != std::errc::file_exists) return std::unexpected(failed);
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// renameat without replacing; a file system that cannot promise that renames plainly (the
// name was just seen free).
int move_at(int from, const char* from_name, int to, const char* to_name) {
    const int moved = ::renameat2(from, from_name, to, to_name, RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) return ::renameat(from, from_name, to, to_name);
    return moved;
}

std::error_code send_one(const path& given, std::optional<FileIdentity> checked) {
    std::error_code unknown;
    const path item = std::filesystem::absolute(given, unknown).lexically_normal();
    if (unknown) return unknown;
    path name = item.filename();
    path parent = item.parent_path();
    if (name.empty() && parent != item.root_path()) name = parent.filename(), parent = parent.parent_path();
    if (name.empty() || name == "." || name == "..") return std::make_error_code(std::errc::invalid_argument);

    auto folder = open_folder(parent);
    if (!folder) return folder.error();
    const auto before = attributes_at(folder->get(), name.c_str());
    if (!before) return before.error();
    const FileIdentity identity = identity_of(*before);
    if (checked && *checked != identity) return std::make_error_code(std::errc::no_such_file_or_directory);

    const path real_parent = real_path_of(*folder, parent);
    auto trash = trash_for(before->st_dev, real_parent);
    if (!trash) return trash.error();
    const path original = real_parent / name;
    const path shown = trash->relative_to.empty() ? original : original.lexically_relative(trash->relative_to);
    const auto claimed = claim_name(*trash, name, trash_info(shown));
    if (!claimed) return claimed.error();
    const std::string info_name = *claimed + ".trashinfo";

    if (move_at(folder->get(), name.c_str(), trash->files.get(), claimed->c_str()) != 0) {
        const std::error_code failed = system_error();
        (void)::unlinkat(trash->info.get(), info_name.c_str(), 0);
        return failed;
    }
    // Another file took the name between the look and the move: it goes back.
    const auto moved = attributes_at(trash->files.get(), claimed->c_str());
    if (moved && identity_of(*moved) == identity) return {};
    if (move_at(trash->files.get(), claimed->c_str(), folder->get(), name.c_str()) != 0)
        return std::make_error_code(std::errc::io_error);
    (void)::unlinkat(trash->info.get(), info_name.c_str(), 0);
    return std::make_error_code(std::errc::no_such_file_or_directory);
}

class FreedesktopTrash final : public Trash {
public:
    std::expected<TrashRun, TrashFailure> send(std::span<const path> items, TrashProgress& progress) override {
        for (const auto& item : items) report(item, send_one(item, std::nullopt), progress);
        return TrashRun{};
    }
    std::expected<TrashRun, TrashFailure> send_checked(std::span<const CheckedTrashItem> items,
                                                       TrashProgress& progress) override {
        for (const auto& checked : items) report(checked.item, send_one(checked.item, checked.identity), progress);
        return TrashRun{};
    }

private:
    static void report(const path& item, std::error_code failure, TrashProgress& progress) {
        progress.item_done(TrashObservation{item, failure, !failure});
    }
};

}  // namespace

std::shared_ptr<Trash> make_freedesktop_trash() { return std::make_shared<FreedesktopTrash>(); }

}  // namespace zelvo::platform
