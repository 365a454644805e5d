// The plan commands of the backup state: the folder rules of a new plan, the selection
// revision a definition carries, the plan limit, and the list and revocation of plans.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/backup/backup_state.hpp"
#include "backup_fixtures.hpp"
#include "core/faults.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

namespace fs = std::filesystem;
using Code = BackupError::Code;
using zelvo::testing::english;
using zelvo::testing::TempDir;

// Drives the commands that turn picked folders into a backup plan, first the bare folder rules and
// then the state that remembers picks and plans. A definition goes through in order: pick sources,
// pick a destination, then define with the selection revision the pick returned. Tests that ask
// what was stored open a second state on the same data folder and compare its list with the first
// one's. Errors are mostly compared as rendered English text, so a change of wording shows up here
// as well.
std::string words(const BackupError& error) { return english(error.message()); }

// A key is lower case, uses backslashes and has no separator at the end, so "/" becomes an empty
// key. Letters outside ASCII are folded too, as "ÄB" shows.
TEST(PlanFolders, ComparisonKeysFoldCaseAndSeparators) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\Data\\", "c:\\data"}, {"c:/data", "c:\\data"}, {"C:\\", "c:"}, {"/", ""}, {"/Mnt/ÄB/", "\\mnt\\äb"},
    };
    for (const auto& [path, key] : cases) EXPECT_EQ(path_comparison_key(path), key) << path;
    // A shared prefix is not enough: backup2 begins with backup, but the next character is no
    // separator. The root must still contain /home although its key is empty.
    EXPECT_FALSE(is_same_or_inside("/mnt/backup2", "/mnt/backup"));
    EXPECT_TRUE(is_same_or_inside("/mnt/backup/x", "/MNT/Backup/"));
    EXPECT_TRUE(is_same_or_inside("/home", "/"));
}

TEST(PlanFolders, RulesInTheirOrder) {
    TempDir root;
    const fs::path top = root.path();
    for (const char* folder : {"fotos", "docs", "e/fotos", "mnt/backup", "mnt/backup2", "data/backup"})
        fs::create_directories(top / folder);
    // The first two links are themselves picked as a source or destination and are refused as
    // links. The third is only a parent of the picked folder, so it has to be resolved: via/backup
    // is data/backup, inside the source data.
    fs::create_directory_symlink(top / "fotos", top / "linked");
    fs::create_directory_symlink(top / "mnt/backup", top / "linked-backup");
    fs::create_directory_symlink(top / "data", top / "via");  // a linked parent of data/backup
    const std::vector<std::string> sixty_four(64, "*.tmp");
    const std::vector<std::string> sixty_five(65, "*.tmp");

    struct Case {
        std::string name;
        std::vector<fs::path> sources;
        fs::path destination;
        std::vector<std::string> exclusions;
        // Text that starts with "link:" stands for a LinkRefused error about the label after it;
        // other text is the whole English message.
        std::string failure;  // empty: accepted
    };
    // Where a case breaks two rules, the expected error shows which is checked first: with both
    // ends linked, the source is reported. FOTOS is refused by its folded name, without needing to
    // exist. A source that has disappeared is accepted at this stage, and the 17 sources are one
    // repeated folder, so the limit counts entries.
    const std::vector<Case> cases = {
        {"the same folder in another letter case",
         {top / "fotos"},
         top / "FOTOS",
         {},
         "The destination folder «FOTOS» is inside the folder you want to protect, «fotos». The copy would copy "
         "itself indefinitely. Choose a destination outside the source."},
        {"a source inside the destination",
         {top / "e/fotos"},
         top / "e",
         {},
         "The folder «fotos» is inside the destination «e». It is the same problem seen from the other side: select "
         "separate folders."},
        {"the destination inside a source",
         {top / "docs", top / "mnt"},
         top / "mnt/backup",
         {},
         "The destination folder «backup» is inside the folder you want to protect, «mnt». The copy would copy "
         "itself indefinitely. Choose a destination outside the source."},
        {"a folder beside its longer namesake", {top / "mnt/backup2"}, top / "mnt/backup", {}, ""},
        {"a linked source", {top / "docs", top / "linked"}, top / "mnt/backup", {}, "link:linked"},
        {"a linked destination after every source", {top / "linked"}, top / "linked-backup", {}, "link:linked"},
        {"a linked destination", {top / "docs"}, top / "linked-backup", {}, "link:linked-backup"},
        {"the destination inside a source through a linked parent",
         {top / "data"},
         top / "via/backup",
         {},
         "The destination folder «backup» is inside the folder you want to protect, «data». The copy would copy "
         "itself indefinitely. Choose a destination outside the source."},
        {"a source folder gone since the pick", {top / "gone"}, top / "mnt/backup", {}, ""},
        {"64 exclusions", {top / "docs"}, top / "mnt/backup", sixty_four, ""},
        {"65 exclusions", {top / "docs"}, top / "mnt/backup", sixty_five, "A plan accepts a maximum of 64 exclusions."},
        {"no source", {}, top / "mnt/backup", {}, "Select at least one folder to protect."},
        {"17 sources",
         std::vector<fs::path>(17, top / "docs"),
         top / "mnt/backup",
         {},
         "A plan protects a maximum of 16 folders. Create more than one plan."},
    };
    for (const Case& c : cases) {
        const auto plan =
            validate_plan_folders("p", "n", c.sources, c.destination, c.exclusions, PlanPersistence::Saved, 7);
        if (c.failure.empty()) {
            ASSERT_TRUE(plan.has_value()) << c.name << ": " << words(plan.error());
            EXPECT_EQ(plan->plan.source_labels.size(), c.sources.size()) << c.name;
            EXPECT_EQ(plan->plan.exclusions, c.exclusions) << c.name;
        } else if (c.failure.starts_with("link:")) {
            ASSERT_FALSE(plan.has_value()) << c.name;
            // Five is the length of "link:", so "link:linked" leaves the label "linked".
            EXPECT_EQ(plan.error(), BackupError::of(Code::LinkRefused, c.failure.substr(5))) << c.name;
        } else {
            ASSERT_FALSE(plan.has_value()) << c.name;
            EXPECT_EQ(words(plan.error()), c.failure) << c.name;
        }
    }
}

// Nothing is picked in the constructor, so a test begins at selection revision 1 and decides
// itself when it moves on.
class PlanCommandsTest : public ::testing::Test {
protected:
    PlanCommandsTest() {
        for (const char* folder : {"Fotos", "Docs", "Backup"}) fs::create_directories(folders / folder);
    }
    // A failed pick is recorded and an empty selection returned, so the test goes on to report its
    // own checks.
    PickedItems pick_sources(std::vector<fs::path> sources) {
        auto picked = state.adopt_picked_sources(std::move(sources));
        EXPECT_TRUE(picked.has_value()) << words(picked.error());
        return picked.value_or(PickedItems{});
    }
    void pick_all() {
        pick_sources({folders / "Fotos", folders / "Docs"});
        ASSERT_TRUE(state.set_picked_destination(folders / "Backup").has_value());
    }
    // The default revision 2 fits a state with exactly one accepted pick of sources, as pick_all
    // leaves it. The spaces in the arguments are deliberate: the name is trimmed, the exclusion
    // pattern is kept as given.
    BackupResult<PlanSummary> define(PlanPersistence persistence, std::uint64_t revision = 2) {
        return state.define_plan("  Fotos e docs ", {" *.tmp"}, persistence, revision);
    }

    TempDir data;
    TempDir folders;
    // The clock is shared with the other states that tests open. As it does not move here, plan
    // ids taken from one state differ in their final number alone.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000);
    BackupState state{data.path(), std::make_shared<testing::CountingWork>(), clock};
    faults::Scope faults;
};

TEST_F(PlanCommandsTest, DefinitionCarriesTheRevisionOfTheLatestPickOfSources) {
    // Revision 1 is current on a new state, so this call passes the revision check and fails
    // because nothing is selected. Revision 0 is stale, and that is reported before the empty
    // selection.
    EXPECT_EQ(words(define(PlanPersistence::Saved, 1).error()), "First, select folders using the button.");
    EXPECT_EQ(words(define(PlanPersistence::Saved, 0).error()),
              "The selection has changed. Review the list before continuing.");
    const PickedItems first = pick_sources({folders / "Fotos"});
    EXPECT_EQ(first.revision, 2u);
    EXPECT_EQ(first.labels, (std::vector<std::string>{"Fotos"}));
    EXPECT_EQ(pick_sources({folders / "Fotos", folders / "Docs"}).revision, 3u);
    // Picking a destination does not raise the revision: 3 is still the current one below.
    ASSERT_TRUE(state.set_picked_destination(folders / "Backup").has_value());
    EXPECT_EQ(words(define(PlanPersistence::Saved, 2).error()),
              "The selection has changed. Review the list before continuing.");

    const auto summary = define(PlanPersistence::Saved, 3);
    ASSERT_TRUE(summary.has_value()) << words(summary.error());
    // The refused definitions stopped before taking a number.
    EXPECT_EQ(summary->plan.id, "plano-1700000000000-1");
    EXPECT_EQ(summary->plan.name, "Fotos e docs");
    EXPECT_EQ(summary->plan.exclusions, (std::vector<std::string>{" *.tmp"}));
    EXPECT_EQ(summary->scope_sentence,
              "This plan reads «Fotos», «Docs» and only writes to «Backup». Nothing is deleted from the source.");
}

TEST_F(PlanCommandsTest, SourcePicksReplaceTheEarlierOneOnlyWhenTheyPass) {
    pick_all();
    // The folders are really created, so their number is the one thing that can cause the refusal.
    std::vector<fs::path> seventeen;
    for (int i = 0; i < 17; ++i) {
        seventeen.push_back(folders / ("d" + std::to_string(i)));
        fs::create_directories(seventeen.back());
    }
    EXPECT_EQ(words(state.adopt_picked_sources(seventeen).error()),
              "This app works with a maximum of 16 base folders.");
    EXPECT_EQ(words(state.set_picked_destination(folders / "missing").error()),
              "Could not write to «missing». Check if the disk is connected and if there is enough space.");
    // Unlike the backup destination, a restore destination may be a folder that does not exist
    // yet; the answer is its label.
    EXPECT_EQ(state.set_picked_restore_destination(folders / "missing"), std::string("missing"));
    // This uses the default revision 2, so it passes only if the refused pick of 17 neither raised
    // the revision nor replaced the two sources.
    ASSERT_TRUE(define(PlanPersistence::OneOff).has_value());
    EXPECT_EQ(state.list_plans()->front().plan.plan.source_labels, (std::vector<std::string>{"Fotos", "Docs"}));
}

TEST_F(PlanCommandsTest, SavedPlansAreGrantedStoredAndRevokedForGood) {
    pick_all();
    const auto saved = define(PlanPersistence::Saved);
    const auto one_off = define(PlanPersistence::OneOff);
    ASSERT_TRUE(saved.has_value() && one_off.has_value());
    EXPECT_EQ(one_off->plan.id, "plano-1700000000000-2");

    // A second state on the same folder sees what reached the disk: the saved plan with its
    // authorisation, and not the one-off plan, which lives in the first state alone.
    BackupState restarted(data.path(), std::make_shared<testing::CountingWork>(), clock);
    const auto stored = restarted.list_plans();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->front().authorised, std::optional(true));

    const auto views = state.list_plans();
    ASSERT_EQ(views->size(), 2u);
    // No value means that the plan never had a stored authorisation, which differs from false, an
    // authorisation that was revoked. Revoking is therefore an error for this plan.
    EXPECT_EQ(views->at(1).authorised, std::nullopt);
    EXPECT_EQ(words(state.revoke_authorisation(one_off->plan.id).error()),
              "It is not possible to do this: this plan did not save any authorization.");
    EXPECT_EQ(state.revoke_authorisation("plano-0-0").error().code, Code::PlanNotFound);

    // The second pass shows that revoking again succeeds with the same answer.
    for (int revocation = 0; revocation < 2; ++revocation) {
        const auto revoked = state.revoke_authorisation(saved->plan.id);
        ASSERT_TRUE(revoked.has_value());
        EXPECT_EQ(revoked->authorised, std::optional(false));
        EXPECT_FALSE(revoked->running);
    }
    BackupState again(data.path(), std::make_shared<testing::CountingWork>(), clock);
    const auto records = again.list_plans();
    EXPECT_EQ(records->front().authorised, std::optional(false));
    const auto runs = again.lock_runs();
    // The first entry is the saved plan, the single one this state loaded.
    EXPECT_EQ((*runs)->plans.begin()->second.plan_revision, 2u);
    // Revoking keeps the authorisation record and its folders, which are stored as comparison keys
    // and not as the paths that were picked.
    EXPECT_EQ(
        (*runs)->plans.begin()->second.authorisation->source_roots,
        (std::vector<std::string>{path_comparison_key(folders / "Fotos"), path_comparison_key(folders / "Docs")}));
}

// One-off and saved plans share the limit: one and then 31 make 32, and the next is refused with
// the count it would have reached, 33.
TEST_F(PlanCommandsTest, ThirtyTwoPlansAtMostAndAFailedWriteKeepsNone) {
    pick_all();
    ASSERT_TRUE(define(PlanPersistence::OneOff).has_value());
    for (int plan = 1; plan < 32; ++plan) ASSERT_TRUE(define(PlanPersistence::Saved).has_value());
    const auto refused = define(PlanPersistence::OneOff);
    EXPECT_EQ(refused.error(), BackupError::too_many(Code::TooManyPlans, 33, 32));

    // A separate data folder gives a state without plans, so the limit above plays no part in the
    // failure below.
    TempDir other;
    BackupState fresh(other.path(), std::make_shared<testing::CountingWork>(), clock);
    ASSERT_TRUE(fresh.adopt_picked_sources({folders / "Fotos"}).has_value());
    ASSERT_TRUE(fresh.set_picked_destination(folders / "Backup").has_value());
    // Armed after the picks, so that the rename it breaks is one made by the definition.
    faults::fail_next(faults::FsOp::Rename, EIO);
    EXPECT_FALSE(fresh.define_plan("n", {}, PlanPersistence::Saved, 2).has_value());
    // The plan must be gone from memory as well as from disk, or the list would show one that a
    // restart loses.
    EXPECT_TRUE(fresh.list_plans()->empty());
}

}  // namespace
}  // namespace zelvo::apps::backup
