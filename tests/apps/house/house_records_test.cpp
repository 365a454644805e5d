/*
 * Checks how stored house records are read from JSON values and how they are written back in two
 * forms. One test pairs malformed JSON with the exact refusal text expected for it, and the next
 * compares accepted objects and arrays with hand-built records. The writing test fixes the key
 * order of both outputs, and the last test feeds both outputs back to the reader and expects an
 * equal record. The refusal and reading cases start as JSON text that small templates parse and
 * pass to read_record_value. The refusal test sets the locale before its table runs, because some
 * expected texts are in Portuguese.
 */
#include "apps/house/house_records.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include <gtest/gtest.h>

#include "house_fixtures.hpp"
#include "services/i18n/i18n.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::house {
namespace {

using testing::date;
using testing::parsed;
using testing::refusal_of;
using zelvo::testing::HoldsValue;

// Each instantiation has the same signature whatever the record type, which lets the refusal table
// hold it as a plain function pointer.
template <class Record>
std::string stored_refusal(std::string_view text) {
    // Parsing comes before reading, so a literal such as 18446744073709551616 has to survive the
    // parser and be turned down by the reader, whose message names the expected type.
    return refusal_of(read_record_value<Record>(parsed(text)));
}

// Hands back the std::expected unopened and leaves the matcher to look inside, so a refusal is not
// dereferenced here.
template <class Record>
std::expected<Record, std::string> stored(std::string_view text) {
    return read_record_value<Record>(parsed(text));
}

// Goes by way of to_record_value, the form the store keeps, while record_text writes a record
// directly as text. The two give different key orders, so an expected text has to match the route
// taken.
std::string stored_text(const auto& record) { return json::write_compact(to_record_value(record)).value(); }

// The order here is also the order of positions in the array form: `id` is element 0, `purchase`
// element 8 and `updatedAtMs` element 10. Adding or moving a field changes this text, the array
// cases and the lengths in their refusals together.
constexpr std::string_view item_keys =
    "expected one of `id`, `name`, `category`, `room`, `brand`, `model`, `serialNumber`, `notes`, `purchase`, "
    "`createdAtMs`, `updatedAtMs`";
// This is declared order, in which `bytes` comes seventh. In the sorted text built by
// attachment_text it comes second.
constexpr std::string_view attachment_keys =
    "expected one of `id`, `itemId`, `role`, `mode`, `label`, `location`, `bytes`, `addedAtMs`";
// Variants are matched by exact case, so "Invoice" is refused with this list. A choice of two
// variants is worded differently, as "expected `a` or `b`".
constexpr std::string_view roles = "expected one of `invoice`, `manual`, `warranty`, `photo`, `other`";
// `manual` is listed as a unit like the others, although it takes no count.
constexpr std::string_view units = "expected one of `days`, `weeks`, `months`, `years`, `manual`";

// A stored attachment whose members, keys sorted, are these and the rest of a valid one.
std::string attachment_text(std::string_view bytes) {
    // The inserted piece must be empty or end with its own comma, because a quoted key follows it
    // directly. It lands between `addedAtMs` and `id`, so its keys should sort between those two;
    // `bytes` and `extra` do.
    return std::string(R"({"addedAtMs":1,)") + std::string(bytes) +
           R"("id":"doc","itemId":"i","label":"f.pdf","location":"/a/f.pdf","mode":"reference","role":"invoice"})";
}

// Members that are present are judged before absent ones are looked for: {"createdAtMs":-1} is
// refused for the integer, not for the lacking `id`. Absent fields are then reported in declared
// order, so {"addedAtMs":1} names `id` although seven fields are lacking. For integers the written
// form counts as well as the value: 1.0 and 1e3 are refused as floating point even though both are
// whole numbers.
TEST(HouseStoredRecords, RefuseWithTheReaderTexts) {
    // The rows for 2023-02-29 expect a Portuguese sentence, so the locale has to be in place
    // before the reader runs. A failed switch ends the test here instead of showing up as
    // mismatches in those rows.
    ASSERT_TRUE(i18n::set_locale("pt-PT"));
    const struct {
        // The row names the record type by choosing an instantiation, which lets one table cover
        // records, enumerations and rules alike.
        std::string (*refusal)(std::string_view);
        // Owned because some rows build their text with attachment_text; a string_view would point
        // into a temporary that is gone by the time the loop runs.
        std::string text;
        // In an array that is too short, the length reported is the index of the first element
        // that is lacking and has no default. ["i"] stops at `name` and gives 1. ["i","n"] gives
        // 9, because elements 2 to 8 have defaults and `createdAtMs` at index 9 has none. An array
        // that is too long reports its full count, so twelve elements for an item give 12.
        std::string error;
    } cases[] = {
        // items: kinds, keys, integers, the purchase
        {stored_refusal<HouseItem>, "null", "invalid type: null, expected struct HouseItem"},
        {stored_refusal<HouseItem>, R"("item")", "invalid type: string \"item\", expected struct HouseItem"},
        {stored_refusal<HouseItem>, R"({"Name":"x"})", "unknown field `Name`, " + std::string(item_keys)},
        {stored_refusal<HouseItem>, R"({"colour":"red","createdAtMs":1,"id":"i","name":"n","updatedAtMs":2})",
         "unknown field `colour`, " + std::string(item_keys)},
        {stored_refusal<HouseItem>, R"({"createdAtMs":1,"name":"n"})", "missing field `id`"},
        {stored_refusal<HouseItem>, R"({"id":"i","name":"n"})", "missing field `createdAtMs`"},
        {stored_refusal<HouseItem>, R"({"createdAtMs":1,"id":"i","name":"n"})", "missing field `updatedAtMs`"},
        {stored_refusal<HouseItem>, R"({"id":null})", "invalid type: null, expected a string"},
        {stored_refusal<HouseItem>, R"({"category":5})", "invalid type: integer `5`, expected a string"},
        {stored_refusal<HouseItem>, R"({"createdAtMs":-1})", "invalid value: integer `-1`, expected u64"},
        {stored_refusal<HouseItem>, R"({"createdAtMs":1.5})", "invalid type: floating point `1.5`, expected u64"},
        {stored_refusal<HouseItem>, R"({"createdAtMs":1.0})", "invalid type: floating point `1.0`, expected u64"},
        {stored_refusal<HouseItem>, R"({"createdAtMs":1e3})", "invalid type: floating point `1000.0`, expected u64"},
        {stored_refusal<HouseItem>, R"({"createdAtMs":"1"})", "invalid type: string \"1\", expected u64"},
        {stored_refusal<HouseItem>, R"({"createdAtMs":18446744073709551616})",
         "invalid value: integer `18446744073709551616`, expected u64"},
        {stored_refusal<HouseItem>, R"({"createdAtMs":1,"id":"i","name":"n","purchase":null})",
         "invalid type: null, expected struct PurchaseRecord"},
        {stored_refusal<HouseItem>, R"({"purchase":{"priceCents":1},"zzz":1})",  // a fault inside comes first
         "unknown field `zzz`, " + std::string(item_keys)},
        {stored_refusal<HouseItem>, "[]", "invalid length 0, expected struct HouseItem with 11 elements"},
        {stored_refusal<HouseItem>, R"(["i"])", "invalid length 1, expected struct HouseItem with 11 elements"},
        {stored_refusal<HouseItem>, R"(["i","n"])", "invalid length 9, expected struct HouseItem with 11 elements"},
        {stored_refusal<HouseItem>, R"(["i","n",null,null,null,null,null,null,{}])",
         "invalid length 9, expected struct HouseItem with 11 elements"},
        {stored_refusal<HouseItem>, R"(["i","n",null,null,null,null,null,null,{},1])",
         "invalid length 10, expected struct HouseItem with 11 elements"},
        {stored_refusal<HouseItem>, R"(["i","n",null,null,null,null,null,null,{},1,2,3])",
         "invalid length 12, expected fewer elements in array"},
        // purchases
        {stored_refusal<PurchaseRecord>, R"({"price":1})",
         "unknown field `price`, expected one of `supplier`, `purchaseDate`, `priceCents`, `currency`, "
         "`coverageUntil`, `coverageNote`"},
        {stored_refusal<PurchaseRecord>, R"({"priceCents":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {stored_refusal<PurchaseRecord>, R"({"priceCents":12.5})", "invalid type: floating point `12.5`, expected i64"},
        {stored_refusal<PurchaseRecord>, R"({"coverageUntil":"2023-02-29"})", "Essa data não existe no calendário."},
        {stored_refusal<PurchaseRecord>, R"({"purchaseDate":"29/02/2024"})", std::string(date_form_text)},
        {stored_refusal<PurchaseRecord>, R"(["a",null,null,null,null,null,null])",
         "invalid length 7, expected fewer elements in array"},
        {stored_refusal<PurchaseRecord>, "true", "invalid type: boolean `true`, expected struct PurchaseRecord"},
        // attachments and their enumerations
        {stored_refusal<Attachment>, attachment_text(""), "missing field `bytes`"},
        {stored_refusal<Attachment>, R"({"addedAtMs":1})", "missing field `id`"},
        {stored_refusal<Attachment>, attachment_text(R"("bytes":-1,)"), "invalid value: integer `-1`, expected u64"},
        {stored_refusal<Attachment>, attachment_text(R"("bytes":1,"extra":0,)"),
         "unknown field `extra`, " + std::string(attachment_keys)},
        {stored_refusal<Attachment>, R"({"bytes":1,"label":null})", "invalid type: null, expected a string"},
        {stored_refusal<Attachment>, R"(["doc","i","invoice","reference","f","/f",1])",
         "invalid length 7, expected struct Attachment with 8 elements"},
        {stored_refusal<Attachment>, R"(["doc","i","invoice","reference","f","/f",1,2,3])",
         "invalid length 9, expected fewer elements in array"},
        {stored_refusal<DocumentRole>, R"("Invoice")", "unknown variant `Invoice`, " + std::string(roles)},
        {stored_refusal<DocumentRole>, "{}", "invalid value: map, expected map with a single key"},
        {stored_refusal<DocumentRole>, R"({"invoice":null,"photo":null})",
         "invalid value: map, expected map with a single key"},
        {stored_refusal<DocumentRole>, R"({"invoice":1})", "invalid type: integer `1`, expected unit"},
        {stored_refusal<DocumentRole>, "3", "invalid type: integer `3`, expected string or map"},
        {stored_refusal<AttachmentMode>, R"("internalCopy")",
         "unknown variant `internalCopy`, expected `internal_copy` or `reference`"},
        {stored_refusal<AttachmentMode>, R"("REFERENCE")",
         "unknown variant `REFERENCE`, expected `internal_copy` or `reference`"},
        // maintenance rules: unknown keys skipped, the count's width, the manual case's lack of one
        {stored_refusal<MaintenanceRule>, R"({"every":2})", "missing field `unit`"},
        {stored_refusal<MaintenanceRule>, R"({"unit":"weeks"})", "missing field `every`"},
        {stored_refusal<MaintenanceRule>, R"({"every":null,"unit":"weeks"})", "invalid type: null, expected u32"},
        {stored_refusal<MaintenanceRule>, R"({"every":3,"unit":"manual"})",
         "invalid type: integer `3`, expected unit variant MaintenanceRule::Manual"},
        {stored_refusal<MaintenanceRule>, R"({"every":1,"unit":"Weeks"})",
         "unknown variant `Weeks`, " + std::string(units)},
        {stored_refusal<MaintenanceRule>, R"({"every":4294967296,"unit":"days"})",
         "invalid value: integer `4294967296`, expected u32"},
        {stored_refusal<MaintenanceRule>, R"({"every":-1,"unit":"days"})", "invalid value: integer `-1`, expected u32"},
        {stored_refusal<MaintenanceRule>, R"({"every":2.0,"unit":"days"})",
         "invalid type: floating point `2.0`, expected u32"},
        {stored_refusal<MaintenanceRule>, R"({"every":"2","unit":"days"})", "invalid type: string \"2\", expected u32"},
        {stored_refusal<MaintenanceRule>, R"(["manual"])",
         "invalid length 1, expected adjacently tagged enum MaintenanceRule"},
        {stored_refusal<MaintenanceRule>, "[]", "invalid length 0, expected adjacently tagged enum MaintenanceRule"},
        {stored_refusal<MaintenanceRule>, R"(["days",30,1])", "invalid length 3, expected fewer elements in array"},
        {stored_refusal<MaintenanceRule>, R"([{"days":null},30])", "invalid type: map, expected variant identifier"},
        {stored_refusal<MaintenanceRule>, R"("days")",
         "invalid type: string \"days\", expected adjacently tagged enum "
         "MaintenanceRule"},
        // tasks, consumables and events
        {stored_refusal<MaintenanceTask>, R"({"consumables":null})", "invalid type: null, expected a sequence"},
        {stored_refusal<MaintenanceTask>, R"({"sharedWithAgenda":null})", "invalid type: null, expected a boolean"},
        {stored_refusal<MaintenanceTask>, R"({"id":"t","itemId":"i","name":"n","rule":null})",
         "invalid type: null, expected adjacently tagged enum MaintenanceRule"},
        {stored_refusal<MaintenanceTask>, R"({"id":"t","itemId":"i","name":"n"})", "missing field `rule`"},
        {stored_refusal<MaintenanceTask>, R"({"id":"t","itemId":"i","name":"n","note":"x","rule":["manual",null]})",
         "unknown field `note`, expected one of `id`, `itemId`, `name`, `rule`, `anchorDate`, `lastCompletedOn`, "
         "`consumables`, `notes`, `sharedWithAgenda`"},
        {stored_refusal<MaintenanceTask>, R"(["t","i","n"])",
         "invalid length 3, expected struct MaintenanceTask with 9 elements"},
        {stored_refusal<MaintenanceTask>, R"(["t","i","n",["manual",null],null,null,[],null,false,1])",
         "invalid length 10, expected fewer elements in array"},
        {stored_refusal<Consumable>, R"(["c"])", "invalid length 1, expected struct Consumable with 4 elements"},
        {stored_refusal<Consumable>, R"(["c","n",null,null,null])",
         "invalid length 5, expected fewer elements in array"},
        {stored_refusal<MaintenanceEvent>, R"(["e","t","i","2024-05-01",null,null])",
         "invalid length 6, expected struct MaintenanceEvent with 7 elements"},
        {stored_refusal<MaintenanceEvent>, R"({"completedOn":"2024-05-01","id":"e","itemId":"i","taskId":"t"})",
         "missing field `recordedAtMs`"},
        {stored_refusal<MaintenanceEvent>, R"({"recordedAtMs":-5})", "invalid value: integer `-5`, expected u64"},
        {stored_refusal<MaintenanceEvent>, R"({"completedOn":null})", "invalid type: null, expected a string"},
        // repairs, contacts, loans and moving lists
        {stored_refusal<Repair>, R"({"id":"r","itemId":"i","occurredOn":"2024-01-02"})", "missing field `summary`"},
        {stored_refusal<Repair>, R"({"declaredCostCents":1e3})", "invalid type: floating point `1000.0`, expected i64"},
        {stored_refusal<Repair>, R"({"declaredCostCents":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {stored_refusal<Repair>, R"({"occurredOn":"2023-02-29"})", "Essa data não existe no calendário."},
        {stored_refusal<Repair>, R"(["r","i","s","2024-01-02",null,null,null,null])",
         "invalid length 8, expected struct Repair with 9 elements"},
        {stored_refusal<Contact>, R"({"Name":"Ana","id":"c"})",
         "unknown field `Name`, expected one of `id`, `name`, `phone`, `email`, `notes`"},
        {stored_refusal<Contact>, R"(["c"])", "invalid length 1, expected struct Contact with 5 elements"},
        {stored_refusal<Contact>, R"(["c","n",null,null,null,null])",
         "invalid length 6, expected fewer elements in array"},
        {stored_refusal<Loan>, R"({"borrower":"Rui","id":"l","itemId":"i","lentOn":"2023-02-29"})",
         "Essa data não existe no calendário."},
        {stored_refusal<Loan>, R"({"borrower":"Rui","id":"l","itemId":"i"})", "missing field `lentOn`"},
        {stored_refusal<MovingList>, R"({"itemIds":null})", "invalid type: null, expected a sequence"},
        {stored_refusal<MovingList>, R"({"itemIds":["a",1]})", "invalid type: integer `1`, expected a string"},
        {stored_refusal<MovingList>, R"({"createdAtMs":null})", "invalid type: null, expected u64"},
        {stored_refusal<MovingList>, R"(["m","n",[],null,null])",
         "invalid length 5, expected struct MovingList with 6 elements"},
    };
    // The rows share this one expectation, so the input is added to the failure message to tell
    // which row went wrong.
    for (const auto& c : cases) EXPECT_EQ(c.refusal(c.text), c.error) << c.text;
}

// Covers the accepted side of the same rules: an object may leave out a field that has a default,
// and an array may stop early once its required positions are filled.
TEST(HouseStoredRecords, ReadBothFormsAndFillTheDefaults) {
    // Fields not assigned below keep their defaults, so comparing with this record also checks
    // that the reader leaves them unset.
    HouseItem bare;
    bare.id = "i";
    bare.name = "n";
    bare.created_at_ms = 1;
    // The largest u64. The refusal table uses the number one above it, so the two cases together
    // fix the upper edge.
    bare.updated_at_ms = 18446744073709551615u;
    // The object leaves out `purchase` altogether and must still give the default, empty purchase.
    EXPECT_THAT(stored<HouseItem>(R"({"createdAtMs":1,"id":"i","name":"n","updatedAtMs":18446744073709551615})"),
                HoldsValue(bare));
    // A null category reads the same as a lacking one. That holds for optional fields; a null `id`
    // or a null `purchase` is refused.
    EXPECT_THAT(stored<HouseItem>(
                    R"({"category":null,"createdAtMs":1,"id":"i","name":"n","updatedAtMs":18446744073709551615})"),
                HoldsValue(bare));
    // Six nulls fill positions 2 to 7, the empty purchase sits at 8 and the timestamps at 9 and
    // 10. The optional positions have to be written out because required ones follow them.
    EXPECT_THAT(stored<HouseItem>(R"(["i","n",null,null,null,null,null,null,{},1,18446744073709551615])"),
                HoldsValue(bare));
    // An empty string is a value and must not collapse into an unset category.
    HouseItem empty_category = bare;
    empty_category.category = "";
    // The purchase is given here as [], the array form of a nested record with no elements, and
    // must equal the {} used above.
    EXPECT_THAT(stored<HouseItem>(R"(["i","n","",null,null,null,null,null,[],1,18446744073709551615])"),
                HoldsValue(empty_category));

    // No purchase field is required, so an empty array is accepted here, while the same text for
    // an item is refused with length 0.
    EXPECT_THAT(stored<PurchaseRecord>("[]"), HoldsValue(PurchaseRecord{}));
    EXPECT_THAT(stored<PurchaseRecord>(R"(["Loja"])"), HoldsValue(PurchaseRecord{.supplier = "Loja"}));
    // The smallest i64 is accepted although 9223372036854775808 without the sign is refused, so
    // the sign has to be taken into account before the range is checked.
    EXPECT_THAT(stored<PurchaseRecord>(R"({"priceCents":-9223372036854775808})"),
                HoldsValue(PurchaseRecord{.price_cents = std::numeric_limits<std::int64_t>::min()}));

    // Positional initialisation puts the byte count before the time added, both integers. Widely
    // different values make a swap of the two visible.
    const Attachment attachment{"doc",   "i",        DocumentRole::Invoice, AttachmentMode::Reference,
                                "f.pdf", "/a/f.pdf", 18446744073709551615u, 1};
    EXPECT_THAT(stored<Attachment>(attachment_text(R"("bytes":18446744073709551615,)")), HoldsValue(attachment));
    // An enumeration may also be written as a map with one key and a null payload, so
    // {"invoice":null} equals "invoice". The mode beside it uses the plain string, which shows
    // that the forms can be mixed in one record.
    EXPECT_THAT(
        stored<Attachment>(R"(["doc","i",{"invoice":null},"reference","f.pdf","/a/f.pdf",18446744073709551615,1])"),
        HoldsValue(attachment));

    // A manual rule has no count, so a lacking or null `every` gives 0 there, while the other
    // units require a number. Zero days is accepted at this stage, and 4294967295 is the largest
    // u32. Unlike the other records, a rule skips keys it does not know, even with nested values.
    // In the objects that hold both keys, `every` comes before `unit`, yet the unit decides
    // whether null is allowed.
    const struct {
        std::string_view text;
        MaintenanceRule rule;
    } rules[] = {
        {R"({"unit":"manual"})", {RuleUnit::Manual, 0}},
        {R"({"every":null,"unit":"manual"})", {RuleUnit::Manual, 0}},
        {R"({"colour":[1,{"x":2}],"every":0,"unit":"days"})", {RuleUnit::Days, 0}},
        {R"({"every":4294967295,"unit":{"years":null}})", {RuleUnit::Years, 4294967295u}},
        {R"(["days",30])", {RuleUnit::Days, 30}},
        {R"(["manual",null])", {RuleUnit::Manual, 0}},
        {R"(["months",1])", {RuleUnit::Months, 1}},
    };
    // The whole rule is compared, so a manual rule must come back with count 0 and not merely with
    // the right unit.
    for (const auto& r : rules) EXPECT_THAT(stored<MaintenanceRule>(r.text), HoldsValue(r.rule)) << r.text;

    // The four empty braces stand for the anchor date, the last completion, the consumables and
    // the notes. The object and the array below must both arrive at these defaults.
    MaintenanceTask task{"t", "i", "n", {RuleUnit::Weeks, 2}, {}, {}, {}, {}, false};
    EXPECT_THAT(stored<MaintenanceTask>(R"({"id":"t","itemId":"i","name":"n","rule":{"every":2,"unit":"weeks"}})"),
                HoldsValue(task));
    // The array may end after the rule at index 3, since the five fields behind it have defaults.
    // One element fewer is refused with length 3.
    EXPECT_THAT(stored<MaintenanceTask>(R"(["t","i","n",["weeks",2]])"), HoldsValue(task));
    EXPECT_THAT(stored<Consumable>(R"(["c","Filtro"])"), HoldsValue(Consumable{"c", "Filtro", {}, {}}));
    // The null holds the phone's place so that the address lands in the email field.
    EXPECT_THAT(stored<Contact>(R"(["c","Ana",null,"ana@example.org",null])"),
                HoldsValue(Contact{"c", "Ana", {}, "ana@example.org", {}}));
    // One optional field is null and two are left out, and the three must end up equally unset.
    EXPECT_THAT(stored<Contact>(R"({"id":"c","name":"Ana","phone":null})"),
                HoldsValue(Contact{"c", "Ana", {}, {}, {}}));
    EXPECT_THAT(stored<Loan>(R"(["l","i","Rui","2024-03-01"])"),
                HoldsValue(Loan{"l", "i", "Rui", date(2024, 3, 1), {}, {}, {}}));
    // A lacking `itemIds` gives an empty list, whereas a null one is refused. `createdAtMs` may be
    // 0 but may not be left out.
    EXPECT_THAT(stored<MovingList>(R"({"createdAtMs":0,"id":"m","name":"Sala"})"),
                HoldsValue(MovingList{"m", "Sala", {}, {}, {}, 0}));
    // Repeated ids are kept in order. The reader receives nothing but this value, so it cannot
    // tell whether "zz" names an existing item.
    EXPECT_THAT(stored<MovingList>(R"(["m","Sala",["a","a","zz"],null,null,5])"),
                HoldsValue(MovingList{"m", "Sala", {"a", "a", "zz"}, {}, {}, 5}));
    // Ids of an item and a contact that appear nowhere else are read as plain text, and a negative
    // cost passes too. Reading checks form, not references or amounts.
    EXPECT_THAT(stored<Repair>(R"(["r","nowhere","s","2024-01-02",-250,null,"ghost",null,0])"),
                HoldsValue(Repair{"r", "nowhere", "s", date(2024, 1, 2), -250, {}, "ghost", {}, 0}));
}

// The record store keeps each record's keys in byte order; the texts keep declared order.
TEST(HouseStoredRecords, WriteTheirKeysInByteOrderForTheStoreAndInDeclaredOrderAsText) {
    // The fixture includes accented letters, a line break and quotes. Inside the raw literals
    // below, \n and \" are two-character JSON escapes, while the accented letters are expected
    // unescaped.
    const HouseItem item = testing::full_item();
    // Byte order applies inside the nested purchase as well, where `coverageNote` moves ahead of
    // `supplier`.
    EXPECT_EQ(stored_text(item),
              R"({"brand":"Marca","category":"Eletrodomésticos","createdAtMs":1,"id":"item-00000000000000ff-1",)"
              R"("model":"ML-7","name":"Máquina de lavar","notes":"Linha 1\nLinha \"2\"",)"
              R"("purchase":{"coverageNote":"Garantia alargada","coverageUntil":"2027-02-28","currency":"EUR",)"
              R"("priceCents":-1500,"purchaseDate":"2024-02-29","supplier":"Loja"},"room":"Cozinha",)"
              R"("serialNumber":"SN 123","updatedAtMs":18446744073709551615})");
    EXPECT_EQ(record_text(item),
              R"({"id":"item-00000000000000ff-1","name":"Máquina de lavar","category":"Eletrodomésticos",)"
              R"("room":"Cozinha","brand":"Marca","model":"ML-7","serialNumber":"SN 123",)"
              R"("notes":"Linha 1\nLinha \"2\"","purchase":{"supplier":"Loja","purchaseDate":"2024-02-29",)"
              R"("priceCents":-1500,"currency":"EUR","coverageUntil":"2027-02-28",)"
              R"("coverageNote":"Garantia alargada"},"createdAtMs":1,"updatedAtMs":18446744073709551615})");
    // An unset optional is left out, but an empty category is written. The purchase appears as {}
    // and the timestamps as 0 even though nothing was set in them.
    EXPECT_EQ(record_text(HouseItem{.id = "i", .name = "n", .category = ""}),
              R"({"id":"i","name":"n","category":"","purchase":{},"createdAtMs":0,"updatedAtMs":0})");
    // Presence decides what is written, not the value: a price of 0 stays, while the unset
    // currency and dates disappear.
    EXPECT_EQ(record_text(PurchaseRecord{.supplier = "Loja", .price_cents = 0, .coverage_note = "x"}),
              R"({"supplier":"Loja","priceCents":0,"coverageNote":"x"})");

    // The count 3 and the time 4 differ, so exchanging `bytes` and `addedAtMs` would show in both
    // texts.
    const Attachment attachment{"doc", "i", DocumentRole::Warranty, AttachmentMode::InternalCopy, "f", "/f", 3, 4};
    EXPECT_EQ(stored_text(attachment),
              R"({"addedAtMs":4,"bytes":3,"id":"doc","itemId":"i","label":"f","location":"/f",)"
              R"("mode":"internal_copy","role":"warranty"})");
    EXPECT_EQ(record_text(attachment),
              R"({"id":"doc","itemId":"i","role":"warranty","mode":"internal_copy","label":"f","location":"/f",)"
              R"("bytes":3,"addedAtMs":4})");

    // The stored count 0 of a manual rule is not written, which matches a reader that refuses a
    // number there. The empty list and the false flag are written, unlike the unset dates and
    // notes.
    EXPECT_EQ(record_text(MaintenanceTask{"t", "i", "n", {RuleUnit::Manual, 0}, {}, {}, {}, {}, false}),
              R"({"id":"t","itemId":"i","name":"n","rule":{"unit":"manual"},"consumables":[],)"
              R"("sharedWithAgenda":false})");
    // The same rule in both orders: `every` sorts before `unit`, but `unit` is declared first.
    EXPECT_EQ(stored_text(MaintenanceRule{RuleUnit::Weeks, 2}), R"({"every":2,"unit":"weeks"})");
    EXPECT_EQ(record_text(MaintenanceRule{RuleUnit::Weeks, 2}), R"({"unit":"weeks","every":2})");
    EXPECT_EQ(record_text(MovingList{"m", "Sala", {}, {}, {}, 5}),
              R"({"id":"m","name":"Sala","itemIds":[],"createdAtMs":5})");
    // The three unset fields after the lending date leave no key behind, and the month and day are
    // padded to two digits.
    EXPECT_EQ(record_text(Loan{"l", "i", "Rui", date(2024, 3, 1), {}, {}, {}}),
              R"({"id":"l","itemId":"i","borrower":"Rui","lentOn":"2024-03-01"})");
}

TEST(HouseStoredRecords, ReadBackWhatEachWritingGives) {
    // A generic lambda lets one check serve every record type passed below. The deduced type is a
    // const reference, so it is stripped before it can name the record to read.
    const auto round_trips = [](const auto& record) {
        using Record = std::remove_cvref_t<decltype(record)>;
        // Skips text entirely: the value that would go to the store is read straight back.
        EXPECT_THAT(read_record_value<Record>(to_record_value(record)), HoldsValue(record));
        // Takes the other route, through declared-order text and the parser, so escapes and large
        // integers must survive printing and parsing too.
        EXPECT_THAT(read_record_value<Record>(parsed(record_text(record))), HoldsValue(record));
    };
    round_trips(testing::full_item());
    // Empty strings are valid in required fields, and the notes must return as an empty string
    // while the other optional texts stay unset.
    round_trips(HouseItem{.id = "", .name = "", .notes = ""});
    round_trips(Attachment{"d", "i", DocumentRole::Photo, AttachmentMode::Reference, "", "", 0, 0});
    // The two consumables each lack a different optional field, so a reader or writer that mixed
    // up the third and fourth fields would fail. The count is the largest u32.
    round_trips(MaintenanceTask{"t",
                                "i",
                                "n",
                                {RuleUnit::Years, 4294967295u},
                                date(2024, 1, 31),
                                date(2024, 2, 29),
                                {{"c1", "Filtro", "F-1", {}}, {"c2", "Óleo", {}, "5W30"}},
                                "",
                                true});
    round_trips(MaintenanceEvent{"e", "t", "i", date(2024, 5, 1), {}, "Filtro", 7});
    round_trips(Repair{"r", "i", "s", date(2024, 1, 2), -250, "EUR", "c", "n", 9});
    // The empty notes must stay distinct from the unset email just before them.
    round_trips(Contact{"c", "Ana", "+351 1", {}, ""});
    // The three dates differ, so assigning one to the wrong field breaks the comparison.
    round_trips(Loan{"l", "i", "Rui", date(2024, 3, 1), date(2024, 4, 1), date(2024, 3, 20), "n"});
    // The order b, a, b would be lost by sorting the ids or by dropping repeats.
    round_trips(MovingList{"m", "Sala", {"b", "a", "b"}, "Caixa 1", "Quarto", 18446744073709551615u});
}

}  // namespace
}  // namespace zelvo::apps::house
