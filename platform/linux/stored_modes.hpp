#pragma once
// The mode each monitor was last set to by this process (or had when it started), which a
// display back-end brings a monitor up in when it is shown again. Shared by the back-end's
// threads: every reading and change holds its own lock.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display_config.hpp"

namespace zelvo::platform {

class StoredModes {
public:
    using Modes = std::map<std::string, MonitorMode, std::less<>>;

    void remember(std::string_view monitor, const MonitorMode& mode) {
        const std::scoped_lock lock(mutex_);
        modes_.insert_or_assign(std::string(monitor), mode);
    }
    void remember(const std::vector<DisplayPath>& paths) {
        for (const DisplayPath& path : paths) remember(path.monitor, path.mode);
    }
    [[nodiscard]] std::optional<MonitorMode> of(std::string_view monitor) const {
        const std::scoped_lock lock(mutex_);
        const auto found = modes_.find(monitor);
        if (found == modes_.end()) return std::nullopt;
        return found->second;
    }
    // What `plan` makes of the stored modes, read under the lock.
    template <class Plan>
    auto with(Plan&& plan) const {
        const std::scoped_lock lock(mutex_);
        return std::forward<Plan>(plan)(modes_);
    }

private:
    mutable std::mutex mutex_;
    Modes modes_;
};

}  // namespace zelvo::platform
