#include "modules/companions/store_document.hpp"

#include <algorithm>
#include <limits>

#include "core/json_write.hpp"

namespace zelvo::companions {
namespace {

void raise_revision(StoreDocument& store) {
    if (store.revision != std::numeric_limits<std::uint64_t>::max()) ++store.revision;
}

void keep_stored(const CreatureMap& creatures, std::vector<std::string>& ids) {
    std::erase_if(ids, [&](const std::string& id) { return !creatures.contains(id); });
}

json::Value reason_json(const RejectReason& reason) {
    return std::visit(
        [](const auto& r) -> json::Value {
            using R = std::decay_t<decltype(r)>;
            json::Value out = json::Value::object();
            if constexpr (std::is_same_v<R, StaleRevision>) {
                out["kind"] = "staleRevision";
                out["stored"] = r.stored;
                out["offered"] = r.offered;
            } else if constexpr (std::is_same_v<R, DuplicateRevision>) {
                out["kind"] = "duplicateRevision";
                out["revision"] = r.revision;
            } else if constexpr (std::is_same_v<R, RevisionJump>) {
                out["kind"] = "revisionJump";
                out["stored"] = r.stored;
                out["offered"] = r.offered;
                out["limit"] = r.limit;
            } else {
                out["kind"] = "storeFull";
                out["limit"] = r.limit;
            }
            return out;
        },
        reason);
}

// The first identifier seen before in `ids`.
std::optional<std::string> first_repeat(const std::vector<std::string>& ids) {
    for (auto it = ids.begin(); it != ids.end(); ++it) {
        if (std::find(ids.begin(), it, *it) != it) return *it;
    }
    return std::nullopt;
}

}  // namespace

void prune_selection(StoreDocument& store) {
    Selection& selection = store.selection;
    if (selection.principal && !store.creatures.contains(*selection.principal)) selection.principal.reset();
    keep_stored(store.creatures, selection.companions);
    if (selection.companions.size() > companions_limit) selection.companions.resize(companions_limit);
    keep_stored(store.creatures, selection.favourites);
}

json::Value json_write(json::For<MergeOutcome>, const MergeOutcome& outcome) {
    json::Value out = json::Value::object();
    if (const auto* added = std::get_if<Added>(&outcome.result)) {
        out["outcome"] = "added";
        out["revision"] = added->revision;
    } else if (const auto* updated = std::get_if<Updated>(&outcome.result)) {
        out["outcome"] = "updated";
        out["previous"] = updated->previous;
        out["revision"] = updated->revision;
    } else {
        out["outcome"] = "rejected";
        out["reason"] = reason_json(std::get<Rejected>(outcome.result).reason);
    }
    return out;
}

MergeOutcome merge_projection(StoreDocument& store, CompanionProjection projection, ProjectionSource source,
                              std::string observed_at_utc) {
    const std::uint64_t offered = projection.revision;
    const bool from_bridge = source == ProjectionSource::Bridge;
    const auto found = store.creatures.find(projection.creature_id);
    if (found != store.creatures.end()) {
        const std::uint64_t stored = found->second.projection.revision;
        if (offered < stored && (!from_bridge || found->second.source == ProjectionSource::Bridge))
            return {Rejected{StaleRevision{stored, offered}}};
        if (offered == stored) return {Rejected{DuplicateRevision{offered}}};
        if (!from_bridge && offered > stored && offered - stored > revision_jump_limit)
            return {Rejected{RevisionJump{.stored = stored, .offered = offered}}};
        found->second = StoredProjection{std::move(projection), std::move(observed_at_utc), source};
        raise_revision(store);
        return {Updated{stored, offered}};
    }
    if (store.creatures.size() >= store_capacity) return {Rejected{StoreFull{}}};
    if (!from_bridge && offered > revision_jump_limit) return {Rejected{RevisionJump{.stored = 0, .offered = offered}}};
    std::string id = projection.creature_id;
    store.creatures.emplace(std::move(id), StoredProjection{std::move(projection), std::move(observed_at_utc), source});
    raise_revision(store);
    return {Added{offered}};
}

bool merge_bridge_projections(StoreDocument& store, std::span<const json::Value> values,
                              const std::string& observed_at_utc) {
    bool changed = false;
    for (const json::Value& value : values) {
        const auto text = json::write_compact(value);
        if (!text || check_projection_protocol(*text)) continue;
        auto checked = parse_and_validate_projection(*text);
        auto* projection = std::get_if<CompanionProjection>(&checked);
        if (projection == nullptr) continue;
        changed = merge_projection(store, std::move(*projection), ProjectionSource::Bridge, observed_at_utc)
                      .changed_store() ||
                  changed;
    }
    return changed;
}

std::expected<void, SelectionError> apply_selection(StoreDocument& store, Selection selection) {
    using Kind = SelectionError::Kind;
    if (selection.companions.size() > companions_limit) return std::unexpected(SelectionError{Kind::TooManyCompanions});
    std::vector<std::string> placed;  // the principal, then the companions
    if (selection.principal) placed.push_back(*selection.principal);
    placed.insert(placed.end(), selection.companions.begin(), selection.companions.end());
    for (const auto* ids : {&placed, &selection.favourites}) {
        for (const std::string& id : *ids) {
            if (!store.creatures.contains(id)) return std::unexpected(SelectionError{Kind::UnknownCreature, id});
        }
    }
    for (const auto* ids : {&placed, &selection.favourites}) {
        if (auto repeated = first_repeat(*ids))
            return std::unexpected(SelectionError{Kind::SameCreatureTwice, std::move(*repeated)});
    }
    if (selection == store.selection) return {};
    store.selection = std::move(selection);
    raise_revision(store);
    return {};
}

}  // namespace zelvo::companions
