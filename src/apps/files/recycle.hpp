#pragma once
// Sending the items of a confirmed recycle plan to the desktop's Trash, one at a time.
// Nothing is deleted for good: an item is done only once it is in the Trash.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "apps/shared/plans.hpp"
#include "platform/trash.hpp"

namespace zelvo::apps::files {

// Writes the item's label into the staging file and reads it back before the item goes to
// the Trash, one item at a time.
class RecycleWorker final : public PlanExecutor {
public:
    RecycleWorker(platform::Trash& trash, std::vector<std::filesystem::path> roots)
        : trash_(trash), roots_(std::move(roots)) {}

    // The item must be reached from its base folder among the roots with no link on the way
    // or at it; its device and inode are kept, and the commit sends it only while its name
    // still holds that file.

    [[nodiscard]] std::expected<void, std::string> check(const PlanItem& item) override;
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> verify(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    // A refusal of the Trash, or a source still in place afterwards, fails the item.
    [[nodiscard]] std::expected<void, std::string> commit(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;

private:
    platform::Trash& trash_;
    std::vector<std::filesystem::path> roots_;
    std::optional<struct stat> checked_;
};

}  // namespace zelvo::apps::files
