/*
 * Turns the guarded companions data and the module catalogue into the one value the interface
 * receives. companions_snapshot takes the lock and calls build_companions_snapshot, which copies
 * the data and asks build_companion_guides for one guide per listed module; json_write later
 * flattens each creature into a single JSON object.
 */
#include "modules/companions/companions_snapshot.hpp"

#include <array>

#include "core/json_write.hpp"

namespace zelvo::companions {
namespace {

// The order here is the order of the guides. Keep the 7 equal to the number of ids: with fewer,
// the remaining entries would be empty views and would be looked up as well.
constexpr std::array<std::string_view, 7> guided_modules = {
    "com.zelvo.editor",  "com.zelvo.files",  "com.zelvo.media",      "com.zelvo.audio",
    "com.zelvo.desktop", "com.zelvo.backup", "com.zelvo.duplicates",
};

ModuleGuide guide_of(std::string_view id, const modules::Catalogue& catalogue) {
    const modules::ModuleDefinition* found = catalogue.find(id);
    // A module the catalogue lacks still gets a guide, with known left false and the id standing
    // in for the name, so the list keeps its length.
    if (found == nullptr)
        return {.module_id = std::string(id), .integration_status = "unknown", .name = std::string(id)};
    // Blocked overrides the catalogue's own flag: workspace_available true with status Blocked
    // gives false, while engine_integrated passes through as it is.
    const bool blocked = found->integration_status == modules::IntegrationStatus::Blocked;
    return {.module_id = found->id,
            .known = true,
            .workspace_available = found->workspace_available && !blocked,
            .engine_integrated = found->engine_integrated,
            .integration_status = std::string(json::name_of(found->integration_status)),
            .blocker = found->blocker,
            .name = found->name};
}

}  // namespace

json::Value json_write(json::For<CreatureView>, const CreatureView& view) {
    const json::Value projection = json::to_value(view.stored.projection);
    json::Value out = json::Value::object();
    out["creatureId"] = projection["creatureId"];
    // The identifier was written above and is skipped here, so it is not handled twice.
    for (auto member = projection.begin(); member != projection.end(); ++member) {
        if (member.key() != "protocol" && member.key() != "creatureId") out[member.key()] = member.value();
    }
    out["observedAtUtc"] = view.stored.observed_at_utc;
    out["source"] = json::name_of(view.stored.source);
    return out;
}

std::vector<ModuleGuide> build_companion_guides(const ModuleCatalogue& catalogue) {
    std::vector<ModuleGuide> guides;
    // A catalogue that failed to load costs only the guides; the rest of the snapshot is still
    // built.
    if (!catalogue) return guides;
    guides.reserve(guided_modules.size());
    for (const std::string_view id : guided_modules) guides.push_back(guide_of(id, *catalogue));
    return guides;
}

// The invitation may be offered only while it is NotAnswered; Activated, Later and NeverShow all
// give false. art_vendored is not set here and keeps its default.
CompanionsSnapshot build_companions_snapshot(const CompanionsData& data, const ModuleCatalogue& catalogue) {
    CompanionsSnapshot snapshot{
        .store_revision = data.store.revision,
        .selection = data.store.selection,
        .consents = data.consents.consents,
        .invitation = data.consents.invitation,
        .may_offer_invitation = data.consents.invitation == InvitationState::NotAnswered,
        .help_style = data.consents.help_style,
        .bridge = data.bridge_status,
        .guides = build_companion_guides(catalogue),
        .game_module_id = std::string(game_module_id),
        .last_import = data.last_import,
        .store_notice = data.store_notice ? std::optional(render(*data.store_notice)) : std::nullopt,
    };
    snapshot.creatures.reserve(data.store.creatures.size());
    for (const auto& [id, stored] : data.store.creatures) snapshot.creatures.push_back({stored});
    return snapshot;
}

// The guard lives until the snapshot is complete, so the catalogue is loaded under the lock too.
// Code that already holds a guard should call build_companions_snapshot with its data instead of
// locking again.
std::expected<CompanionsSnapshot, Message> companions_snapshot(CompanionsState& state) {
    const auto guard = lock_companions(state);
    if (!guard) return std::unexpected(guard.error());
    return build_companions_snapshot(**guard, modules::load_module_registry());
}

}  // namespace zelvo::companions
