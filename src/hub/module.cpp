#include "hub/module.hpp"

#include <algorithm>

#include "hub/app_handle.hpp"

namespace zelvo::hub {

std::vector<const ModuleDescriptor*> modules_in_exit_order(const ModuleRoster& roster, ExitStep ExitSteps::*phase) {
    std::vector<const ModuleDescriptor*> modules;
    for (const ModuleDescriptor* module : roster.in_startup_order)
        if ((module->exit.*phase).run != nullptr) modules.push_back(module);
    std::ranges::stable_sort(modules, {},
                             [phase](const ModuleDescriptor* module) { return (module->exit.*phase).place; });
    return modules;
}

void run_exit_phase(const AppHandle& app, ExitStep ExitSteps::*phase, std::vector<std::string>& failures) {
    const auto roster = app.states().find<ModuleRoster>();
    if (!roster) return;
    for (const ModuleDescriptor* module : modules_in_exit_order(*roster, phase))
        (module->exit.*phase).run(app, failures);
}

}  // namespace zelvo::hub
