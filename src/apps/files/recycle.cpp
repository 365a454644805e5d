/*
 * Carries out one recycle item in four steps that share the remembered identity of the file. check
 * records the device and inode, stage and verify write and reread a small preparation file, and
 * commit reaches the item again and sends it to the Trash only if it is still the same file. The
 * steps must run in that order for each item, because check replaces what the previous item left
 * behind.
 */
#include "apps/files/recycle.hpp"

#include <fcntl.h>

#include <array>

#include "apps/files/inside_roots.hpp"
#include "apps/files/worker_support.hpp"
#include "core/file_ops.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::files {
namespace {

// Looks at the name itself without following a link, so a link whose target is missing still
// counts as there.
bool still_there(const std::filesystem::path& path) {
    std::error_code failed;
    return std::filesystem::exists(std::filesystem::symlink_status(path, failed));
}

std::string refused(const std::error_code& error) {
    return text_with_error("backend.files.history.windowsRefusedToMove", error);
}

// What stands at the item's name now, reached inside the roots, and not a link: the link or
// outside text, else gone.
std::expected<struct stat, std::string> reach_item(std::span<const std::filesystem::path> roots,
                                                   const std::filesystem::path& path) {
    const auto entry = reach_in_roots(roots, path);
    // Errors other than Io keep their own message. An Io error joins the case of an empty name
    // below, and both are told as an item that is gone.
    if (!entry && entry.error().code != BrowseError::Code::Io) return std::unexpected(entry.error().message());
    if (!entry || !entry->now) return std::unexpected(text("backend.files.history.thisItemNoLonger"));
    if (S_ISLNK(entry->now->st_mode)) return std::unexpected(BrowseError{BrowseError::Code::Link}.message());
    return *entry->now;
}

}  // namespace

std::expected<void, std::string> RecycleWorker::check(const PlanItem& item) {
    // Cleared first, so a failed check cannot leave the previous item's identity for commit to
    // use.
    checked_.reset();
    // An item without a source passes here and is refused by commit with its own text.
    if (!item.source) return {};
    checked_ = TRY(reach_item(roots_, *item.source));
    return {};
}

std::expected<void, std::string> RecycleWorker::stage(const PlanItem& item, const std::filesystem::path& temp) {
    auto written = [&]() -> std::expected<void, std::error_code> {
        // O_TRUNC replaces the content of a leftover file, while O_NOFOLLOW makes the open fail if
        // a link stands at that name.
        auto file = open_file(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
        if (!file) return std::unexpected(file.error());
        if (auto done = file_ops::write_all(file->get(), item.label); !done) return done;
        // Closing is part of the outcome, since a write error may only surface then.
        return file_ops::close_file(*file);
    }();
    if (!written)
        return std::unexpected(text_with_error("backend.files.history.couldNotPrepareDeletion", written.error()));
    return {};
}

std::expected<void, std::string> RecycleWorker::verify(const PlanItem& item, const std::filesystem::path& temp) {
    auto content = read_whole_file(temp);
    // Bytes that are not valid UTF-8 are reported as a failed reread, not as a label that differs.
    if (content && !is_valid_utf8(*content))
        content = std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    if (!content)
        return std::unexpected(text_with_error("backend.files.history.couldNotRereadPreparation", content.error()));
    if (*content != item.label) return std::unexpected(text("backend.files.history.deletionPreparationDoesNot"));
    return {};
}

std::expected<void, std::string> RecycleWorker::commit(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.source) return std::unexpected(text("backend.files.history.thisItemHasNo"));
    // Reached a second time because the name may have passed to another file since check.
    const struct stat now = TRY(reach_item(roots_, *item.source));
    if (!checked_) return std::unexpected(text("backend.files.history.thisItemNoLonger"));
    // Both numbers are needed, as an inode is unique only within its device. Inode 100 at check
    // and 240 now means the item was replaced.
    if (now.st_dev != checked_->st_dev || now.st_ino != checked_->st_ino)
        return std::unexpected(text("backend.files.history.thisItemWasReplaced"));
    // The identity from check goes along with the path, so the Trash can hold the file to it as
    // well.
    const platform::FileIdentity identity{checked_->st_dev, checked_->st_ino};
    if (auto trashed = platform::trash_one(trash_, *item.source, identity); !trashed) {
        // Refused for its identity: another file stands at the name now, or none.
        if (trashed.error() == std::errc::no_such_file_or_directory)
            return std::unexpected(text(still_there(*item.source) ? "backend.files.history.thisItemWasReplaced"
                                                                  : "backend.files.history.thisItemNoLonger"));
        if (trashed.error() == std::errc::not_supported)
            return std::unexpected(text("backend.files.history.noTrashCanTake"));
        return std::unexpected(refused(trashed.error()));
    }
    // A Trash that answered success and left the item in place did not move it.
    if (still_there(*item.source)) return std::unexpected(refused(std::make_error_code(std::errc::file_exists)));
    (void)file_ops::remove_file(temp);  // a leftover preparation file changes no outcome
    return {};
}

}  // namespace zelvo::apps::files
