#include "shell/module_list.hpp"

#include <array>

#include "apps/desktop/desktop.hpp"
#include "apps/files/files.hpp"
#include "apps/media/media.hpp"
#include "apps/shared/handles.hpp"
#include "apps/shared/intent/intent_views.hpp"
#include "apps/shared/plans.hpp"
#include "apps/shared/transport/session_hub.hpp"
#include "modules/audio/audio.hpp"
#include "modules/audio_reconciliation/audio_reconciliation.hpp"
#include "modules/audio_routing/audio_routing.hpp"
#include "modules/camera/camera.hpp"
#include "modules/voice/voice.hpp"
#include "services/active_work/active_work.hpp"
#include "services/app_work/app_work.hpp"
#include "services/device_leases/device_leases.hpp"
#include "services/i18n/i18n.hpp"
#include "services/lifecycle/lifecycle.hpp"
#include "services/modules/module_manager.hpp"
#include "services/settings/settings.hpp"

namespace zelvo::shell {
namespace {

// The hub's start-up order. Later states receive shared handles of earlier ones, so those
// come first; a module whose start fails stops start-up with its report. Every state is
// registered as it is built, all before the event loop starts; the set-up step adds the
// states that need the running application (setup_step.cpp). A module that has not landed
// yet keeps its place here as a comment.
constexpr std::array startup_order = {
    // 1. The data folder (check): resolved before the hub is built (resolve_data_folder);
    //    nothing here creates it. Messages have no state, only their commands.
    &i18n_descriptor,
    // 2. The active-work ledger: revision 0, no entries.
    &active_work_descriptor,
    // 3. The device-lease coordinator: revision 0, no grants.
    &device_leases_descriptor,
    // 4. The feature-pack manager on the data folder (check).
    // 5. The update state reader. 6. The update controller.
    // 7. The standalone game library. 8. The game install controller.
    // 9. The editor folder (check) and the editor file authority with the hub's version.
    // 10. The duplicates scanner on the coordinator and the ledger.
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
    &lifecycle_descriptor,
    // 17. The apps' work port on the ledger: every app state below shares this one.
    &app_work_descriptor,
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
    // 25. The link state (with the session hub). 26. The clipboard
    //     state. 27. The focus state. 28. The backup state.
    // 29. The house, agenda (with the session hub), companions (<data>/companions) and
    //     external-context states.
    // Virtual camera readiness: a command without state.
    &camera::zelvocam_readiness_descriptor,
    // The camera commands; camera safe mode and the camera runtime are built by the set-up step.
    &camera::camera_descriptor,
    // The module manager: the hub's folders, and the file manager it opens them with.
    &modules_descriptor,
    // 30. The module settings store in <data>/settings/modules.
    &settings_descriptor,
    // Last, as the assembly registers it: the shared plan store, empty.
    &apps::plans_descriptor,
};

}  // namespace

std::span<const ModuleDescriptor* const> modules_in_startup_order() { return startup_order; }

}  // namespace zelvo::shell
