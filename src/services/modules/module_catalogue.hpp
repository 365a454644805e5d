#pragma once
// The module catalogue: the hub's fixed list of every module it knows (its tools, the
// feature packs that can be added to it and the separately installed games it launches).
// It is one JSON document compiled into the program (src/services/modules/module_catalogue.json); nothing
// reads it from disk and nothing writes it.
//
// The document is read strictly (unknown, missing and repeated keys, unknown enumeration
// texts and trailing characters are refused) and then checked as a whole; the first fault
// ends the load with a RegistryError, whose text is fixed English that reaches the
// interface unchanged. No load yields a partial catalogue.
//
// The compiled-in document is parsed and checked once, on first use, and the result (the
// catalogue or its error) is kept for the life of the process: every user shares it, so
// no call on the main thread pays for a parse.
//
// All display texts of the catalogue are Portuguese (Portugal) only and are handed on as
// they are; they are not message keys.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"

namespace zelvo::modules {

// Enumerations, read and written as the lower-case texts of their to_string().
enum class ModuleCategory { Utility, Game };
enum class Accent { Violet, Blue, Mint, Orange, Rose, Gold };
enum class ModuleIcon {
    Camera,
    Audio,
    Voice,
    Stream,
    Eye,
    Diagnostics,
    Files,
    Editor,
    Browser,
    Folders,
    Media,
    Desktop,
    Link,
    Clipboard,
    Focus,
    Backup,
    House,
    Agenda,
    Companion,
    Game,
    Karaoke,
};
enum class IntegrationStatus { Ready, Migration, Blocked };
enum class Delivery { BuiltIn, FeaturePack, Standalone };
enum class RuntimeKind { UiOnly, NativeInProcess, NativeSidecar, DriverBacked, Hosted, StandaloneGame };
enum class LoadPolicy { OnDemand, BackgroundOptIn };
enum class ResourceClass { Light, Balanced, Intensive };
enum class ReleaseStatus { Released, Soon };

// A closed set: a row can only name a key the program knows, and each key belongs to
// exactly one row. Written snake_case in the catalogue, CamelCase in diagnostics.
enum class ModuleId : std::uint8_t {
#define ZV_ENTRY_KEY(name, text) name,
#include "services/modules/module_entry_keys.inc"
#undef ZV_ENTRY_KEY
};

// The catalogue's names (json::name_of): "utility", "violet", ..., "pc_diagnostics".
constexpr auto json_enum(json::For<ModuleCategory>) {
    return json::enum_names<ModuleCategory>({{ModuleCategory::Utility, "utility"}, {ModuleCategory::Game, "game"}});
}

constexpr auto json_enum(json::For<Accent>) {
    return json::enum_names<Accent>({
        {Accent::Violet, "violet"},
        {Accent::Blue, "blue"},
        {Accent::Mint, "mint"},
        {Accent::Orange, "orange"},
        {Accent::Rose, "rose"},
        {Accent::Gold, "gold"},
    });
}

constexpr auto json_enum(json::For<ModuleIcon>) {
    return json::enum_names<ModuleIcon>({
        {ModuleIcon::Camera, "camera"},
        {ModuleIcon::Audio, "audio"},
        {ModuleIcon::Voice, "voice"},
        {ModuleIcon::Stream, "stream"},
        {ModuleIcon::Eye, "eye"},
        {ModuleIcon::Diagnostics, "diagnostics"},
        {ModuleIcon::Files, "files"},
        {ModuleIcon::Editor, "editor"},
        {ModuleIcon::Browser, "browser"},
        {ModuleIcon::Folders, "folders"},
        {ModuleIcon::Media, "media"},
        {ModuleIcon::Desktop, "desktop"},
        {ModuleIcon::Link, "link"},
        {ModuleIcon::Clipboard, "clipboard"},
        {ModuleIcon::Focus, "focus"},
        {ModuleIcon::Backup, "backup"},
        {ModuleIcon::House, "house"},
        {ModuleIcon::Agenda, "agenda"},
        {ModuleIcon::Companion, "companion"},
        {ModuleIcon::Game, "game"},
        {ModuleIcon::Karaoke, "karaoke"},
    });
}

constexpr auto json_enum(json::For<IntegrationStatus>) {
    return json::enum_names<IntegrationStatus>({
        {IntegrationStatus::Ready, "ready"},
        {IntegrationStatus::Migration, "migration"},
        {IntegrationStatus::Blocked, "blocked"},
    });
}

constexpr auto json_enum(json::For<Delivery>) {
    return json::enum_names<Delivery>({
        {Delivery::BuiltIn, "built_in"},
        {Delivery::FeaturePack, "feature_pack"},
        {Delivery::Standalone, "standalone"},
    });
}

constexpr auto json_enum(json::For<RuntimeKind>) {
    return json::enum_names<RuntimeKind>({
        {RuntimeKind::UiOnly, "ui_only"},
        {RuntimeKind::NativeInProcess, "native_in_process"},
        {RuntimeKind::NativeSidecar, "native_sidecar"},
        {RuntimeKind::DriverBacked, "driver_backed"},
        {RuntimeKind::Hosted, "hosted"},
        {RuntimeKind::StandaloneGame, "standalone_game"},
    });
}

constexpr auto json_enum(json::For<LoadPolicy>) {
    return json::enum_names<LoadPolicy>(
        {{LoadPolicy::OnDemand, "on_demand"}, {LoadPolicy::BackgroundOptIn, "background_opt_in"}});
}

constexpr auto json_enum(json::For<ResourceClass>) {
    return json::enum_names<ResourceClass>({
        {ResourceClass::Light, "light"},
        {ResourceClass::Balanced, "balanced"},
        {ResourceClass::Intensive, "intensive"},
    });
}

constexpr auto json_enum(json::For<ReleaseStatus>) {
    return json::enum_names<ReleaseStatus>({{ReleaseStatus::Released, "released"}, {ReleaseStatus::Soon, "soon"}});
}

constexpr auto json_enum(json::For<ModuleId>) {
    return json::enum_names<ModuleId>({
#define ZV_ENTRY_KEY(name, text) {ModuleId::name, text},
#include "services/modules/module_entry_keys.inc"
#undef ZV_ENTRY_KEY
    });
}
[[nodiscard]] std::string_view diagnostic_name(ModuleId value);  // "PcDiagnostics"

// One row of the catalogue, with its keys in declaration order.
struct ModuleDefinition {
    std::uint32_t schema_version = 0;
    std::string id;
    ModuleId entry_key{};
    std::string name;
    std::string short_name;
    std::string summary;
    std::string version;
    ModuleCategory category{};
    Accent accent{};
    ModuleIcon icon{};
    std::uint32_t sort_order = 0;
    IntegrationStatus integration_status{};
    Delivery delivery{};
    RuntimeKind runtime_kind{};
    LoadPolicy load_policy{};
    ResourceClass resource_class{};
    bool default_selected = false;
    bool workspace_available = false;
    bool engine_integrated = false;
    std::vector<std::string> capabilities;
    std::optional<std::string> blocker;  // absent and null both mean no blocker
    ReleaseStatus release_status{};
};

struct Catalogue {
    std::uint32_t schema_version = 0;
    std::string generated_at;
    std::string channel;
    std::vector<ModuleDefinition> modules;  // in display order

    // The first module whose id equals `id` byte for byte; null when none does.
    [[nodiscard]] const ModuleDefinition* find(std::string_view id) const;
};

struct RegistryError {
    enum class Kind {
        Json,                // subject: the reader's description with line and column
        UnsupportedSchema,   // subject: the catalogue's schema number
        InvalidMetadata,     // reason: which of generatedAt and channel
        ModuleSchema,        // subject: the module id
        InvalidModuleId,     // subject: the module id
        DuplicateModuleId,   // subject: the module id
        DuplicateEntryKey,   // subject: the key's CamelCase form
        DuplicateSortOrder,  // subject: the sort order
        InvalidIntegration,  // subject: the module id; reason: the rule it breaks
    };
    Kind kind;
    std::string subject;
    std::string reason;

    [[nodiscard]] std::string text() const;
    [[nodiscard]] Message message() const { return Message::fixed(text()); }
    friend bool operator==(const RegistryError&, const RegistryError&) = default;
};

// A module id: "com.zelvo." followed by a name of a-z, 0-9 and "-", or the same after the
// group prefix "com.zelvo.classics." or "com.zelvo.corvex.".
[[nodiscard]] bool is_valid_module_id(std::string_view id);

// Reads and checks a catalogue document; validation changes nothing in it.
[[nodiscard]] std::expected<Catalogue, RegistryError> parse_module_registry(std::string_view text);

// The compiled-in document.
[[nodiscard]] std::string_view embedded_module_registry();

// The compiled-in catalogue, parsed and checked on first use and kept. Safe from any thread.
[[nodiscard]] const std::expected<Catalogue, RegistryError>& load_module_registry();

// The ids of the released modules, in catalogue order; empty when the catalogue did not load.
[[nodiscard]] std::vector<std::string> released_ids(const std::expected<Catalogue, RegistryError>& catalogue);
// released_ids() of the compiled-in catalogue, worked out once and kept; the standalone
// games look ids up in it.
[[nodiscard]] const std::vector<std::string>& released_module_ids();

// What the standalone game commands answer for one catalogue module. When each state is
// reported and what the flags say belongs to the games.
enum class StandaloneGameState { NotAvailable, NotInstalled, Installed, Running, LaunchFailed };

struct StandaloneGameStatus {
    std::string module_id;
    std::string display_name;
    StandaloneGameState state = StandaloneGameState::NotAvailable;
    bool local_provider = false;  // "provider": "local", or null
    bool installed = false;
    bool launchable = false;
    bool started_by_zelvo = false;
    std::optional<std::uint32_t> process_id;
    std::string message;
    friend bool operator==(const StandaloneGameStatus&, const StandaloneGameStatus&) = default;
};

constexpr auto json_enum(json::For<StandaloneGameState>) {
    using enum StandaloneGameState;
    return json::enum_names<StandaloneGameState>({{NotAvailable, "not_available"},
                                                  {NotInstalled, "not_installed"},
                                                  {Installed, "installed"},
                                                  {Running, "running"},
                                                  {LaunchFailed, "launch_failed"}});
}
constexpr auto json_record(json::For<StandaloneGameStatus>) {
    using json::field;
    using S = StandaloneGameStatus;
    return json::record("StandaloneGameStatus", field("moduleId", &S::module_id),
                        field("displayName", &S::display_name), field("state", &S::state),
                        json::computed<S>("provider",
                                          [](const S& status) {
                                              return status.local_provider ? std::optional<std::string_view>("local")
                                                                           : std::nullopt;
                                          }),
                        field("installed", &S::installed), field("launchable", &S::launchable),
                        field("startedByZelvo", &S::started_by_zelvo), field("processId", &S::process_id),
                        field("message", &S::message));
}

}  // namespace zelvo::modules
