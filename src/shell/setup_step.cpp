#include "shell/setup_step.hpp"

#include "core/result.hpp"
#include "hub/host.hpp"
#include "hub/module.hpp"
#include "services/lifecycle/lifecycle.hpp"

namespace zelvo::shell {

std::expected<void, std::string> run_setup_step(const hub::AppHandle& app) {
    hub::Host* host = app.host();
    if (host == nullptr) return std::unexpected(std::string("the set-up step runs only in a hub on a host"));
    // The hidden background tray icon first. Without it start-up is aborted, before any
    // worker of a module's step has started.
    TRY_VOID(lifecycle::create_background_tray_icon(*host));
    const auto roster = app.states().find<hub::ModuleRoster>();
    if (!roster) return {};
    for (const hub::ModuleDescriptor* module : roster->in_startup_order)
        if (module->set_up != nullptr) TRY_VOID(module->set_up(app));
    return {};
}

}  // namespace zelvo::shell
