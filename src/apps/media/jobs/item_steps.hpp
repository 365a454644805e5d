#pragma once
// The steps of a media batch item that do not depend on what the item makes: the check
// before anything is written, and the commit that puts the verified temporary file in place.
// The video, audio and image executors share them; each gives the check's findings its own
// texts, and all take the commit as it is (MediaItemExecutor).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "apps/media/parallel_work.hpp"
#include "apps/shared/plans.hpp"
#include "core/result.hpp"

namespace zelvo::apps::media {

// Why an item cannot be produced, found before anything is written.
enum class ItemCheckProblem : std::uint8_t {
    SourceGone,         // the source is no longer an existing regular file
    DestinationExists,  // something is at the destination (a dangling link counts)
};

// An item without a source has no problem here: produce refuses it. An existing destination
// is never allowed, so a file that appeared after planning is never replaced.
[[nodiscard]] std::optional<ItemCheckProblem> find_item_problem(const PlanItem& item);

// The check of audio and image items: find_item_problem with the queue's texts.
[[nodiscard]] std::expected<void, std::string> check_queue_item(const PlanItem& item);

// Puts a verified temporary file in place: the item needs a destination ("This item has no
// destination."), its folder is created with the missing ones above it ("Could not create
// the destination folder: {error}"), then the file is moved there, a rename or a copy and
// removal across volumes, never replacing what is there ("Could not save to the
// destination: {error}", with "File exists" for a destination that appeared after the
// check).
[[nodiscard]] std::expected<void, std::string> commit_media_item(const PlanItem& item,
                                                                 const std::filesystem::path& temp);

// Sends a verified copy's bytes to the disk before the commit gives it its name: the commit
// flushes only the folder, so a name reported in place could otherwise hold an empty file
// after a power cut ("Could not save the new copy: {error}. The original was not changed.").
[[nodiscard]] std::expected<void, std::string> flush_item_copy(const std::filesystem::path& temp);

// An executor of a media batch: its verify reads the copy back and then flushes it, and its
// commit is the shared one.
class MediaItemExecutor : public PlanExecutor {
public:
    [[nodiscard]] std::expected<void, std::string> verify(const PlanItem& item,
                                                          const std::filesystem::path& temp) final {
        TRY_VOID(read_back(item, temp));
        return flush_item_copy(temp);
    }
    [[nodiscard]] std::expected<void, std::string> commit(const PlanItem& item,
                                                          const std::filesystem::path& temp) final {
        return commit_media_item(item, temp);
    }

protected:
    // The checks of the staged copy that tell it is what the item asked for.
    [[nodiscard]] virtual std::expected<void, std::string> read_back(const PlanItem& item,
                                                                     const std::filesystem::path& temp) = 0;
};

// An executor of an audio or image batch: its check is check_queue_item, and it prepares
// media_threads() items at once (its stage and verify keep their records behind a lock).
class QueueItemExecutor : public MediaItemExecutor {
public:
    [[nodiscard]] std::expected<void, std::string> check(const PlanItem& item) final { return check_queue_item(item); }
    [[nodiscard]] std::size_t concurrent_items() const override { return media_threads(); }
};

}  // namespace zelvo::apps::media
