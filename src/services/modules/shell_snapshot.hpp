#pragma once
// The shell snapshot: the interface's picture of the hub as a whole. One entry per module
// of the catalogue, in catalogue order (games included, nothing filtered or re-sorted),
// with the catalogue's facts about it and its live state. The installed feature packs mark
// their entries first; then the modules of the roster report, each through its descriptor
// (hub/module.hpp), in the order of their reports' places, and later reports see what
// earlier ones wrote.
//
// The name, the summary and the blocker note are written in the active locale: the catalogue
// holds them in Portuguese, and the message catalogue their translations under the same text,
// so a tool has one name in each locale on every surface and in every message.
//
// A module that cannot report its state leaves its entry as it was; nothing in the
// reports fails the snapshot. The snapshot is not an atomic picture across modules, and
// nothing of it is kept after the call.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/build_info.hpp"
#include "core/json.hpp"
#include "hub/shell_entry.hpp"
#include "services/i18n/i18n.hpp"
#include "services/modules/module_catalogue.hpp"

namespace zelvo::hub {
class AppHandle;
}  // namespace zelvo::hub

namespace zelvo::modules {

class ModuleManager;

// The application version, the same constant the generated configuration carries.
inline constexpr std::string_view hub_app_version = build_info::version;

enum class PackState { BuiltIn, Bundled, NotDownloaded, Installed, UpdateAvailable, Unavailable, External };
constexpr auto json_enum(json::For<PackState>) {
    using enum PackState;
    return json::enum_names<PackState>({{BuiltIn, "built_in"},
                                        {Bundled, "bundled"},
                                        {NotDownloaded, "not_downloaded"},
                                        {Installed, "installed"},
                                        {UpdateAvailable, "update_available"},
                                        {Unavailable, "unavailable"},
                                        {External, "external"}});
}

// The feature packs as the pack manager offers them, registered under this interface.
class InstalledPacks {
public:
    virtual ~InstalledPacks() = default;
    // The active version from the pack's activation record, when the record reads and
    // belongs to that pack; nothing otherwise. Reports no failure.
    [[nodiscard]] virtual std::optional<std::string> installed_pack_version(std::string_view module_id) const = 0;
};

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
    std::vector<hub::ShellQuickAction> quick_actions;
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

// The snapshot from a loaded catalogue, the hub's folders and what the modules `app` has
// registered report (none without a roster). Runs on the blocking pool. Fails with the
// registry error's text, or with the text of the first folder that does not resolve.
[[nodiscard]] std::expected<ShellSnapshot, std::string> take_shell_snapshot(
    const std::expected<Catalogue, RegistryError>& catalogue, const ModuleManager& manager, const hub::AppHandle& app);
// The entries point into the catalogue, so it must outlive the snapshot: a temporary one,
// or one converted on the way in, would leave them dangling.
std::expected<ShellSnapshot, std::string> take_shell_snapshot(std::expected<Catalogue, RegistryError>&&,
                                                              const ModuleManager&, const hub::AppHandle&) = delete;
std::expected<ShellSnapshot, std::string> take_shell_snapshot(const Catalogue&, const ModuleManager&,
                                                              const hub::AppHandle&) = delete;

// Keys in the interface's order; every entry lists its keys in the same fixed order, the
// catalogue's facts among the module's live state.
namespace detail {
template <auto member>
constexpr auto definition_field(std::string_view name) {
    return json::computed<ShellModule>(
        name, [](const ShellModule& module) -> const auto& { return module.definition->*member; });
}
inline std::string name_shown(const ShellModule& module) { return i18n::translate_name(module.definition->name); }
inline std::string summary_shown(const ShellModule& module) {
    return i18n::translate_source_text(module.definition->summary);
}
inline std::optional<std::string> blocker_shown(const ShellModule& module) {
    return module.definition->blocker.transform(
        [](const std::string& note) { return i18n::translate_source_text(note); });
}
}  // namespace detail

constexpr auto json_record(json::For<ShellModule>) {
    using detail::definition_field;
    using json::field;
    using D = ModuleDefinition;
    using M = ShellModule;
    return json::record(
        "ShellModule", definition_field<&D::id>("id"), json::computed<M>("name", detail::name_shown),
        json::computed<M>("summary", detail::summary_shown), definition_field<&D::version>("version"),
        definition_field<&D::category>("category"), definition_field<&D::accent>("accent"),
        definition_field<&D::icon>("icon"), definition_field<&D::integration_status>("integrationStatus"),
        definition_field<&D::delivery>("delivery"), definition_field<&D::runtime_kind>("runtimeKind"),
        definition_field<&D::load_policy>("loadPolicy"), definition_field<&D::resource_class>("resourceClass"),
        definition_field<&D::capabilities>("capabilities"), definition_field<&D::default_selected>("selected"),
        definition_field<&D::workspace_available>("workspaceAvailable"),
        definition_field<&D::engine_integrated>("engineIntegrated"), field("engineLoaded", &M::engine_loaded),
        field("outputActive", &M::output_active), field("runtimeRevision", &M::runtime_revision),
        field("packState", &M::pack_state), field("installedPackVersion", &M::installed_pack_version),
        field("availablePackVersion", &M::available_pack_version), field("packDownloadBytes", &M::pack_download_bytes),
        field("quickActions", &M::quick_actions), json::computed<M>("blocker", detail::blocker_shown),
        definition_field<&D::release_status>("releaseStatus"), field("developmentPlayable", &M::development_playable));
}

constexpr auto json_record(json::For<ShellSnapshot>) {
    using json::field;
    using S = ShellSnapshot;
    return json::record("ShellSnapshot", field("appVersion", &S::app_version), field("channel", &S::channel),
                        field("catalogueVerified", &S::catalogue_verified),
                        field("releaseSignatureVerified", &S::release_signature_verified),
                        field("modules", &S::modules), field("dataRoot", &S::data_root),
                        field("logsRoot", &S::logs_root));
}

}  // namespace zelvo::modules
