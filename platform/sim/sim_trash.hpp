#pragma once
// The Trash a test scripts: items move into a folder the test gives,
// and the next batch can be scripted to report items as a faulty system would.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/trash.hpp"

namespace zelvo::platform {

// How the next batch goes; the default is a batch that sends every item, reported once.
struct SimTrashScript {
    // The whole batch fails at this step: before anything is sent, or, for QueryAborted,
    // after every item was sent and reported.
    std::optional<TrashFailure> failure{};
    std::size_t reports_per_item = 1;               // 0: an item the system never reports; 2: twice
    std::size_t extra_reports = 0;                  // more reports of the first item
    std::optional<std::error_code> item_failure{};  // every item refused with this, left in place
    bool deleted_outside_trash = false;             // every item removed without landing in the Trash
    std::optional<std::error_code> operation_failure{};
    bool aborted = false;
};

class SimTrash final : public Trash {
public:
    // Without a folder every item is refused as on a file system without a Trash.
    explicit SimTrash(std::filesystem::path folder = {}) : folder_(std::move(folder)) {}

    std::expected<TrashRun, TrashFailure> send(std::span<const std::filesystem::path> items,
                                               TrashProgress& progress) override;

    // For the next batch only; later batches go as by default.
    void script_next(SimTrashScript script);
    // The items in the Trash, in the order they arrived.
    [[nodiscard]] std::vector<std::filesystem::path> trashed() const;
    // The batches asked for, failed ones included, and the size of each.
    [[nodiscard]] std::vector<std::size_t> batch_sizes() const;

private:
    [[nodiscard]] std::error_code move_in(const std::filesystem::path& item);

    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::optional<SimTrashScript> next_;
    std::vector<std::filesystem::path> trashed_;
    std::vector<std::size_t> batch_sizes_;
};

}  // namespace zelvo::platform
