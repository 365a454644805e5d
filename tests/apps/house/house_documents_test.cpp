// Attaching documents: planning from picked handles, confirming with real files, detaching.
#include "apps/house/house_documents.hpp"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "apps/house/house_export.hpp"
#include "apps/house/house_items.hpp"
#include "core/faults.hpp"
#include "house_fixtures.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::house {
namespace {

namespace fs = std::filesystem;
using testing::date;
using testing::error_text;
using testing::House;
using testing::name_taken;
using testing::values;
using zelvo::testing::english;
using zelvo::testing::read_text;
using zelvo::testing::write_text;

// Used at both stages: as the blocked reason when planning finds the file missing, and as the
// outcome message when a reference disappears between planning and confirmation.
constexpr std::string_view file_gone = "This file is no longer available.";
constexpr std::string_view not_open = "This plan is no longer open.";

// An opened inventory whose item "item-1" holds `held` documents, a folder of the user's
// files, and the handle and plan stores the commands use.
struct Desk {
    // Holds the inventory in memory and on disk, and the fake work log whose counters and refusals
    // the tests use.
    House house;
    zelvo::testing::TempDir user;
    HandleStore handles;
    // Keeps the plans by id. The house state separately keeps the pending documents of the last
    // plan, and a confirmation needs both, so the tests check the two apart.
    PlanStore plans;

    explicit Desk(std::size_t held = 0) {
        // Each held document belongs to "item-1", so `held` counts directly towards that item's
        // limit. The ids run from "doc-0" to "doc-5" for six documents.
        std::vector<Attachment> documents(held, Attachment{.item_id = "item-1"});
        for (std::size_t at = 0; at < held; ++at) documents[at].id = "doc-" + std::to_string(at);
        house.seed("items", values(std::vector<HouseItem>{{.id = "item-1", .name = "Caldeira"}}));
        house.seed("attachments", values(documents));
        // The seeds must be in place before this open, which loads them into memory. EXPECT is
        // used because an ASSERT cannot return from a constructor.
        EXPECT_TRUE(open_house(house.state, {date(2025, 1, 1)}).has_value());
    }
    // A user's file of `bytes` bytes (sparse above a few) and its handle.
    std::string picked(const std::string& name, std::uint64_t bytes = 3, HandleKind kind = HandleKind::File) {
        const fs::path path = user.path() / name;
        if (kind == HandleKind::Folder) {
            fs::create_directories(path);
        } else {
            // At most three bytes are really written and resize_file extends the file to its full
            // size, so a file above 64 MiB costs almost no time or disk space. The default size
            // gives the content "xxx".
            write_text(path, std::string(std::min<std::uint64_t>(bytes, 3), 'x'));
            fs::resize_file(path, bytes);
        }
        return handles.issue(app_work::AppId::House, kind, path, handle_lifetime_ms).value();
    }
    // Read from memory at each call, so requests built with it carry the current revision. A test
    // of a stale revision has to build its own request.
    [[nodiscard]] std::uint64_t revision() { return house.memory().revision; }
    HouseResult<Plan> plan(std::vector<std::string> tokens, AttachmentMode mode = AttachmentMode::InternalCopy,
                           DocumentRole role = DocumentRole::Invoice) {
        return plan_attachment(house.state, handles, plans,
                               {.revision = revision(),
                                .item_id = "item-1",
                                .document_tokens = std::move(tokens),
                                .role = role,
                                .mode = mode});
    }
    // The default plan revision is the one a new plan has. The fixed time 77 reappears as
    // `added_at_ms` in the stored record.
    HouseResult<AttachmentConfirmation> confirm(std::uint64_t plan_id, std::uint64_t plan_revision = 1) {
        return confirm_attachment(
            house.state, plans,
            {.revision = revision(), .plan_id = plan_id, .plan_revision = plan_revision, .now_ms = 77});
    }
    // The ids come in the order of the picked tokens, which lets a test work out the name of a
    // copy before it is placed.
    [[nodiscard]] std::vector<std::string> pending_ids() {
        std::vector<std::string> ids;
        auto slot = house.state.pending_attachment_plan().lock();
        // Without the lock, or with no plan pending, the list stays empty, so an empty result is
        // how tests see that nothing is waiting for confirmation.
        if (slot && (*slot)->has_value())
            for (const PendingDocument& document : (**slot)->documents) ids.push_back(document.attachment_id);
        return ids;
    }
};

// One entry for each plan item, in order, with nullopt for an item that can go ahead.
std::vector<std::optional<std::string>> blocked_reasons(const Plan& plan) {
    std::vector<std::optional<std::string>> reasons;
    for (const PlanItem& item : plan.items) reasons.push_back(item.blocked_reason);
    return reasons;
}

TEST(HouseDocuments, PlanningRefusesOrBlocksByTheLimits) {
    // 64 MiB is 67,108,864 bytes. A copy of exactly that size fits, and one more byte is blocked.
    constexpr std::uint64_t limit = 64ULL * 1024 * 1024;
    const std::optional<std::string> fits;
    const std::optional<std::string> too_large =
        "Zelvo Home keeps internal copies up to 64 MB. Use a reference for larger files.";
    const struct {
        std::string_view name;
        std::size_t held;
        std::vector<std::uint64_t> sizes;
        AttachmentMode mode;
        // Empty when planning is expected to succeed; `blocked` is then compared item by item.
        std::string_view refusal;
        std::vector<std::optional<std::string>> blocked;
    } cases[] = {
        {"60 held and 4 more", 60, {1, 1, 1, 1}, AttachmentMode::InternalCopy, "", {fits, fits, fits, fits}},
        {"60 held and 5 more",
         60,
         {1, 1, 1, 1, 1},
         AttachmentMode::Reference,
         "Each record stores a maximum of 64 documents.",
         {}},
        {"a copy of exactly 64 MiB and one byte more",
         0,
         {limit, limit + 1},
         AttachmentMode::InternalCopy,
         "",
         {fits, too_large}},
        {"a reference has no size limit", 0, {limit + 1}, AttachmentMode::Reference, "", {fits}},
        {"no document", 0, {}, AttachmentMode::Reference, "There is nothing to do in this plan.", {}},
    };
    // The two limits act differently. Too many documents refuse the whole plan, in reference mode
    // too: 60 held and 4 more make 64 and pass, 60 and 5 make 65 and fail. A file that is too
    // large blocks only its own item.
    for (const auto& c : cases) {
        Desk desk(c.held);
        std::vector<std::string> tokens;
        for (std::size_t at = 0; at < c.sizes.size(); ++at)
            tokens.push_back(desk.picked("f" + std::to_string(at) + ".pdf", c.sizes[at]));
        const auto plan = desk.plan(tokens, c.mode);
        if (!c.refusal.empty()) {
            ASSERT_FALSE(plan.has_value()) << c.name;
            EXPECT_EQ(error_text(plan.error()), c.refusal) << c.name;
            // A refused planning must leave no pending documents behind that a later confirmation
            // could take up.
            EXPECT_TRUE(desk.pending_ids().empty()) << c.name;
            continue;
        }
        ASSERT_TRUE(plan.has_value()) << c.name << ": " << error_text(plan.error());
        EXPECT_EQ(blocked_reasons(*plan), c.blocked) << c.name;
        std::vector<std::uint64_t> sizes;
        for (const PlanItem& item : plan->items) sizes.push_back(item.bytes);
        // The size is shown for blocked items as well, so the user can see why a file was too
        // large.
        EXPECT_EQ(sizes, c.sizes) << c.name << ": the plan shows each file's size";
        EXPECT_EQ(plan->app, app_work::AppId::House);
    }
}

TEST(HouseDocuments, PlanningRefusesAFolderAndBlocksAFileMovedAway) {
    Desk desk;
    const std::string folder = desk.picked("pasta", 0, HandleKind::Folder);
    const std::string file = desk.picked("a.pdf");
    // The good file does not save the plan: one handle of the wrong kind refuses all of it, and no
    // plan is stored.
    const auto refused = desk.plan({file, folder});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(error_text(refused.error()), "This item is not the expected type (file). Try again.");
    EXPECT_FALSE(desk.plans.get(1).has_value());

    // A file handle whose path has become a folder is not a file either.
    const std::string replaced = desk.picked("d.pdf");
    // The handle was issued for a file and still says so, so this refusal has to come from looking
    // at the path itself, hence the different message.
    fs::remove(desk.user.path() / "d.pdf");
    fs::create_directories(desk.user.path() / "d.pdf");
    const auto not_file = desk.plan({file, replaced});
    ASSERT_FALSE(not_file.has_value());
    EXPECT_EQ(error_text(not_file.error()), "This item is not a file.");
    EXPECT_TRUE(desk.pending_ids().empty());

    // A file that has gone missing is milder than a wrong type: the plan is made, the first file
    // stays usable and only the moved one is blocked.
    const std::string moved = desk.picked("b.pdf");
    fs::rename(desk.user.path() / "b.pdf", desk.user.path() / "c.pdf");
    const auto plan = desk.plan({file, moved}, AttachmentMode::Reference);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(blocked_reasons(*plan), (std::vector<std::optional<std::string>>{std::nullopt, std::string(file_gone)}));
    // References are planned as Write and internal copies as Copy. A reference keeps the picked
    // name as its destination, even when the file is no longer there.
    EXPECT_EQ(plan->items[1].action, PlanAction::Write);
    EXPECT_EQ(plan->items[1].destination_label, "b.pdf");
}

TEST(HouseDocuments, CopiesAreNamedFromTheIdAndTheLowercasedExtension) {
    // Only the last extension counts, so "backup.tar.gz" gives "gz". A missing extension, or one
    // with no letters or digits, becomes "bin", and the ten letters of "abcdefghij" are cut to
    // eight.
    const struct {
        std::string_view picked;
        std::string_view extension;
    } cases[] = {{"Photo.JPEG", "jpeg"},
                 {"backup.tar.gz", "gz"},
                 {"scan", "bin"},
                 {"nota.~_~", "bin"},
                 {"a.abcdefghij", "abcdefgh"}};
    for (const auto& c : cases) {
        Desk desk;
        const auto plan = desk.plan({desk.picked(std::string(c.picked))});
        ASSERT_TRUE(plan.has_value()) << c.picked;
        const std::string id = desk.pending_ids().at(0);
        EXPECT_TRUE(id.starts_with("doc-")) << id;
        // The name on disk comes from the new document's id, so two picked files with the same
        // name do not compete for it. The user's own name, with its capitals, survives in the
        // label.
        EXPECT_EQ(plan->items[0].destination_label, id + "." + std::string(c.extension)) << c.picked;
        EXPECT_EQ(plan->items[0].label, c.picked);
        EXPECT_EQ(plan->items[0].action, PlanAction::Copy);
    }
}

TEST(HouseDocuments, OnlyTheLastPlanningCanBeConfirmed) {
    Desk desk;
    const std::string token = desk.picked("a.pdf");
    const std::uint64_t first = desk.plan({token}).value().id;
    // Planning does not use up the handle, so the same token serves again. This second plan
    // replaces the first as the pending one.
    const std::uint64_t second = desk.plan({token}).value().id;
    auto refused = desk.confirm(first);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(error_text(refused.error()), not_open);
    // The refused attempt with the first id must not have disturbed the pending plan.
    EXPECT_TRUE(desk.confirm(second).has_value());

    // An open forgets the plan too.
    const std::uint64_t third = desk.plan({token}).value().id;
    // Reopening clears the pending documents from the house state, so the third plan's id no
    // longer leads to a confirmation.
    ASSERT_TRUE(open_house(desk.house.state, {date(2025, 1, 1)}).has_value());
    refused = desk.confirm(third);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(error_text(refused.error()), not_open);
}

TEST(HouseDocuments, ConfirmationRecordsOnlyWhatArrivedAndNeverOverwrites) {
    Desk desk;
    const std::string kept = desk.picked("kept.pdf");
    const std::string taken = desk.picked("taken.pdf");
    const std::string gone = desk.picked("gone.pdf");
    // All three files are present at planning, so none is blocked and the problems prepared below
    // are met only during confirmation.
    const Plan plan = desk.plan({kept, taken, gone}).value();
    const std::vector<std::string> ids = desk.pending_ids();
    const fs::path copies = desk.house.state.attachments_folder();
    fs::create_directories(copies);
    // The copy's name is known only once the plan has given the document its id, so the
    // conflicting file can be planted only now.
    write_text(copies / (ids[1] + ".pdf"), "theirs");
    fs::remove(desk.user.path() / "gone.pdf");

    const auto confirmed = desk.confirm(plan.id);
    ASSERT_TRUE(confirmed.has_value()) << error_text(confirmed.error());
    const std::vector<ItemOutcome>& outcomes = confirmed->report.items;
    // Each planned document gets an outcome in plan order, but only the one that was Done becomes
    // a record. A skipped document does not fail the confirmation.
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].outcome, OutcomeKind::Done);
    EXPECT_EQ(outcomes[1].outcome, OutcomeKind::Skipped);
    EXPECT_EQ(outcomes[1].message, name_taken);
    EXPECT_EQ(outcomes[2].outcome, OutcomeKind::Skipped);
    EXPECT_EQ(outcomes[2].message, "The source is no longer available.");
    EXPECT_EQ(read_text(copies / (ids[1] + ".pdf")), "theirs");
    EXPECT_EQ(read_text(copies / (ids[0] + ".pdf")), "xxx");
    ASSERT_EQ(confirmed->attached.size(), 1u);
    EXPECT_EQ(confirmed->attached[0].label, "kept.pdf");
    // The open left revision 1 and the whole confirmation counts as one change, however many
    // documents it held.
    EXPECT_EQ(confirmed->snapshot.revision, 2u);

    const std::vector<Attachment> stored = desk.house.on_disk().attachments;
    ASSERT_EQ(stored.size(), 1u);
    // The record is read back from disk and compared in full. Its location is the internal copy
    // and not the file the user picked.
    EXPECT_EQ(stored[0], (Attachment{.id = ids[0],
                                     .item_id = "item-1",
                                     .role = DocumentRole::Invoice,
                                     .mode = AttachmentMode::InternalCopy,
                                     .label = "kept.pdf",
                                     .location = (copies / (ids[0] + ".pdf")).string(),
                                     .bytes = 3,
                                     .added_at_ms = 77}));
    // A successful confirmation leaves nothing half done: staging is empty, the plan is gone from
    // both places that held it, and the one unit of work it began is closed.
    EXPECT_TRUE(desk.house.staging_clean());
    EXPECT_FALSE(desk.plans.holds(plan.id));
    EXPECT_TRUE(desk.pending_ids().empty());
    EXPECT_EQ(desk.house.work->open, 0u);
    EXPECT_EQ(desk.house.work->begun, 1u);
}

TEST(HouseDocuments, AReferenceMovedAwayIsSkippedAndTheRestRecorded) {
    Desk desk;
    const Plan plan =
        desk.plan({desk.picked("a.pdf"), desk.picked("b.pdf")}, AttachmentMode::Reference, DocumentRole::Manual)
            .value();
    // Moved after planning, so the plan had both files unblocked and the check made at
    // confirmation has to notice.
    fs::rename(desk.user.path() / "b.pdf", desk.user.path() / "c.pdf");
    const auto confirmed = desk.confirm(plan.id);
    ASSERT_TRUE(confirmed.has_value());
    EXPECT_EQ(confirmed->report.items[1].outcome, OutcomeKind::Skipped);
    EXPECT_EQ(confirmed->report.items[1].message, file_gone);
    ASSERT_EQ(confirmed->attached.size(), 1u);
    EXPECT_EQ(confirmed->attached[0].reference_state, AttachmentReferenceState::Present);
    EXPECT_EQ(desk.house.on_disk().attachments.at(0).location, (desk.user.path() / "a.pdf").string());
    // A reference points at the user's file and places no copy. is_empty throws for a missing
    // folder, so this line also needs the folder to exist.
    EXPECT_TRUE(fs::is_empty(desk.house.state.attachments_folder()));
}

TEST(HouseDocuments, AFailedConfirmationKeepsThePlanAndTheRecords) {
    const struct {
        std::string_view name;
        void (*spoil)(Desk&);
        std::string_view refusal;
        // Tells how far the confirmation got. The first two cases stop before copying; the last
        // two fail once the copy is in its folder, and it stays there without a record.
        bool copy_placed;
    } cases[] = {
        {"an open in between", [](Desk& desk) { (void)open_house(desk.house.state, {date(2025, 1, 1)}); }, not_open,
         false},
        {"work refused", [](Desk& desk) { desk.house.work->refuse_begin = true; },
         "Zelvo's work log became unavailable.", false},
        {"work not finished", [](Desk& desk) { desk.house.work->refuse_finish = true; },
         "Zelvo's work log became unavailable.", true},
        {"collection changed by another writer",
         [](Desk& desk) {
             // Saves over the stored revision 1 behind the inventory's back. The collection on
             // disk moves on while memory still expects the old revision, so the confirmation's
             // own save is refused.
             ASSERT_TRUE(desk.house.state.record_store().save_collection("attachments", 1, {}).has_value());
         },
         "This data was changed in another tab. Reload before saving.", true},
    };
    for (const auto& c : cases) {
        // One document is held from the start, so a count of 1 afterwards shows that the failure
        // neither added a record nor lost one.
        Desk desk(1);
        const Plan plan = desk.plan({desk.picked("a.pdf")}).value();
        const std::string id = desk.pending_ids().at(0);
        c.spoil(desk);
        // The request takes the revision memory holds now, so even after the extra open it is not
        // refused as stale and the intended cause is reached.
        const auto refused = desk.confirm(plan.id);
        ASSERT_FALSE(refused.has_value()) << c.name;
        EXPECT_EQ(error_text(refused.error()), c.refusal) << c.name;
        EXPECT_EQ(fs::exists(desk.house.state.attachments_folder() / (id + ".pdf")), c.copy_placed) << c.name;
        const HouseInventory memory = desk.house.memory();
        EXPECT_EQ(memory.data.attachments.size(), 1u) << c.name;
        EXPECT_EQ(desk.house.work->open, 0u) << c.name;
        // The plan store keeps the plan after each of these failures, even where the open has
        // cleared the pending documents.
        EXPECT_EQ(desk.plans.holds(plan.id), true) << c.name;
    }
}

TEST(HouseDocuments, AStaleRequestRevisionChangesNothingAndTheSamePlanConfirmsLater) {
    Desk desk;
    const Plan plan = desk.plan({desk.picked("a.pdf")}).value();
    // Called directly because Desk::confirm fills in the current revision. Memory is at 1 here, so
    // 7 does not match.
    auto refused = confirm_attachment(desk.house.state, desk.plans,
                                      {.revision = 7, .plan_id = plan.id, .plan_revision = 1, .now_ms = 1});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(error_text(refused.error()), "The inventory changed in another tab. Reload before saving.");
    // Now the inventory revision is right and the plan's is wrong, 2 against 1. The two are
    // checked separately and refused with different messages.
    refused = desk.confirm(plan.id, 2);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(error_text(refused.error()),
              "O conjunto mudou depois de teres confirmado. Revê o plano e confirma de novo.");
    // Both refusals come before any work is begun, which is why the same plan can still be
    // confirmed afterwards.
    EXPECT_EQ(desk.house.work->begun, 0u);
    EXPECT_TRUE(desk.confirm(plan.id).has_value());
}

TEST(HouseDocuments, DetachReleasesOnlyTheInventorysOwnCopy) {
    const struct {
        AttachmentMode mode;
        InternalCopyDisposal disposal;
        bool file_there;
        std::string_view sentence;
        // What the result reports, which is not the same as a file having been removed just now:
        // in the last case the copy was already gone and the detach still counts as a deletion.
        bool deleted;
        bool file_after;
    } cases[] = {
        {AttachmentMode::Reference, InternalCopyDisposal::DeleteInternalCopies, true,
         "The reference was removed from the record. The original file stays exactly where it was.", false, true},
        {AttachmentMode::InternalCopy, InternalCopyDisposal::KeepInternalCopies, true,
         "The record no longer shows this document. The copy Zelvo saved is still on the disk.", false, true},
        {AttachmentMode::InternalCopy, InternalCopyDisposal::DeleteInternalCopies, true,
         "The copy Zelvo saved was deleted. None of your files was changed.", true, false},
        {AttachmentMode::InternalCopy, InternalCopyDisposal::DeleteInternalCopies, false,
         "The copy Zelvo saved was deleted. None of your files was changed.", true, false},
    };
    for (const auto& c : cases) {
        Desk desk;
        const std::string token = desk.picked("a.pdf");
        const Plan plan = desk.plan({token}, c.mode).value();
        ASSERT_TRUE(desk.confirm(plan.id).has_value());
        // For a reference this location is the user's own file, so `file_after` being true in the
        // first case shows that asking to delete copies does not reach it.
        const Attachment attached = desk.house.memory().data.attachments.at(0);
        if (!c.file_there) fs::remove(attached.location);
        const auto detached = detach_document(desk.house.state, {desk.revision(), attached.id, c.disposal});
        ASSERT_TRUE(detached.has_value());
        EXPECT_EQ(detached->sentence, c.sentence);
        EXPECT_EQ(detached->deleted_internal_copy, c.deleted);
        EXPECT_EQ(fs::exists(attached.location), c.file_after);
        // The picked original must survive each combination of mode and disposal.
        EXPECT_TRUE(fs::exists(desk.user.path() / "a.pdf"));
        EXPECT_TRUE(desk.house.on_disk().attachments.empty());
        // Open, confirm and detach: revisions 1, 2 and 3.
        EXPECT_EQ(detached->snapshot.revision, 3u);
    }
}

TEST(HouseDocuments, ACopyThatCannotBeRemovedStaysRecorded) {
    Desk desk;
    const Plan plan = desk.plan({desk.picked("a.pdf")}).value();
    ASSERT_TRUE(desk.confirm(plan.id).has_value());
    const Attachment attached = desk.house.memory().data.attachments.at(0);
    const faults::Scope planted;
    // Planted only after the confirmation has succeeded, so that the detach is the call that meets
    // the failure.
    faults::fail_next(faults::FsOp::Remove, EACCES);
    const auto refused =
        detach_document(desk.house.state, {desk.revision(), attached.id, InternalCopyDisposal::DeleteInternalCopies});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(error_text(refused.error()), "Could not complete the disk operation. No previous changes were made.");
    EXPECT_TRUE(fs::exists(attached.location));
    // The record may go only if its copy could go. Otherwise the file would stay on disk with
    // nothing in the inventory pointing at it, so record and revision are both as before.
    EXPECT_EQ(desk.house.on_disk().attachments, std::vector<Attachment>{attached});
    EXPECT_EQ(desk.house.memory().revision, 2u);
    const auto missing =
        detach_document(desk.house.state, {desk.revision(), "doc-9", InternalCopyDisposal::KeepInternalCopies});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(error_text(missing.error()), "This document is no longer associated with this record.");
}

// A confirmation, a detach, a removal or an import that changes a few records of a larger
// collection stores that change beside the collection's file, which stays as it was, and writes
// no collection it leaves as it was; a fresh read of the files finds what memory holds.
TEST(HouseDocuments, SavesOfAFewRecordsStoreTheirChangeAlone) {
    const struct {
        std::string_view name;
        std::string_view collection;  // whose file stays as it was
        // Returns whether the change succeeded, so a case that did nothing cannot pass as one that
        // left the file alone.
        std::function<bool(Desk&)> change;
        std::size_t items;  // on disk after it, and documents
        std::size_t documents;
    } cases[] = {
        {"confirm", "attachments",
         [](Desk& desk) {
             // Confirming one document beside the six held ones gives 7; the items are left at 2.
             const auto plan = desk.plan({desk.picked("a.pdf")});
             return plan && desk.confirm(plan->id).has_value();
         },
         2, 7},
        {"detach", "attachments",
         [](Desk& desk) {
             return detach_document(desk.house.state,
                                    {desk.revision(), "doc-2", InternalCopyDisposal::KeepInternalCopies})
                 .has_value();
         },
         2, 5},
        {"delete", "items",
         [](Desk& desk) {
             // The last item is the one saved just before the change. It holds no documents, so
             // all six of "item-1" remain.
             const std::string id = desk.house.memory().data.items.back().id;
             return delete_item(desk.house.state, {desk.revision(), id, InternalCopyDisposal::KeepInternalCopies})
                 .has_value();
         },
         1, 6},
        {"import", "items",
         [](Desk& desk) {
             HouseTransfer transfer;
             // An id the inventory does not have yet, so the import adds a third item. The
             // transfer carries no documents, and the six already there stay.
             transfer.data.items = {{.id = "item-9", .name = "Mesa"}};
             return import_transfer(desk.house.state, {desk.revision(), transfer}).has_value();
         },
         3, 6},
    };
    for (const auto& c : cases) {
        Desk desk(6);
        // Makes a second item, so that deleting one leaves 1 and importing one gives 3.
        ASSERT_TRUE(save_item(desk.house.state, {.revision = desk.revision(), .item = {.name = "Fogão"}, .now_ms = 1})
                        .has_value());
        const fs::path file = desk.house.state.record_store().collection_path(c.collection);
        // Read after the setup save, so the comparison covers only the change under test.
        const std::string stored = read_text(file);
        ASSERT_TRUE(c.change(desk)) << c.name;
        EXPECT_EQ(read_text(file), stored) << c.name;
        // The unchanged file alone would not show where the change went; the journal beside it has
        // to exist, and the fresh read below has to find the change.
        EXPECT_TRUE(fs::exists(desk.house.state.record_store().journal_path(c.collection))) << c.name;
        // A collection the save did not change is not written.
        EXPECT_FALSE(fs::exists(desk.house.state.record_store().collection_path("loans"))) << c.name;
        const HouseData on_disk = desk.house.on_disk();
        EXPECT_EQ(on_disk, desk.house.memory().data) << c.name;
        EXPECT_EQ(on_disk.items.size(), c.items) << c.name;
        EXPECT_EQ(on_disk.attachments.size(), c.documents) << c.name;
    }
}

}  // namespace
}  // namespace zelvo::apps::house
