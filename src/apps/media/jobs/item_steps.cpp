/*
 * Checks a batch item before work starts, flushes its finished copy and moves it into place,
 * turning each failure into text for the queue. The check only looks at the disk at one moment, so
 * commit_media_item does not rely on it and publishes with ReplaceExisting::No.
 */
#include "apps/media/jobs/item_steps.hpp"

#include <system_error>
#include <utility>

#include <fcntl.h>

#include "apps/shared/beneath.hpp"
#include "core/file_ops.hpp"
#include "core/message.hpp"

namespace zelvo::apps::media {
namespace {

std::string queue_text(const char* key, Message::Values values = {}) {
    return render(Message::key(key, std::move(values)));
}

}  // namespace

std::optional<ItemCheckProblem> find_item_problem(const PlanItem& item) {
    if (!item.source) return std::nullopt;
    std::error_code ignored;
    // This follows links, so a link to a regular file passes. A failed status query also gives
    // false and counts as SourceGone. An item with both problems reports this one.
    if (!std::filesystem::is_regular_file(*item.source, ignored)) return ItemCheckProblem::SourceGone;
    // symlink_status looks at the link itself, which is how a dangling one is noticed.
    if (item.destination && std::filesystem::exists(std::filesystem::symlink_status(*item.destination, ignored)))
        return ItemCheckProblem::DestinationExists;
    return std::nullopt;
}

std::expected<void, std::string> check_queue_item(const PlanItem& item) {
    const auto problem = find_item_problem(item);
    if (!problem) return {};
    switch (*problem) {
        case ItemCheckProblem::SourceGone: return std::unexpected(queue_text("backend.media.queue.sourceFileIsNo"));
        case ItemCheckProblem::DestinationExists:
            return std::unexpected(queue_text("backend.media.queue.fileWithThisName"));
    }
    return {};
}

std::expected<void, std::string> flush_item_copy(const std::filesystem::path& temp) {
    auto file = file_ops::open_file(temp, O_RDONLY | O_CLOEXEC);
    // Folds an open failure and a sync failure into one result, so a single message covers both.
    const auto flushed = file ? file_ops::sync(file->get()) : std::unexpected(file.error());
    if (flushed) return {};
    return std::unexpected(queue_text("backend.media.job.couldNotSaveNew", {{"error", flushed.error().message()}}));
}

std::expected<void, std::string> commit_media_item(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.destination) return std::unexpected(queue_text("backend.media.queue.thisItemHasNo2"));
    auto published = publish_item_result(item, temp, ReplaceExisting::No);
    if (published) return {};
    const std::string error = published.error().error.message();
    // The step that failed picks the text: Folder names the destination folder, otherwise the save
    // itself is named.
    if (published.error().step == PublishFailure::Step::Folder)
        return std::unexpected(queue_text("backend.media.queue.couldNotCreateDestination", {{"error", error}}));
    return std::unexpected(queue_text("backend.media.queue.couldNotSaveTo", {{"error", error}}));
}

}  // namespace zelvo::apps::media
