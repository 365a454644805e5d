// The house state: revisions, identifiers, error texts, limits, and the inventory in memory
// never running ahead of its files.
#include "apps/house/house_state.hpp"

#include <cerrno>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "apps/house/house_items.hpp"
#include "core/faults.hpp"
#include "house_fixtures.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::house {
namespace {

using testing::date;
using testing::House;
using zelvo::testing::english;
using Code = HouseError::Code;

// Leaves the id unset, which makes save_item add an item; with an id it updates that item or
// refuses.
SaveItemRequest new_item(std::uint64_t revision, std::string name) {
    return SaveItemRequest{.revision = revision, .item = {.name = std::move(name)}, .now_ms = 7};
}

// Builds a record to seed on disk, past save_item and its checks. It has a name so that a test can
// choose the id alone.
HouseItem stored_item(std::string id) { return HouseItem{.id = std::move(id), .name = "Objecto"}; }

TEST(HouseState, RevisionRules) {
    House house;
    // Nothing is open yet, and the answer is the text for that, not the one for a stale revision.
    const auto before = save_item(house.state, new_item(1, "Mesa"));
    ASSERT_FALSE(before.has_value());
    EXPECT_EQ(english(before.error().message()),
              "O inventário ainda não foi carregado nesta sessão. Abre-o antes de continuar.");

    const auto first = open_house(house.state, {date(2025, 1, 1)});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->revision, 1u);
    EXPECT_TRUE(first->items.empty());
    EXPECT_EQ(first->undecodable_records, 0u);
    // Opening again moves the revision even though no record changed, so an overview from the
    // earlier open can no longer be saved from.
    ASSERT_EQ(open_house(house.state, {date(2025, 1, 1)})->revision, 2u);

    const auto stale = save_item(house.state, new_item(1, "Mesa"));
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(english(stale.error().message()), "The inventory changed in another tab. Reload before saving.");
    // The refusal comes before any write: no item reached the disk.
    EXPECT_TRUE(house.stored("items").empty());

    // The stale attempt did not use up a revision, so 2 is still current. The name is stored
    // without its surrounding spaces.
    const auto saved = save_item(house.state, new_item(2, "  Mesa "));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->revision, 3u);
    ASSERT_EQ(saved->items.size(), 1u);
    EXPECT_EQ(saved->items[0].name, "Mesa");
}

TEST(HouseState, IdentifiersCountUpWithFreshRandomParts) {
    House house;
    // One counter serves all kinds of record: the item gets 1 and the task 2, not a 1 of its own.
    const std::string first = house.state.new_record_id("item").value();
    const std::string second = house.state.new_record_id("task").value();
    // Kind, 16 lowercase hex digits (64 random bits) and the count, joined by hyphens.
    const std::regex form("(item|task)-([0-9a-f]{16})-([0-9]+)");
    std::smatch a;
    std::smatch b;
    ASSERT_TRUE(std::regex_match(first, a, form)) << first;
    ASSERT_TRUE(std::regex_match(second, b, form)) << second;
    EXPECT_EQ(a[3], "1");
    EXPECT_EQ(b[3], "2");
    // The random part is drawn anew for each id, not once for the whole state.
    EXPECT_NE(a[2], b[2]);

    // Without randomness no id is given at all, rather than one that rests on the counter alone.
    FailingRandom failing;
    HouseState broken(house.data.path(), std::make_shared<platform::FakeEnvironment>(), nullptr, failing);
    const auto refused = broken.new_record_id("item");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, Code::Handles);
    // The handle error's message passes through unchanged; only the code is the house's own.
    EXPECT_EQ(refused.error().message(), HandleError{.code = HandleError::Code::NoRandomness}.message());
}

TEST(HouseState, EveryErrorHasItsText) {
    const struct {
        // The factories differ in where the text comes from: of() goes by the code,
        // field_too_long() puts the field's label into the sentence, and carrying() hands on the
        // message it is given, whatever the code.
        HouseError error;
        std::string_view text;
    } cases[] = {
        {HouseError::of(Code::ItemMissing), "This object no longer exists in the inventory."},
        {HouseError::of(Code::MaintenanceMissing), "This maintenance no longer exists in this record."},
        {HouseError::of(Code::DocumentMissing), "This document is no longer associated with this record."},
        {HouseError::of(Code::ContactMissing), "This contact no longer exists."},
        {HouseError::of(Code::LoanMissing), "This loan no longer exists."},
        {HouseError::of(Code::NameRequired), "Give the object a name. Other fields are optional."},
        {HouseError::field_too_long(field_keys::serial_number),
         "The field «serial number» is too long for Zelvo Home."},
        {HouseError::of(Code::TooManyItems), "Zelvo Home stores a maximum of 5000 objects."},
        {HouseError::of(Code::TooManyAttachments), "Each record stores a maximum of 64 documents."},
        {HouseError::of(Code::FrequencyOutOfRange), "Maintenance frequency must be between 1 and 1000."},
        {HouseError::of(Code::InternalCopyTooLarge),
         "Zelvo Home keeps internal copies up to 64 MB. Use a reference for larger files."},
        {HouseError::disk(std::make_error_code(std::errc::permission_denied)),
         "Could not complete the disk operation. No previous changes were made."},
        {HouseError::from(Poisoned{}), "The internal state of Zelvo became unavailable."},
        {HouseError::revision_exhausted(), "Could not save the change to the inventory."},
        {HouseError::carrying(Code::Exchange, Message::fixed("as it came")), "as it came"},
    };
    // A reworded message has to be changed here too, as the texts are compared whole.
    for (const auto& c : cases) EXPECT_EQ(english(c.error.message()), c.text);
}

TEST(HouseState, PoisonedInventoryRefusesWithItsText) {
    House house;
    // Simulates an inventory whose state can no longer be relied on. Opening must then answer with
    // an error and not load over it.
    house.state.poison_inventory_for_test();
    const auto refused = open_house(house.state, {date(2025, 1, 1)});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(english(refused.error().message()), "The internal state of Zelvo became unavailable.");
}

TEST(HouseState, TextLimitsCountCharacters) {
    House house;
    ASSERT_TRUE(open_house(house.state, {date(2025, 1, 1)}).has_value());
    std::string at_limit;
    // 160 two-byte letters make 320 bytes, so a limit counted in bytes would refuse the first
    // case.
    for (int i = 0; i < 160; ++i) at_limit += "é";
    const struct {
        ItemInput input;
        // Empty when the save must succeed. The cases place the limit at 160 characters for name,
        // room and supplier, and at 4000 for notes and coverage note.
        std::optional<std::string_view> refusal;
    } cases[] = {
        {{.name = at_limit}, std::nullopt},
        {{.name = at_limit + "x"}, "The field «name» is too long for Zelvo Home."},
        {{.name = "   "}, "Give the object a name. Other fields are optional."},
        {{.name = "a", .room = at_limit + "x"}, "The field «room» is too long for Zelvo Home."},
        {{.name = "a", .supplier = at_limit + "x"}, "The field «supplier» is too long for Zelvo Home."},
        {{.name = "a", .notes = std::string(4000, 'n')}, std::nullopt},
        {{.name = "a", .notes = std::string(4001, 'n')}, "The field «notes» is too long for Zelvo Home."},
        {{.name = "a", .coverage_note = std::string(4001, 'n')},
         "The field «coverage note» is too long for Zelvo Home."},
    };
    for (const auto& c : cases) {
        // Accepted cases add an item and move the revision, so it is read again before each save.
        const std::uint64_t revision = house.memory().revision;
        const auto saved = save_item(house.state, {.revision = revision, .item = c.input});
        if (c.refusal) {
            ASSERT_FALSE(saved.has_value());
            EXPECT_EQ(english(saved.error().message()), *c.refusal);
        } else {
            // The streamed text is evaluated only when the check fails, so error() is not called
            // on a result that holds a value.
            EXPECT_TRUE(saved.has_value()) << english(saved.error().message());
        }
    }
}

TEST(HouseState, AFullInventoryTakesNoNewItemButUpdatesOne) {
    House house;
    std::vector<json::Value> items;
    // Seeding the records fills the inventory to max_items without a save for each of them.
    for (std::size_t i = 0; i < max_items; ++i)
        items.push_back(to_record_value(stored_item("item-" + std::to_string(i))));
    house.seed("items", std::move(items));
    ASSERT_TRUE(open_house(house.state, {date(2025, 1, 1)}).has_value());
    const auto refused = save_item(house.state, new_item(1, "Nova"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, Code::TooManyItems);
    // Still revision 1, because the refused save did not move it. The limit applies to additions,
    // so a full inventory can still be edited.
    const auto updated = save_item(house.state, {.revision = 1, .item = {.id = "item-7", .name = "Outra"}});
    ASSERT_TRUE(updated.has_value());
    // Item-7 was seeded at index 7 and stays there: an update does not move an item to the end.
    EXPECT_EQ(updated->items[7].name, "Outra");
    // An unknown id is answered as a missing item. It is not taken for an addition, which would
    // have met the limit instead.
    const auto missing = save_item(house.state, {.revision = 2, .item = {.id = "item-x", .name = "Outra"}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, Code::ItemMissing);
    EXPECT_EQ(house.memory().data.items.size(), max_items);
}

// A stored record that does not read is written back unchanged where it stood: after the
// record it followed, or in its place once that one is gone.
TEST(HouseState, UnreadableRecordsAreCountedAndWrittenBackUnchanged) {
    House house;
    // Valid JSON, but the name is a number where an item needs text, so the file can be parsed
    // while this one record cannot be read as an item.
    const json::Value unreadable = zelvo::testing::parsed(R"({"id":"item-bad","name":7})");
    house.seed("items", {to_record_value(stored_item("item-1")), unreadable, to_record_value(stored_item("item-2"))});
    const auto opened = open_house(house.state, {date(2025, 1, 1)});
    ASSERT_TRUE(opened.has_value());
    // One unreadable record does not fail the open: it is counted and the two good items load.
    EXPECT_EQ(opened->undecodable_records, 1u);
    ASSERT_EQ(opened->items.size(), 2u);

    const auto saved = save_item(house.state, new_item(1, "Mesa"));
    ASSERT_TRUE(saved.has_value());
    // The count belongs to the open that met the record. A save reports 0 although the record is
    // still in the store, so 0 here does not mean it is gone.
    EXPECT_EQ(saved->undecodable_records, 0u);
    auto stored = house.stored("items");
    // item-1, the unreadable record, item-2 and the new Mesa at the end.
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[1], unreadable);
    EXPECT_EQ(read_record_value<HouseItem>(stored[3]).value().name, "Mesa");

    // item-1 is the record the unreadable one followed, so its place must now be found without
    // that neighbour.
    const auto removed = delete_item(
        house.state, {.revision = 2, .item_id = "item-1", .internal_copies = InternalCopyDisposal::KeepInternalCopies});
    ASSERT_TRUE(removed.has_value());
    stored = house.stored("items");
    ASSERT_EQ(stored.size(), 3u);
    // With item-1 gone the unreadable record moves up to the front and still stands before item-2.
    EXPECT_EQ(stored[0], unreadable);
    EXPECT_EQ(read_record_value<HouseItem>(stored[1]).value().id, "item-2");
}

TEST(HouseState, AFailedWriteLeavesMemoryAsTheFilesSay) {
    House house;
    house.seed("items", {to_record_value(stored_item("item-1"))});
    ASSERT_TRUE(open_house(house.state, {date(2025, 1, 1)}).has_value());
    {
        // The inner block ends the fault scope before the later save, which has to succeed.
        const faults::Scope planted;
        faults::fail_next(faults::FsOp::Rename, ENOSPC);
        const auto refused = save_item(house.state, new_item(1, "Mesa"));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().code, Code::Store);
    }
    EXPECT_EQ(house.memory().revision, 1u);
    // Memory is compared with a fresh reading of the files, so a change kept in memory after the
    // failed write would show here.
    EXPECT_EQ(house.memory().data, house.on_disk());
    // A later save does not carry the failed change along.
    const auto saved = save_item(house.state, {.revision = 1, .item = {.id = "item-1", .name = "Outro"}});
    ASSERT_TRUE(saved.has_value());
    // One item only: had Mesa stayed in memory, this save could have written it along with the
    // renamed item.
    ASSERT_EQ(house.on_disk().items.size(), 1u);
    EXPECT_EQ(house.on_disk().items[0].name, "Outro");
}

// Saving one item, or removing one, stores that change alone beside the items file, which
// stays as it was.
TEST(HouseState, SavingAnItemWritesThatItemAlone) {
    House house;
    house.seed("items", {to_record_value(stored_item("item-1")), to_record_value(stored_item("item-2"))});
    ASSERT_TRUE(open_house(house.state, {date(2025, 1, 1)}).has_value());
    const std::filesystem::path file = house.state.record_store().collection_path("items");
    // The file's text is kept to compare after the saves; comparing the records alone would not
    // show a rewrite with the same content.
    const std::string stored = zelvo::testing::read_text(file);
    ASSERT_TRUE(save_item(house.state, {.revision = 1, .item = {.id = "item-2", .name = "Mesa"}}).has_value());
    ASSERT_TRUE(save_item(house.state, new_item(2, "Cadeira")).has_value());
    EXPECT_EQ(zelvo::testing::read_text(file), stored);
    // Reading back has to combine the untouched items file with the changes stored beside it, and
    // the result must equal memory.
    EXPECT_EQ(house.on_disk(), house.memory().data);
    ASSERT_EQ(house.on_disk().items.size(), 3u);
    // The update holds its index, 1, and the new item follows the seeded ones at index 2.
    EXPECT_EQ(house.on_disk().items[1].name, "Mesa");
    EXPECT_EQ(house.on_disk().items[2].name, "Cadeira");

    const auto removed = delete_item(
        house.state, {.revision = 3, .item_id = "item-1", .internal_copies = InternalCopyDisposal::KeepInternalCopies});
    ASSERT_TRUE(removed.has_value());
    // Even a removal leaves the file alone, so item-1 is still written in it. Code that reads this
    // file directly, without the stored changes, would see an outdated inventory.
    EXPECT_EQ(zelvo::testing::read_text(file), stored);
    EXPECT_EQ(house.on_disk(), house.memory().data);
    EXPECT_EQ(house.on_disk().items.size(), 2u);
}

TEST(HouseState, AFailedOpenKeepsTheInventory) {
    House house;
    ASSERT_TRUE(open_house(house.state, {date(2025, 1, 1)}).has_value());
    // This is not valid JSON, so the whole collection fails to load, unlike a single unreadable
    // record, which is only counted.
    zelvo::testing::write_text(house.state.record_store().collection_path("loans"), "{ damaged");
    // A later date is sent so that a partly applied open would show in memory.
    const auto refused = open_house(house.state, {date(2025, 2, 2)});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, Code::Store);
    // Neither the revision nor the date may change until all collections have been read. The
    // overview from the first open therefore stays current, and today is still 2025-01-01.
    EXPECT_EQ(house.memory().revision, 1u);
    EXPECT_EQ(house.memory().today, date(2025, 1, 1));
}

}  // namespace
}  // namespace zelvo::apps::house
