#pragma once
// The companions snapshot: what every companions command answers and the state-changed event
// carries. The token of the pairing is never part of it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json_table.hpp"
#include "core/json_typescript.hpp"
#include "core/message.hpp"
#include "modules/companions/companions_state.hpp"
#include "services/modules/module_catalogue.hpp"

namespace zelvo::companions {

// The module id of the companion game.
inline constexpr std::string_view game_module_id = "com.zelvo.companions-game";

// One stored creature as the interface shows it: its projection without the protocol, the
// creature's identifier first, then when and whence it came.
struct CreatureView {
    StoredProjection stored;
};

json::Value json_write(json::For<CreatureView>, const CreatureView& view);

constexpr json::TypeScript json_typescript(json::For<CreatureView>) {
    return {"CreatureView",
            "Omit<CompanionProjection, 'protocol'> & { observedAtUtc: string; source: ProjectionSource }"};
}
constexpr auto json_typescript_uses(json::For<CreatureView>) {
    return std::tuple<json::For<CompanionProjection>, json::For<ProjectionSource>>{};
}

// A tool module a companion can guide the person to, as the module catalogue knows it.
struct ModuleGuide {
    std::string module_id;
    bool known = false;
    bool workspace_available = false;
    bool engine_integrated = false;
    std::string integration_status;  // "ready", "migration", "blocked", or "unknown"
    std::optional<std::string> blocker{};
    std::string name;
    friend bool operator==(const ModuleGuide&, const ModuleGuide&) = default;
};

constexpr auto json_record(json::For<ModuleGuide>) {
    using json::field;
    using G = ModuleGuide;
    return json::record(
        "ModuleGuide", field("moduleId", &G::module_id), field("known", &G::known),
        field("workspaceAvailable", &G::workspace_available), field("engineIntegrated", &G::engine_integrated),
        field("integrationStatus", &G::integration_status), field("blocker", &G::blocker), field("name", &G::name));
}

struct CompanionsSnapshot {
    std::uint64_t store_revision = 0;
    std::vector<CreatureView> creatures{};
    Selection selection{};
    ConsentState consents{};
    InvitationState invitation = InvitationState::NotAnswered;
    bool may_offer_invitation = true;
    HelpStyle help_style = HelpStyle::Explanatory;
    BridgeStatus bridge{};
    std::vector<ModuleGuide> guides{};
    std::string game_module_id{};
    std::optional<ImportOutcome> last_import;
    std::optional<std::string> store_notice{};
    bool art_vendored = false;
};

constexpr auto json_record(json::For<CompanionsSnapshot>) {
    using json::field;
    using S = CompanionsSnapshot;
    return json::record("CompanionsSnapshot", field("storeRevision", &S::store_revision),
                        field("creatures", &S::creatures), field("selection", &S::selection),
                        field("consents", &S::consents), field("invitation", &S::invitation),
                        field("mayOfferInvitation", &S::may_offer_invitation), field("helpStyle", &S::help_style),
                        field("bridge", &S::bridge), field("guides", &S::guides),
                        field("gameModuleId", &S::game_module_id), field("lastImport", &S::last_import),
                        field("storeNotice", &S::store_notice), field("artVendored", &S::art_vendored));
}

using ModuleCatalogue = std::expected<modules::Catalogue, modules::RegistryError>;

// The guides of the seven tool modules, in their fixed order; none when the catalogue did not load.
[[nodiscard]] std::vector<ModuleGuide> build_companion_guides(const ModuleCatalogue& catalogue);

// Built under the lock, from the guarded data and the module catalogue.
[[nodiscard]] CompanionsSnapshot build_companions_snapshot(const CompanionsData& data,
                                                           const ModuleCatalogue& catalogue);

// Locks, builds with the hub's module catalogue, releases.
[[nodiscard]] std::expected<CompanionsSnapshot, Message> companions_snapshot(CompanionsState& state);

}  // namespace zelvo::companions
