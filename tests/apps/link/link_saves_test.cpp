// Saving received files on real folders: the plan's items under free safe names directly in
// the destination, the run that never replaces a file and refuses an altered one, a second
// confirmation that skips what the first wrote, a move to another file system, plans bound
// to what they save, and discarding.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/link/link_fixture.hpp"
#include "apps/link/link_test_face.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/faults.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::link::testing {
namespace {

using zelvo::testing::names_in;
using zelvo::testing::read_text;
using zelvo::testing::write_text;

// Saves received files end to end: bytes are written to a stored folder, registered as received,
// planned, then confirmed by plan id and revision into a real destination folder. The tests
// compare the item outcomes with what is on disk, what is still in the received list and whether
// the inbound folder was left empty. Several of them alter the files or the folder between
// planning and confirming, since the run must check again what the plan assumed. One test drives
// ReceivedFileStep by itself, step by step.
constexpr std::string_view plan_mismatch = "This plan does not match the selected content. Prepare it again.";
constexpr std::string_view exists_skipped =
    "A file with this name already exists at the destination. Nothing was replaced.";

// The digest that received files are checked against: the SHA-256 of the content in lower-case
// hex.
std::string digest_of(std::string_view content) { return hex_lower(crypto::sha256(bytes_of(content))); }

// What a run did to each item: "done", or the outcome and its text.
std::vector<std::string> outcomes(const PlanRunReport& report) {
    // Keeps the report's order and puts the item's id in front, as in "1 done" or "2 skipped:
    // ...", so one comparison covers order, ids and texts.
    std::vector<std::string> seen;
    for (const ItemOutcome& item : report.items)
        seen.push_back(std::to_string(item.item_id) + " " + outcome_text(item));
    return seen;
}

// Keeps two separate folders: stored holds the bytes as they arrived, and destination is where the
// user wants them. The tests can then tell a saved file from its source.
class LinkSaveTest : public LinkStateTest {
protected:
    zelvo::testing::TempDir destination;
    zelvo::testing::TempDir stored;

    void SetUp() override { ASSERT_TRUE(state.set_destination(destination.path()).has_value()); }

    // A file received whole; its digest is the content's unless another is given.
    void receive(std::uint64_t id, const std::string& name, const std::string& content,
                 std::optional<std::string> digest = std::nullopt) {
        // The file on disk is named after the id, as in "transfer-1", so the received name can be
        // unusable or try to leave the folder without affecting where the test writes. Passing
        // another digest makes the file count as altered.
        const auto path = stored / ("transfer-" + std::to_string(id));
        write_text(path, content);
        TransferRegistryTestFace::receive(state, {.transfer_id = id,
                                                  .name = name,
                                                  .bytes = content.size(),
                                                  .digest = digest.value_or(digest_of(content)),
                                                  .stored_path = path});
    }

    std::vector<std::uint64_t> received_ids() {
        std::vector<std::uint64_t> ids;
        for (const ReceivedFile& file : state.transfers().received_files_snapshot()) ids.push_back(file.transfer_id);
        return ids;
    }

    SavePlan plan(const std::vector<std::uint64_t>& ids) {
        auto planned = state.plan_save(ids);
        // An ASSERT cannot be used in a function that returns a value, so a refusal is recorded
        // here and an empty plan is returned.
        EXPECT_TRUE(planned.has_value()) << refusal(planned);
        return planned.value_or(SavePlan{});
    }

    std::vector<std::string> confirm(const SavePlan& saved) {
        const auto report = state.confirm_save(saved.plan.id, saved.plan.revision);
        EXPECT_TRUE(report.has_value()) << refusal(report);
        // A refused run gives an empty list, which cannot match the outcomes that the tests
        // expect.
        return report ? outcomes(*report) : std::vector<std::string>{};
    }
};

TEST_F(LinkSaveTest, ReceivedFilesAreSavedUnderFreeSafeNamesAndNeverReplaceAFile) {
    write_text(destination / "photo.jpg", "already here");
    receive(1, "photo.jpg", "abc");
    receive(2, "../../escape.txt", "x");
    receive(3, "photo.jpg", "def");
    receive(4, "other.bin", "not asked for");

    // Repeats and unknown ids are ignored; the list's order holds.
    const SavePlan saved = plan({3, 1, 2, 1, 99});
    ASSERT_EQ(saved.plan.items.size(), 3U);
    std::vector<std::filesystem::path> targets;
    for (const PlanItem& item : saved.plan.items) targets.push_back(item.destination.value_or(""));
    // Items 1 and 3 get the same target. A free name is looked for among the files in the folder,
    // where "photo.jpg" is taken, and not among the plan's other items, so the clash is settled
    // when the plan runs.
    EXPECT_EQ(targets, (std::vector<std::filesystem::path>{destination / "photo (2).jpg", destination / "escape.txt",
                                                           destination / "photo (2).jpg"}));
    EXPECT_EQ(saved.plan.items[1].destination_label, "escape.txt");
    EXPECT_EQ(saved.plan.app, app_work::AppId::Link);
    const json::Value written = json::to_value(saved);
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"plan", "totalBytes", "actionableCount", "blockedCount", "irreversible"}));
    // The sizes of "abc", "x" and "def": 3 + 1 + 3 = 7.
    EXPECT_EQ(written["totalBytes"], 7);
    EXPECT_EQ(written["actionableCount"], 3);
    EXPECT_EQ(written["blockedCount"], 0);
    EXPECT_EQ(written["irreversible"], false);
    // The written plan must not reveal the folder where the received files are stored.
    EXPECT_EQ(written.dump().find(stored.path().string()), std::string::npos);

    // Item 1 takes "photo (2).jpg", so item 3, with the same target, is skipped and "abc" stays in
    // place.
    EXPECT_EQ(confirm(saved),
              (std::vector<std::string>{"1 done", "2 done", "3 skipped: " + std::string(exists_skipped)}));
    EXPECT_EQ(names_in(destination.path()), (std::vector<std::string>{"escape.txt", "photo (2).jpg", "photo.jpg"}));
    EXPECT_EQ(read_text(destination / "photo.jpg"), "already here");
    EXPECT_EQ(read_text(destination / "photo (2).jpg"), "abc");
    // "../../escape.txt" was cut down to its last part and landed inside the destination, with
    // nothing in the folder above it.
    EXPECT_FALSE(std::filesystem::exists(destination.path().parent_path() / "escape.txt"));
    // What was written left the list; its stored file stays where it was.
    EXPECT_EQ(received_ids(), (std::vector<std::uint64_t>{3, 4}));
    EXPECT_TRUE(std::filesystem::exists(stored / "transfer-1"));
    EXPECT_TRUE(std::filesystem::is_empty(state.inbound_folder()));

    // The plan stays: confirmed again, it skips what the first run wrote.
    const std::string skipped = "skipped: " + std::string(exists_skipped);
    EXPECT_EQ(confirm(saved), (std::vector<std::string>{"1 " + skipped, "2 " + skipped, "3 " + skipped}));
    EXPECT_EQ(read_text(destination / "photo (2).jpg"), "abc");

    EXPECT_TRUE(state.discard_save_plan(saved.plan.id).has_value());
    // Discarding twice is refused as a plan no longer open, while confirming a discarded plan gets
    // the same text as any plan that does not match.
    EXPECT_EQ(refusal(state.discard_save_plan(saved.plan.id)), "This plan is no longer open. Prepare it again.");
    EXPECT_EQ(refusal(state.confirm_save(saved.plan.id, saved.plan.revision)), plan_mismatch);
}

TEST_F(LinkSaveTest, AnAlteredFileIsRefusedAndNothingTakesItsName) {
    // The stored bytes are "what arrived" but the digest belongs to "what was sent", so verifying
    // must fail.
    receive(5, "report.pdf", "what arrived", digest_of("what was sent"));
    receive(6, "gone.pdf", "y");
    const SavePlan saved = plan({5, 6});
    // Removed after planning, so the plan still holds the item and the run finds its source
    // missing. That is a skip, not a failure like the altered file.
    std::filesystem::remove(stored / "transfer-6");
    EXPECT_EQ(confirm(saved), (std::vector<std::string>{"5 failed: The file arrived altered and was not saved.",
                                                        "6 skipped: The received file is no longer available."}));
    EXPECT_TRUE(std::filesystem::is_empty(destination.path()));
    EXPECT_TRUE(std::filesystem::is_empty(state.inbound_folder()));
    // Neither file was saved, so both stay in the received list.
    EXPECT_EQ(received_ids(), (std::vector<std::uint64_t>{5, 6}));
}

TEST_F(LinkSaveTest, AFileMovesOntoAnotherFileSystemByCopy) {
    faults::Scope scope;
    receive(7, "video.mp4", std::string(300 * 1024, 'v'));
    const SavePlan saved = plan({7});
    // EXDEV is what a rename answers across file systems. It is armed after planning so that it
    // strikes during the run, which then has to copy the 300 KiB instead.
    faults::fail_next(faults::FsOp::Rename, EXDEV);
    EXPECT_EQ(confirm(saved), (std::vector<std::string>{"7 done"}));
    EXPECT_EQ(names_in(destination.path()), (std::vector<std::string>{"video.mp4"}));
    EXPECT_EQ(read_text(destination / "video.mp4"), std::string(300 * 1024, 'v'));
    // A copy, unlike a rename, leaves its source in place, so the staged file has to be removed as
    // well.
    EXPECT_TRUE(std::filesystem::is_empty(state.inbound_folder()));
}

TEST_F(LinkSaveTest, APlanIsConfirmedOnlyAsWhatItSaves) {
    receive(1, "a.txt", "a");
    // The payload shares both its id, 1, and its file name with the received file, so nothing but
    // the kind of plan can tell the two apart.
    TransferRegistryTestFace::deliver(state, {.payload_id = 1, .content = "texto"});
    const SavePlan files = plan({1});
    const auto payload = state.plan_save_payload(1, "a.txt");
    ASSERT_TRUE(payload.has_value()) << refusal(payload);
    EXPECT_EQ(refusal(state.confirm_save(payload->plan.id, payload->plan.revision)), plan_mismatch);
    EXPECT_EQ(refusal(state.confirm_save_payload(files.plan.id, files.plan.revision)), plan_mismatch);
    // The right id with a later revision is refused too, as is an id that no plan has. All four
    // attempts get the same text and write nothing.
    EXPECT_EQ(refusal(state.confirm_save(files.plan.id, files.plan.revision + 1)), plan_mismatch);
    EXPECT_EQ(refusal(state.confirm_save(77, 1)), plan_mismatch);
    EXPECT_TRUE(std::filesystem::is_empty(destination.path()));
}

// A step's text, or "(ok)".
std::string step_answer(const std::expected<void, std::string>& answer) { return answer ? "(ok)" : answer.error(); }

TEST(LinkReceivedFileStep, AnItemWithoutSourceDigestOrDestinationStopsAtItsStep) {
    zelvo::testing::TempDir folder;
    write_text(folder / "temp", "x");
    // The step knows a digest for item 1 and for no other, so item 2 below cannot be verified.
    ReceivedFileStep step({{1, digest_of("x")}});
    const PlanItem bare{.id = 2, .action = PlanAction::Write, .label = "a"};
    // An item without source or destination passes check(). Each later step refuses what it needs
    // itself, so staging reports the source and committing the destination.
    EXPECT_EQ(step_answer(step.check(bare)), "(ok)");
    EXPECT_EQ(step_answer(step.stage(bare, folder / "temp")), "This item has no source.");
    // The file exists and can be read, but without a digest to compare with, it is refused and not
    // taken as intact.
    EXPECT_EQ(step_answer(step.verify(bare, folder / "temp")),
              "It is not possible to confirm this file arrived intact.");
    EXPECT_EQ(step_answer(step.verify({.id = 1}, folder / "missing")),
              "Could not verify the file: No such file or directory");
    EXPECT_EQ(step_answer(step.verify({.id = 1}, folder / "temp")), "(ok)");
    EXPECT_EQ(step_answer(step.commit(bare, folder / "temp")), "This item has no destination.");
}

TEST_F(LinkStateTest, APlanNeedsADestinationAndAReceivedFileWithAUsableName) {
    zelvo::testing::TempDir destination;
    // "con.txt" is a reserved device name on Windows even with its extension. The stored paths are
    // not written here, and the last plan still succeeds, so planning does not need the bytes.
    TransferRegistryTestFace::receive(state, {.transfer_id = 1, .name = "con.txt", .stored_path = data / "x"});
    TransferRegistryTestFace::receive(state, {.transfer_id = 2, .name = "b.txt", .stored_path = data / "y"});
    // File 2 is fine by itself, so this refusal comes from the missing destination.
    EXPECT_EQ(refusal(state.plan_save({2})), "First, choose the folder where you want to save what you received.");
    ASSERT_TRUE(state.set_destination(destination.path()).has_value());
    // An empty selection and one with nothing but unknown ids are refused alike, since both leave
    // no file to save.
    EXPECT_EQ(refusal(state.plan_save({})), "This transfer no longer exists.");
    EXPECT_EQ(refusal(state.plan_save({3, 4})), "This transfer no longer exists.");
    // One unusable name refuses the whole plan, although file 2 alone is accepted below.
    EXPECT_EQ(refusal(state.plan_save({1, 2})), "The received name cannot be used as a file. Nothing was saved.");
    EXPECT_EQ(refusal(state.plan_save({2})), "(ok)");
}

}  // namespace
}  // namespace zelvo::apps::link::testing
