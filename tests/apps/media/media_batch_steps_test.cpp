// The steps every media batch shares: planning from picked tokens to a prepared batch, the
// check before an item is produced and the commit that puts its copy in place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/jobs/batch_planning.hpp"
#include "apps/media/jobs/item_steps.hpp"
#include "core/faults.hpp"
#include "media_state_fixture.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace fs = std::filesystem;
using Code = MediaError::Code;
using testing::english;
using testing::english_key;

// Tokens hold only together with the revision of the selection that issued them, so the two travel
// as a pair.
struct Picked {
    std::vector<std::string> tokens;
    std::uint64_t revision = 0;
};

// `count` files "f0.wav"... picked in one folder of the data folder; "out" chosen as output
// unless told otherwise.
Picked pick_files(TestMediaState& f, int count, bool choose_folder = true) {
    // Both folders exist even when no output folder is chosen, so that refusal is about the
    // missing choice and not about a missing folder.
    fs::create_directories(f.data.path() / "in");
    fs::create_directories(f.data.path() / "out");
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(f.data.path() / "in" / ("f" + std::to_string(i) + ".wav"));
        // One byte is enough because planning does not decode the files.
        testing::write_text(files.back(), "x");
    }
    auto picked = f.state.adopt_picked_files(files);
    // The helper returns a value, so it uses EXPECT: ASSERT needs a function that returns void.
    EXPECT_TRUE(picked.has_value());
    if (choose_folder) {
        EXPECT_TRUE(f.state.set_output_folder(f.data.path() / "out").has_value());
    }
    return {picked->tokens, picked->revision};
}

// One item per file, destination in the output folder under the file's name.
MediaResult<std::vector<PlanItem>> one_item_per_file(const PlanningInputs& inputs) {
    // Ids start at 1 and follow the order of the picked files.
    std::vector<PlanItem> items;
    for (std::size_t i = 0; i < inputs.files.size(); ++i)
        items.push_back(PlanItem::create(i + 1, PlanAction::Convert, inputs.files[i],
                                         inputs.output_folder / inputs.files[i].filename()));
    return items;
}

TEST(MediaBatchPlanning, FiveHundredFilesBecomeAPlanAndAPreparedBatch) {
    TestMediaState f;
    const Picked picked = pick_files(f, 500);
    // 500 files is the largest selection accepted; the refusals below include 501.
    const auto planned =
        plan_media_batch(f.state, picked.tokens, picked.revision, BatchKind::AudioTransform, one_item_per_file);
    ASSERT_TRUE(planned.has_value()) << english(planned.error().message());
    EXPECT_EQ(planned->batch.state, BatchState::Prepared);
    EXPECT_EQ(planned->batch.kind, BatchKind::AudioTransform);
    EXPECT_EQ(planned->batch.item_count, 500u);
    // The batch points at its plan by id and revision, so both must agree with the plan returned
    // beside it.
    EXPECT_EQ(planned->batch.plan_id, planned->plan.id);
    EXPECT_EQ(planned->batch.revision, planned->plan.revision);
    EXPECT_EQ(planned->plan.app, app_work::AppId::Media);
    ASSERT_EQ(planned->plan.items.size(), 500u);
    // Item 1 must be f1: the plan keeps the order of the selection, and source and destination
    // stay paired.
    EXPECT_EQ(planned->plan.items[1].source, f.data.path() / "in" / "f1.wav");
    EXPECT_EQ(planned->plan.items[1].destination, f.data.path() / "out" / "f1.wav");
    // The plan is also held by the state under its id, not just handed back to the caller.
    EXPECT_TRUE(f.state.plans().check(planned->plan.id, 1).has_value());
}

// Each refusal comes before anything is stored, and before the files are planned when it
// is about the selection, the count or the folder.
TEST(MediaBatchPlanning, RefusalsStoreNothing) {
    using Arrange = std::function<void(TestMediaState&, Picked&)>;
    // The arrange step runs after a valid selection has been made, so a case spoils one thing and
    // the rest stays in order.
    struct Case {
        const char* name;
        int files;
        bool choose_folder;
        Arrange arrange;
        MediaItemPlanner planner;
        Code code;
        const char* text;  // the English answer; empty when the code says enough
    };
    const Arrange nothing = [](TestMediaState&, Picked&) {};
    // Stands in wherever the refusal must come first: being called at all fails the test, even if
    // the expected error follows.
    const MediaItemPlanner not_reached = [](const PlanningInputs&) -> MediaResult<std::vector<PlanItem>> {
        ADD_FAILURE() << "the files were planned";
        return std::vector<PlanItem>{};
    };
    const std::vector<Case> cases = {
        {"earlier selection", 1, true, [](TestMediaState&, Picked& p) { --p.revision; }, not_reached,
         Code::HandleRefused, ""},
        {"renewed selection", 1, true,
         [](TestMediaState& f, Picked& p) {
             // Picking the same file again starts a new selection. The revision is then current,
             // so the refusal has to come from the token itself.
             auto again = f.state.adopt_picked_files({f.data.path() / "in" / "f0.wav"});
             ASSERT_TRUE(again.has_value());
             p.revision = again->revision;  // the old token under the new revision
         },
         not_reached, Code::HandleRefused, ""},
        {"no file", 1, true, [](TestMediaState&, Picked& p) { p.tokens.clear(); }, not_reached, Code::NotPossible,
         "It is not possible to do this: no file was selected."},
        {"501 files", 501, true, nothing, not_reached, Code::TooManyItems, ""},
        {"no output folder", 1, false, nothing, not_reached, Code::NoOutputFolder,
         "First, choose the folder where you want to save the new copies."},
        {"poisoned folder slot", 1, true, [](TestMediaState& f, Picked&) { f.state.poison_output_folder_for_test(); },
         not_reached, Code::StateUnavailable, ""},
        {"planner refuses", 1, true, nothing,
         [](const PlanningInputs&) -> MediaResult<std::vector<PlanItem>> {
             // The planner's own error must reach the caller with its code intact.
             return std::unexpected(MediaError::of(Code::NotPossible, "bad name"));
         },
         Code::NotPossible, ""},
        {"more than 5000 items", 1, true, nothing,
         [](const PlanningInputs& inputs) -> MediaResult<std::vector<PlanItem>> {
             std::vector<PlanItem> items;
             // One item more than a plan may hold. The ids are distinct and the planner succeeds,
             // so the count is what gets the plan refused.
             for (std::uint64_t id = 1; id <= max_plan_items + 1; ++id)
                 items.push_back(PlanItem::create(id, PlanAction::Convert, inputs.files.front()));
             return items;
         },
         Code::PlanRefused, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state per case keeps a spoiled selection or a poisoned slot from reaching the
        // next one.
        TestMediaState f;
        Picked picked = pick_files(f, c.files, c.choose_folder);
        c.arrange(f, picked);
        const auto planned =
            plan_media_batch(f.state, picked.tokens, picked.revision, BatchKind::ImageTransform, c.planner);
        ASSERT_FALSE(planned.has_value());
        EXPECT_EQ(planned.error().code, c.code) << english(planned.error().message());
        if (*c.text != 0) {
            EXPECT_EQ(english(planned.error().message()), c.text);
        }
        if (c.code == Code::TooManyItems) {
            // The error carries the number of files that were picked, not the limit.
            EXPECT_EQ(planned.error().count, 501u);
        }
        EXPECT_TRUE(f.state.queue().list().value().empty());
    }
}

TEST(MediaItemSteps, TheCheckRefusesAGoneSourceAndAnyExistingDestination) {
    testing::TempDir dir;
    const fs::path source = dir.path() / "a.wav";
    testing::write_text(source, "x");
    fs::create_directories(dir.path() / "folder");
    // A link to nothing counts as an existing destination. A test that follows links would call it
    // absent, so the check has to look at the link itself.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.wav");
    testing::write_text(dir.path() / "taken.wav", "old");
    const std::string gone = english_key("backend.media.queue.sourceFileIsNo");
    const std::string exists = english_key("backend.media.queue.fileWithThisName");
    struct Case {
        std::optional<fs::path> source;
        std::optional<fs::path> destination;
        std::string refusal;  // empty: passes
    };
    // The source must be a regular file, so a folder counts as gone. A missing source or
    // destination is not an error here: the matching half of the check is skipped.
    const std::vector<Case> cases = {
        {source, dir.path() / "new.wav", ""},
        {source, std::nullopt, ""},
        {std::nullopt, dir.path() / "taken.wav", ""},  // produce refuses it
        {dir.path() / "missing.wav", dir.path() / "new.wav", gone},
        {dir.path() / "folder", dir.path() / "new.wav", gone},
        {source, dir.path() / "taken.wav", exists},
        {source, dir.path() / "folder", exists},
        {source, dir.path() / "dangling.wav", exists},
    };
    for (const Case& c : cases) {
        PlanItem item;
        item.source = c.source;
        item.destination = c.destination;
        const auto checked = check_queue_item(item);
        if (c.refusal.empty()) {
            EXPECT_TRUE(checked.has_value()) << checked.error();
        } else {
            // The refusal is the English sentence itself, so the whole result is compared and a
            // wrong reason fails as surely as a pass.
            EXPECT_EQ(checked, std::unexpected(c.refusal));
        }
    }
}

TEST(MediaItemSteps, TheCommitCreatesTheFoldersAndNeverReplaces) {
    // The scope spans the whole test because a rename fault is planted further down.
    faults::Scope planted;
    testing::TempDir dir;
    // A successful commit takes the temporary file away, so each step writes it again under the
    // same path.
    const auto temp_with = [&](const std::string& content) {
        testing::write_text(dir.path() / "temp", content);
        return dir.path() / "temp";
    };
    const auto item_to = [](std::optional<fs::path> destination) {
        PlanItem item;
        item.destination = std::move(destination);
        return item;
    };

    // None of out, a and b exists yet, so the commit has to create three levels before it can move
    // the file.
    const fs::path deep = dir.path() / "out" / "a" / "b" / "new.wav";
    ASSERT_TRUE(commit_media_item(item_to(deep), temp_with("new")).has_value());
    EXPECT_EQ(testing::read_text(deep), "new");
    EXPECT_FALSE(fs::exists(dir.path() / "temp"));

    // Across volumes the bytes are copied and the temporary file goes.
    faults::fail_next(faults::FsOp::Rename, EXDEV);
    // EXDEV is what rename reports between two file systems. The planted failure makes the commit
    // take its copying path although both paths lie in one folder.
    const fs::path moved = dir.path() / "out" / "moved.wav";
    ASSERT_TRUE(commit_media_item(item_to(moved), temp_with("far")).has_value());
    EXPECT_EQ(testing::read_text(moved), "far");
    EXPECT_FALSE(fs::exists(dir.path() / "temp"));

    // An item without a destination passes the check above, so the commit has to refuse it by
    // itself.
    EXPECT_EQ(commit_media_item(item_to(std::nullopt), temp_with("x")),
              std::unexpected(english_key("backend.media.queue.thisItemHasNo2")));

    // Appeared after the check: refused, left as it was.
    EXPECT_EQ(commit_media_item(item_to(deep), temp_with("newer")),
              std::unexpected(english_key("backend.media.queue.couldNotSaveTo",
                                          {{"error", std::make_error_code(std::errc::file_exists).message()}})));
    // The first commit's content must survive; a plain rename would have replaced it without an
    // error on POSIX systems.
    EXPECT_EQ(testing::read_text(deep), "new");

    testing::write_text(dir.path() / "blocker", "a file where a folder should be");
    // A regular file stands where the parent folder should be. Creating the folder fails, which
    // has its own message, distinct from the one for a failed save.
    const auto no_folder = commit_media_item(item_to(dir.path() / "blocker" / "x.wav"), temp_with("x"));
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error(), english_key("backend.media.queue.couldNotCreateDestination",
                                             {{"error", std::make_error_code(std::errc::not_a_directory).message()}}));
}

}  // namespace
}  // namespace zelvo::apps::media
