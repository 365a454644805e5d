// The scripted Trash of the tests.
#include "platform/sim/sim_trash.hpp"

#include <string>

namespace zelvo::platform {

// The caller must hold mutex_, because trashed_ is read and extended here; send does. An empty
// folder_ refuses the move before the disk is touched.
std::error_code SimTrash::move_in(const std::filesystem::path& item) {
    if (folder_.empty()) return std::make_error_code(std::errc::not_supported);
    std::error_code failed;
    std::filesystem::create_directories(folder_, failed);
    if (failed) return failed;
    // The number keeps items with equal file names apart: after two successful moves, a.txt
    // becomes 3-a.txt. A failed rename adds nothing to trashed_, so its number goes to the next
    // item.
    const auto target = folder_ / (std::to_string(trashed_.size() + 1) + "-" + item.filename().string());
    std::filesystem::rename(item, target, failed);
    if (!failed) trashed_.push_back(item);
    return failed;
}

std::expected<TrashRun, TrashFailure> SimTrash::send(std::span<const std::filesystem::path> items,
                                                     TrashProgress& progress) {
    std::unique_lock lock(mutex_);
    // The exchange empties next_, so a script serves one send and the following one runs with the
    // defaults.
    const SimTrashScript script = std::exchange(next_, std::nullopt).value_or(SimTrashScript{});
    batch_sizes_.push_back(items.size());
    // A failure at any step but QueryAborted returns before an item is touched, with the batch
    // size already recorded. With QueryAborted the items are still handled and reported, and the
    // failure is returned at the end.
    if (script.failure && script.failure->step != TrashStep::QueryAborted) return std::unexpected(*script.failure);
    std::vector<TrashObservation> reports;
    for (const auto& item : items) {
        TrashObservation observation{item};
        if (script.item_failure) {
            // A scripted item failure comes first and leaves the file where it is, even if
            // deletion is scripted too.
            observation.failure = *script.item_failure;
        } else if (script.deleted_outside_trash) {
            std::error_code failed;
            std::filesystem::remove(item, failed);
            observation.failure = failed;
        } else {
            observation.failure = move_in(item);
            observation.in_trash = !observation.failure;
        }
        for (std::size_t n = 0; n < script.reports_per_item; ++n) reports.push_back(observation);
        // Comparing addresses picks the first position, even if the same path occurs again. With
        // one report per item and two extra, three items give five reports, three of them for the
        // first.
        if (&item == &items.front())
            for (std::size_t n = 0; n < script.extra_reports; ++n) reports.push_back(observation);
    }
    // Reports go out after all items are handled and without the lock, so the progress object can
    // call trashed or batch_sizes without deadlock.
    lock.unlock();
    for (auto& report : reports) progress.item_done(std::move(report));
    if (script.failure) return std::unexpected(*script.failure);
    return TrashRun{script.operation_failure, script.aborted};
}

void SimTrash::script_next(SimTrashScript script) {
    const std::lock_guard lock(mutex_);
    next_ = std::move(script);
}

std::vector<std::filesystem::path> SimTrash::trashed() const {
    const std::lock_guard lock(mutex_);
    return trashed_;
}

std::vector<std::size_t> SimTrash::batch_sizes() const {
    const std::lock_guard lock(mutex_);
    return batch_sizes_;
}

}  // namespace zelvo::platform
