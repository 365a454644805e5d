#include "platform/linux/kwin_display_config.hpp"

#include <fmt/format.h>

namespace zelvo::platform {
namespace {

using namespace display_results;

std::int32_t result_of(KWinOutputChange change) {
    switch (change) {
        case KWinOutputChange::Applied: return 0;
        case KWinOutputChange::Unknown: return bad_param;
        case KWinOutputChange::Failed:
        case KWinOutputChange::Unanswered: break;
    }
    return change_failed;
}

}  // namespace

KWinDisplayConfig::KWinDisplayConfig(KWinOutputs outputs, std::string bus)
    : outputs_(std::move(outputs)), bus_(std::move(bus)) {
    remember_modes_at_start();
}

std::string KWinDisplayConfig::describe() const {
    return fmt::format("KWinDisplayConfig {{ display: \"{}\" }}", outputs_.display());
}

DisplayRestoreTarget KWinDisplayConfig::restore_target() const {
    return {{{"DBUS_SESSION_BUS_ADDRESS", bus_}, {"WAYLAND_DISPLAY", outputs_.display()}}};
}

std::int32_t KWinDisplayConfig::set_primary(std::string_view monitor) {
    const std::scoped_lock changing(changes_mutex_);
    const auto outputs = read_outputs();
    const LaidOutput* found = outputs ? find_output(*outputs, monitor) : nullptr;
    if (found == nullptr || !found->active) return bad_param;
    if (const std::int32_t result = result_of(outputs_.apply({}, std::string(monitor))); result != 0) return result;
    const auto after = read_outputs();
    const LaidOutput* primary = after ? primary_of(*after) : nullptr;
    return primary != nullptr && primary->name == monitor ? 0 : change_failed;
}

std::optional<std::vector<LaidOutput>> KWinDisplayConfig::read_outputs() { return outputs_.read(); }

std::int32_t KWinDisplayConfig::ask_for(const std::vector<OutputWish>& plan) {
    std::vector<KWinOutputSetting> settings;
    for (const OutputWish& wish : plan) settings.push_back({wish.name, wish.shown, wish.x, wish.y, wish.mode, {}});
    if (outputs_.apply(settings) != KWinOutputChange::Applied) return change_failed;
    const auto outputs = read_outputs();
    return outputs && carried_out(*outputs, plan) ? 0 : change_failed;
}

}  // namespace zelvo::platform
