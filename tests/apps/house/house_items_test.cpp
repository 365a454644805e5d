// The overview, search, an item's detail and deleting an item with what belongs to it.
#include "apps/house/house_items.hpp"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/house/house_attachments.hpp"
#include "core/faults.hpp"
#include "house_fixtures.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::house {
namespace {

namespace fs = std::filesystem;
using testing::date;
using testing::House;
using testing::seed_all;
using testing::values;
using zelvo::testing::english;
using Code = HouseError::Code;

// Builds the record of a copy the inventory made itself. The label is the bare file name, while
// the location keeps the whole path, since that path decides later whether the file may be
// deleted.
Attachment copy_of(std::string id, std::string item_id, const fs::path& location) {
    return Attachment{.id = std::move(id),
                      .item_id = std::move(item_id),
                      .mode = AttachmentMode::InternalCopy,
                      .label = location.filename().string(),
                      .location = location.string()};
}

// Two items: item-1 with two copies, a reference, a task with its history, a repair and a
// loan; item-2 with a copy and a task; a contact and a moving list of both.
struct Household {
    // The order of these members matters: copies is initialised from house.state, so house has to
    // be declared before it. The data stays as it was seeded, and the tests compare the disk and
    // the memory with it after a change.
    House house;
    zelvo::testing::TempDir user;
    fs::path copies = house.state.attachments_folder();
    HouseData data;

    // Puts the files on disk first, then the records that point at them, and opens the inventory
    // last. A freshly opened household stands at revision 1, which remove relies on.
    Household() {
        fs::create_directories(copies);
        for (const char* name : {"copia-1.pdf", "copia-2.jpg", "outra.pdf"})
            zelvo::testing::write_text(copies / name, "x");
        // The user's own file lies in another temporary folder than the copies. Its attachment,
        // doc-2, sets no mode and so counts as a reference to a file that deletion must leave
        // alone.
        zelvo::testing::write_text(user.path() / "fatura.pdf", "mine");
        data.items = {{.id = "item-1", .name = "Caldeira"}, {.id = "item-2", .name = "Fogão"}};
        data.attachments = {copy_of("doc-1", "item-1", copies / "copia-1.pdf"),
                            {.id = "doc-2", .item_id = "item-1", .location = (user.path() / "fatura.pdf").string()},
                            copy_of("doc-3", "item-2", copies / "outra.pdf"),
                            copy_of("doc-4", "item-1", copies / "copia-2.jpg")};
        data.maintenance_tasks = {{.id = "task-1", .item_id = "item-1", .name = "Revisão"},
                                  {.id = "task-2", .item_id = "item-2", .name = "Limpeza"}};
        data.maintenance_history = {{.id = "event-1", .task_id = "task-1", .item_id = "item-1"}};
        // The repair names a contact as well as the item. Deleting item-1 takes the repair, but
        // the contact belongs to no item and must stay.
        data.repairs = {{.id = "repair-1", .item_id = "item-1", .summary = "Fuga", .contact_id = "contact-1"}};
        data.contacts = {{.id = "contact-1", .name = "Técnico"}};
        data.loans = {{.id = "loan-1", .item_id = "item-1", .borrower = "Ana"}};
        // The list names item-1 twice, at both ends, so a deletion that took out just the first
        // match would be noticed.
        data.moving_lists = {{.id = "move-1", .name = "Caixa", .item_ids = {"item-1", "item-2", "item-1"}}};
        seed_all(house, data);
        // EXPECT and not ASSERT, because a constructor cannot hold the return statement that a
        // fatal assertion expands to.
        EXPECT_TRUE(open_house(house.state, {date(2025, 1, 1)}).has_value());
    }

    // The revision is fixed at 1, so this fits the first change after opening. A second change has
    // to name revision 2 itself, as the test of kept copies does.
    HouseResult<ItemRemoval> remove(std::string item_id, InternalCopyDisposal disposal) {
        return delete_item(house.state, {.revision = 1, .item_id = std::move(item_id), .internal_copies = disposal});
    }
};

// Item-1 has three attachments: two copies and one reference. All three records go, but just the
// two copies are deleted as files, hence the counts of 3 and 2.
TEST(HouseItems, DeleteRemovesEverythingOfTheItemButTheUsersFiles) {
    Household home;
    const auto removal = home.remove("item-1", InternalCopyDisposal::DeleteInternalCopies);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a result that holds a value.
    ASSERT_TRUE(removal.has_value()) << english(removal.error().message());
    EXPECT_EQ(removal->removed_attachments, 3u);
    EXPECT_EQ(removal->deleted_internal_copies, 2u);
    EXPECT_EQ(english(Message::fixed(removal->sentence)),
              "The copies that Zelvo saved for this record are deleted. Your original files are not affected. The "
              "item record and its entries were removed.");
    EXPECT_EQ(removal->snapshot.revision, 2u);
    EXPECT_FALSE(fs::exists(home.copies / "copia-1.pdf"));
    EXPECT_FALSE(fs::exists(home.copies / "copia-2.jpg"));
    // The copy of item-2 lies in the same folder as the deleted ones: files are chosen by the
    // item's attachments, not by clearing the folder.
    EXPECT_TRUE(fs::exists(home.copies / "outra.pdf"));
    EXPECT_TRUE(fs::exists(home.user.path() / "fatura.pdf"));

    // Reads the files back instead of trusting the answer; what was written and what is held in
    // memory have to be the same.
    const HouseData left = home.house.on_disk();
    EXPECT_EQ(left, home.house.memory().data);
    // The expected leftovers are picked from the seeded data by index: item-2 is items[1], its
    // copy doc-3 is attachments[2] and its task is maintenance_tasks[1]. They must come back
    // unchanged.
    EXPECT_EQ(left.items, std::vector<HouseItem>{home.data.items[1]});
    EXPECT_EQ(left.attachments, std::vector<Attachment>{home.data.attachments[2]});
    EXPECT_EQ(left.maintenance_tasks, std::vector<MaintenanceTask>{home.data.maintenance_tasks[1]});
    EXPECT_TRUE(left.maintenance_history.empty());
    EXPECT_TRUE(left.repairs.empty());
    EXPECT_TRUE(left.loans.empty());
    EXPECT_EQ(left.contacts, home.data.contacts);
    // From item-1, item-2, item-1 both mentions of the deleted item are gone, and the list itself
    // stays with the one item left.
    EXPECT_EQ(left.moving_lists[0].item_ids, std::vector<std::string>{"item-2"});
}

// With KeepInternalCopies the record of doc-3 goes but its file outra.pdf stays, and the sentence
// tells the user that such files remain without a record.
TEST(HouseItems, KeepingCopiesSaysSoEvenWithoutDocuments) {
    Household home;
    const auto removal = home.remove("item-2", InternalCopyDisposal::KeepInternalCopies);
    ASSERT_TRUE(removal.has_value());
    EXPECT_EQ(removal->deleted_internal_copies, 0u);
    EXPECT_TRUE(fs::exists(home.copies / "outra.pdf"));
    EXPECT_EQ(english(Message::fixed(removal->sentence)),
              "The copies that Zelvo saved remain on the disk, without an associated record. Your original files are "
              "not affected. The item record and its entries were removed.");
    // The first deletion moved the inventory on to revision 2, so the request is current and what
    // refuses it is the absent item.
    const auto missing = delete_item(home.house.state, {.revision = 2, .item_id = "item-2"});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, Code::ItemMissing);
}

// Files are deleted before any record is written. When one file refuses, the item, its attachments
// and the revision are all still as they were, even though an earlier file is already gone.
TEST(HouseItems, AFailedRemovalStopsBeforeAnyRecordChanges) {
    Household home;
    {
        // The block keeps the planted faults to the deletion alone; the checks after it use the
        // file system without them.
        const faults::Scope planted;
        // The first removal, of copia-1.pdf, goes through and the second, of copia-2.jpg, fails
        // with EACCES. Failing the first one would not show what happens to a deletion that is
        // half done.
        faults::pass_next(faults::FsOp::Remove);
        faults::fail_next(faults::FsOp::Remove, EACCES);
        const auto refused = home.remove("item-1", InternalCopyDisposal::DeleteInternalCopies);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(english(refused.error().message()),
                  "Could not complete the disk operation. No previous changes were made.");
    }
    EXPECT_FALSE(fs::exists(home.copies / "copia-1.pdf"));  // removed before the failure
    EXPECT_TRUE(fs::exists(home.copies / "copia-2.jpg"));
    // The record of doc-1 still stands although its file is gone. release_attachment_file counts a
    // copy that is already gone as released, so the missing file is not an obstacle in itself.
    EXPECT_EQ(home.house.memory().revision, 1u);
    EXPECT_EQ(home.house.memory().data, home.data);
    EXPECT_EQ(home.house.on_disk(), home.data);
}

// Each collection is put in place by a rename, so failing the nth rename stops the deletion
// between two collections. Collections written before the failure stay written, and memory has to
// follow the files and not the state before the request.
TEST(HouseItems, AFailedWriteAtEachCollectionLeavesMemoryAsTheFiles) {
    // Items, attachments, tasks, history, repairs, loans and moving lists; contacts are not
    // touched. The number must match the collections a deletion writes: if it were higher, the
    // last round's fault would not be reached and the deletion would succeed.
    constexpr int collections_written = 7;
    for (int failing = 0; failing < collections_written; ++failing) {
        Household home;
        // Planted after the household is built, so that the renames made while seeding and opening
        // do not use up the faults.
        const faults::Scope planted;
        for (int i = 0; i < failing; ++i) faults::pass_next(faults::FsOp::Rename);
        faults::fail_next(faults::FsOp::Rename, EIO);
        const auto refused = home.remove("item-1", InternalCopyDisposal::KeepInternalCopies);
        ASSERT_FALSE(refused.has_value()) << failing;
        EXPECT_EQ(refused.error().code, Code::Store);
        const HouseInventory memory = home.house.memory();
        // The revision stays at 1 even when some collections have changed, because the change as a
        // whole did not succeed.
        EXPECT_EQ(memory.revision, 1u) << failing;
        EXPECT_EQ(memory.data, home.house.on_disk()) << failing;
        // Items are written first. With failing at 0 that very write is refused and both items
        // remain; from 1 on it has landed, so one item is left whichever later collection failed.
        EXPECT_EQ(memory.data.items.size(), failing == 0 ? 2u : 1u) << failing;
    }
}

// Queries are trimmed and compared without case, also beyond ASCII: « MÁQUINA DE » finds «Máquina
// de Lavar» and «ω» finds «Ω». An accent still counts, so «maquina» finds nothing.
TEST(HouseItems, SearchFoldsCaseButNotAccents) {
    House house;
    house.seed("items", values(std::vector<HouseItem>{
                            {.id = "item-1", .name = "Máquina de Lavar", .category = "Eletro", .room = "Cozinha"},
                            {.id = "item-2", .name = "Frigorífico", .room = "cozinha"},
                            {.id = "item-3", .name = "Sofá", .brand = "IKEA", .purchase = {.supplier = "Loja Ω"}},
                        }));
    ASSERT_TRUE(open_house(house.state, {date(2025, 1, 1)}).has_value());
    // The ids are compared in order, so the results must also keep the order of the stored items.
    // A blank query filters nothing; «lavar eletro» takes one word from the name and one from the
    // category. Room is matched exactly, case included: «Cozinha» and «cozinha» each find a
    // different item. Query and category narrow together.
    const struct {
        SearchRequest request;
        std::vector<std::string> ids;
    } cases[] = {
        {{.query = "máquina"}, {"item-1"}},
        {{.query = " MÁQUINA DE "}, {"item-1"}},
        {{.query = "maquina"}, {}},
        {{.query = "   "}, {"item-1", "item-2", "item-3"}},
        {{.query = "ikea"}, {"item-3"}},
        {{.query = "loja ω"}, {"item-3"}},
        {{.query = "lavar eletro"}, {"item-1"}},
        {{.room = "Cozinha"}, {"item-1"}},
        {{.room = "cozinha"}, {"item-2"}},
        {{.query = "o", .category = "Eletro"}, {"item-1"}},
    };
    for (const auto& c : cases) {
        const auto found = search_items(house.state, c.request);
        ASSERT_TRUE(found.has_value());
        std::vector<std::string> ids;
        for (const auto& summary : *found) ids.push_back(summary.id);
        EXPECT_EQ(ids, c.ids) << c.request.query;
    }
}

// Has no default branch, so a compiler that warns about unhandled enumerators points here when a
// state is added. The empty string after the switch serves a value outside the enumeration.
std::string state_name(MaintenanceDueState state) {
    switch (state) {
        case MaintenanceDueState::Due: return "due";
        case MaintenanceDueState::Overdue: return "overdue";
        case MaintenanceDueState::Planned: return "planned";
    }
    return "";
}

// Each task with a rule gives three dates, the first one interval after its anchor. For t2, weekly
// from 2024-12-28, these are 01-04, 01-11 and 01-18. Against today, 2025-01-11, they are overdue,
// due and planned.
TEST(HouseItems, OverviewListsUpcomingDatesStablyAndSummarisesItems) {
    House house;
    HouseData data;
    data.items = {{.id = "item-1", .name = "Caldeira", .category = "b", .room = "Sala"},
                  {.id = "item-2", .name = "Fogão", .category = "a", .room = "Cozinha"}};
    // t1 and t3 have the same rule and anchor, so they tie on every date and show that ties keep
    // the tasks' order. The manual t4 has no dates and must not appear.
    data.maintenance_tasks = {
        {.id = "t1", .item_id = "item-1", .rule = {RuleUnit::Days, 10}, .anchor_date = date(2025, 1, 1)},
        {.id = "t2", .item_id = "item-1", .rule = {RuleUnit::Weeks, 1}, .anchor_date = date(2024, 12, 28)},
        {.id = "t3", .item_id = "item-2", .rule = {RuleUnit::Days, 10}, .anchor_date = date(2025, 1, 1)},
        {.id = "t4", .item_id = "item-2", .rule = {RuleUnit::Manual, 0}}};
    // The first loan has been returned, so the open loan of item-1 is the one to Rui.
    data.loans = {{.id = "loan-1", .item_id = "item-1", .borrower = "Ana", .returned_on = date(2025, 1, 2)},
                  {.id = "loan-2", .item_id = "item-1", .borrower = "Rui"}};
    seed_all(house, data);
    const auto overview = open_house(house.state, {date(2025, 1, 11)});
    ASSERT_TRUE(overview.has_value());
    std::vector<std::string> order;
    // Cuts the year off each date, so 2025-01-04 becomes 01-04, and puts date, task and state in
    // one string so that a single comparison checks the whole list and its order.
    for (const auto& entry : overview->upcoming)
        order.push_back(entry.date.text().substr(5) + " " + entry.task_id + " " + state_name(entry.state));
    EXPECT_EQ(order, (std::vector<std::string>{"01-04 t2 overdue", "01-11 t1 due", "01-11 t2 due", "01-11 t3 due",
                                               "01-18 t2 planned", "01-21 t1 planned", "01-21 t3 planned",
                                               "01-31 t1 planned", "01-31 t3 planned"}));
    // Rooms and categories are sorted by name, not by item: the first item is in Sala with
    // category b, yet Cozinha and a come first.
    EXPECT_EQ(overview->rooms, (std::vector<std::string>{"Cozinha", "Sala"}));
    EXPECT_EQ(overview->categories, (std::vector<std::string>{"a", "b"}));
    // The summary counts both tasks of item-1 and takes the earlier of their next dates: 01-04
    // from t2, not 01-11 from t1.
    EXPECT_EQ(view_text(overview->items[0]),
              R"({"id":"item-1","name":"Caldeira","category":"b","room":"Sala","brand":null,"model":null,)"
              R"("attachmentCount":0,"maintenanceCount":2,"openLoan":"Rui","nextMaintenance":"2025-01-04"})");
    EXPECT_EQ(overview->open_loans.size(), 1u);

    // A later change answers with the open's today.
    const auto saved = save_item(house.state, {.revision = 1, .item = {.id = "item-2", .name = "Fogão"}, .now_ms = 1});
    ASSERT_TRUE(saved.has_value());
    // Entry 1 is t1 on 01-11, which is due only while today is 2025-01-11. The request carries no
    // day, and its now_ms of 1 must not be taken for one.
    EXPECT_EQ(saved->upcoming[1].state, MaintenanceDueState::Due);
}

// An item the save did not change is written back as it was stored, even in a form this
// program would not write itself (here without its empty purchase): only the edited one is
// written anew.
TEST(HouseItems, ASaveWritesBackTheItemsItDidNotChangeAsStored) {
    House house;
    // Has no purchase key, which a newly written item does have, so a rewrite of this record would
    // show in the comparison.
    const json::Value untouched = {{"createdAtMs", 1}, {"id", "item-1"}, {"name", "Sofá"}, {"updatedAtMs", 1}};
    house.seed("items", {untouched, {{"createdAtMs", 2}, {"id", "item-2"}, {"name", "Mesa"}, {"updatedAtMs", 2}}});
    ASSERT_TRUE(open_house(house.state, {date(2025, 1, 1)}).has_value());
    ASSERT_TRUE(
        save_item(house.state, {.revision = 1, .item = {.id = "item-2", .name = "Fogão"}, .now_ms = 9}).has_value());
    const std::vector<json::Value> stored = house.stored("items");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], untouched);
    // The save keeps the creation time 2 from the stored record, which the request does not carry,
    // and takes the update time from now_ms.
    EXPECT_EQ(stored[1], json::Value({{"createdAtMs", 2},
                                      {"id", "item-2"},
                                      {"name", "Fogão"},
                                      {"purchase", json::Value::object()},
                                      {"updatedAtMs", 9}}));
}

// Attachments keep their stored order, doc-1, doc-2, doc-4, so index 1 is the reference. Its state
// is Present because the household did write fatura.pdf.
TEST(HouseItems, DetailShowsTheItemWithItsViews) {
    Household home;
    const auto detail = item_detail(home.house.state, {.item_id = "item-1", .today = date(2025, 1, 1)});
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->attachments.size(), 3u);
    EXPECT_EQ(detail->attachments[1].reference_state, AttachmentReferenceState::Present);
    EXPECT_EQ(detail->maintenance.size(), 1u);
    EXPECT_EQ(detail->history.size(), 1u);
    // One entry for each of the ten fields that purchase_provenance_fields reports, filled in or
    // not.
    EXPECT_EQ(detail->provenance.size(), 10u);
    EXPECT_FALSE(detail->coverage.coverage_until.has_value());
    const auto missing = item_detail(home.house.state, {.item_id = "item-9", .today = date(2025, 1, 1)});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, Code::ItemMissing);
}

// Calls release_attachment_file directly with locations that a record might hold. Being under the
// copies folder by its text is not enough: the path must name a regular file directly in it, with
// the kind of name a copy gets.
TEST(HouseItems, OnlyTheInventorysOwnCopyIsEverRemoved) {
    zelvo::testing::TempDir data;
    const fs::path copies = data.path() / "apps" / "house" / "attachments";
    fs::create_directories(copies / "pasta.d");
    zelvo::testing::write_text(copies / "copia.pdf", "x");
    zelvo::testing::write_text(copies / "cópia 1.pdf", "x");
    zelvo::testing::write_text(data.path() / "apps" / "house" / "x.pdf", "x");
    zelvo::testing::write_text(data.path() / "mine.pdf", "mine");
    fs::create_symlink(data.path() / "mine.pdf", copies / "ligacao.pdf");
    // The order of the last two cases matters. They share a path: the first deletes the file, and
    // the second then finds nothing and must still count as released.
    const struct {
        const char* name;
        fs::path location;
        bool released;
    } cases[] = {
        {"a name climbing out", copies / ".." / "x.pdf", false},
        {"a link", copies / "ligacao.pdf", false},
        {"a folder", copies / "pasta.d", false},
        {"another name", copies / "cópia 1.pdf", false},
        {"a file elsewhere", data.path() / "mine.pdf", false},
        {"the copy", copies / "copia.pdf", true},
        {"a copy already gone", copies / "copia.pdf", true},
    };
    for (const auto& c : cases) {
        const auto released = release_attachment_file(copy_of("doc-1", "item-1", c.location),
                                                      InternalCopyDisposal::DeleteInternalCopies, copies);
        // Refusing to delete is not an error. The call answers with a value that says the copy was
        // kept, so a location it will not touch does not block the caller.
        ASSERT_TRUE(released.has_value()) << c.name;
        EXPECT_EQ(released->internal_copy_released, c.released) << c.name;
        EXPECT_EQ(released->sentence, c.released ? texts::copy_deleted : texts::copy_kept) << c.name;
    }
    for (const fs::path& kept : {data.path() / "apps" / "house" / "x.pdf", data.path() / "mine.pdf", copies / "pasta.d",
                                 copies / "cópia 1.pdf"})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    // Looks at the link itself, whereas exists would follow it and report on its target.
    EXPECT_TRUE(fs::is_symlink(copies / "ligacao.pdf"));
    EXPECT_FALSE(fs::exists(copies / "copia.pdf"));

    // Without a mode the attachment is a reference, and the user's file stays even though deletion
    // of copies was asked for.
    const Attachment reference{.id = "doc-2", .location = (data.path() / "mine.pdf").string()};
    EXPECT_EQ(release_attachment_file(reference, InternalCopyDisposal::DeleteInternalCopies, copies)->sentence,
              texts::reference_released);
    EXPECT_TRUE(fs::exists(data.path() / "mine.pdf"));
}

}  // namespace
}  // namespace zelvo::apps::house
