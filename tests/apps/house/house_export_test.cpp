// Exporting the inventory into a picked folder, the stored snapshot, and importing a document.
#include "apps/house/house_export.hpp"

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "apps/house/house_items.hpp"
#include "apps/house/house_readable.hpp"
#include "apps/house/house_secondary.hpp"
#include "apps/house/house_transfer.hpp"
#include "apps/shared/record_json.hpp"
#include "core/faults.hpp"
#include "house_fixtures.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::house {
namespace {

namespace fs = std::filesystem;
using testing::date;
using testing::error_text;
using testing::House;
using testing::household;
using testing::name_taken;
using testing::parsed;
using testing::seed_all;
using zelvo::testing::english;
using zelvo::testing::read_text;
using zelvo::testing::write_text;

// The household opened, a picked export folder and the stores the commands use.
struct Office {
    House house;
    zelvo::testing::TempDir out;
    HandleStore handles;
    PlanStore plans;
    // Members are initialised in the order they are declared, so out and handles must stay above
    // this one. The token stands for the temporary folder in later plan requests.
    std::string folder =
        handles.issue(app_work::AppId::House, HandleKind::Folder, out.path(), handle_lifetime_ms).value();

    // The household has to be on disk before open_house runs, so that opening finds it. Afterwards
    // the inventory stands at revision 1, the number several tests pass literally. EXPECT is used
    // because the ASSERT macros return from the function and can't be used in a constructor.
    Office() {
        seed_all(house, household());
        EXPECT_TRUE(open_house(house.state, {date(2025, 1, 1)}).has_value());
    }
    [[nodiscard]] std::uint64_t revision() { return house.memory().revision; }
    // Sends the inventory's current revision with the request, so a plan made here isn't refused
    // as stale even after a test has saved something.
    HouseResult<Plan> plan(ExportFormat format = ExportFormat::Structured, ExportExclusions exclusions = {},
                           std::optional<std::string> item_id = std::nullopt) {
        return plan_export(house.state, handles, plans,
                           {.revision = revision(),
                            .item_id = std::move(item_id),
                            .format = format,
                            .exclusions = exclusions,
                            .destination_token = folder});
    }
    // A new plan is at revision 1, hence the default; a test passes another number to act as a
    // caller who saw a different plan.
    HouseResult<PlanRunReport> confirm(std::uint64_t plan_id, std::uint64_t plan_revision = 1) {
        return confirm_export(house.state, plans, {.plan_id = plan_id, .plan_revision = plan_revision});
    }
};

// The first row exports the whole household, the second a single item, both without prices. A new
// Office for each row is what lets both names carry number 000001.
TEST(HouseExport, WritesEachFormatAsTheExchangeBuildsItUnderANewNumber) {
    const ExportExclusions prices{.prices = true};
    const struct {
        ExportFormat format;
        std::optional<std::string> item;
        std::string_view name;
        HouseTransfer transfer;
    } cases[] = {
        {ExportFormat::Structured, std::nullopt, "zelvo-casa-000001.json",
         build_exchange_transfer(household(), prices)},
        {ExportFormat::Readable, "item-2", "zelvo-casa-000001.txt",
         build_exchange_transfer(select_item_export(household(), "item-2"), prices)},
    };
    for (const auto& c : cases) {
        Office office;
        const auto plan = office.plan(c.format, prices, c.item);
        // Stops before plan is dereferenced and prints the refusal's text.
        ASSERT_TRUE(plan.has_value()) << error_text(plan.error());
        ASSERT_EQ(plan->items.size(), 1u);
        EXPECT_EQ(plan->items[0].label, c.name);
        EXPECT_EQ(plan->items[0].destination_label, c.name);
        EXPECT_EQ(plan->items[0].action, PlanAction::Write);
        EXPECT_EQ(plan->items[0].blocked_reason, std::nullopt);
        const auto report = office.confirm(plan->id);
        ASSERT_TRUE(report.has_value()) << error_text(report.error());
        EXPECT_EQ(report->items.at(0).outcome, OutcomeKind::Done);
        const std::string written = read_text(office.out.path() / c.name);
        // The size promised in the plan must be the exact size of the file, so planning has to
        // work from the same text that confirming writes.
        EXPECT_EQ(plan->items[0].bytes, written.size());
        if (c.format == ExportFormat::Readable) {
            EXPECT_EQ(written, render_readable_inventory(c.transfer));
        } else {
            EXPECT_EQ(written, exchange_document_text(c.transfer).value());
            EXPECT_EQ(read_request_value<HouseTransfer>(parsed(written)), c.transfer);
        }
        // A finished run leaves no staged file behind, uses up its plan and closes the one work
        // entry it began. The revision stays at 1 because exporting changes no record.
        EXPECT_TRUE(office.house.staging_clean());
        EXPECT_FALSE(office.plans.holds(plan->id));
        EXPECT_EQ(office.house.work->begun, 1u);
        EXPECT_EQ(office.house.work->open, 0u);
        EXPECT_EQ(office.revision(), 1u);
    }
}

// Export names draw on the same counter as record ids. The blocked plan uses 1 although nothing is
// written, the contact uses 2, and so the next plan is named 000003.
TEST(HouseExport, TheNumberFollowsTheIdentifiersAndATakenNameIsNeverReplaced) {
    Office office;
    write_text(office.out.path() / "zelvo-casa-000001.json", "mine");
    // A taken name doesn't make planning fail: the plan is returned with the item marked as
    // blocked.
    const Plan blocked = office.plan().value();
    EXPECT_EQ(blocked.items[0].blocked_reason, name_taken);
    // Confirming a blocked plan still succeeds as a call; the skip is told in the item's outcome,
    // with the same reason as its message.
    auto report = office.confirm(blocked.id);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->items[0].outcome, OutcomeKind::Skipped);
    EXPECT_EQ(report->items[0].message, name_taken);
    EXPECT_EQ(read_text(office.out.path() / "zelvo-casa-000001.json"), "mine");

    // A contact takes number 2; a file made between planning and confirming is kept.
    ASSERT_TRUE(save_contact(office.house.state, {1, {.name = "Ana"}}).has_value());
    const Plan raced = office.plan().value();
    EXPECT_EQ(raced.items[0].label, "zelvo-casa-000003.json");
    // The plan saw this name as free, so the clash can be noticed only while confirming. The
    // existing file must win there too.
    write_text(office.out.path() / "zelvo-casa-000003.json", "theirs");
    report = office.confirm(raced.id);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->items[0].outcome, OutcomeKind::Skipped);
    EXPECT_EQ(read_text(office.out.path() / "zelvo-casa-000003.json"), "theirs");
    EXPECT_TRUE(office.house.staging_clean());
}

// Runs through the refusals in sequence on one Office, since later steps depend on which plans the
// earlier ones left open.
TEST(HouseExport, PlanningAndConfirmingRefuse) {
    Office office;
    // The path is the same folder that works elsewhere, so the handle's kind is the sole reason
    // for the refusal.
    const std::string file_token =
        office.handles.issue(app_work::AppId::House, HandleKind::File, office.out.path(), handle_lifetime_ms).value();
    auto refused =
        plan_export(office.house.state, office.handles, office.plans, {.revision = 1, .destination_token = file_token});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(error_text(refused.error()), "This item is not the expected type (folder). Try again.");
    refused = office.plan(ExportFormat::Structured, {}, "item-9");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(error_text(refused.error()), "This object no longer exists in the inventory.");
    // Neither refusal used a number.
    const Plan first = office.plan().value();
    EXPECT_EQ(first.items[0].label, "zelvo-casa-000001.json");

    // Making a second plan closes the first, which is why confirming the first is refused.
    const Plan second = office.plan().value();
    auto report = office.confirm(first.id);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(error_text(report.error()), "This plan is no longer open.");
    // A wrong plan revision is refused without using up the plan, and so is a work log that won't
    // begin. The same second plan can therefore still be confirmed below, once.
    report = office.confirm(second.id, 2);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(error_text(report.error()),
              "O conjunto mudou depois de teres confirmado. Revê o plano e confirma de novo.");
    office.house.work->refuse_begin = true;
    report = office.confirm(second.id);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(error_text(report.error()), "Zelvo's work log became unavailable.");
    office.house.work->refuse_begin = false;
    report = office.confirm(second.id);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->items[0].outcome, OutcomeKind::Done);
    report = office.confirm(second.id);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(error_text(report.error()), "This plan is no longer open.");
}

// open_house is deliberately not called here, so the records can come only from the seeded files.
TEST(HouseExport, TheSnapshotReadsTheFilesWithoutTheInventory) {
    House house;
    seed_all(house, household());
    // With true, repairs and contacts are left out and named as excluded; the other six keep a
    // fixed order. With false all eight are returned.
    const auto snapshot = export_house_snapshot(house.state, true);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->app_id, "com.zelvo.house");
    std::vector<std::string> names;
    for (const RecordEnvelope& envelope : snapshot->collections) names.push_back(envelope.collection);
    EXPECT_EQ(names, (std::vector<std::string>{"items", "attachments", "maintenance-tasks", "maintenance-history",
                                               "loans", "moving-lists"}));
    EXPECT_EQ(snapshot->excluded_collections, (std::vector<std::string>{"repairs", "contacts"}));
    EXPECT_EQ(export_house_snapshot(house.state, false).value().collections.size(), 8u);
}

// The first row is wrong in both app and version, and the app's message must win: telling someone
// to update would not help with a file from another app. The second row is wrong in its version
// alone.
TEST(HouseImport, RefusesAnotherAppBeforeANewerVersion) {
    const struct {
        std::string app;
        std::uint32_t version;
        std::string_view refusal;
    } cases[] = {
        {"com.zelvo.agenda", 2, "This file is not a Zelvo Home export."},
        {"com.zelvo.house", 2,
         "This file was created by a newer version of Zelvo Home. Update Zelvo to restore it; nothing has been "
         "changed."},
    };
    for (const auto& c : cases) {
        Office office;
        HouseTransfer transfer{.schema_version = c.version, .app_id = c.app, .data = household()};
        // Makes the document differ from the stored household, so that a refusal coming after a
        // partial import would show in the comparison below.
        transfer.data.items[0].name = "Outra";
        const auto refused = import_transfer(office.house.state, {1, transfer});
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(error_text(refused.error()), c.refusal);
        EXPECT_EQ(office.house.memory().data, household());
        EXPECT_EQ(office.revision(), 1u);
    }
}

TEST(HouseImport, ADocumentOfMoreItemsThanTheInventoryTakesStoresNothing) {
    Office office;
    HouseTransfer transfer{.data = household()};
    // The bound is inclusive on purpose: filling from the current size up to index max_items
    // leaves max_items + 1 items, one over the limit. With the household's 2 items and a limit of
    // 5000 that is 4999 added and 5001 in all.
    for (std::size_t i = transfer.data.items.size(); i <= max_items; ++i)
        transfer.data.items.push_back({.id = "item-extra-" + std::to_string(i), .name = "Caixa"});
    const auto refused = import_transfer(office.house.state, {1, transfer});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(error_text(refused.error()), "Zelvo Home stores a maximum of 5000 objects.");
    // Memory and files are compared separately, since a refusal must leave both untouched.
    EXPECT_EQ(office.house.memory().data, household());
    EXPECT_EQ(office.house.on_disk(), household());
    EXPECT_EQ(office.revision(), 1u);
}

// The export has no exclusions, so nothing may be lost on the way through the file.
TEST(HouseImport, AnExportImportedIntoAFreshInventoryGivesTheSameRecords) {
    Office office;
    const Plan plan = office.plan().value();
    ASSERT_TRUE(office.confirm(plan.id).has_value());
    const std::string document = read_text(office.out.path() / "zelvo-casa-000001.json");

    // Opened without seeding, so the imported records are all added and none updated. The import
    // moves the revision from 1 to 2.
    House fresh;
    ASSERT_TRUE(open_house(fresh.state, {date(2025, 1, 1)}).has_value());
    const auto imported =
        import_transfer(fresh.state, {1, read_request_value<HouseTransfer>(parsed(document)).value()});
    ASSERT_TRUE(imported.has_value()) << error_text(imported.error());
    EXPECT_EQ(imported->report.items_added, 2u);
    EXPECT_EQ(imported->report.contacts_added, 1u);
    EXPECT_EQ(imported->snapshot.revision, 2u);
    // Equality with the household also shows that the import keeps the ids from the document
    // instead of issuing new ones.
    EXPECT_EQ(fresh.on_disk(), household());
    EXPECT_EQ(fresh.memory().data, household());
}

// Collections are stored one after another, each by a rename, and an import that fails midway
// doesn't undo those already stored. What must hold is that memory matches the disk, even when
// that is a mix of new and old collections.
TEST(HouseImport, AFailedWriteLeavesMemoryAsTheFiles) {
    // Must equal the number of collections an import writes; a new collection needs a change in
    // the transfer below as well.
    constexpr int collections_written = 8;
    // Every collection changed, so that each is written.
    HouseTransfer transfer{.data = household()};
    HouseData& data = transfer.data;
    for (HouseItem& item : data.items) item.name += " (importado)";
    for (Contact& contact : data.contacts) contact.name += " (importado)";
    for (Attachment& attachment : data.attachments) attachment.label += " (importado)";
    for (MaintenanceTask& task : data.maintenance_tasks) task.name += " (importado)";
    for (MaintenanceEvent& event : data.maintenance_history) event.notes = "importado";
    for (Repair& repair : data.repairs) repair.summary += " (importado)";
    for (Loan& loan : data.loans) loan.borrower += " (importado)";
    for (MovingList& list : data.moving_lists) list.name += " (importado)";
    for (int failing = 0; failing < collections_written; ++failing) {
        // Built before the faults are planted, so the renames done while seeding and opening use
        // none of them up.
        Office office;
        const faults::Scope planted;
        // Lets the first renames through and fails the one after. With failing at 3, three
        // collections are stored and the fourth gets EIO.
        for (int i = 0; i < failing; ++i) faults::pass_next(faults::FsOp::Rename);
        faults::fail_next(faults::FsOp::Rename, EIO);
        const auto refused = import_transfer(office.house.state, {1, transfer});
        ASSERT_FALSE(refused.has_value()) << failing;
        const HouseInventory memory = office.house.memory();
        // The revision stays at 1 although some collections may already hold imported records.
        EXPECT_EQ(memory.revision, 1u) << failing;
        EXPECT_EQ(memory.data, office.house.on_disk()) << failing;
        // Items are stored first, so they keep the old name only when the very first rename fails.
        EXPECT_EQ(memory.data.items[0].name, failing == 0 ? "Caldeira" : "Caldeira (importado)") << failing;
    }
}

}  // namespace
}  // namespace zelvo::apps::house
