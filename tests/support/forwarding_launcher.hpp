#pragma once
// The real launcher with a hook: a test derives from this and overrides the one start it
// changes (waits after it, meddles before it); every other start goes to the real launcher.
#include "platform/linux/linux_process_launcher.hpp"

namespace zelvo::testing {

class ForwardingLauncher : public platform::ProcessLauncher {
public:
    std::expected<platform::LaunchResult, platform::LaunchError> run(const platform::LaunchRequest& request) override {
        return inner_.run(request);
    }
    std::expected<void, platform::LaunchError> start_detached(const std::vector<std::string>& argv) override {
        return inner_.start_detached(argv);
    }
    std::expected<platform::AttachedChild, platform::LaunchError> start_attached(
        const platform::AttachedLaunchRequest& request) override {
        return inner_.start_attached(request);
    }
    std::expected<platform::IndependentChild, platform::LaunchError> start_independent(
        const platform::IndependentLaunchRequest& request) override {
        return inner_.start_independent(request);
    }
    std::expected<platform::StandaloneChild, platform::LaunchError> start_standalone(
        const platform::StandaloneLaunchRequest& request) override {
        return inner_.start_standalone(request);
    }

protected:
    platform::LinuxProcessLauncher inner_;
};

}  // namespace zelvo::testing
