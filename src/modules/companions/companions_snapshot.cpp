#include "modules/companions/companions_snapshot.hpp"

#include <array>

namespace zelvo::companions {
namespace {

constexpr std::array<std::string_view, 7> guided_modules = {
    "com.zelvo.editor",  "com.zelvo.files",  "com.zelvo.media",      "com.zelvo.audio",
    "com.zelvo.desktop", "com.zelvo.backup", "com.zelvo.duplicates",
};

ModuleGuide guide_of(std::string_view id, const modules::Catalogue& catalogue) {
    const modules::ModuleDefinition* found = catalogue.find(id);
    if (found == nullptr)
        return {.module_id = std::string(id), .integration_status = "unknown", .name = std::string(id)};
    const bool blocked = found->integration_status == modules::IntegrationStatus::Blocked;
    return {.module_id = found->id,
            .known = true,
            .workspace_available = found->workspace_available && !blocked,
            .engine_integrated = found->engine_integrated,
            .integration_status = std::string(json::name_of(found->integration_status)),
            .blocker = found->blocker,
            .name = found->name};
}

CreatureView view_of(const StoredProjection& stored) {
    const CompanionProjection& p = stored.projection;
    return {.creature_id = p.creature_id,
            .profile_id = p.profile_id,
            .revision = p.revision,
            .name = p.name,
            .body_family = p.body_family,
            .stage = p.stage,
            .level = p.level,
            .visual = p.visual,
            .personality = p.personality,
            .help_style_hint = p.help_style_hint,
            .traits_and_milestones = p.traits_and_milestones,
            .art_refs = p.art_refs,
            .observed_at_utc = stored.observed_at_utc,
            .source = stored.source};
}

}  // namespace

std::vector<ModuleGuide> build_companion_guides(const ModuleCatalogue& catalogue) {
    std::vector<ModuleGuide> guides;
    if (!catalogue) return guides;
    guides.reserve(guided_modules.size());
    for (const std::string_view id : guided_modules) guides.push_back(guide_of(id, *catalogue));
    return guides;
}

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
    for (const auto& [id, stored] : data.store.creatures) snapshot.creatures.push_back(view_of(stored));
    return snapshot;
}

std::expected<CompanionsSnapshot, Message> companions_snapshot(CompanionsState& state) {
    const auto guard = lock_companions(state);
    if (!guard) return std::unexpected(guard.error());
    return build_companions_snapshot(**guard, modules::load_module_registry());
}

}  // namespace zelvo::companions
