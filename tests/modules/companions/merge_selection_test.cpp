// Merging projections into the creature store and replacing the selection.
#include <limits>

#include <gtest/gtest.h>

#include "companions_fixtures.hpp"
#include "modules/companions/store_document.hpp"

namespace zelvo::companions {
namespace {

// Runs the merge and selection functions on stores held in memory and compares the whole document
// before and after. Most of the checks are tables: a row sets up a store, makes one call and names
// the outcome. Two things are watched throughout: a refusal leaves the store as it was, and a
// change raises the store's own revision by one. That revision is separate from the revision each
// creature's projection carries.
constexpr auto File = ProjectionSource::File;
constexpr auto Bridge = ProjectionSource::Bridge;

TEST(MergeOutcome, WritesItsCompactForm) {
    const struct {
        MergeOutcome outcome;
        std::string_view json;
    } cases[] = {
        {{Added{3}}, R"({"outcome":"added","revision":3})"},
        {{Updated{3, 4}}, R"({"outcome":"updated","previous":3,"revision":4})"},
        {{Rejected{StaleRevision{4, 3}}},
         R"({"outcome":"rejected","reason":{"kind":"staleRevision","stored":4,"offered":3}})"},
        {{Rejected{DuplicateRevision{4}}},
         R"({"outcome":"rejected","reason":{"kind":"duplicateRevision","revision":4}})"},
        {{Rejected{RevisionJump{.stored = 4, .offered = 200000}}},
         R"({"outcome":"rejected","reason":{"kind":"revisionJump","stored":4,"offered":200000,"limit":100000}})"},
        {{Rejected{StoreFull{}}}, R"({"outcome":"rejected","reason":{"kind":"storeFull","limit":64}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(testing::compact_of(c.outcome), c.json);
}

TEST(MergeProjection, RevisionRulesBySource) {
    // stored: nothing, or the creature at a revision from a source.
    const struct {
        std::string name;
        // Empty when the store does not know the creature yet.
        std::optional<std::pair<std::uint64_t, ProjectionSource>> stored;
        std::uint64_t offered;
        ProjectionSource source;
        MergeOutcome outcome;
    } cases[] = {
        {"new from a file at the limit", {}, 100000, File, {Added{100000}}},
        {"new from a file past the limit", {}, 100001, File, {Rejected{RevisionJump{.stored = 0, .offered = 100001}}}},
        {"new from the bridge past the limit", {}, 100001, Bridge, {Added{100001}}},
        {"file lowers a file", {{10, File}}, 9, File, {Rejected{StaleRevision{10, 9}}}},
        {"bridge lowers a file", {{10, File}}, 9, Bridge, {Updated{10, 9}}},
        {"file lowers the bridge", {{10, Bridge}}, 9, File, {Rejected{StaleRevision{10, 9}}}},
        {"bridge lowers the bridge", {{10, Bridge}}, 9, Bridge, {Rejected{StaleRevision{10, 9}}}},
        {"same from a file", {{10, Bridge}}, 10, File, {Rejected{DuplicateRevision{10}}}},
        {"same from the bridge", {{10, File}}, 10, Bridge, {Rejected{DuplicateRevision{10}}}},
        {"file rises by the limit", {{10, File}}, 100010, File, {Updated{10, 100010}}},
        {"file rises past the limit",
         {{10, File}},
         100011,
         File,
         {Rejected{RevisionJump{.stored = 10, .offered = 100011}}}},
        {"bridge rises past the limit", {{10, File}}, 100011, Bridge, {Updated{10, 100011}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreDocument store;
        if (c.stored) {
            // Put in directly and not merged, so the store's revision stays at 0 and the merge
            // below must bring it to exactly 1.
            store.creatures.emplace(std::string(testing::creature_a),
                                    StoredProjection{testing::valid_projection(testing::creature_a, c.stored->first),
                                                     "before", c.stored->second});
        }
        const StoreDocument before = store;
        const auto offer = testing::valid_projection(testing::creature_a, c.offered);
        EXPECT_EQ(merge_projection(store, offer, c.source, "now"), c.outcome);
        if (!c.outcome.changed_store()) {
            EXPECT_EQ(store, before);
            continue;
        }
        EXPECT_EQ(store.revision, 1u);
        // Time and source are replaced along with the projection. The source matters later: once
        // the bridge has taken over a file's creature, it can no longer lower it.
        EXPECT_EQ(store.creatures.at(std::string(testing::creature_a)), (StoredProjection{offer, "now", c.source}));
    }
}

TEST(MergeProjection, AddsNoCreaturePastSixtyFourAndSaturatesTheRevision) {
    StoreDocument store;
    for (int i = 0; i < 64; ++i) {
        // The padding gives 64 distinct ids of equal length, ending in 00 to 63.
        std::string id = std::string(testing::creature_a.substr(0, 24)) + (i < 10 ? "0" : "") + std::to_string(i);
        ASSERT_EQ(merge_projection(store, testing::valid_projection(id), File, "t"), MergeOutcome{Added{7}});
    }
    EXPECT_EQ(store.revision, 64u);
    // The bridge is spared the jump limit but not this one.
    EXPECT_EQ(merge_projection(store, testing::valid_projection(testing::creature_b), Bridge, "t"),
              MergeOutcome{Rejected{StoreFull{}}});
    const std::string stored_id = std::string(testing::creature_a.substr(0, 24)) + "00";
    // A full store refuses new creatures only; one it already holds can still be updated.
    EXPECT_EQ(merge_projection(store, testing::valid_projection(stored_id, 8), File, "t"),
              (MergeOutcome{Updated{7, 8}}));
    // At the largest value the revision stays put. Adding one would wrap it to 0 and make a
    // changed store look older.
    store.revision = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(merge_projection(store, testing::valid_projection(stored_id, 9), File, "t"),
              (MergeOutcome{Updated{8, 9}}));
    EXPECT_EQ(store.revision, std::numeric_limits<std::uint64_t>::max());
}

TEST(MergeBridgeProjections, MergesOnlyTheValidValuesOfACurrentProtocol) {
    auto newer = json::to_value(testing::valid_projection(testing::creature_b));
    newer["protocol"] = "zelvo-companions-projection/2";
    auto with_issues = json::to_value(testing::valid_projection(testing::creature_b));
    with_issues["stage"] = "old";
    const json::Value valid = json::to_value(testing::valid_projection(testing::creature_a, 200000));
    StoreDocument store;
    // One usable value among four is enough for true. The other three are passed over without
    // stopping the merge: a newer protocol, an invalid stage, and a value that is not an object.
    EXPECT_TRUE(merge_bridge_projections(store, std::vector{newer, with_issues, json::Value("text"), valid}, "now"));
    ASSERT_EQ(store.creatures.size(), 1u);
    EXPECT_EQ(store.creatures.begin()->second.source, Bridge);
    // 200000 is past what a file could bring in for a new creature, so the merge must have used
    // the bridge's rules.
    EXPECT_EQ(store.creatures.begin()->second.projection.revision, 200000u);
    EXPECT_FALSE(merge_bridge_projections(store, std::vector{valid}, "later")) << "a duplicate changes nothing";
    EXPECT_FALSE(merge_bridge_projections(store, {}, "later"));
}

TEST(ApplySelection, ChecksInOrderAndRaisesTheRevisionOnlyOnAChange) {
    using Kind = SelectionError::Kind;
    const struct {
        std::string name;
        Selection selection;
        std::optional<SelectionError> error;
    } cases[] = {
        {"three unknown companions", {.companions = {"X", "Y", "Z"}}, SelectionError{Kind::TooManyCompanions}},
        {"unknown principal before an unknown favourite",
         {.principal = "X", .favourites = {"Y"}},
         SelectionError{Kind::UnknownCreature, "X"}},
        {"unknown favourite", {.principal = "A", .favourites = {"B", "Y"}}, SelectionError{Kind::UnknownCreature, "Y"}},
        {"principal as a companion",
         {.principal = "A", .companions = {"A"}},
         SelectionError{Kind::SameCreatureTwice, "A"}},
        {"a companion twice", {.companions = {"B", "B"}}, SelectionError{Kind::SameCreatureTwice, "B"}},
        {"a favourite twice", {.favourites = {"B", "B"}}, SelectionError{Kind::SameCreatureTwice, "B"}},
        {"principal also a favourite", {.principal = "A", .companions = {"B"}, .favourites = {"A", "B"}}, {}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreDocument store = testing::store_with({"A", "B"});
        // Differs from the selection of every accepted row, the empty one included, so each of
        // them counts as a change and raises the revision to 1.
        store.selection = {.principal = "B"};
        const StoreDocument before = store;
        const auto applied = apply_selection(store, c.selection);
        if (c.error) {
            EXPECT_EQ(applied, std::unexpected(*c.error));
            EXPECT_EQ(store, before);
        } else {
            EXPECT_TRUE(applied.has_value());
            EXPECT_EQ(store.selection, c.selection);
            EXPECT_EQ(store.revision, 1u);
        }
    }
    StoreDocument store = testing::store_with({"A", "B"});
    store.selection = {.principal = "A", .companions = {"B"}};
    EXPECT_TRUE(apply_selection(store, store.selection).has_value());
    EXPECT_EQ(store.revision, 0u) << "the stored selection again";
    store.revision = std::numeric_limits<std::uint64_t>::max();
    // An empty selection differs from the stored one, so this is a real change, and the revision
    // still must not wrap.
    EXPECT_TRUE(apply_selection(store, {}).has_value());
    EXPECT_EQ(store.revision, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace zelvo::companions
