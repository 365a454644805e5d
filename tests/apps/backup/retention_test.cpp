// Retention: the decisions of a policy over a plan's versions, the rules sentence, setting a
// policy, and clean-up plans run on version folders the test writes.
#include "apps/backup/retention.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/backup/backup_state.hpp"
#include "apps/backup/version_store.hpp"
#include "backup_fixtures.hpp"
#include "core/faults.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

namespace fs = std::filesystem;
using Code = BackupError::Code;
using zelvo::testing::HoldsError;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

// 24 × 60 × 60 × 1000 milliseconds.
constexpr std::uint64_t day = 86'400'000;
// A hundred days after the epoch, so that a case can go 30 days back without the unsigned
// subtraction wrapping.
constexpr std::uint64_t now = 100 * day;

const std::string newest = "This is the most recent version and is never removed.";
const std::string newest_verified = "This is the most recent verified version and is never removed.";
const std::string within = "This is within your defined rules.";
const std::string off = "Automatic cleanup is off.";
// Adds the opening and the full stop, so a case gives its reasons as they are joined inside the
// sentence.
std::string because(const std::string& reasons) { return "Would be retired because " + reasons + "."; }

}  // namespace

// Stands in the namespace of `RetentionDecision` and not in the unnamed one, because gtest finds
// it through the argument's type. Without it a failed comparison would not show the decisions
// readably.
void PrintTo(const RetentionDecision& decision, std::ostream* out) {
    *out << decision.version_id << (decision.retire ? " retired: " : " kept: ") << decision.reason;
}

namespace {

// The defaults describe a version made at `now`, with no bytes and no verification, so a case
// states only what its rule looks at.
struct Version {
    std::string id;
    std::uint64_t created_at_ms = now;
    std::uint64_t bytes = 0;
    VerificationLevel level = VerificationLevel::Copied;
};

// Runs the decision on plain values, without folders or a state. Levels are not part of the
// summaries; they are handed over as a function that is asked by version id.
RetentionPreview decide(const RetentionPolicy& policy, const std::vector<Version>& versions) {
    std::vector<VersionSummary> summaries;
    for (const Version& version : versions)
        summaries.push_back(
            {.version_id = version.id, .created_at_ms = version.created_at_ms, .total_bytes = version.bytes});
    std::map<std::string, VerificationLevel> levels;
    for (const Version& version : versions) levels[version.id] = version.level;
    // `at` throws for an id that is not in the case, so a lookup of an unknown version shows as a
    // failure.
    return decide_retention(
        policy, summaries, [&levels](const std::string& id) { return levels.at(id); }, now);
}

// A version is retired when at least one active limit says so, unless it is the newest or the
// newest verified one. Limits are applied from the newest version back.
TEST(RetentionDecisions, FollowTheRulesNewestFirst) {
    using enum VerificationLevel;
    // Told apart by id alone, as all five have the same date. `E` is the newest; keeping two
    // leaves `E` and `D` and retires the other three.
    const std::vector<Version> five = {{"A"}, {"B"}, {"C"}, {"D"}, {"E"}};
    const struct {
        std::string name;
        // A limit that is not set retires nothing, while 0 is a limit in force. Age must exceed
        // the limit: 30 days exactly is kept, one millisecond more is not. A limit in days too
        // large to express in milliseconds retires nothing.
        RetentionPolicy policy;
        // With a limit of 1000 bytes, `c` is kept with 600. `b` would make 1100 and is retired,
        // and its bytes do not count. `a` then makes exactly 1000 and is kept. In the saturating
        // case the sum stops at the maximum, which is over the limit; a wrapped sum would be 1 and
        // keep `a`.
        std::vector<Version> versions;
        // The decisions come sorted by id, whatever order the versions are given in. The id also
        // decides which is newest: `v000004` has creation time 0 and is still the protected one.
        std::vector<RetentionDecision> expected;
    } cases[] = {
        {"off, whatever the limits",
         {.enabled = false, .keep_versions = 0},
         {{"a"}, {"b"}, {"c"}},
         {{"a", false, off}, {"b", false, off}, {"c", false, off}}},
        {"no rules", {.enabled = true}, {{"a"}, {"b"}}, {{"a", false, within}, {"b", false, newest}}},
        {"keep two of five",
         {.enabled = true, .keep_versions = 2},
         five,
         {{"A", true, because("more than 2 versions are kept")},
          {"B", true, because("more than 2 versions are kept")},
          {"C", true, because("more than 2 versions are kept")},
          {"D", false, within},
          {"E", false, newest}}},
        {"keep none but the protected",
         {.enabled = true, .keep_versions = 0},
         {{"a"}, {"b", now, 0, IntegrityVerified}, {"c"}, {"d"}},
         {{"a", true, because("more than 0 versions are kept")},
          {"b", false, newest_verified},
          {"c", true, because("more than 0 versions are kept")},
          {"d", false, newest}}},
        {"keep one",
         {.enabled = true, .keep_versions = 1},
         {{"a"}, {"b"}},
         {{"a", true, because("more than 1 versions are kept")}, {"b", false, newest}}},
        {"a verified newest is the only one protected",
         {.enabled = true, .keep_versions = 0},
         {{"a", now, 0, RecoveryRehearsed}, {"b", now, 0, RecoveryRehearsed}},
         {{"a", true, because("more than 0 versions are kept")}, {"b", false, newest_verified}}},
        {"an unfinished newest stays, an unfinished older one is as old as the epoch",
         {.enabled = true, .keep_days = 30},
         {{"v000004", 0}, {"v000002", 0}, {"v000003", now - 30 * day}, {"v000001", now - 30 * day - 1}},
         {{"v000001", true, because("is more than 30 days old")},
          {"v000002", true, because("is more than 30 days old")},
          {"v000003", false, within},
          {"v000004", false, newest}}},
        {"a version from the future is of age 0",
         {.enabled = true, .keep_days = 0},
         {{"a", now + 1}, {"b"}},
         {{"a", false, within}, {"b", false, newest}}},
        {"days that overflow never retire",
         {.enabled = true, .keep_days = std::numeric_limits<std::uint64_t>::max() / day + 1},
         {{"a", 0}, {"b"}},
         {{"a", false, within}, {"b", false, newest}}},
        {"space counts what is kept, newest first",
         {.enabled = true, .keep_bytes = 1000},
         {{"a", now, 400}, {"b", now, 500}, {"c", now, 600}},
         {{"a", false, within},
          {"b", true, because("the archive would exceed the space limit")},
          {"c", false, newest}}},
        {"space saturates",
         {.enabled = true, .keep_bytes = std::numeric_limits<std::uint64_t>::max() - 1},
         {{"a", now, std::numeric_limits<std::uint64_t>::max()}, {"b", now, 2}},
         {{"a", true, because("the archive would exceed the space limit")}, {"b", false, newest}}},
        {"three reasons joined from the left",
         {.enabled = true, .keep_versions = 1, .keep_days = 1, .keep_bytes = 10},
         {{"a", 0, 11}, {"b", now, 10}},
         {{"a", true,
           because("more than 1 versions are kept and is more than 1 days old and the archive would exceed the space "
                   "limit")},
          {"b", false, newest}}},
    };
    for (const auto& c : cases) {
        const RetentionPreview preview = decide(c.policy, c.versions);
        EXPECT_EQ(preview.decisions, c.expected) << c.name;
        const auto retiring = std::ranges::count(c.expected, true, &RetentionDecision::retire);
        EXPECT_EQ(preview.retiring, retiring) << c.name;
        // What is not retired is kept, so both counts have to add up to the number of versions.
        EXPECT_EQ(preview.keeping, c.expected.size() - retiring) << c.name;
        EXPECT_EQ(preview.enabled, c.policy.enabled) << c.name;
    }
}

// A policy is disabled unless it says otherwise, so the limit of 0 has no effect here. The level
// function throws, which turns any lookup into a failure.
TEST(RetentionDecisions, ADisabledPolicyReadsNoLevel) {
    const std::vector<VersionSummary> versions = {{.version_id = "a"}};
    const RetentionPreview preview = decide_retention(
        {.keep_versions = 0}, versions,
        [](const std::string&) -> VerificationLevel { throw std::logic_error("level read"); }, now);
    EXPECT_EQ(preview.keeping, 1U);
}

// Active rules are named in the order versions, days, space and separated by semicolons. An
// enabled policy without limits has a sentence of its own.
TEST(RetentionDecisions, SentenceNamesTheActiveRules) {
    // Space is shown in whole units of 1,048,576 bytes, rounded down: 1,572,864 bytes is one and a
    // half units and reads as 1 MB, while 1,048,575 falls one byte short and reads as 0 MB.
    const struct {
        RetentionPolicy policy;
        std::string sentence;
    } cases[] = {
        {{.enabled = false, .keep_versions = 3},
         "A limpeza automática está desligada. Nenhuma versão é retirada sem que a ligues."},
        {{.enabled = true}, "A limpeza está ligada mas não tem nenhuma regra, por isso nada é retirado."},
        {{.enabled = true, .keep_bytes = 1'572'864},
         "Active rules: keep archive below 1 MB. The most recent and last verified versions are never removed."},
        {{.enabled = true, .keep_versions = 3, .keep_days = 10000, .keep_bytes = 1'048'575},
         "Active rules: keep the 3 most recent versions; remove versions older than 10000 days; keep archive below 0 "
         "MB. The most recent and last verified versions are never removed."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(retention_rules_sentence(c.policy), c.sentence);
        // A preview carries the same sentence, even when there are no versions to decide on.
        EXPECT_EQ(decide(c.policy, {}).sentence, c.sentence);
    }
}

// Gives each test a saved plan with three versions on disk, whose policy starts disabled. A
// clean-up then takes three steps: set a policy, plan, and run that plan by id and revision.
class RetentionRun : public ::testing::Test {
protected:
    RetentionRun() {
        store_plans({testing::saved_plan("plano", destination.path().string())});
        for (const char* id : {"v000001", "v000002", "v000003"})
            testing::write_version(versions(), testing::manifest_of(id, {"a.txt"}));
        // One version gets real content, so a test can follow it into the retired folder.
        write_text(versions() / "v000001" / "files" / "a.txt", "a");
    }
    void store_plans(const std::vector<PlanRecord>& records) const { testing::store_plans(data.path(), records); }
    fs::path versions() const { return destination / "zelvo-salvaguarda" / "plano" / "versions"; }
    // Asks the store for its versions instead of reading the folder, and so shows what counts as a
    // version after a run.
    std::vector<std::string> listed() {
        std::vector<std::string> ids;
        const auto views = list_versions(state, "plano");
        for (const auto& view : *views) ids.push_back(view.summary.version_id);
        return ids;
    }
    std::vector<OutcomeKind> outcomes(const PlanRunReport& report) {
        std::vector<OutcomeKind> kinds;
        for (const auto& item : report.items) kinds.push_back(item.outcome);
        return kinds;
    }

    // Declared before `state`, which is built from the path, so they also outlive it.
    TempDir data;
    TempDir destination;
    std::shared_ptr<testing::CountingWork> work = std::make_shared<testing::CountingWork>();
    BackupState state{data.path(), work, std::make_shared<ManualClock>(now)};
};

// Keeping one version leaves `v000003` and plans the two older ones, each as the move of a whole
// folder under its own name.
TEST_F(RetentionRun, MovesWholeVersionsIntoRetiredAndDeletesNothing) {
    ASSERT_TRUE(state.set_retention("plano", {.enabled = true, .keep_versions = 1}).has_value());
    const auto plan = state.plan_retention("plano");
    ASSERT_TRUE(plan.has_value());
    ASSERT_EQ(plan->items.size(), 2U);
    EXPECT_EQ(plan->items[0].action, PlanAction::Move);
    EXPECT_EQ(plan->items[0].label, "v000001");
    EXPECT_EQ(plan->items[0].destination_label, "v000001");

    // The plan stands at revision 1. A run that names revision 2 is refused, and the listing
    // afterwards still has all three versions.
    EXPECT_THAT(
        state.run_retention(plan->id, 2),
        HoldsError(BackupError::from(PlanError{.code = PlanError::Code::SetChanged, .expected = 2, .actual = 1})));
    EXPECT_EQ(listed().size(), 3U);

    const auto report = state.run_retention(plan->id, plan->revision);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(outcomes(*report), (std::vector{OutcomeKind::Done, OutcomeKind::Done}));
    // The retired folder lies inside the versions folder, yet neither it nor what it holds is
    // listed as a version.
    EXPECT_EQ(listed(), std::vector<std::string>{"v000003"});
    // The content can still be read at its new place, as retiring moves a version and deletes
    // nothing.
    EXPECT_EQ(zelvo::testing::read_text(versions() / "retired" / "v000001" / "files" / "a.txt"), "a");
    EXPECT_TRUE(fs::exists(versions() / "retired" / "v000002" / "manifest.json"));
    // Counts one although two runs were asked for, because the refused one began no work.
    EXPECT_EQ(work->begun, 1U);
    EXPECT_EQ(work->open, 0U);

    // The plan stays open after its run. Running it again finds both folders gone and skips them
    // with a message instead of failing.
    const auto again = state.run_retention(plan->id, plan->revision);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(outcomes(*again), (std::vector{OutcomeKind::Skipped, OutcomeKind::Skipped}));
    EXPECT_EQ(again->items[0].message, "This version is no longer in the archive.");
}

// One run meets three situations, and each item is decided on its own: an obstacle to one does not
// stop the next.
TEST_F(RetentionRun, LeavesWhatIsNoVersionOrWouldBeReplaced) {
    // A bare folder without a manifest. The plan takes it in like any other name, and it sorts
    // ahead of the `v` names; the run then looks inside and refuses it.
    fs::create_directories(versions() / "stray");
    ASSERT_TRUE(state.set_retention("plano", {.enabled = true, .keep_versions = 1}).has_value());
    const auto plan = state.plan_retention("plano");
    ASSERT_TRUE(plan.has_value());
    ASSERT_EQ(plan->items.size(), 3U);  // stray, v000001, v000002
    // Put there after the plan was made, so it is the run that has to notice the name is taken.
    write_text(versions() / "retired" / "v000002" / "kept.txt", "earlier");

    const auto report = state.run_retention(plan->id, plan->revision);
    ASSERT_TRUE(report.has_value());
    // In plan order: `stray` fails, `v000001` moves and `v000002` is skipped.
    EXPECT_EQ(outcomes(*report), (std::vector{OutcomeKind::Failed, OutcomeKind::Done, OutcomeKind::Skipped}));
    EXPECT_EQ(report->items[0].message, "This folder does not appear to be a Zelvo version and was not touched.");
    EXPECT_EQ(report->items[2].message, "A removed version with this name already exists.");
    EXPECT_TRUE(fs::is_directory(versions() / "stray"));
    // Neither side of the clash may change: the earlier retired folder keeps its file and the
    // version stays where it was.
    EXPECT_EQ(zelvo::testing::read_text(versions() / "retired" / "v000002" / "kept.txt"), "earlier");
    EXPECT_TRUE(fs::exists(versions() / "v000002" / "manifest.json"));
    EXPECT_TRUE(fs::exists(versions() / "retired" / "v000001" / "manifest.json"));
}

TEST_F(RetentionRun, AFolderAppearingInRetiredAfterTheCheckIsNeverReplaced) {
    ASSERT_TRUE(state.set_retention("plano", {.enabled = true, .keep_versions = 1}).has_value());
    const auto plan = state.plan_retention("plano");
    ASSERT_TRUE(plan.has_value());
    ASSERT_EQ(plan->items.size(), 2U);  // v000001, v000002
    // An empty folder, which a plain rename would silently replace.
    const faults::Scope faults;
    // Runs just before the first rename, which belongs to `v000001`, after the check found the
    // name free. The refusal therefore has to come from the move itself.
    faults::run_before_call(faults::point_of(faults::FsOp::Rename), 1,
                            [&] { fs::create_directories(versions() / "retired" / "v000001"); });

    const auto report = state.run_retention(plan->id, plan->revision);
    ASSERT_TRUE(report.has_value());
    // The clash costs the first item alone; the second still moves.
    EXPECT_EQ(outcomes(*report), (std::vector{OutcomeKind::Failed, OutcomeKind::Done}));
    // The folder that appeared is still empty and the version is still in its old place, so
    // nothing was moved over it or into it.
    EXPECT_TRUE(fs::is_empty(versions() / "retired" / "v000001"));
    EXPECT_TRUE(fs::exists(versions() / "v000001" / "manifest.json"));
    EXPECT_TRUE(fs::exists(versions() / "retired" / "v000002" / "manifest.json"));
}

// Goes through the reasons for which a clean-up is refused, in the order in which a plan would
// come about.
TEST_F(RetentionRun, RefusesBeforeAnythingMoves) {
    EXPECT_THAT(state.plan_retention("plano"), HoldsError(BackupError::of(Code::RetentionDisabled)));
    ASSERT_TRUE(state.set_retention("plano", {.enabled = true}).has_value());
    // Enabled without a limit retires no version, and that is an error and not an empty plan.
    EXPECT_THAT(state.plan_retention("plano"), HoldsError(BackupError::of(Code::NothingToRetire)));
    // No plan with this id has been made, so the run finds none open.
    EXPECT_THAT(state.run_retention(7, 1),
                HoldsError(BackupError::from(PlanError{.code = PlanError::Code::NotOpen, .plan_id = 7})));

    ASSERT_TRUE(state.set_retention("plano", {.enabled = true, .keep_versions = 0}).has_value());
    const auto plan = state.plan_retention("plano");
    ASSERT_TRUE(plan.has_value());
    {
        // The block ends the lock before the state is called again. The grant is withdrawn after
        // the plan was made.
        auto runs = state.lock_runs();
        (*runs)->plans.at("plano").authorisation->revoked = true;
    }
    // The grant is checked again at the run, so a plan made in time does not carry the permission
    // with it.
    EXPECT_THAT(state.run_retention(plan->id, plan->revision), HoldsError(BackupError::of(Code::AuthorisationRevoked)));
    // Even switching the clean-up off needs the grant.
    EXPECT_THAT(state.set_retention("plano", {.enabled = false}),
                HoldsError(BackupError::of(Code::AuthorisationRevoked)));
    EXPECT_THAT(state.retention_preview("plano"), HoldsError(BackupError::of(Code::AuthorisationRevoked)));
    // The retired folder is not made by planning or by a refused run.
    EXPECT_EQ(fs::exists(versions() / "retired"), false);
    EXPECT_EQ(work->begun, 0U);
}

// One version more than a plan may hold would retire, beside the protected newest: the plan is
// refused with the plan store's maximum, and no folder moves.
TEST_F(RetentionRun, MoreVersionsThanAPlanHoldsAreRefusedWhole) {
    // Adds 4 to 5002 to the fixture's three versions, which makes 5002. The newest is protected,
    // so 5001 would retire, one more than the 5000 a plan holds. Six padded digits keep the order
    // of the names the order of the numbers, and bare folders are enough because the plan counts
    // them too.
    for (std::uint64_t number = 4; number <= max_plan_items + 2; ++number)
        fs::create_directories(versions() / fmt::format("v{:06}", number));
    ASSERT_TRUE(state.set_retention("plano", {.enabled = true, .keep_versions = 0}).has_value());

    const auto plan = state.plan_retention("plano");
    EXPECT_THAT(plan,
                HoldsError(BackupError::from(PlanError{
                    .code = PlanError::Code::TooManyItems, .count = max_plan_items + 1, .maximum = max_plan_items})));
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(render(plan.error().message()), "A plan handles a maximum of 5000 items at a time.");
    // A refused plan leaves nothing pending that a later run could pick up.
    EXPECT_TRUE((*state.lock_runs())->pending_retentions.empty());
    EXPECT_FALSE(fs::exists(versions() / "retired"));
    EXPECT_EQ(listed().size(), max_plan_items + 2);
}

// The revision belongs to the plan's content; a change of its retention policy must leave it as it
// was.
TEST_F(RetentionRun, APolicyIsStoredWithoutRaisingTheRevision) {
    const RetentionPolicy policy{.enabled = false, .keep_versions = 3};
    ASSERT_TRUE(state.set_retention("plano", policy).has_value());
    // A second state on the same data folder knows only what reached the disk, so the policy found
    // through it was really stored.
    BackupState reopened{data.path(), work};
    auto runs = reopened.lock_runs();
    // The plan map is read directly here, so the plans have to be loaded first, with the lock
    // held.
    ASSERT_TRUE(reopened.ensure_plans_loaded(**runs).has_value());
    EXPECT_EQ((*runs)->plans.at("plano").retention, policy);
    EXPECT_EQ((*runs)->plans.at("plano").plan_revision, testing::saved_plan("plano", "").plan_revision);
}

}  // namespace
}  // namespace zelvo::apps::backup
