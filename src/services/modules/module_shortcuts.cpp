/*
 * Asks the state registry for each module interface by its type and returns the answers together,
 * so a caller tests one pointer per interface and handles a module that registered none on its
 * own.
 */
#include "services/modules/module_shortcuts.hpp"

#include <nlohmann/json.hpp>

#include "hub/state_registry.hpp"

namespace zelvo {

ModuleShortcutSources find_shortcut_sources(const shell::StateRegistry& states) {
    return {
        .packs = states.find<InstalledPacks>(),
        .camera = states.find<CameraShortcuts>(),
        .camera_indicator = states.find<CameraIndicator>(),
        .audio = states.find<AudioShortcuts>(),
        .reconciliation = states.find<ReconciliationShortcuts>(),
        .duplicates = states.find<DuplicatesShortcuts>(),
        .voice = states.find<VoiceShortcuts>(),
        .browser = states.find<BrowserActivity>(),
    };
}

}  // namespace zelvo
