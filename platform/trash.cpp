#include "platform/trash.hpp"

#include <vector>

namespace zelvo::platform {
namespace {

class Collected final : public TrashProgress {
public:
    void item_done(TrashObservation observation) override { seen.push_back(std::move(observation)); }
    std::vector<TrashObservation> seen;
};

}  // namespace

std::expected<void, std::error_code> trash_one(Trash& trash, const std::filesystem::path& item) {
    Collected progress;
    const std::filesystem::path items[] = {item};
    const auto run = trash.send(items, progress);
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
