#include "services/modules/shell_snapshot.hpp"

#include <algorithm>
#include <span>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "services/modules/module_manager.hpp"

namespace zelvo {
namespace {

constexpr std::string_view camera_id = "com.zelvo.cam";
constexpr std::string_view audio_id = "com.zelvo.audio";
constexpr std::string_view duplicates_id = "com.zelvo.duplicates";
constexpr std::string_view voice_id = "com.zelvo.voice";
constexpr std::string_view browser_id = "com.zelvo.browser";

PackState initial_pack_state(const ModuleDefinition& definition) {
    switch (definition.delivery) {
        case ModuleDelivery::BuiltIn:
            return PackState::BuiltIn;
        case ModuleDelivery::FeaturePack:
            return definition.engine_integrated ? PackState::Bundled : PackState::NotDownloaded;
        case ModuleDelivery::Standalone:
            return PackState::External;
    }
    return PackState::BuiltIn;
}

// The first entry whose id is exactly `id`: each module fills only its own entry.
ShellModule* entry_of(std::span<ShellModule> modules, std::string_view id) {
    const auto found = std::ranges::find_if(modules, [id](const ShellModule& m) { return m.definition->id == id; });
    return found == modules.end() ? nullptr : &*found;
}

void annotate_installed_packs(std::span<ShellModule> modules, const InstalledPacks& packs) {
    for (ShellModule& module : modules) {
        if (module.definition->delivery != ModuleDelivery::FeaturePack) continue;
        if (auto version = packs.installed_pack_version(module.definition->id)) {
            module.pack_state = PackState::Installed;
            module.installed_pack_version = std::move(version);
        }
    }
}

// Built in place: moving a finished action in trips a false array-bounds warning of GCC 12.
void offer(std::vector<ShellQuickAction>& actions, std::string_view id, bool enabled, bool active, bool busy) {
    ShellQuickAction& action = actions.emplace_back();
    action.id = id;
    action.enabled = enabled;
    action.active = active;
    action.busy = busy;
}

void describe_camera(ShellModule& entry, const CameraShortcutStatus& status) {
    entry.engine_loaded = status.engine_loaded;
    entry.output_active = status.output_active;
    entry.runtime_revision = status.revision;
    entry.quick_actions.clear();
    offer(entry.quick_actions, "camera.toggle_virtual_output", status.toggle_allowed && !status.transitional,
          status.engine_loaded, status.transitional);
}

void describe_audio(ShellModule& entry, const AudioShortcutStatus& status) {
    const RecorderPhase phase = status.recorder;
    entry.engine_loaded = phase != RecorderPhase::Idle;
    entry.output_active = phase == RecorderPhase::Recording;
    entry.runtime_revision = status.revision;
    entry.quick_actions.clear();
    offer(entry.quick_actions, "audio.toggle_system_recording", phase != RecorderPhase::Stopping,
          phase == RecorderPhase::Starting || phase == RecorderPhase::Recording, false);
}

// Adds to what the audio engine wrote: reconciliation never clears the engine flag.
void describe_reconciliation(ShellModule& entry, ReconciliationPhase phase) {
    if (phase == ReconciliationPhase::Inactive) return;
    entry.engine_loaded = true;
    constexpr std::string_view action = "audio.stop_reconciliation";
    if (std::ranges::find(entry.quick_actions, action, &ShellQuickAction::id) != entry.quick_actions.end()) return;
    constexpr std::size_t audio_action_limit = 2;  // the module shows at most two quick actions
    if (entry.quick_actions.size() >= audio_action_limit) return;
    const bool stopping = phase == ReconciliationPhase::Stopping;
    offer(entry.quick_actions, action, !stopping, true, stopping);
}

void describe_duplicates(ShellModule& entry, const DuplicatesActivity& activity) {
    entry.engine_loaded = activity.ledger_holds_entry;
    entry.runtime_revision = activity.ledger_revision;
    entry.quick_actions.clear();
    if (activity.ledger_holds_entry && activity.scanning)
        offer(entry.quick_actions, "duplicates.cancel_scan", true, true, false);
}

void describe_voice(ShellModule& entry, const VoiceShortcutStatus& status) {
    const bool engaged = status.phase != VoicePhase::Inactive;
    entry.engine_loaded = engaged;
    entry.output_active = status.output_active;
    entry.runtime_revision = status.revision;
    entry.quick_actions.clear();
    if (engaged) offer(entry.quick_actions, "voice.toggle_engine", true, true, status.phase == VoicePhase::Stopping);
}

void describe_browser(ShellModule& entry, const BrowserActivity& browser) {
    entry.engine_loaded = browser.has_running_entries();
    entry.output_active = false;
    entry.runtime_revision = browser.status_counter();
}

// Runs `fill` on the module's entry when the module has landed and the entry exists.
template <class Source, class Fill>
void fill_entry(std::span<ShellModule> modules, std::string_view id, const Source& source, Fill fill) {
    if (!source) return;
    if (ShellModule* entry = entry_of(modules, id)) fill(*entry, *source);
}

// The modules report in this fixed order; later steps see what earlier ones wrote.
void annotate(std::span<ShellModule> modules, const ModuleShortcutSources& sources,
              const std::optional<DuplicatesActivity>& duplicates) {
    if (sources.packs) annotate_installed_packs(modules, *sources.packs);
    fill_entry(modules, camera_id, sources.camera, [](ShellModule& entry, const CameraShortcuts& camera) {
        describe_camera(entry, camera.shortcut_status());
    });
    // The indicator only follows camera activity; its outcome changes nothing here.
    if (sources.camera_indicator) (void)sources.camera_indicator->refresh_indicator();
    fill_entry(modules, audio_id, sources.audio, [](ShellModule& entry, const AudioShortcuts& audio) {
        if (auto status = audio.shortcut_status()) describe_audio(entry, *status);
    });
    fill_entry(modules, audio_id, sources.reconciliation,
               [](ShellModule& entry, const ReconciliationShortcuts& reconciliation) {
                   if (auto phase = reconciliation.shortcut_status()) describe_reconciliation(entry, *phase);
               });
    fill_entry(modules, duplicates_id, duplicates,
               [](ShellModule& entry, const DuplicatesActivity& activity) { describe_duplicates(entry, activity); });
    fill_entry(modules, voice_id, sources.voice,
               [](ShellModule& entry, const VoiceShortcuts& voice) { describe_voice(entry, voice.shortcut_status()); });
    fill_entry(modules, browser_id, sources.browser, describe_browser);
}

}  // namespace

ShellModule ShellModule::from_definition(const ModuleDefinition& definition) {
    ShellModule module;
    module.definition = &definition;
    module.pack_state = initial_pack_state(definition);
    return module;
}

std::expected<ShellSnapshot, std::string> take_shell_snapshot(const std::expected<Catalogue, RegistryError>& catalogue,
                                                              const ModuleManager& manager,
                                                              const ModuleShortcutSources& sources,
                                                              const std::optional<DuplicatesActivity>& duplicates) {
    if (!catalogue) return std::unexpected(catalogue.error().text());
    auto data = manager.resolve_managed_folder("data");
    if (!data) return std::unexpected(render(message(data.error())));
    auto logs = manager.resolve_managed_folder("logs");
    if (!logs) return std::unexpected(render(message(logs.error())));

    ShellSnapshot snapshot;
    snapshot.modules.reserve(catalogue->modules.size());
    for (const ModuleDefinition& definition : catalogue->modules)
        snapshot.modules.push_back(ShellModule::from_definition(definition));
    annotate(snapshot.modules, sources, duplicates);

    snapshot.app_version = hub_app_version;
    snapshot.channel = catalogue->channel;
    snapshot.catalogue_verified = true;
    snapshot.release_signature_verified = false;
    snapshot.data_root = utf8_lossy(data->native());
    snapshot.logs_root = utf8_lossy(logs->native());
    return snapshot;
}

}  // namespace zelvo
