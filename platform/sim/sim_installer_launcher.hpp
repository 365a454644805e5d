#pragma once
// The installer start as tests script it: success by default, or the failure they set; the
// starts asked for are kept.
#include <mutex>
#include <optional>
#include <vector>

#include "platform/installer_launcher.hpp"

namespace zelvo::platform {

class SimInstallerLauncher final : public InstallerLauncher {
public:
    [[nodiscard]] std::expected<void, InstallerLaunchFailure> launch(int pinned_fd,
                                                                     const std::filesystem::path& installer,
                                                                     const std::filesystem::path& folder) override {
        const std::lock_guard lock(mutex_);
        launched_.push_back({installer, folder, pinned_fd >= 0});
        if (answer_) return std::unexpected(*answer_);
        return {};
    }

    struct Launch {
        std::filesystem::path installer;
        std::filesystem::path folder;
        bool pinned = false;
    };
    // Test face: every later start answers `failure` (none: success).
    void answer(std::optional<InstallerLaunchFailure> failure) {
        const std::lock_guard lock(mutex_);
        answer_ = failure;
    }
    [[nodiscard]] std::vector<Launch> launched() const {
        const std::lock_guard lock(mutex_);
        return launched_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<InstallerLaunchFailure> answer_;
    std::vector<Launch> launched_;
};

}  // namespace zelvo::platform
