#include "platform/backends.hpp"

#include "platform/linux/linux_environment.hpp"
#include "platform/linux/linux_process_launcher.hpp"
#include "platform/linux/xdg_known_folders.hpp"

namespace zelvo::platform {

Ports make_platform() {
    auto environment = std::make_shared<LinuxEnvironment>();
    // The folders read the environment they were given: their deleter keeps it alive.
    std::shared_ptr<KnownFolders> folders(new XdgKnownFolders(*environment),
                                          [environment](KnownFolders* owned) { delete owned; });
    return Ports{std::move(environment), std::move(folders), std::make_shared<LinuxProcessLauncher>()};
}

}  // namespace zelvo::platform
