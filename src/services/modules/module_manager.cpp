#include "services/modules/module_manager.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "hub/blocking.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_launcher.hpp"

namespace zelvo {
namespace {

// The file manager that opens a folder on this platform; it gets the folder as its one
// argument, never a command line.
constexpr std::string_view file_manager = "xdg-open";

// Fixed texts: each is the "pt-PT" text of a backend.text key of the message catalogue.
constexpr std::string_view unknown_module_text = "Módulo Zelvo desconhecido.";
constexpr std::string_view engine_not_integrated_text = "O motor desta ferramenta ainda não está integrado.";
constexpr std::string_view unknown_shortcut_text = "Atalho Zelvo desconhecido para esta ferramenta.";
constexpr std::string_view supervisor_silent_text = "O supervisor de módulos não respondeu.";
constexpr std::string_view virtual_microphone_text = "O microfone virtual Zelvo Mic ainda não está disponível.";
constexpr std::string_view monitoring_not_confirmed_text =
    "O Windows ainda não confirmou a paragem segura da monitorização de áudio.";
constexpr std::string_view voice_worker_ended_text = "O trabalhador de voz terminou inesperadamente.";

// Shortcuts the hub knows of but that no module runs in this version.
struct KnownShortcut {
    std::string_view module_id;
    std::string_view action_id;
};
constexpr KnownShortcut known_unwired_shortcuts[] = {
    {"com.zelvo.voice", "voice.toggle_mute"},
    {"com.zelvo.stream", "stream.save_replay"},
    {"com.zelvo.eye-tracker", "eye.toggle_pointer_control"},
};

ShellActionResult refused(std::string_view text) { return {false, std::string(text)}; }

std::string display_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

ShellActionResult run_camera(const shell::AppHandle& app, CameraShortcuts& camera, const QuickActionRequest& request) {
    auto outcome = shell::wait_on_blocking_pool(
        app, [&camera, &request] { return camera.run_quick_action(request.action_id, request.expected_revision); });
    if (!outcome)
        return refused(
            render(Message::key("backend.zelvocamRuntime.workerEndedUnexpectedly", {{"error", outcome.error()}})));
    if (!*outcome) return refused(outcome->error());
    return {true, std::move(**outcome)};
}

bool monitoring_stopped(const ReconciliationState& state) {
    return !state.opted_in && !state.source_active && state.source_state == ReconciliationSource::Inactive;
}

std::expected<ShellActionResult, std::string> stop_reconciliation(const shell::AppHandle& app,
                                                                  ReconciliationShortcuts& reconciliation) {
    auto outcome =
        shell::wait_on_blocking_pool(app, [&reconciliation, &app] { return reconciliation.stop_for_shortcut(app); });
    if (!outcome) return std::unexpected(render(Message::key("backend.main.audioMonitoringTerminatedUnexpectedl")));
    if (!*outcome) return std::unexpected(outcome->error());
    if (monitoring_stopped(**outcome))
        return ShellActionResult{true, render(Message::key("backend.main.automaticAudioMonitoringStopped"))};
    return refused(monitoring_not_confirmed_text);
}

ShellActionResult run_voice(const shell::AppHandle& app, VoiceShortcuts& voice, const QuickActionRequest& request) {
    auto outcome = shell::wait_on_blocking_pool(
        app, [&voice, &request] { return voice.run_quick_action(request.action_id, request.expected_revision); });
    if (!outcome) return refused(voice_worker_ended_text);
    return std::move(*outcome);
}

}  // namespace

Message message(FolderError error) {
    switch (error) {
        case FolderError::NoAppDataFolder:
            return Message::key("backend.moduleManager.windowsDidNotProvide");
        case FolderError::UnknownKind:
            return Message::key("backend.moduleManager.unknownZelvoFolder");
    }
    return Message::key("backend.moduleManager.unknownZelvoFolder");
}

std::expected<std::filesystem::path, FolderError> resolve_managed_folder(
    const std::optional<std::filesystem::path>& data_folder, std::string_view kind) {
    if (!data_folder) return std::unexpected(FolderError::NoAppDataFolder);
    if (kind == "data") return *data_folder;
    if (kind == "logs") return *data_folder / "logs";
    return std::unexpected(FolderError::UnknownKind);
}

std::expected<std::filesystem::path, FolderError> resolve_managed_folder(const platform::KnownFolders& folders,
                                                                         std::string_view kind) {
    auto data_folder = platform::hub_data_folder(folders);
    return resolve_managed_folder(data_folder ? std::optional(std::move(*data_folder)) : std::nullopt, kind);
}

ModuleManager::ModuleManager(std::optional<std::filesystem::path> data_folder,
                             std::shared_ptr<platform::ProcessLauncher> launcher)
    : data_folder_(std::move(data_folder)), launcher_(std::move(launcher)) {}

std::expected<std::filesystem::path, FolderError> ModuleManager::resolve_managed_folder(std::string_view kind) const {
    return zelvo::resolve_managed_folder(data_folder_, kind);
}

ShellActionResult ModuleManager::open_managed_folder(std::string_view kind) {
    auto folder = resolve_managed_folder(kind);
    if (!folder) return refused(render(message(folder.error())));
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    // A relative folder is made absolute, so the file manager can never take it for an option.
    if (!error) *folder = std::filesystem::absolute(*folder, error);
    if (error)
        return refused(
            render(Message::key("backend.moduleManager.couldNotPrepareFolder", {{"error", error.message()}})));
    if (auto started = launcher_->start_detached({std::string(file_manager), folder->string()}); !started)
        return refused(render(Message::key("backend.moduleManager.couldNotOpenFolder",
                                           {{"error", std::string(platform::describe(started.error()))}})));
    return {true, render(Message::key("backend.moduleManager.openFolder", {{"path", display_text(*folder)}}))};
}

ShellActionResult ModuleManager::set_workspace_state(const Catalogue& catalogue, std::string_view module_id,
                                                     bool active) {
    const ModuleDefinition* module = catalogue.find(module_id);
    if (module == nullptr) return refused(unknown_module_text);
    if (active && module->release_status == ReleaseStatus::Soon)
        return refused(render(Message::key("backend.moduleManager.comingSoon")));
    if (!module->workspace_available || module->integration_status == IntegrationStatus::Blocked)
        return refused(render(Message::key("backend.moduleManager.thisModuleSWorkspace")));
    auto workspaces = workspaces_.lock();
    if (!workspaces) return refused(supervisor_silent_text);
    if (active) {
        (*workspaces)->insert(module->id);
        return {true, render(Message::key("backend.moduleManager.interfaceWasLoadedEngine", {{"name", module->name}}))};
    }
    (*workspaces)->erase(module->id);
    return {true, render(Message::key("backend.moduleManager.interfaceWasReleasedEngine", {{"name", module->name}}))};
}

QuickActionRoute route_quick_action(std::string_view module_id, std::string_view action_id) {
    if (module_id == "com.zelvo.cam") return QuickActionRoute::Camera;
    if (module_id == "com.zelvo.duplicates") return QuickActionRoute::Duplicates;
    if (module_id == "com.zelvo.audio")
        return action_id == "audio.stop_reconciliation" ? QuickActionRoute::ReconciliationStop
                                                        : QuickActionRoute::AudioEngine;
    if (module_id == "com.zelvo.voice" && action_id == "voice.toggle_engine") return QuickActionRoute::VoiceEngine;
    if (module_id == "com.zelvo.voice" && action_id == "voice.toggle_virtual_microphone")
        return QuickActionRoute::VirtualMicrophone;
    return QuickActionRoute::NotWired;
}

bool needs_catalogue_check(QuickActionRoute route) {
    switch (route) {
        case QuickActionRoute::Camera:
        case QuickActionRoute::Duplicates:
        case QuickActionRoute::AudioEngine:
            return true;
        case QuickActionRoute::ReconciliationStop:
        case QuickActionRoute::VoiceEngine:
        case QuickActionRoute::VirtualMicrophone:
        case QuickActionRoute::NotWired:
            return false;
    }
    return false;
}

ShellActionResult describe_unavailable_shortcut(const Catalogue& catalogue, std::string_view module_id,
                                                std::string_view action_id, std::uint64_t expected_revision) {
    const ModuleDefinition* module = catalogue.find(module_id);
    if (module == nullptr) return refused(unknown_module_text);
    if (!module->engine_integrated) return refused(engine_not_integrated_text);
    for (const KnownShortcut& known : known_unwired_shortcuts) {
        if (known.module_id == module_id && known.action_id == action_id)
            return refused(render(Message::key("backend.moduleManager.thisShortcutSAdapter",
                                               {{"expectedRevision", std::to_string(expected_revision)}})));
    }
    return refused(unknown_shortcut_text);
}

std::expected<ShellActionResult, std::string> run_module_quick_action(const shell::AppHandle& app,
                                                                      const Catalogue& catalogue,
                                                                      const ModuleShortcutSources& sources,
                                                                      const QuickActionRequest& request) {
    const QuickActionRoute route = route_quick_action(request.module_id, request.action_id);
    if (needs_catalogue_check(route)) {
        const ModuleDefinition* module = catalogue.find(request.module_id);
        if (module == nullptr) return std::unexpected(render(Message::key("backend.main.unknownZelvoModule")));
        if (!module->engine_integrated) return refused(render(Message::key("backend.main.engineForThisTool")));
    }
    switch (route) {
        case QuickActionRoute::Camera:
            if (sources.camera) return run_camera(app, *sources.camera, request);
            break;
        case QuickActionRoute::Duplicates:
            if (sources.duplicates)
                return sources.duplicates->run_quick_action(request.action_id, request.expected_revision);
            break;
        case QuickActionRoute::ReconciliationStop:
            if (sources.reconciliation) return stop_reconciliation(app, *sources.reconciliation);
            break;
        case QuickActionRoute::AudioEngine:
            if (sources.audio) return sources.audio->run_shortcut(request.action_id, request.expected_revision);
            break;
        case QuickActionRoute::VoiceEngine:
            if (sources.voice) return run_voice(app, *sources.voice, request);
            break;
        case QuickActionRoute::VirtualMicrophone:
            return refused(virtual_microphone_text);
        case QuickActionRoute::NotWired:
            break;
    }
    return describe_unavailable_shortcut(catalogue, request.module_id, request.action_id, request.expected_revision);
}

}  // namespace zelvo
