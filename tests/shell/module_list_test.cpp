// The hub's modules as the exit meets them: each phase in the fixed exit order.
#include "shell/module_list.hpp"

#include <gtest/gtest.h>

namespace zelvo::shell {
namespace {

// Pins which modules take part in four phases of the hub's exit, and in what order. Each
// expectation passes a pointer to one ExitSteps member; the helper gives modules_in_exit_order a
// roster built from the start-up list and turns the returned descriptors into names. Whole vectors
// are compared, so a missing, extra or moved module fails the test.
std::vector<std::string_view> names_in_exit_order(hub::ExitStep hub::ExitSteps::*phase) {
    std::vector<std::string_view> names;
    for (const hub::ModuleDescriptor* module :
         modules_in_exit_order(hub::ModuleRoster{modules_in_startup_order()}, phase))
        names.push_back(module->name);
    return names;
}

TEST(ModuleList, EachExitPhaseMeetsTheModulesInTheExitOrder) {
    using Names = std::vector<std::string_view>;
    EXPECT_EQ(names_in_exit_order(&hub::ExitSteps::close_refused), Names{"browser"});
    EXPECT_EQ(names_in_exit_order(&hub::ExitSteps::ask_to_stop),
              (Names{"duplicates", "link", "agenda", "clipboard", "files", "media", "backup", "editor"}));
    EXPECT_EQ(names_in_exit_order(&hub::ExitSteps::wind_down),
              (Names{"files", "backup", "duplicates", "camera", "companions", "companions external context", "audio",
                     "audio_reconciliation", "media_preview", "voice", "browser"}));
    EXPECT_EQ(names_in_exit_order(&hub::ExitSteps::loop_end),
              (Names{"desktop", "editor", "backup", "files", "agenda", "focus"}));
}

}  // namespace
}  // namespace zelvo::shell
