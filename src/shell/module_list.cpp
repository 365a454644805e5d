#include "shell/module_list.hpp"

#include <array>

#include "apps/shared/plans.hpp"
#include "apps/shared/transport/session_hub.hpp"
#include "services/handles/handles.hpp"
#include "shell/module_faces.hpp"

namespace zelvo::shell {
namespace {

// What the hub keeps for the parts that have not landed as modules yet: their tabs, their
// settings files and the quick actions the interface may offer for them. A module that lands
// takes its placeholder's fields into its own descriptor, which replaces the placeholder's
// line in the start-up order below. None of them has a state, a command or an exit step.
constexpr std::string_view stream_not_wired[] = {"stream.save_replay"};
constexpr std::string_view eye_tracker_not_wired[] = {"eye.toggle_pointer_control"};
constexpr hub::SettingsFile stream_settings[] = {{"com.zelvo.stream", "stream"}};
constexpr hub::SettingsFile eye_tracker_settings[] = {{"com.zelvo.eye-tracker", "eye-tracker"}};
constexpr hub::SettingsFile karaoke_settings[] = {{"com.zelvo.karaoke", "karaoke"}};
constexpr hub::SettingsFile cinderhoof_settings[] = {{"com.zelvo.cinderhoof", "cinderhoof"}};
// The hub's own shell settings.
constexpr hub::SettingsFile shell_settings[] = {{"com.zelvo.shell", "shell"}};

constexpr hub::ModuleDescriptor stream_to_come{
    .name = "stream (to come)",
    .id = "com.zelvo.stream",
    .tab_place = 4,
    .quick_actions = {.module = "com.zelvo.stream", .not_wired = stream_not_wired},
    .settings = stream_settings};
constexpr hub::ModuleDescriptor eye_tracker_to_come{
    .name = "eye tracker (to come)",
    .id = "com.zelvo.eye-tracker",
    .tab_place = 5,
    .quick_actions = {.module = "com.zelvo.eye-tracker", .not_wired = eye_tracker_not_wired},
    .settings = eye_tracker_settings};
constexpr hub::ModuleDescriptor karaoke_to_come{
    .name = "karaoke (to come)", .id = "com.zelvo.karaoke", .settings = karaoke_settings};
constexpr hub::ModuleDescriptor cinderhoof_to_come{
    .name = "cinderhoof (to come)", .id = "com.zelvo.cinderhoof", .settings = cinderhoof_settings};
constexpr hub::ModuleDescriptor shell_settings_to_come{.name = "shell settings (to come)", .settings = shell_settings};

// The hub's start-up order. Later states receive shared handles of earlier ones, so those
// come first; a module whose start fails stops start-up with its report. Every state is
// registered as it is built, all before the event loop starts; the set-up step adds the
// states that need the running application (setup_step.cpp). A module that has not landed
// yet keeps its place here as a comment.
constexpr std::array startup_order = {
    // 1. The data folder (check): resolved before the hub is built (resolve_data_folder);
    //    nothing here creates it. Messages have no state, only their commands.
    &i18n::i18n_descriptor,
    // 2. The active-work ledger: revision 0, no entries.
    &active_work::active_work_descriptor,
    // 3. The device-lease coordinator: revision 0, no grants.
    &device_leases::device_leases_descriptor,
    // 4. The feature-pack manager on the data folder (check).
    &feature_packs::feature_packs_descriptor,
    // 5. The update state reader. 6. The update controller.
    &updates::updates_descriptor,
    // 7. The standalone game library.
    // 8. The game install controller on <data>/games.
    &games::games_descriptor,
    // 9. The editor folder (check) and the editor file authority with the hub's version.
    &editor::editor_descriptor,
    // 10. The duplicates scanner on the coordinator and the ledger.
    &duplicates::duplicates_descriptor,
    // 11. The inert voice physical session on the ledger and the coordinator (check).
    &voice::voice_descriptor,
    // 12. The system-audio engine.
    &audio::audio_descriptor,
    // 13. The audio routing authority (check).
    &audio_routing::audio_routing_descriptor,
    // 14. The audio reconciliation runtime with
    //     <data>/audio-routing/zelvo-audio-application-rules.json.
    &audio_reconciliation::audio_reconciliation_descriptor,
    // 15. The media preview engine in <data>/previews/media.
    &audio::media_preview_descriptor,
    // 16. The tab self-test, and the lifecycle's commands.
    &lifecycle::lifecycle_descriptor,
    // 17. The apps' work port on the ledger: every app state below shares this one.
    &app_work::app_work_descriptor,
    // 18. The apps' file handles: after the apps' work port, before the intent bus.
    &apps::handles_descriptor,
    // 19. The intent bus between apps: right after the handle store.
    &apps::intent_descriptor,
    // 20. The session hub for paired devices: right after the intent bus.
    &transport::transport_descriptor,
    // 21. The files app state.
    &apps::files::files_descriptor,
    // 22. The media app state.
    &apps::media::media_descriptor,
    // 23. The shortcut dispatch slot, empty, and the callback the desktop's hotkey adapter
    //     gets; 24. the desktop state on the platform's windows, display and global hotkeys,
    //     and the hooks through which its fired shortcuts arrive and its hotkey thread stops
    //     at exit.
    &desktop::desktop_descriptor,
    // 25. The link state (with the session hub).
    &apps::link::link_descriptor,
    // 26. The clipboard state, on the apps' work port and the platform's clipboard.
    &apps::clipboard::clipboard_descriptor,
    // 27. The focus state.
    &apps::focus::focus_descriptor,
    // 28. The backup state: its plans cache, own handle store, plan store and lease
    //     coordinator, on the apps' work port.
    &apps::backup::backup_descriptor,
    // 29. The house, agenda (with the session hub), companions (<data>/companions) and
    //     external-context states.
    &apps::house::house_descriptor,
    &apps::agenda::agenda_descriptor,
    &companions::companions_descriptor,
    &companions::external_context_descriptor,
    // Virtual camera readiness: a command without state.
    &camera::zelvocam_readiness_descriptor,
    // PC diagnostics: the check commands and the report export, without state.
    &diagnostics::diagnostics_descriptor,
    // The widget data: a command without managed state (the forecast cache is the process's own).
    &widgets::widgets_descriptor,
    // The camera commands; camera safe mode and the camera runtime are built by the set-up step.
    &camera::camera_descriptor,
    // The browser's store; the browser runtime is built by the set-up step.
    &browser::browser_descriptor,
    // The module manager: the hub's folders, and the file manager it opens them with.
    &modules::modules_descriptor,
    // 30. The module settings store in <data>/settings/modules.
    &settings::settings_descriptor,
    // Last, as the assembly registers it: the shared plan store, empty.
    &apps::plans_descriptor,
    // Placeholders of the parts still to land, without states (above).
    &stream_to_come,
    &eye_tracker_to_come,
    &karaoke_to_come,
    &cinderhoof_to_come,
    &shell_settings_to_come,
};

}  // namespace

std::span<const hub::ModuleDescriptor* const> modules_in_startup_order() { return startup_order; }

}  // namespace zelvo::shell
