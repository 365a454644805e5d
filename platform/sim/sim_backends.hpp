#pragma once
// The hub's ports on test doubles: an environment held in a map (the XDG folders read it) and
// a scripted process launcher. Tests keep the typed doubles to script them.
#include <memory>

#include "platform/backends.hpp"
#include "platform/sim/fake_environment.hpp"
#include "platform/sim/fake_process_launcher.hpp"

namespace zelvo::platform {

struct SimPlatform {
    std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
    std::shared_ptr<FakeProcessLauncher> launcher = std::make_shared<FakeProcessLauncher>();

    [[nodiscard]] Ports ports() const;
};

}  // namespace zelvo::platform
