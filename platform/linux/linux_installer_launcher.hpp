#pragma once
// Starts the installer from its pinned descriptor (fexecve) in a new session, in its folder,
// detached from the hub: nobody waits for it. The read lease is confirmed just before.
#include "platform/installer_launcher.hpp"

namespace zelvo::platform {

class LinuxInstallerLauncher final : public InstallerLauncher {
public:
    [[nodiscard]] std::expected<void, InstallerLaunchFailure> launch(int pinned_fd,
                                                                     const std::filesystem::path& installer,
                                                                     const std::filesystem::path& folder) override;
};

}  // namespace zelvo::platform
