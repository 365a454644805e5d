#pragma once
// What the house commands answer: views made for the answer, never stored and never read.
// Compact JSON, every key in the order of the tables below, an absent value written as null;
// the stored records a view carries (Loan, Contact, MovingList, MaintenanceTask) keep their
// own form and leave their absent fields out. The fixed Portuguese labels and sentences are
// written by the tables from the values they describe, so a builder cannot get them wrong;
// each is word for word the pt-PT text of a backend.text.* catalogue key, which the readable
// export translates.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/house/house_date.hpp"
#include "apps/house/house_records.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::house {

// A view as its compact text; also for ImportReport and MaintenanceLink (house_exchange.hpp).
template <class View>
[[nodiscard]] std::string view_text(const View& view);

// ---- maintenance ----

// A day against the day the interface gave as today.
enum class MaintenanceDueState : std::uint8_t { Due, Overdue, Planned };

constexpr auto json_enum(json::For<MaintenanceDueState>) {
    return json::enum_names<MaintenanceDueState>({{MaintenanceDueState::Due, "due"},
                                                  {MaintenanceDueState::Overdue, "overdue"},
                                                  {MaintenanceDueState::Planned, "planned"}});
}

// One date on which a task falls due.
struct MaintenanceOccurrence {
    std::string task_id;
    std::string item_id;
    CivilDate date;
    MaintenanceDueState state = MaintenanceDueState::Planned;
};

constexpr auto json_record(json::For<MaintenanceOccurrence>) {
    using json::field;
    using O = MaintenanceOccurrence;
    return json::record("MaintenanceOccurrence", field("taskId", &O::task_id), field("itemId", &O::item_id),
                        field("date", &O::date), field("state", &O::state));
}

// Why a task has no next due date.
enum class NoDueDate : std::uint8_t {
    NoFrequency,  // the rule is "manual", or its count lies outside 1 to 1000
    NoStart,      // neither a last completion nor an anchor date
};

// The note that stands in for a missing next due date.
[[nodiscard]] std::string no_due_date_note(NoDueDate reason);

// One task in the item detail: `nextDue` and `scheduleNote` come from `next_due`, one of them
// null; `upcoming` is empty without a next due date.
struct MaintenanceSchedule {
    MaintenanceTask task;
    std::string rule_description;
    std::expected<CivilDate, NoDueDate> next_due = std::unexpected(NoDueDate::NoStart);
    std::vector<MaintenanceOccurrence> upcoming;
};

constexpr auto json_record(json::For<MaintenanceSchedule>) {
    using json::field;
    using S = MaintenanceSchedule;
    return json::record(
        "MaintenanceSchedule", field("task", &S::task), field("ruleDescription", &S::rule_description),
        json::computed<S>(
            "nextDue",
            [](const S& schedule) { return schedule.next_due ? std::optional(*schedule.next_due) : std::nullopt; }),
        json::computed<S>("scheduleNote",
                          [](const S& schedule) -> std::optional<std::string> {
                              if (schedule.next_due) return std::nullopt;
                              return no_due_date_note(schedule.next_due.error());
                          }),
        field("upcoming", &S::upcoming));
}

// ---- documents ----

// Whether a document's file can still be found, tested each time the view is built.
enum class AttachmentReferenceState : std::uint8_t {
    Present,        // a reference whose file is at its location
    Broken,         // a reference whose file is no longer there
    NotApplicable,  // an internal copy
};

constexpr auto json_enum(json::For<AttachmentReferenceState>) {
    return json::enum_names<AttachmentReferenceState>({{AttachmentReferenceState::Present, "present"},
                                                       {AttachmentReferenceState::Broken, "broken"},
                                                       {AttachmentReferenceState::NotApplicable, "not_applicable"}});
}

[[nodiscard]] std::string role_label(DocumentRole role);
[[nodiscard]] std::string mode_label(AttachmentMode mode);
[[nodiscard]] std::string reference_sentence(AttachmentReferenceState state);

// One document of an item; its location stays out of the view.
struct AttachmentView {
    std::string id;
    std::string item_id;
    DocumentRole role = DocumentRole::Other;
    AttachmentMode mode = AttachmentMode::Reference;
    std::string label;
    std::uint64_t bytes = 0;
    AttachmentReferenceState reference_state = AttachmentReferenceState::NotApplicable;
    std::uint64_t added_at_ms = 0;
};

constexpr auto json_record(json::For<AttachmentView>) {
    using json::field;
    using V = AttachmentView;
    return json::record(
        "AttachmentView", field("id", &V::id), field("itemId", &V::item_id), field("role", &V::role),
        json::computed<V>("roleLabel", [](const V& view) { return role_label(view.role); }), field("mode", &V::mode),
        json::computed<V>("modeLabel", [](const V& view) { return mode_label(view.mode); }), field("label", &V::label),
        field("bytes", &V::bytes), field("referenceState", &V::reference_state),
        json::computed<V>("referenceSentence", [](const V& view) { return reference_sentence(view.reference_state); }),
        field("addedAtMs", &V::added_at_ms));
}

// ---- an item's coverage and the fields the user filled ----

// The coverage part of the item detail (house_model_texts.hpp builds it).
struct CoverageView {
    std::optional<CivilDate> coverage_until;
    std::string sentence;
};

constexpr auto json_record(json::For<CoverageView>) {
    using V = CoverageView;
    return json::record("CoverageView",
                        json::computed<V>("dateKnown", [](const V& view) { return view.coverage_until.has_value(); }),
                        json::field("coverageUntil", &V::coverage_until), json::field("sentence", &V::sentence));
}

enum class ProvenanceState : std::uint8_t { UserEntered, Unknown };

constexpr auto json_enum(json::For<ProvenanceState>) {
    return json::enum_names<ProvenanceState>(
        {{ProvenanceState::UserEntered, "user_entered"}, {ProvenanceState::Unknown, "unknown"}});
}

[[nodiscard]] std::string provenance_label(ProvenanceState state);

// Whether the user filled one field of an item.
struct ProvenanceEntry {
    std::string field;  // "category" ... "coverageUntil", "price" for priceCents
    ProvenanceState state = ProvenanceState::Unknown;
};

constexpr auto json_record(json::For<ProvenanceEntry>) {
    using E = ProvenanceEntry;
    return json::record("ProvenanceEntry", json::field("field", &E::field), json::field("state", &E::state),
                        json::computed<E>("label", [](const E& entry) { return provenance_label(entry.state); }));
}

// ---- the inventory overview ----

// One item in lists.
struct ItemSummary {
    std::string id;
    std::string name;
    std::optional<std::string> category;
    std::optional<std::string> room;
    std::optional<std::string> brand;
    std::optional<std::string> model;
    std::uint64_t attachment_count = 0;
    std::uint64_t maintenance_count = 0;
    std::optional<std::string> open_loan{};  // the borrower of the item's first loan still out
    std::optional<CivilDate> next_maintenance{};
};

constexpr auto json_record(json::For<ItemSummary>) {
    using json::field;
    using S = ItemSummary;
    return json::record("ItemSummary", field("id", &S::id), field("name", &S::name), field("category", &S::category),
                        field("room", &S::room), field("brand", &S::brand), field("model", &S::model),
                        field("attachmentCount", &S::attachment_count),
                        field("maintenanceCount", &S::maintenance_count), field("openLoan", &S::open_loan),
                        field("nextMaintenance", &S::next_maintenance));
}

// What opening the inventory and every saving command answer.
struct HouseOverview {
    std::uint64_t revision = 0;
    std::vector<ItemSummary> items;
    std::vector<std::string> rooms;       // each once, ascending by bytes
    std::vector<std::string> categories;  // the same
    std::vector<MaintenanceOccurrence> upcoming;
    std::vector<Loan> open_loans{};
    std::vector<Contact> contacts;
    std::vector<MovingList> moving_lists;
    std::uint64_t undecodable_records = 0;  // stored records left out on opening; 0 elsewhere
};

constexpr auto json_record(json::For<HouseOverview>) {
    using json::field;
    using O = HouseOverview;
    return json::record("HouseOverview", field("revision", &O::revision), field("items", &O::items),
                        field("rooms", &O::rooms), field("categories", &O::categories), field("upcoming", &O::upcoming),
                        field("openLoans", &O::open_loans), field("contacts", &O::contacts),
                        field("movingLists", &O::moving_lists), field("undecodableRecords", &O::undecodable_records));
}

// ---- the fixed texts, in the reference locale; the views show them in the active one ----

namespace texts {
// backend.text.houseMaintenance.*
inline constexpr std::string_view no_frequency_note =
    "Esta manutenção não tem periodicidade definida, por isso o Zelvo não prevê datas.";
inline constexpr std::string_view no_start_note =
    "Indica a data da última manutenção ou uma data de início para o Zelvo poder prever a próxima.";
// backend.text.houseModel.* and backend.text.houseAttachments.*
inline constexpr std::string_view invoice_label = "Fatura";
inline constexpr std::string_view manual_label = "Manual";
inline constexpr std::string_view warranty_label = "Garantia";
inline constexpr std::string_view photo_label = "Fotografia";
inline constexpr std::string_view other_document_label = "Outro documento";
inline constexpr std::string_view internal_copy_label = "Cópia guardada no Zelvo";
inline constexpr std::string_view reference_label = "Referência ao ficheiro original";
inline constexpr std::string_view reference_present = "O ficheiro original continua onde estava.";
inline constexpr std::string_view reference_broken =
    "O ficheiro original já não está onde estava. O Zelvo não o substitui por outro parecido: volta a escolher o "
    "ficheiro ou remove esta referência.";
inline constexpr std::string_view own_copy = "Esta ficha tem uma cópia própria deste documento.";
inline constexpr std::string_view user_entered = "Indicado por ti";
inline constexpr std::string_view not_indicated = "Não indicado";
}  // namespace texts

}  // namespace zelvo::apps::house
