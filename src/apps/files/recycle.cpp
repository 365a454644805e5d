#include "apps/files/recycle.hpp"

#include <fcntl.h>

#include <array>

#include <gio/gio.h>

#include "apps/files/inside_roots.hpp"
#include "apps/files/worker_support.hpp"
#include "core/file_ops.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::files {
namespace {

bool still_there(const std::filesystem::path& path) {
    std::error_code failed;
    return std::filesystem::exists(std::filesystem::symlink_status(path, failed));
}

std::string refused(const std::error_code& error) {
    return text_with_error("backend.files.history.windowsRefusedToMove", error);
}

// The system error a GIO error stands for; GIO keeps no errno of its own failures.
std::error_code system_error_of(const GError* error) {
    if (error == nullptr || error->domain != G_IO_ERROR) return std::make_error_code(std::errc::io_error);
    switch (static_cast<GIOErrorEnum>(error->code)) {
        case G_IO_ERROR_NOT_FOUND: return std::make_error_code(std::errc::no_such_file_or_directory);
        case G_IO_ERROR_EXISTS: return std::make_error_code(std::errc::file_exists);
        case G_IO_ERROR_IS_DIRECTORY: return std::make_error_code(std::errc::is_a_directory);
        case G_IO_ERROR_NOT_DIRECTORY: return std::make_error_code(std::errc::not_a_directory);
        case G_IO_ERROR_NOT_EMPTY: return std::make_error_code(std::errc::directory_not_empty);
        case G_IO_ERROR_FILENAME_TOO_LONG: return std::make_error_code(std::errc::filename_too_long);
        case G_IO_ERROR_INVALID_FILENAME: return std::make_error_code(std::errc::invalid_argument);
        case G_IO_ERROR_NO_SPACE: return std::make_error_code(std::errc::no_space_on_device);
        case G_IO_ERROR_NOT_SUPPORTED: return std::make_error_code(std::errc::not_supported);
        case G_IO_ERROR_PERMISSION_DENIED: return std::make_error_code(std::errc::permission_denied);
        case G_IO_ERROR_READ_ONLY: return std::make_error_code(std::errc::read_only_file_system);
        case G_IO_ERROR_BUSY: return std::make_error_code(std::errc::device_or_resource_busy);
        case G_IO_ERROR_TOO_MANY_LINKS: return std::make_error_code(std::errc::too_many_symbolic_link_levels);
        default: return std::make_error_code(std::errc::io_error);
    }
}

// What stands at the item's name now, reached inside the roots, and not a link: the link or
// outside text, else gone.
std::expected<struct stat, std::string> reach_item(std::span<const std::filesystem::path> roots,
                                                   const std::filesystem::path& path) {
    const auto entry = reach_in_roots(roots, path);
    if (!entry && entry.error().code != BrowseError::Code::Io) return std::unexpected(entry.error().message());
    if (!entry || !entry->now) return std::unexpected(text("backend.files.history.thisItemNoLonger"));
    if (S_ISLNK(entry->now->st_mode)) return std::unexpected(BrowseError{BrowseError::Code::Link}.message());
    return *entry->now;
}

}  // namespace

std::expected<void, std::error_code> GioTrash::trash(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const gboolean trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (trashed) return {};
    const std::error_code failure = system_error_of(error);
    if (error != nullptr) g_error_free(error);
    return std::unexpected(failure);
}

std::expected<void, std::string> RecycleWorker::check(const PlanItem& item) {
    checked_.reset();
    if (!item.source) return {};
    checked_ = TRY(reach_item(roots_, *item.source));
    return {};
}

std::expected<void, std::string> RecycleWorker::stage(const PlanItem& item, const std::filesystem::path& temp) {
    auto written = [&]() -> std::expected<void, std::error_code> {
        auto file = open_file(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
        if (!file) return std::unexpected(file.error());
        if (auto done = file_ops::write_all(file->get(), item.label); !done) return done;
        return file_ops::close_file(*file);
    }();
    if (!written)
        return std::unexpected(text_with_error("backend.files.history.couldNotPrepareDeletion", written.error()));
    return {};
}

std::expected<void, std::string> RecycleWorker::verify(const PlanItem& item, const std::filesystem::path& temp) {
    auto content = read_whole_file(temp);
    if (content && !is_valid_utf8(*content))
        content = std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    if (!content)
        return std::unexpected(text_with_error("backend.files.history.couldNotRereadPreparation", content.error()));
    if (*content != item.label) return std::unexpected(text("backend.files.history.deletionPreparationDoesNot"));
    return {};
}

std::expected<void, std::string> RecycleWorker::commit(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.source) return std::unexpected(text("backend.files.history.thisItemHasNo"));
    const struct stat now = TRY(reach_item(roots_, *item.source));
    if (!checked_ || now.st_dev != checked_->st_dev || now.st_ino != checked_->st_ino)
        return std::unexpected(text("backend.files.history.thisItemNoLonger"));
    if (auto trashed = trash_.trash(*item.source); !trashed) return std::unexpected(refused(trashed.error()));
    // A Trash that answered success and left the item in place did not move it.
    if (still_there(*item.source)) return std::unexpected(refused(std::make_error_code(std::errc::file_exists)));
    (void)file_ops::remove_file(temp);  // a leftover preparation file changes no outcome
    return {};
}

}  // namespace zelvo::apps::files
