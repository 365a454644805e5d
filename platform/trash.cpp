#include "platform/trash.hpp"

#include <vector>

#include <sys/stat.h>

namespace zelvo::platform {
namespace {

class Collected final : public TrashProgress {
public:
    void item_done(TrashObservation observation) override { seen.push_back(std::move(observation)); }
    std::vector<TrashObservation> seen;
};

bool holds(const CheckedTrashItem& checked) {
    struct stat now {};
    return ::lstat(checked.item.c_str(), &now) == 0 && FileIdentity{now.st_dev, now.st_ino} == checked.identity;
}

}  // namespace

std::expected<TrashRun, TrashFailure> Trash::send_checked(std::span<const CheckedTrashItem> items,
                                                          TrashProgress& progress) {
    std::vector<std::filesystem::path> held;
    for (const auto& checked : items) {
        if (holds(checked)) held.push_back(checked.item);
        else progress.item_done({checked.item, std::make_error_code(std::errc::no_such_file_or_directory), false});
    }
    if (held.empty()) return TrashRun{};
    return send(held, progress);
}

std::expected<void, std::error_code> trash_one(Trash& trash, const std::filesystem::path& item,
                                               std::optional<FileIdentity> identity) {
    Collected progress;
    const std::filesystem::path items[] = {item};
    const auto run = [&] {
        if (!identity) return trash.send(items, progress);
        const CheckedTrashItem checked[] = {{item, *identity}};
        return trash.send_checked(checked, progress);
    }();
    if (!run) return std::unexpected(run.error().error);
    if (run->aborted) return std::unexpected(std::make_error_code(std::errc::operation_canceled));
    if (progress.seen.size() == 1 && progress.seen.front().failure)
        return std::unexpected(progress.seen.front().failure);
    if (run->operation_failure) return std::unexpected(*run->operation_failure);
    if (progress.seen.size() != 1 || !progress.seen.front().in_trash)
        return std::unexpected(std::make_error_code(std::errc::io_error));
    return {};
}

}  // namespace zelvo::platform
