/*
 * Checks how JSON arguments become the typed requests of the house app. Two templates parse a
 * literal and call read_request_value: one gives the refusal text, the other the request itself,
 * recording a test failure if it was refused. A table fixes the exact refusal texts, after setting
 * the locale that its date messages depend on. The tests after it read accepted input and look at
 * single fields, going from items through documents and maintenance to exports and imports. Both
 * objects with named keys and arrays read by position are covered, often nested in each other.
 */
#include "apps/house/house_requests.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "house_fixtures.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::house {
namespace {

using testing::date;
using testing::parsed;
using testing::refusal_of;

// The request type is chosen by the template argument alone, so the table can hold these
// instantiations side by side as function pointers.
template <class Request>
std::string refusal(std::string_view text) {
    return refusal_of(read_request_value<Request>(parsed(text)));
}

// Lets a test read a request and look at a field in one expression. The request type must be
// default-constructible for the fallback at the end.
template <class Request>
Request read(std::string_view text) {
    auto request = read_request_value<Request>(parsed(text));
    // A non-fatal check is used because the fatal ASSERT macros cannot stand in a function that
    // returns a value. The streamed part is evaluated only on failure, so refusal_of is called
    // just when there is a refusal to show.
    EXPECT_TRUE(request.has_value()) << text << ": " << refusal_of(request);
    // A refused request becomes a default one, so the caller's checks can go on without touching
    // an empty std::expected. Their failures then follow from the one already recorded above.
    return request.value_or(Request{});
}

// The purchase fields lie flat beside the item's own, at positions 8 to 13 of the array form,
// whereas a stored item nests them. `purchase` itself is therefore an unknown key here.
constexpr std::string_view item_input_keys =
    "expected one of `id`, `name`, `category`, `room`, `brand`, `model`, `serialNumber`, `notes`, `supplier`, "
    "`purchaseDate`, `priceCents`, `currency`, `coverageUntil`, `coverageNote`";
// With two variants the message joins them with "or" instead of listing them after "one of".
constexpr std::string_view disposals = "expected `delete_internal_copies` or `keep_internal_copies`";
// Expected for days that have the right form but do not exist, such as 2024-02-30, or 2023-02-29
// outside a leap year.
constexpr std::string_view not_a_day = "Essa data não existe no calendário.";

// When several required fields are lacking, the first in declared order is named:
// {"rule":["manual",null]} reports `itemId`, not `name`. A nested record is finished before its
// parent, so an empty `item` in a save request is refused for its own `name`. The rows also keep
// requests apart from stored records: `recordedAtMs`, `createdAtMs` and `returnedOn` are unknown
// keys in the inputs for repairs, moving lists and loans.
TEST(HouseRequests, RefuseWithTheReaderTexts) {
    // Has to come before the loop, because not_a_day is compared word for word in Portuguese.
    ASSERT_TRUE(i18n::set_locale("pt-PT"));
    const struct {
        // The member shares its name with the template above. The rows can still write
        // refusal<...> because the member's name is not in scope in the initialiser.
        std::string (*refusal)(std::string_view);
        // Integers follow the rules of their own field: a negative price passes as i64, while -1
        // is refused for a u64 revision and for the u32 schema version. Quoted numbers and
        // decimals such as 3.0 are refused in all of them.
        std::string text;
        // The length in a short-array refusal is the index where a required element is lacking,
        // not the number of elements given. [] for an item input gives 1, because `id` at 0 has a
        // default and `name` at 1 has none. [1,"t","2024-01-01"] for a completion gives 5, because
        // positions 3 and 4 have defaults and `nowMs` follows them. For nested arrays the length
        // belongs to the inner one if that is where reading stops.
        std::string error;
    } cases[] = {
        // items
        {refusal<OpenRequest>, "{}", "missing field `today`"},
        {refusal<OpenRequest>, "[]", "invalid length 0, expected struct HouseOpenRequest with 1 element"},
        {refusal<OpenRequest>, R"({"today":"2024-02-30"})", std::string(not_a_day)},
        {refusal<OpenRequest>, R"("2024-01-01")",
         "invalid type: string \"2024-01-01\", expected struct HouseOpenRequest"},
        {refusal<SearchRequest>, R"({"query":null})", "invalid type: null, expected a string"},
        {refusal<SearchRequest>, R"(["a",null,"b",null])", "invalid length 4, expected fewer elements in array"},
        {refusal<SearchRequest>, "[5]", "invalid type: integer `5`, expected a string"},
        {refusal<ItemInput>, R"({"name":"n","price":1})", "unknown field `price`, " + std::string(item_input_keys)},
        {refusal<ItemInput>, R"({"name":"n","purchase":{}})",
         "unknown field `purchase`, " + std::string(item_input_keys)},
        // of two faults, the one whose key sorts first
        {refusal<ItemInput>, R"({"name":5,"zzz":1})", "invalid type: integer `5`, expected a string"},
        {refusal<ItemInput>, R"({"name":5,"aaa":1})", "unknown field `aaa`, " + std::string(item_input_keys)},
        {refusal<ItemInput>, R"({"name":"n","priceCents":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {refusal<ItemInput>, R"({"name":"n","priceCents":3.0})", "invalid type: floating point `3.0`, expected i64"},
        {refusal<ItemInput>, R"({"name":"n","priceCents":"12"})", "invalid type: string \"12\", expected i64"},
        {refusal<ItemInput>, R"({"coverageUntil":"2023-02-29","name":"n"})", std::string(not_a_day)},
        {refusal<ItemInput>, R"(["i"])", "invalid length 1, expected struct ItemInput with 14 elements"},
        {refusal<ItemInput>, "[]", "invalid length 1, expected struct ItemInput with 14 elements"},
        {refusal<SaveItemRequest>, R"({"item":{},"nowMs":1,"revision":1})", "missing field `name`"},
        {refusal<SaveItemRequest>, R"({"item":{"name":"n"},"revision":1})", "missing field `nowMs`"},
        {refusal<SaveItemRequest>, R"({"item":{"name":"n"},"nowMs":1,"revision":-1})",
         "invalid value: integer `-1`, expected u64"},
        {refusal<SaveItemRequest>, R"({"item":{"name":"n"},"nowMs":1,"revision":3.0})",
         "invalid type: floating point `3.0`, expected u64"},
        {refusal<SaveItemRequest>, R"([1,["i","n"]])",
         "invalid length 2, expected struct SaveItemRequest with 3 elements"},
        {refusal<ItemDetailRequest>, R"(["i"])", "invalid length 1, expected struct ItemDetailRequest with 2 elements"},
        {refusal<AgendaLinksRequest>, R"({"today":"2024-01-01"})", "unknown field `today`, there are no fields"},
        {refusal<AgendaLinksRequest>, "[1]", "invalid length 1, expected fewer elements in array"},
        {refusal<AgendaLinksRequest>, "null", "invalid type: null, expected struct AgendaLinksRequest"},
        // documents
        {refusal<DetachRequest>, R"({"internalCopies":"keep_internal_copies","itemId":"d","revision":1})",
         "unknown field `itemId`, expected one of `revision`, `attachmentId`, `internalCopies`"},
        {refusal<DeleteItemRequest>, R"({"itemId":"i","revision":1})", "missing field `internalCopies`"},
        {refusal<DeleteItemRequest>, R"({"internalCopies":{"delete_internal_copies":true},"itemId":"i","revision":1})",
         "invalid type: boolean `true`, expected unit"},
        {refusal<DeleteItemRequest>, R"({"internalCopies":"delete","itemId":"i","revision":1})",
         "unknown variant `delete`, " + std::string(disposals)},
        {refusal<DeleteItemRequest>, R"({"internalCopies":"KEEP_INTERNAL_COPIES","itemId":"i","revision":1})",
         "unknown variant `KEEP_INTERNAL_COPIES`, " + std::string(disposals)},
        {refusal<DeleteItemRequest>, R"({"internalCopies":{},"itemId":"i","revision":1})",
         "invalid value: map, expected map with a single key"},
        {refusal<DeleteItemRequest>, R"([5,"i","delete_internal_copies",0])",
         "invalid length 4, expected fewer elements in array"},
        {refusal<DeleteItemRequest>, R"([5,"i"])",
         "invalid length 2, expected struct DeleteItemRequest with 3 elements"},
        {refusal<PlanAttachmentRequest>,
         R"({"documentTokens":null,"itemId":"i","mode":"reference","revision":1,"role":"photo"})",
         "invalid type: null, expected a sequence"},
        {refusal<PlanAttachmentRequest>,
         R"({"documentTokens":["a",2],"itemId":"i","mode":"reference","revision":1,"role":"photo"})",
         "invalid type: integer `2`, expected a string"},
        {refusal<PlanAttachmentRequest>,
         R"({"documentTokens":[],"itemId":"i","mode":"reference","revision":1,"role":"receipt"})",
         "unknown variant `receipt`, expected one of `invoice`, `manual`, `warranty`, `photo`, `other`"},
        {refusal<ConfirmAttachmentRequest>, R"({"nowMs":-1,"planId":1,"planRevision":1,"revision":1})",
         "invalid value: integer `-1`, expected u64"},
        {refusal<ConfirmAttachmentRequest>, R"({"nowMs":1,"planId":"3","planRevision":1,"revision":1})",
         "invalid type: string \"3\", expected u64"},
        {refusal<ConfirmAttachmentRequest>, "[1,2,3]",
         "invalid length 3, expected struct ConfirmAttachmentRequest with 4 elements"},
        // maintenance
        {refusal<MaintenanceInput>, R"({"itemId":"i","name":"n"})", "missing field `rule`"},
        {refusal<MaintenanceInput>, R"({"rule":["manual",null]})", "missing field `itemId`"},
        {refusal<MaintenanceInput>, R"({"consumables":null})", "invalid type: null, expected a sequence"},
        {refusal<MaintenanceInput>, R"({"consumables":[["c"]]})",
         "invalid length 1, expected struct ConsumableInput with 4 elements"},
        {refusal<MaintenanceInput>, R"({"consumables":["Filtro"]})",
         "invalid type: string \"Filtro\", expected struct ConsumableInput"},
        {refusal<MaintenanceInput>, R"({"sharedWithAgenda":0})", "invalid type: integer `0`, expected a boolean"},
        {refusal<MaintenanceInput>, R"({"sharedWithAgenda":null})", "invalid type: null, expected a boolean"},
        {refusal<MaintenanceInput>, R"({"itemId":"i","name":"n","rule":{"every":3,"unit":"manual"}})",
         "invalid type: integer `3`, expected unit variant MaintenanceRule::Manual"},
        {refusal<MaintenanceInput>, R"({"anchorDate":"2023-02-29"})", std::string(not_a_day)},
        {refusal<MaintenanceInput>, "[null]", "invalid length 1, expected struct MaintenanceInput with 8 elements"},
        {refusal<MaintenanceInput>, R"([null,"i"])",
         "invalid length 2, expected struct MaintenanceInput with 8 elements"},
        {refusal<MaintenanceInput>, R"([null,"i","n"])",
         "invalid length 3, expected struct MaintenanceInput with 8 elements"},
        {refusal<MaintenanceInput>, R"([null,"i","n",["days",1],null,[],null,false,1])",
         "invalid length 9, expected fewer elements in array"},
        {refusal<SaveMaintenanceRequest>, R"({"nowMs":1,"revision":1,"task":{}})",
         "unknown field `nowMs`, expected `revision` or `task`"},
        // a nested fault is named by its key's place among the keys of every level
        {refusal<SaveMaintenanceRequest>, R"({"revision":1,"task":{"consumables":[{"name":5}],"itemId":7}})",
         "invalid type: integer `5`, expected a string"},
        {refusal<CompleteMaintenanceRequest>, R"({"completedOn":"2024-01-01","revision":1,"taskId":"t"})",
         "missing field `nowMs`"},
        {refusal<CompleteMaintenanceRequest>, R"({"completedOn":"2023-02-29","nowMs":1,"revision":1,"taskId":"t"})",
         std::string(not_a_day)},
        {refusal<CompleteMaintenanceRequest>, R"([1,"t","2024-01-01",null,null])",
         "invalid length 5, expected struct CompleteMaintenanceRequest with 6 elements"},
        {refusal<CompleteMaintenanceRequest>, R"([1,"t","2024-01-01"])",
         "invalid length 5, expected struct CompleteMaintenanceRequest with 6 elements"},
        {refusal<CompleteMaintenanceRequest>, R"({"completedOn":"2024-01-01","nowMs":1.5,"revision":1,"taskId":"t"})",
         "invalid type: floating point `1.5`, expected u64"},
        // repairs, contacts, loans and moving lists
        {refusal<RepairInput>, R"({"itemId":"i","occurredOn":"2024-01-01","recordedAtMs":1,"summary":"s"})",
         "unknown field `recordedAtMs`, expected one of `id`, `itemId`, `summary`, `occurredOn`, "
         "`declaredCostCents`, `currency`, `contactId`, `notes`"},
        {refusal<RepairInput>, R"({"Itemid":"i","summary":"s"})",  // keys before missing fields
         "unknown field `Itemid`, expected one of `id`, `itemId`, `summary`, `occurredOn`, `declaredCostCents`, "
         "`currency`, `contactId`, `notes`"},
        {refusal<RepairInput>, R"({"declaredCostCents":12.5})", "invalid type: floating point `12.5`, expected i64"},
        {refusal<LoanInput>, R"({"returnedOn":"2024-01-01"})",
         "unknown field `returnedOn`, expected one of `id`, `itemId`, `borrower`, `lentOn`, `expectedBackOn`, "
         "`notes`"},
        {refusal<MovingListInput>, R"({"createdAtMs":1,"name":"n"})",
         "unknown field `createdAtMs`, expected one of `id`, `name`, `itemIds`, `boxLabel`, `destinationRoom`"},
        {refusal<MovingListInput>, R"({"itemIds":null,"name":"n"})", "invalid type: null, expected a sequence"},
        {refusal<ContactInput>, R"({"phone":"1"})", "missing field `name`"},
        {refusal<ContactInput>, R"({"name":null})", "invalid type: null, expected a string"},
        {refusal<SaveRepairRequest>, R"({"nowMs":-1,"repair":{"itemId":"i"},"revision":1})",
         "invalid value: integer `-1`, expected u64"},
        {refusal<SaveRepairRequest>, R"([3,[null,"i","s"],5])",
         "invalid length 3, expected struct RepairInput with 8 elements"},
        {refusal<SaveRepairRequest>, R"([3,[null,"i","s","2024-01-01",null,null,null,null,null],5])",
         "invalid length 9, expected fewer elements in array"},
        {refusal<SaveRepairRequest>, R"([3,[null,"i","s","2024-01-01"]])",
         "invalid length 2, expected struct SaveRepairRequest with 3 elements"},
        {refusal<SaveRepairRequest>, R"([3,[null,"i","s","2024-01-01"],5,6])",
         "invalid length 4, expected fewer elements in array"},
        {refusal<SaveContactRequest>, "[4]", "invalid length 1, expected struct SaveContactRequest with 2 elements"},
        {refusal<SaveContactRequest>, R"([4,{"name":"Ana"},1])", "invalid length 3, expected fewer elements in array"},
        {refusal<SaveContactRequest>, R"({"contact":{"name":"Ana"},"revision":7.0})",
         "invalid type: floating point `7.0`, expected u64"},
        {refusal<SaveContactRequest>, R"({"contact":{"name":"Ana"},"revision":1e3})",
         "invalid type: floating point `1000.0`, expected u64"},
        {refusal<SaveLoanRequest>, R"({"loan":"l","revision":1})",
         "invalid type: string \"l\", expected struct LoanInput"},
        {refusal<ReturnLoanRequest>, R"({"loanId":"l","revision":1})", "missing field `returnedOn`"},
        {refusal<ReturnLoanRequest>, R"({"loanId":"l","returnedOn":"2023-02-29","revision":1})",
         std::string(not_a_day)},
        {refusal<SaveMovingListRequest>, R"({"list":{"name":"n"},"nowMs":null,"revision":1})",
         "invalid type: null, expected u64"},
        // exports and imports
        {refusal<ExportExclusions>, R"({"prices":1})", "invalid type: integer `1`, expected a boolean"},
        {refusal<SnapshotRequest>, "[true,false]", "invalid length 2, expected fewer elements in array"},
        {refusal<PlanExportRequest>, R"({"destinationToken":"h","format":"pdf","revision":1})",
         "unknown variant `pdf`, expected `readable` or `structured`"},
        {refusal<PlanExportRequest>, R"({"format":"readable","revision":1})", "missing field `destinationToken`"},
        {refusal<PlanExportRequest>, R"({"destinationToken":"h","format":"readable","revision":1.0})",
         "invalid type: floating point `1.0`, expected u64"},
        {refusal<PlanExportRequest>, "[1]", "invalid length 2, expected struct HousePlanExportRequest with 5 elements"},
        {refusal<ConfirmExportRequest>, R"({"planId":1})", "missing field `planRevision`"},
        {refusal<HouseTransfer>, R"({"appId":"com.zelvo.house","data":{},"exclusions":{},"schemaVersion":1})",
         "missing field `exclusionNotes`"},
        {refusal<HouseTransfer>,
         R"({"appId":"a","createdAtMs":1,"data":{},"exclusionNotes":[],"exclusions":{},"schemaVersion":1})",
         "unknown field `createdAtMs`, expected one of `schemaVersion`, `appId`, `exclusions`, `exclusionNotes`, "
         "`data`"},
        {refusal<HouseTransfer>, R"({"schemaVersion":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {refusal<HouseTransfer>, R"({"schemaVersion":-1})", "invalid value: integer `-1`, expected u32"},
        {refusal<HouseTransfer>, R"([1,"com.zelvo.house",{},[]])",
         "invalid length 4, expected struct HouseTransfer with 5 elements"},
        {refusal<HouseTransfer>, R"({"data":{"items":[{"id":"i"}]}})", "missing field `name`"},
        {refusal<ImportTransferRequest>, R"({"revision":1})", "missing field `transfer`"},
        {refusal<ImportTransferRequest>,
         R"({"revision":1,"transfer":{"data":{"loans":[["l","i","Rui","2023-02-29"]]}}})", std::string(not_a_day)},
    };
    // A mismatch does not stop the loop, so one run shows each row whose text has changed.
    for (const auto& c : cases) EXPECT_EQ(c.refusal(c.text), c.error) << c.text;
}

TEST(HouseRequests, ReadBothFormsAndFillTheDefaults) {
    // The one-field request still needs its array around the date; a bare string is refused in the
    // table above. 2024 is a leap year, so this day exists.
    EXPECT_EQ(read<OpenRequest>(R"(["2024-02-29"])").today, date(2024, 2, 29));

    // Both empty forms are accepted because no search field is required.
    for (const auto* text : {"{}", "[]"}) {
        const auto search = read<SearchRequest>(text);
        // The query falls back to an empty string when it is left out, but an explicit null is
        // refused.
        EXPECT_EQ(search.query, "");
        EXPECT_FALSE(search.room || search.category);
    }
    // The null keeps the room's place, so the third element goes to the category.
    const auto search = read<SearchRequest>(R"(["lava",null,"Cozinha"])");
    EXPECT_EQ(search.query, "lava");
    EXPECT_FALSE(search.room);
    EXPECT_EQ(search.category, "Cozinha");

    // A null `id` is the same as none, so the name is the one thing an item input has to give.
    const auto bare = read<ItemInput>(R"({"id":null,"name":"Frigorífico"})");
    // Testing an optional this way asks whether it holds a value, so a price of 0 would count as
    // present and fail here.
    EXPECT_FALSE(bare.id || bare.category || bare.price_cents || bare.coverage_until);
    EXPECT_EQ(bare.name, "Frigorífico");
    // An unset optional does not equal "", so this comparison also proves that the empty brand was
    // kept as a value.
    EXPECT_EQ(read<ItemInput>(R"({"brand":"","name":" n "})").brand, "");
    // The spaces around the name come through unchanged, so trimming is not part of reading.
    EXPECT_EQ(read<ItemInput>(R"({"name":" n "})").name, " n ");
    // The sign is not judged here either; a negative price in cents is read as it stands.
    EXPECT_EQ(read<ItemInput>(R"({"name":"n","priceCents":-500})").price_cents, -500);
    // All fourteen positions are given. Six nulls cover the category to the notes, so the supplier
    // lands at index 8 and the coverage note at index 13.
    const auto flat = read<ItemInput>(R"([null,"n",null,null,null,null,null,null,"Loja","2024-01-02",100,"EUR",)"
                                      R"("2026-01-02","Cobertura"])");
    EXPECT_EQ(flat.supplier, "Loja");
    EXPECT_EQ(flat.coverage_until, date(2026, 1, 2));
    EXPECT_EQ(flat.coverage_note, "Cobertura");
    // Two elements are the shortest array accepted, since `name` sits at index 1 and the twelve
    // after it have defaults.
    EXPECT_EQ(read<ItemInput>(R"([null,"n"])").name, "n");

    // An object inside an array shows that each level may choose its own form. The revision is the
    // largest u64 and the time is 0, the two ends of the range.
    const auto save = read<SaveItemRequest>(R"([18446744073709551615,{"name":"n"},0])");
    EXPECT_EQ(save.revision, 18446744073709551615u);
    EXPECT_EQ(save.item.name, "n");
    EXPECT_EQ(read<ItemDetailRequest>(R"({"itemId":"i","today":"2024-01-01"})").item_id, "i");
    // The result is dropped on purpose, since the expectation inside read is the check. A request
    // without fields accepts both empty forms but refuses an extra key or element.
    read<AgendaLinksRequest>("{}");
    read<AgendaLinksRequest>("[]");
}

TEST(HouseRequests, ReadTheDocumentChoices) {
    // The array gives the revision first, then the id, then what happens to internal copies.
    const auto remove = read<DeleteItemRequest>(R"([5,"i","delete_internal_copies"])");
    EXPECT_EQ(remove.internal_copies, InternalCopyDisposal::DeleteInternalCopies);
    // An array carries no field names, so the same text reads equally well as a detach request,
    // and its second element becomes an attachment id instead of an item id.
    EXPECT_EQ(read<DetachRequest>(R"([5,"i","delete_internal_copies"])").attachment_id, "i");
    // The choice can also be a one-key map whose payload is null; a payload of true is refused. A
    // revision of 0 is accepted.
    EXPECT_EQ(
        read<DetachRequest>(R"({"attachmentId":"d","internalCopies":{"delete_internal_copies":null},"revision":0})")
            .internal_copies,
        InternalCopyDisposal::DeleteInternalCopies);
    const auto plan = read<PlanAttachmentRequest>(
        R"({"documentTokens":["a","a"],"itemId":"i","mode":"reference","revision":1,"role":"warranty"})");
    // The repeated token is kept. The extra parentheses are needed because the preprocessor does
    // not group by braces and would split the arguments at the comma.
    EXPECT_EQ(plan.document_tokens, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(plan.role, DocumentRole::Warranty);
    EXPECT_EQ(plan.mode, AttachmentMode::Reference);
    // An empty token list passes, though a null one is refused. In the array form the role comes
    // before the mode, the reverse of their sorted keys.
    EXPECT_TRUE(read<PlanAttachmentRequest>(R"([1,"i",[],"photo","internal_copy"])").document_tokens.empty());
    // The plan id is the second element. Its neighbours are 0, so reading it one place too early
    // or too late would fail.
    EXPECT_EQ(read<ConfirmAttachmentRequest>("[0,18446744073709551615,0,18446744073709551615]").plan_id,
              18446744073709551615u);
}

TEST(HouseRequests, ReadTheMaintenanceAndTheOtherRecords) {
    // Contains just the three required fields, and a manual rule needs no count.
    const auto task = read<MaintenanceInput>(R"({"itemId":"i","name":"Filtro","rule":{"unit":"manual"}})");
    // The flag must come back false when left out, and the optionals must hold nothing.
    EXPECT_FALSE(task.id || task.anchor_date || task.notes || task.shared_with_agenda);
    EXPECT_TRUE(task.consumables.empty());
    // The array may end with the rule at index 3; without it the refusal gives length 3.
    const auto array_task = read<MaintenanceInput>(R"([null,"i","n",["weeks",2]])");
    EXPECT_EQ(array_task.rule, (MaintenanceRule{RuleUnit::Weeks, 2}));
    // One list mixes an object and an array, and each consumable is read by its own form. The
    // short array leaves its fourth field at the default.
    const auto consumables = read<MaintenanceInput>(R"({"consumables":[{"name":"c"},[null,"d","R-1"]],"itemId":"i",)"
                                                    R"("name":"n","rule":["days",3]})")
                                 .consumables;
    // Fatal, because the lines below index the list and would run past its end if an entry were
    // lost.
    ASSERT_EQ(consumables.size(), 2u);
    EXPECT_FALSE(consumables[0].id);
    // Element 2 of the inner array, after the null id and the name.
    EXPECT_EQ(consumables[1].reference, "R-1");

    // The nulls have to be written out because the required `nowMs` comes last, at index 5.
    const auto done = read<CompleteMaintenanceRequest>(R"([1,"t","2024-01-01",null,null,9])");
    EXPECT_FALSE(done.notes || done.consumable_used);
    EXPECT_EQ(done.now_ms, 9u);

    // The inner and outer arrays are counted separately: the repair stops after its four required
    // positions, and the 5 is the third element of the request, not a fifth one of the repair.
    const auto repair = read<SaveRepairRequest>(R"([3,[null,"i","s","2024-01-01"],5])");
    EXPECT_FALSE(repair.repair.declared_cost_cents || repair.repair.contact_id);
    // A summary of spaces and a negative cost are both read without complaint, as the reader looks
    // at types and not at meaning.
    EXPECT_EQ(read<SaveRepairRequest>(
                  R"({"nowMs":5,"repair":{"declaredCostCents":-250,"id":null,"itemId":"i","occurredOn":"2024-01-01",)"
                  R"("summary":"   "},"revision":3})")
                  .repair.declared_cost_cents,
              -250);
    // An empty name is accepted, while a null or lacking one is refused, so presence is all that
    // is checked here.
    EXPECT_EQ(read<SaveContactRequest>(R"([4,{"name":""}])").contact.name, "");
    EXPECT_FALSE(read<SaveLoanRequest>(R"([1,[null,"i","Rui","2024-01-01"]])").loan.expected_back_on);
    EXPECT_EQ(read<ReturnLoanRequest>(R"([1,"l","2024-02-29"])").returned_on, date(2024, 2, 29));
    // The list of items may be left out and is then empty, although null in its place is refused.
    // The 2 belongs to the outer request.
    EXPECT_TRUE(read<SaveMovingListRequest>(R"([1,[null,"n"],2])").list.item_ids.empty());
    // Repeats are kept in the order given, as they are in a stored moving list.
    EXPECT_EQ(read<SaveMovingListRequest>(R"({"list":{"itemIds":["a","a"],"name":"n"},"nowMs":2,"revision":1})")
                  .list.item_ids,
              (std::vector<std::string>{"a", "a"}));
}

TEST(HouseRequests, ReadTheExchangeArguments) {
    // No list is required, so an empty object, an empty array and an explicit empty list must give
    // equal data.
    for (const auto* text : {"{}", R"({"items":[]})", "[]"}) EXPECT_EQ(read<HouseData>(text), HouseData{}) << text;
    EXPECT_EQ(read<ExportExclusions>("{}"), ExportExclusions{});
    // Private data is left out only on request: without the flag the value is false in both forms.
    EXPECT_FALSE(read<SnapshotRequest>("{}").exclude_private);
    EXPECT_FALSE(read<SnapshotRequest>("[]").exclude_private);
    EXPECT_TRUE(read<SnapshotRequest>("[true]").exclude_private);

    // A null item id leaves the field unset, and exclusions that are not mentioned equal a default
    // set.
    const auto whole =
        read<PlanExportRequest>(R"({"destinationToken":"h","format":"readable","itemId":null,"revision":2})");
    EXPECT_FALSE(whole.item_id);
    EXPECT_EQ(whole.format, ExportFormat::Readable);
    EXPECT_EQ(whole.exclusions, ExportExclusions{});
    // Three nested forms meet in one array: the format as a one-key map, the exclusions as a short
    // array, and plain values around them. The token stays required in last place.
    const auto one = read<PlanExportRequest>(R"([2,"i",{"structured":null},[true,false,true],"h"])");
    EXPECT_EQ(one.item_id, "i");
    // Three flags were given, so the fourth takes its default of false.
    EXPECT_EQ(one.exclusions, (ExportExclusions{true, false, true, false}));

    // Another schema version and another app id are read as they stand, since the reader checks
    // only that the version fits in a u32. Judging either value is left to whoever receives the
    // transfer.
    const auto newer =
        read<HouseTransfer>(R"({"appId":"other","data":{},"exclusionNotes":[],"exclusions":{},"schemaVersion":2})");
    EXPECT_EQ(newer.schema_version, 2u);
    EXPECT_EQ(newer.app_id, "other");
    // Four levels are nested here: the request, the transfer, its data and one contact. The
    // contact may be as short in a transfer as in the store, with its id and name alone.
    const auto import = read<ImportTransferRequest>(R"([7,[1,"com.zelvo.house",{},["n"],{"contacts":[["c","Ana"]]}]])");
    EXPECT_EQ(import.transfer.exclusion_notes, (std::vector<std::string>{"n"}));
    // Compares whole contacts, so the phone, email and notes left out of the array must come back
    // unset.
    EXPECT_EQ(import.transfer.data.contacts, (std::vector<Contact>{{"c", "Ana", {}, {}, {}}}));
}

}  // namespace
}  // namespace zelvo::apps::house
