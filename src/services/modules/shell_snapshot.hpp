#pragma once
// The shell snapshot: the interface's picture of the hub as a whole. One entry per module
// of the catalogue, in catalogue order (games included, nothing filtered or re-sorted),
// with the catalogue's facts about it and its live state, which the modules report in a
// fixed order (later steps see what earlier ones wrote):
//
//   feature packs, camera, camera indicator (changes no entry), audio engine, audio
//   reconciliation, duplicates finder, voice session, browser.
//
// A module that cannot report its state leaves its entry as it was; nothing in the
// annotations fails the snapshot. The snapshot is not an atomic picture across modules,
// and nothing of it is kept after the call.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/build_info.hpp"
#include "core/json.hpp"
#include "services/modules/module_catalogue.hpp"
#include "services/modules/module_shortcuts.hpp"

namespace zelvo {

class ModuleManager;

// The application version, the same constant the generated configuration carries.
inline constexpr std::string_view hub_app_version = build_info::version;

enum class PackState { BuiltIn, Bundled, NotDownloaded, Installed, UpdateAvailable, Unavailable, External };
[[nodiscard]] std::string_view to_string(PackState value);

// One module's entry. The catalogue facts are read from its definition, which must outlive
// the entry (the kept catalogue lives for the process).
struct ShellModule {
    const ModuleDefinition* definition = nullptr;
    bool engine_loaded = false;
    bool output_active = false;
    std::uint64_t runtime_revision = 0;
    PackState pack_state = PackState::BuiltIn;
    std::optional<std::string> installed_pack_version;
    std::optional<std::string> available_pack_version;
    std::optional<std::uint64_t> pack_download_bytes;
    std::vector<ShellQuickAction> quick_actions;
    bool development_playable = false;

    // The entry as its catalogue row builds it, before any module reports.
    [[nodiscard]] static ShellModule from_definition(const ModuleDefinition& definition);
};

struct ShellSnapshot {
    std::string app_version;
    std::string channel;
    bool catalogue_verified = false;
    bool release_signature_verified = false;
    std::vector<ShellModule> modules;
    std::string data_root;
    std::string logs_root;
};

// The snapshot from a loaded catalogue, the hub's folders and what the modules report.
// `duplicates` is the duplicates finder's activity, read before this call; nothing when
// the finder has not landed. Fails with the registry error's text, or with the text of the
// first folder that does not resolve.
[[nodiscard]] std::expected<ShellSnapshot, std::string> take_shell_snapshot(
    const std::expected<Catalogue, RegistryError>& catalogue, const ModuleManager& manager,
    const ModuleShortcutSources& sources, const std::optional<DuplicatesActivity>& duplicates);
// The entries point into the catalogue, so it must outlive the snapshot: a temporary one,
// or one converted on the way in, would leave them dangling.
std::expected<ShellSnapshot, std::string> take_shell_snapshot(std::expected<Catalogue, RegistryError>&&,
                                                              const ModuleManager&, const ModuleShortcutSources&,
                                                              const std::optional<DuplicatesActivity>&) = delete;
std::expected<ShellSnapshot, std::string> take_shell_snapshot(const Catalogue&, const ModuleManager&,
                                                              const ModuleShortcutSources&,
                                                              const std::optional<DuplicatesActivity>&) = delete;

// Keys in the interface's order; every entry lists its keys in the same fixed order.
[[nodiscard]] json::Value to_json(const ShellQuickAction& action);
[[nodiscard]] json::Value to_json(const ShellModule& module);
[[nodiscard]] json::Value to_json(const ShellSnapshot& snapshot);

}  // namespace zelvo
