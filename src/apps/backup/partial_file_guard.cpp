/*
 * A mutex-guarded, process-wide set of normalised paths backs the guard: claim inserts a path, and
 * destroying the guard that holds it erases it again.
 */
#include "apps/backup/partial_file_guard.hpp"

#include <mutex>
#include <set>

namespace zelvo::apps::backup {

namespace {

struct Claims {
    std::mutex lock;
    std::set<std::filesystem::path> targets;
};

Claims& claims() {
    static Claims held;
    return held;
}

}  // namespace

std::optional<PartialFileGuard> PartialFileGuard::claim(const std::filesystem::path& target) {
    auto normal = target.lexically_normal();
    Claims& held = claims();
    const std::scoped_lock lock(held.lock);
    if (!held.targets.insert(normal).second) return std::nullopt;
    return PartialFileGuard(std::move(normal));
}

PartialFileGuard::~PartialFileGuard() {
    // A moved-from guard has an empty path and must not release the claim its successor now holds.
    if (target_.empty()) return;
    Claims& held = claims();
    const std::scoped_lock lock(held.lock);
    held.targets.erase(target_);
}

}  // namespace zelvo::apps::backup
