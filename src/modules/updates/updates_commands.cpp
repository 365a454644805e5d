#include <memory>

#include "modules/updates/status_view.hpp"
#include "modules/updates/updates.hpp"

namespace zelvo::updates {
namespace {

// The update settings change only through the update commands (a fixed text, not translated).
constexpr hub::SettingsFile updates_settings[] = {
    {"com.zelvo.updates", "updates", "As definições de actualização só podem ser alteradas pelo comando dedicado."}};

std::expected<void, std::string> start_updates(const hub::StartContext& start) {
    return start.manage(std::make_shared<UpdateStateReader>(start.ports.known_folders.get()));
}

}  // namespace

constinit const hub::ModuleDescriptor updates_descriptor{
    .name = "updates",
    .start = start_updates,
    .settings = updates_settings,
};

}  // namespace zelvo::updates
