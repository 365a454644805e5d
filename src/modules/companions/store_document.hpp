#pragma once
// The creature store ("projections.json"): every creature the hub knows and the person's
// choice among them, the clean-up of that choice after a load, and the two operations that
// change the store: merging a projection and replacing the selection. Neither touches the
// file; the companions state saves the store after them.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/json_typescript.hpp"
#include "modules/companions/companion_projection.hpp"

namespace zelvo::companions {

inline constexpr std::size_t store_capacity = 64;
inline constexpr std::uint64_t revision_jump_limit = 100000;
inline constexpr std::size_t companions_limit = 2;

enum class ProjectionSource : std::uint8_t { File, Bridge };

constexpr auto json_enum(json::For<ProjectionSource>) {
    return json::enum_names<ProjectionSource>({{ProjectionSource::File, "file"}, {ProjectionSource::Bridge, "bridge"}});
}

struct StoredProjection {
    CompanionProjection projection;
    std::string observed_at_utc;
    ProjectionSource source = ProjectionSource::File;
    friend bool operator==(const StoredProjection&, const StoredProjection&) = default;
};

constexpr auto json_record(json::For<StoredProjection>) {
    using json::field;
    return json::record("StoredProjection", field("projection", &StoredProjection::projection),
                        field("observedAtUtc", &StoredProjection::observed_at_utc),
                        field("source", &StoredProjection::source))
        .with(json::ArrayForm::Accept);
}

// Every key may be left out when read: no principal, empty lists.
struct Selection {
    std::optional<std::string> principal{};
    std::vector<std::string> companions{};
    std::vector<std::string> favourites{};
    friend bool operator==(const Selection&, const Selection&) = default;
};

constexpr auto json_record(json::For<Selection>) {
    using json::field;
    using json::IfMissing;
    return json::record("Selection", field("principal", &Selection::principal, IfMissing::KeepDefault),
                        field("companions", &Selection::companions, IfMissing::KeepDefault),
                        field("favourites", &Selection::favourites, IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

// Creatures by identifier, in ascending byte order of the identifier.
using CreatureMap = std::map<std::string, StoredProjection>;

// Default-constructed: the document of a store that has no file yet.
struct StoreDocument {
    std::uint32_t schema_version = 1;
    std::uint64_t revision = 0;
    CreatureMap creatures{};
    Selection selection{};
    friend bool operator==(const StoreDocument&, const StoreDocument&) = default;
};

constexpr auto json_record(json::For<StoreDocument>) {
    using json::field;
    return json::record("StoreDocument", field("schemaVersion", &StoreDocument::schema_version),
                        field("revision", &StoreDocument::revision), field("creatures", &StoreDocument::creatures),
                        field("selection", &StoreDocument::selection))
        .with(json::ArrayForm::Accept);
}

// After a load: drops the identifiers of the selection that name no stored creature and keeps
// at most two companions. The revision stays.
void prune_selection(StoreDocument& store);

struct StaleRevision {
    std::uint64_t stored = 0;
    std::uint64_t offered = 0;
    friend bool operator==(const StaleRevision&, const StaleRevision&) = default;
};
struct DuplicateRevision {
    std::uint64_t revision = 0;
    friend bool operator==(const DuplicateRevision&, const DuplicateRevision&) = default;
};
struct RevisionJump {
    std::uint64_t stored = 0;  // 0 for a creature not yet stored
    std::uint64_t offered = 0;
    std::uint64_t limit = revision_jump_limit;
    friend bool operator==(const RevisionJump&, const RevisionJump&) = default;
};
struct StoreFull {
    std::uint64_t limit = store_capacity;
    friend bool operator==(const StoreFull&, const StoreFull&) = default;
};
using RejectReason = std::variant<StaleRevision, DuplicateRevision, RevisionJump, StoreFull>;

struct Added {
    std::uint64_t revision = 0;
    friend bool operator==(const Added&, const Added&) = default;
};
struct Updated {
    std::uint64_t previous = 0;
    std::uint64_t revision = 0;
    friend bool operator==(const Updated&, const Updated&) = default;
};
struct Rejected {
    RejectReason reason;
    friend bool operator==(const Rejected&, const Rejected&) = default;
};

// Written compact as {"outcome":"added","revision":3}, {"outcome":"rejected","reason":
// {"kind":"storeFull","limit":64}} and the like, tags first.
struct MergeOutcome {
    std::variant<Added, Updated, Rejected> result;
    [[nodiscard]] bool changed_store() const { return !std::holds_alternative<Rejected>(result); }
    friend bool operator==(const MergeOutcome&, const MergeOutcome&) = default;
};

json::Value json_write(json::For<MergeOutcome>, const MergeOutcome& outcome);

// The page's form of the tagged union, stated beside its writer.
constexpr json::TypeScript json_typescript(json::For<MergeOutcome>) {
    return {"MergeOutcome",
            "{ outcome: 'added'; revision: number } | { outcome: 'updated'; previous: number; revision: number } | "
            "{ outcome: 'rejected'; reason: { kind: 'staleRevision'; stored: number; offered: number } | "
            "{ kind: 'duplicateRevision'; revision: number } | "
            "{ kind: 'revisionJump'; stored: number; offered: number; limit: number } | "
            "{ kind: 'storeFull'; limit: number } }"};
}

// Offers one validated projection to the store: added, updated or rejected by the revision
// rules (a file never lowers a revision nor raises it by more than 100000; the bridge may
// replace what a file brought; nothing is added past 64 creatures). An added or updated
// creature raises the store revision by one, saturating.
[[nodiscard]] MergeOutcome merge_projection(StoreDocument& store, CompanionProjection projection,
                                            ProjectionSource source, std::string observed_at_utc);

// Merges the projection values the bridge sent, in order, each accepted when it passes the
// protocol pre-check and the validation (others are skipped without a report); true when one
// of them added or updated a creature.
[[nodiscard]] bool merge_bridge_projections(StoreDocument& store, std::span<const json::Value> values,
                                            const std::string& observed_at_utc);

struct SelectionError {
    enum class Kind : std::uint8_t { TooManyCompanions, UnknownCreature, SameCreatureTwice };
    Kind kind = Kind::UnknownCreature;
    std::string creature_id{};  // the one missing or repeated; empty for too many companions
    friend bool operator==(const SelectionError&, const SelectionError&) = default;
};

// Replaces the selection after checking it against the store; an equal selection changes
// nothing, another one raises the store revision by one, saturating.
[[nodiscard]] std::expected<void, SelectionError> apply_selection(StoreDocument& store, Selection selection);

}  // namespace zelvo::companions
