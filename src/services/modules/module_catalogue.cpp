/*
 * Turns the module registry compiled into the program into a checked Catalogue and lists the
 * modules marked as released. parse_module_registry reads the JSON, checks the document's metadata
 * and then its modules in order, and stops at the first broken rule with a RegistryError.
 * load_module_registry does this once per process and keeps the outcome, whether a catalogue or an
 * error. released_module_ids builds its own kept list from that outcome, and the list is empty
 * when loading failed.
 */
#include "services/modules/module_catalogue.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

// The compiled-in document (src/services/modules/module_catalogue.json), placed by zelvo_embed_file.
extern "C" const char zelvo_module_registry[];
// Marks the position just past the document's last byte; the length is the distance between the
// two symbols. C linkage keeps both names unmangled, so that they match the embedded symbols.
extern "C" const char zelvo_module_registry_end[];

namespace zelvo::modules {

constexpr auto json_record(json::For<ModuleDefinition>) {
    using json::field;
    using M = ModuleDefinition;
    // Each quoted name is the key in the document and the member beside it is where the value
    // lands. Renaming a member leaves the format alone, while changing a quoted name changes which
    // documents can be read.
    return json::record("ModuleDefinition", field("schemaVersion", &M::schema_version), field("id", &M::id),
                        field("entryKey", &M::entry_key), field("name", &M::name), field("shortName", &M::short_name),
                        field("summary", &M::summary), field("version", &M::version), field("category", &M::category),
                        field("accent", &M::accent), field("icon", &M::icon), field("sortOrder", &M::sort_order),
                        field("integrationStatus", &M::integration_status), field("delivery", &M::delivery),
                        field("runtimeKind", &M::runtime_kind), field("loadPolicy", &M::load_policy),
                        field("resourceClass", &M::resource_class), field("defaultSelected", &M::default_selected),
                        field("workspaceAvailable", &M::workspace_available),
                        field("engineIntegrated", &M::engine_integrated), field("capabilities", &M::capabilities),
                        field("blocker", &M::blocker), field("releaseStatus", &M::release_status));
}

constexpr auto json_record(json::For<Catalogue>) {
    using json::field;
    return json::record("ModuleRegistry", field("schemaVersion", &Catalogue::schema_version),
                        field("generatedAt", &Catalogue::generated_at), field("channel", &Catalogue::channel),
                        field("modules", &Catalogue::modules));
}

namespace {

// Required of the document and, separately, of each module's own schemaVersion.
constexpr std::uint32_t supported_schema = 2;
constexpr std::array<std::string_view, 3> channels{"development", "beta", "stable"};
// Counted in bytes, not characters, and inclusive: 320 bytes pass and 321 fail, and a non-ASCII
// letter uses more than one.
constexpr std::size_t max_blocker_bytes = 320;

constexpr std::array<std::string_view, 2> group_prefixes{"com.zelvo.corvex.", "com.zelvo.classics."};
constexpr std::string_view plain_prefix = "com.zelvo.";

// The group prefixes are tried first because they also begin with the plain one.
// "com.zelvo.corvex.notes" gives "notes"; with the plain prefix first it would give
// "corvex.notes", whose dot is not a name character. An id with none of the prefixes gives an
// empty view, which is_valid_module_id refuses. The result points into the id and must not outlive
// it.
std::string_view module_name_of(std::string_view id) {
    for (const std::string_view prefix : group_prefixes) {
        if (id.starts_with(prefix)) return id.substr(prefix.size());
    }
    if (id.starts_with(plain_prefix)) return id.substr(plain_prefix.size());
    return {};
}

// Plain ASCII comparisons, independent of the locale; capitals, dots and underscores are refused.
bool is_name_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool is_filled(std::string_view text) { return !trim_unicode_whitespace(text).empty(); }

// A blocker the interface can show as one line, exactly as written.
bool is_exact_blocker(const std::optional<std::string>& blocker) {
    if (!blocker || blocker->empty() || blocker->size() > max_blocker_bytes) return false;
    // Equal sizes mean that trimming removed nothing, so there is no whitespace at either end.
    if (trim_unicode_whitespace(*blocker).size() != blocker->size()) return false;
    // The length 3 is needed because the set begins with a NUL: measured as a C string it would be
    // empty, and no character would be found.
    return blocker->find_first_of(std::string_view("\0\n\r", 3)) == std::string::npos;
}

RegistryError integration_error(const ModuleDefinition& module, std::string_view reason) {
    return {RegistryError::Kind::InvalidIntegration, module.id, std::string(reason)};
}

// The rule a module breaks, in the order they are checked; nothing when it keeps them all.
std::optional<std::string_view> broken_integration_rule(const ModuleDefinition& module) {
    const bool texts_filled = is_filled(module.name) && is_filled(module.short_name) && is_filled(module.summary) &&
                              is_filled(module.version) && !module.capabilities.empty();
    if (!texts_filled) return "name, summary, version, and capabilities are required";
    if (module.load_policy != LoadPolicy::OnDemand) return "every initial module must use on-demand loading";
    // For a utility, either one of the two standalone values is enough to break the rule.
    if (module.category == ModuleCategory::Utility &&
        (module.delivery == Delivery::Standalone || module.runtime_kind == RuntimeKind::StandaloneGame))
        return "standalone delivery and runtime are reserved for games";
    // A game must have both standalone values and no integrated engine. Since Ready below requires
    // an integrated engine, a game can pass only as Migration or Blocked.
    if (module.category == ModuleCategory::Game &&
        (module.delivery != Delivery::Standalone || module.runtime_kind != RuntimeKind::StandaloneGame ||
         module.engine_integrated))
        return "games must be standalone launch entries without an engine inside Zelvo";
    switch (module.integration_status) {
        case IntegrationStatus::Ready:
            // Tests whether a blocker is present, not what it says, so even an empty one breaks
            // the rule.
            if (!module.workspace_available || !module.engine_integrated || module.blocker)
                return "ready modules require a workspace and integrated engine without a blocker";
            return std::nullopt;
        case IntegrationStatus::Migration:
            // Migration and Blocked both need a blocker and differ in the workspace; neither looks
            // at engine_integrated.
            if (!module.workspace_available || !is_exact_blocker(module.blocker))
                return "migration modules require a workspace and an exact blocker";
            return std::nullopt;
        case IntegrationStatus::Blocked:
            if (module.workspace_available || !is_exact_blocker(module.blocker))
                return "blocked modules require no workspace and an exact blocker";
            return std::nullopt;
    }
    return std::nullopt;
}

std::expected<void, RegistryError> check_metadata(const Catalogue& catalogue) {
    if (catalogue.schema_version != supported_schema)
        return std::unexpected(
            RegistryError{RegistryError::Kind::UnsupportedSchema, std::to_string(catalogue.schema_version), {}});
    // A check of the text's shape, not of the calendar: a time that ends in an offset such as
    // "+00:00" is refused, even though it may name the same moment.
    if (catalogue.generated_at.find('T') == std::string::npos || !catalogue.generated_at.ends_with('Z'))
        return std::unexpected(
            RegistryError{RegistryError::Kind::InvalidMetadata, {}, "generatedAt must be a UTC timestamp"});
    if (std::ranges::find(channels, catalogue.channel) == channels.end())
        return std::unexpected(
            RegistryError{RegistryError::Kind::InvalidMetadata, {}, "channel must be development, beta, or stable"});
    return {};
}

std::expected<void, RegistryError> check_modules(const Catalogue& catalogue) {
    // Holds views of the ids inside the catalogue, which stays unchanged and alive for the whole
    // check, so no id is copied.
    std::unordered_set<std::string_view> ids;
    std::unordered_set<ModuleId> entry_keys;
    std::unordered_set<std::uint32_t> sort_orders;
    ids.reserve(catalogue.modules.size());
    entry_keys.reserve(catalogue.modules.size());
    sort_orders.reserve(catalogue.modules.size());
    for (const ModuleDefinition& module : catalogue.modules) {
        using Kind = RegistryError::Kind;
        if (module.schema_version != supported_schema)
            return std::unexpected(RegistryError{Kind::ModuleSchema, module.id, {}});
        if (!is_valid_module_id(module.id)) return std::unexpected(RegistryError{Kind::InvalidModuleId, module.id, {}});
        // insert reports false when the value is already there, so a duplicate is found at the
        // later of the two modules. The entry keys and sort orders below work the same way.
        if (!ids.insert(module.id).second)
            return std::unexpected(RegistryError{Kind::DuplicateModuleId, module.id, {}});
        if (!entry_keys.insert(module.entry_key).second)
            return std::unexpected(
                RegistryError{Kind::DuplicateEntryKey, std::string(diagnostic_name(module.entry_key)), {}});
        // The error carries the repeated number, not the id of the module that repeats it.
        if (!sort_orders.insert(module.sort_order).second)
            return std::unexpected(RegistryError{Kind::DuplicateSortOrder, std::to_string(module.sort_order), {}});
        if (auto rule = broken_integration_rule(module)) return std::unexpected(integration_error(module, *rule));
    }
    return {};
}

struct EntryKeyNames {
    ModuleId key;
    std::string_view text;
    std::string_view diagnostic;
};

// One row per line of the included list, with #name giving the enumerator's own spelling.
// diagnostic_name uses the enumerator's value as the index, so the rows must follow the order of
// ModuleId from 0 without gaps; a row out of place would give wrong names without an error.
constexpr EntryKeyNames entry_key_names[] = {
#define ZV_ENTRY_KEY(name, text) {ModuleId::name, text, #name},
#include "services/modules/module_entry_keys.inc"
#undef ZV_ENTRY_KEY
};

}  // namespace

std::string_view diagnostic_name(ModuleId value) { return entry_key_names[static_cast<std::size_t>(value)].diagnostic; }

// A linear search that answers null for an unknown id. The pointer leads into the modules vector,
// so it holds only while the catalogue lives and that vector is not changed.
const ModuleDefinition* Catalogue::find(std::string_view id) const {
    const auto found = std::ranges::find(modules, id, &ModuleDefinition::id);
    return found == modules.end() ? nullptr : &*found;
}

// What subject holds depends on the kind: the reader's message, a schema number, a module id, an
// entry key's name or a sort order. The reason is used only for invalid metadata and invalid
// integration.
std::string RegistryError::text() const {
    switch (kind) {
        case Kind::Json: return fmt::format("the embedded Zelvo registry is not valid JSON: {}", subject);
        case Kind::UnsupportedSchema: return fmt::format("unsupported Zelvo registry schema {}", subject);
        case Kind::InvalidMetadata: return fmt::format("invalid Zelvo registry metadata: {}", reason);
        case Kind::ModuleSchema: return fmt::format("module {} uses an unsupported schema", subject);
        case Kind::InvalidModuleId: return fmt::format("invalid module id {}", subject);
        case Kind::DuplicateModuleId: return fmt::format("duplicate module id {}", subject);
        case Kind::DuplicateEntryKey: return fmt::format("duplicate module entry key {}", subject);
        case Kind::DuplicateSortOrder: return fmt::format("duplicate module sort order {}", subject);
        case Kind::InvalidIntegration:
            return fmt::format("module {} has an invalid integration declaration: {}", subject, reason);
    }
    return "unknown Zelvo registry error";
}

bool is_valid_module_id(std::string_view id) {
    const std::string_view name = module_name_of(id);
    // all_of accepts an empty name, so "com.zelvo." needs the separate test. "com.zelvo.files-2"
    // passes, and "com.zelvo.Files" fails on its capital.
    return !name.empty() && std::ranges::all_of(name, is_name_character);
}

std::expected<Catalogue, RegistryError> parse_module_registry(std::string_view text) {
    auto catalogue = json::read_text<Catalogue>(text);
    if (!catalogue) return std::unexpected(RegistryError{RegistryError::Kind::Json, catalogue.error().text(), {}});
    // The metadata comes first, so an unsupported document schema is reported before any fault in
    // a module.
    TRY_VOID(check_metadata(*catalogue));
    TRY_VOID(check_modules(*catalogue));
    // Without the move, the whole catalogue would be copied into the result.
    return std::move(*catalogue);
}

std::string_view embedded_module_registry() {
    return {zelvo_module_registry, static_cast<std::size_t>(zelvo_module_registry_end - zelvo_module_registry)};
}

const std::expected<Catalogue, RegistryError>& load_module_registry() {
    // A local static is initialised on the first call, and callers that arrive meanwhile wait for
    // it. A failure is kept as well, so later calls return the same error without parsing again.
    static const std::expected<Catalogue, RegistryError> catalogue = parse_module_registry(embedded_module_registry());
    return catalogue;
}

// Takes the whole outcome, so a failed load simply gives an empty list. The ids keep the
// document's order, not that of sort_order.
std::vector<std::string> released_ids(const std::expected<Catalogue, RegistryError>& catalogue) {
    std::vector<std::string> ids;
    if (!catalogue) return ids;
    for (const ModuleDefinition& module : catalogue->modules) {
        if (module.release_status == ReleaseStatus::Released) ids.push_back(module.id);
    }
    return ids;
}

const std::vector<std::string>& released_module_ids() {
    static const std::vector<std::string> ids = released_ids(load_module_registry());
    return ids;
}

}  // namespace zelvo::modules
