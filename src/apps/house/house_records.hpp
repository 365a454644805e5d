#pragma once
// The house inventory's stored records: items ("items", with their purchase), documents
// ("attachments"), maintenance tasks ("maintenance-tasks", with their rule and consumables)
// and their completions ("maintenance-history"), repairs ("repairs"), service contacts
// ("contacts"), loans ("loans") and moving lists ("moving-lists"), each described once by its
// table, which reads it and writes it three ways with the same keys.
//
// Reading: an object, or the array of the field values in declared order; any other value is
// "invalid type: ..., expected struct HouseItem". Keys are compared exactly and met in the
// order the value holds them: the record store hands stored objects back with their keys in
// ascending byte order, so of several faults the one whose key sorts first is named, and a
// missing field ("missing field `id`", the first in declared order) only once every present
// key has read. A key the record does not declare is refused with the list of its keys; only
// MaintenanceRule skips keys it does not know. Optional texts, dates and numbers read a
// missing key and null as absent; lists, flags and the purchase take their default when
// missing and refuse null. The array form may end early only where every field left is
// optional; a short array names the position of the first required field it lacks
// ("invalid length 9, expected struct HouseItem with 11 elements"), a long one its length.
// Integers keep their widths ("invalid value: integer `-1`, expected u64"); a number with a
// fraction or an exponent is the wrong type even when whole. Enumerations are a name or the
// one-member object {"invoice": null}. Texts are taken exactly as they come: no trimming, no
// limit. Dates fail with their own texts (house_date.hpp).
//
// Writing: keys in declared order, absent optional fields left out (never null), lists and
// flags always written, an empty purchase as {}. to_record_value gives the value the record
// store keeps, its objects' keys in ascending byte order; record_text the compact text of the
// answers; the exchange document writes the same values indented (house_exchange.hpp).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/house/house_date.hpp"
#include "apps/shared/record_json.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/json_typescript.hpp"

namespace zelvo::apps::house {

using record_fields::omitted_when_absent;
using record_fields::with_default;

// ---- items and their purchase ----

// Where, when and for how much an item was bought, and the cover the user entered; every
// part optional, the empty purchase included. The price and its currency are independent.
struct PurchaseRecord {
    std::optional<std::string> supplier{};
    std::optional<CivilDate> purchase_date{};
    std::optional<std::int64_t> price_cents{};
    std::optional<std::string> currency{};
    std::optional<CivilDate> coverage_until{};  // as the user entered it; never derived
    std::optional<std::string> coverage_note{};
    friend bool operator==(const PurchaseRecord&, const PurchaseRecord&) = default;
};

constexpr auto json_record(json::For<PurchaseRecord>) {
    using P = PurchaseRecord;
    return json::record("PurchaseRecord", omitted_when_absent("supplier", &P::supplier),
                        omitted_when_absent("purchaseDate", &P::purchase_date),
                        omitted_when_absent("priceCents", &P::price_cents),
                        omitted_when_absent("currency", &P::currency),
                        omitted_when_absent("coverageUntil", &P::coverage_until),
                        omitted_when_absent("coverageNote", &P::coverage_note))
        .with(json::ArrayForm::Accept);
}

// One object of the inventory; other records name it by its id.
struct HouseItem {
    std::string id{};
    std::string name;
    std::optional<std::string> category{};
    std::optional<std::string> room{};
    std::optional<std::string> brand{};
    std::optional<std::string> model{};
    std::optional<std::string> serial_number{};
    std::optional<std::string> notes{};
    PurchaseRecord purchase{};
    std::uint64_t created_at_ms = 0;
    std::uint64_t updated_at_ms = 0;
    friend bool operator==(const HouseItem&, const HouseItem&) = default;
};

constexpr auto json_record(json::For<HouseItem>) {
    using json::field;
    using I = HouseItem;
    return json::record("HouseItem", field("id", &I::id), field("name", &I::name),
                        omitted_when_absent("category", &I::category), omitted_when_absent("room", &I::room),
                        omitted_when_absent("brand", &I::brand), omitted_when_absent("model", &I::model),
                        omitted_when_absent("serialNumber", &I::serial_number), omitted_when_absent("notes", &I::notes),
                        with_default("purchase", &I::purchase), field("createdAtMs", &I::created_at_ms),
                        field("updatedAtMs", &I::updated_at_ms))
        .with(json::ArrayForm::Accept);
}

// ---- documents ----

enum class DocumentRole : std::uint8_t { Invoice, Manual, Warranty, Photo, Other };

constexpr auto json_enum(json::For<DocumentRole>) {
    return json::enum_names<DocumentRole>({{DocumentRole::Invoice, "invoice"},
                                           {DocumentRole::Manual, "manual"},
                                           {DocumentRole::Warranty, "warranty"},
                                           {DocumentRole::Photo, "photo"},
                                           {DocumentRole::Other, "other"}});
}

// InternalCopy: the inventory keeps its own copy of the file; Reference: only the user's
// original file's location is kept.
enum class AttachmentMode : std::uint8_t { InternalCopy, Reference };

constexpr auto json_enum(json::For<AttachmentMode>) {
    return json::enum_names<AttachmentMode>(
        {{AttachmentMode::InternalCopy, "internal_copy"}, {AttachmentMode::Reference, "reference"}});
}

// One document attached to one item.
struct Attachment {
    std::string id{};
    std::string item_id{};
    DocumentRole role = DocumentRole::Other;
    AttachmentMode mode = AttachmentMode::Reference;
    std::string label{};     // from the file's name when it was attached
    std::string location{};  // the file's full path: the inventory's copy, or the user's original
    std::uint64_t bytes = 0;
    std::uint64_t added_at_ms = 0;
    friend bool operator==(const Attachment&, const Attachment&) = default;
};

constexpr auto json_record(json::For<Attachment>) {
    using json::field;
    using A = Attachment;
    return json::record("Attachment", field("id", &A::id), field("itemId", &A::item_id), field("role", &A::role),
                        field("mode", &A::mode), field("label", &A::label), field("location", &A::location),
                        field("bytes", &A::bytes), field("addedAtMs", &A::added_at_ms))
        .with(json::ArrayForm::Accept);
}

// ---- maintenance ----

enum class RuleUnit : std::uint8_t { Days, Weeks, Months, Years, Manual };

// How often a task falls due: every `every` days, weeks, months or years, or "manual" (no
// frequency; `every` is 0 and unused). Read from {"unit": "weeks", "every": 2}, skipping any
// other key, or from ["weeks", 2]; "manual" takes no count (absent or null; ["manual", null]).
// The unit is a name or {"weeks": null} in the object form, a plain name in the array form.
// Messages: "missing field `unit`", "missing field `every`", "unknown variant `Weeks`,
// expected one of `days`, `weeks`, `months`, `years`, `manual`", "invalid type: integer `3`,
// expected unit variant MaintenanceRule::Manual", "invalid length 1, expected adjacently
// tagged enum MaintenanceRule".
struct MaintenanceRule {
    RuleUnit unit = RuleUnit::Manual;
    std::uint32_t every = 0;
    friend bool operator==(const MaintenanceRule&, const MaintenanceRule&) = default;
};

[[nodiscard]] std::expected<MaintenanceRule, json::ReadError> json_read(json::For<MaintenanceRule>,
                                                                        const json::Node& node);
[[nodiscard]] json::Value json_write(json::For<MaintenanceRule>, const MaintenanceRule& rule);
constexpr json::TypeScript json_typescript(json::For<MaintenanceRule>) {
    return {"MaintenanceRule", "{ unit: 'days' | 'weeks' | 'months' | 'years'; every: number } | { unit: 'manual' }"};
}

// Something a task uses; kept only inside its task.
struct Consumable {
    std::string id;
    std::string name;
    std::optional<std::string> reference{};
    std::optional<std::string> notes{};
    friend bool operator==(const Consumable&, const Consumable&) = default;
};

constexpr auto json_record(json::For<Consumable>) {
    using json::field;
    using C = Consumable;
    return json::record("Consumable", field("id", &C::id), field("name", &C::name),
                        omitted_when_absent("reference", &C::reference), omitted_when_absent("notes", &C::notes))
        .with(json::ArrayForm::Accept);
}

// Something that must be done to one item, and how often. The next due date is never stored:
// it follows from the rule and the last completion, else the anchor date.
struct MaintenanceTask {
    std::string id;
    std::string item_id;
    std::string name{};
    MaintenanceRule rule{};
    std::optional<CivilDate> anchor_date{};
    std::optional<CivilDate> last_completed_on{};
    std::vector<Consumable> consumables{};
    std::optional<std::string> notes{};
    bool shared_with_agenda = false;
    friend bool operator==(const MaintenanceTask&, const MaintenanceTask&) = default;
};

constexpr auto json_record(json::For<MaintenanceTask>) {
    using json::field;
    using T = MaintenanceTask;
    return json::record("MaintenanceTask", field("id", &T::id), field("itemId", &T::item_id), field("name", &T::name),
                        field("rule", &T::rule), omitted_when_absent("anchorDate", &T::anchor_date),
                        omitted_when_absent("lastCompletedOn", &T::last_completed_on),
                        with_default("consumables", &T::consumables), omitted_when_absent("notes", &T::notes),
                        with_default("sharedWithAgenda", &T::shared_with_agenda))
        .with(json::ArrayForm::Accept);
}

// One recorded completion of a task.
struct MaintenanceEvent {
    std::string id;
    std::string task_id;
    std::string item_id;
    CivilDate completed_on{};
    std::optional<std::string> notes{};
    std::optional<std::string> consumable_used{};
    std::uint64_t recorded_at_ms = 0;
    friend bool operator==(const MaintenanceEvent&, const MaintenanceEvent&) = default;
};

constexpr auto json_record(json::For<MaintenanceEvent>) {
    using json::field;
    using E = MaintenanceEvent;
    return json::record(
               "MaintenanceEvent", field("id", &E::id), field("taskId", &E::task_id), field("itemId", &E::item_id),
               field("completedOn", &E::completed_on), omitted_when_absent("notes", &E::notes),
               omitted_when_absent("consumableUsed", &E::consumable_used), field("recordedAtMs", &E::recorded_at_ms))
        .with(json::ArrayForm::Accept);
}

// ---- repairs, contacts, loans and moving lists ----

struct Repair {
    std::string id{};
    std::string item_id;
    std::string summary{};
    CivilDate occurred_on{};
    std::optional<std::int64_t> declared_cost_cents{};
    std::optional<std::string> currency{};
    std::optional<std::string> contact_id{};
    std::optional<std::string> notes{};
    std::uint64_t recorded_at_ms = 0;
    friend bool operator==(const Repair&, const Repair&) = default;
};

constexpr auto json_record(json::For<Repair>) {
    using json::field;
    using R = Repair;
    return json::record("Repair", field("id", &R::id), field("itemId", &R::item_id), field("summary", &R::summary),
                        field("occurredOn", &R::occurred_on),
                        omitted_when_absent("declaredCostCents", &R::declared_cost_cents),
                        omitted_when_absent("currency", &R::currency), omitted_when_absent("contactId", &R::contact_id),
                        omitted_when_absent("notes", &R::notes), field("recordedAtMs", &R::recorded_at_ms))
        .with(json::ArrayForm::Accept);
}

// A service contact, such as the one who carried out a repair.
struct Contact {
    std::string id;
    std::string name;
    std::optional<std::string> phone{};
    std::optional<std::string> email{};
    std::optional<std::string> notes{};
    friend bool operator==(const Contact&, const Contact&) = default;
};

constexpr auto json_record(json::For<Contact>) {
    using json::field;
    using C = Contact;
    return json::record("Contact", field("id", &C::id), field("name", &C::name),
                        omitted_when_absent("phone", &C::phone), omitted_when_absent("email", &C::email),
                        omitted_when_absent("notes", &C::notes))
        .with(json::ArrayForm::Accept);
}

// An item lent; no returnedOn while it is still out.
struct Loan {
    std::string id{};
    std::string item_id;
    std::string borrower{};
    CivilDate lent_on{};
    std::optional<CivilDate> expected_back_on{};
    std::optional<CivilDate> returned_on{};
    std::optional<std::string> notes{};
    friend bool operator==(const Loan&, const Loan&) = default;
};

constexpr auto json_record(json::For<Loan>) {
    using json::field;
    using L = Loan;
    return json::record("Loan", field("id", &L::id), field("itemId", &L::item_id), field("borrower", &L::borrower),
                        field("lentOn", &L::lent_on), omitted_when_absent("expectedBackOn", &L::expected_back_on),
                        omitted_when_absent("returnedOn", &L::returned_on), omitted_when_absent("notes", &L::notes))
        .with(json::ArrayForm::Accept);
}

// Items packed together for a move; the ids keep their order, repeats included.
struct MovingList {
    std::string id{};
    std::string name{};
    std::vector<std::string> item_ids{};
    std::optional<std::string> box_label{};
    std::optional<std::string> destination_room{};
    std::uint64_t created_at_ms = 0;
    friend bool operator==(const MovingList&, const MovingList&) = default;
};

constexpr auto json_record(json::For<MovingList>) {
    using json::field;
    using M = MovingList;
    return json::record("MovingList", field("id", &M::id), field("name", &M::name),
                        with_default("itemIds", &M::item_ids), omitted_when_absent("boxLabel", &M::box_label),
                        omitted_when_absent("destinationRoom", &M::destination_room),
                        field("createdAtMs", &M::created_at_ms))
        .with(json::ArrayForm::Accept);
}

// ---- entry points ----

// read_record_value<Record> and to_record_value<Record> (apps/shared/record_json.hpp) serve every
// type above and the dates.

// The compact text of a record, keys in declared order, for the answers.
template <class Record>
[[nodiscard]] std::string record_text(const Record& record);

}  // namespace zelvo::apps::house
