#pragma once
// The requests of the house commands, each read from the call's argument `request` before the
// command runs, with the editable parts of the stored records they carry (the inputs). Reading
// checks the shape, the JSON kinds, the integer widths, the dates and the rule's form only:
// trimming, empty names, lengths, revisions and whether the ids name anything are the
// commands' checks.
//
// The rules are those of house_records.hpp, with every object's keys, nested ones included,
// read in ascending byte order: of several faults the one whose key sorts first is named, and
// a missing field only once every present key has read. Each level chooses its own form: an
// object request may hold its input as an array and the other way round. An input's `id` is
// optional: none asks for a new record. Inputs never carry the stored times; no request skips
// a key it does not declare.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "apps/house/house_date.hpp"
#include "apps/house/house_exchange.hpp"
#include "apps/house/house_records.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::house {

// Each is read by read_request_value<Request> (apps/shared/record_json.hpp).

// ---- items ----

struct OpenRequest {
    CivilDate today;
};

constexpr auto json_record(json::For<OpenRequest>) {
    return json::record("HouseOpenRequest", json::field("today", &OpenRequest::today)).with(json::ArrayForm::Accept);
}

// An empty query after trimming keeps every item; room and category match exactly.
struct SearchRequest {
    std::string query{};
    std::optional<std::string> room{};
    std::optional<std::string> category{};
};

constexpr auto json_record(json::For<SearchRequest>) {
    using S = SearchRequest;
    return json::record("HouseSearchRequest", with_default("query", &S::query), with_default("room", &S::room),
                        with_default("category", &S::category))
        .with(json::ArrayForm::Accept);
}

// An item's editable fields, with its purchase's six fields flat in the record.
struct ItemInput {
    std::optional<std::string> id{};
    std::string name;
    std::optional<std::string> category{};
    std::optional<std::string> room{};
    std::optional<std::string> brand{};
    std::optional<std::string> model{};
    std::optional<std::string> serial_number{};
    std::optional<std::string> notes{};
    std::optional<std::string> supplier{};
    std::optional<CivilDate> purchase_date{};
    std::optional<std::int64_t> price_cents{};
    std::optional<std::string> currency{};
    std::optional<CivilDate> coverage_until{};
    std::optional<std::string> coverage_note{};
};

constexpr auto json_record(json::For<ItemInput>) {
    using I = ItemInput;
    return json::record("ItemInput", with_default("id", &I::id), json::field("name", &I::name),
                        with_default("category", &I::category), with_default("room", &I::room),
                        with_default("brand", &I::brand), with_default("model", &I::model),
                        with_default("serialNumber", &I::serial_number), with_default("notes", &I::notes),
                        with_default("supplier", &I::supplier), with_default("purchaseDate", &I::purchase_date),
                        with_default("priceCents", &I::price_cents), with_default("currency", &I::currency),
                        with_default("coverageUntil", &I::coverage_until),
                        with_default("coverageNote", &I::coverage_note))
        .with(json::ArrayForm::Accept);
}

struct SaveItemRequest {
    std::uint64_t revision = 0;
    ItemInput item;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<SaveItemRequest>) {
    using json::field;
    using R = SaveItemRequest;
    return json::record("SaveItemRequest", field("revision", &R::revision), field("item", &R::item),
                        field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct ItemDetailRequest {
    std::string item_id;
    CivilDate today;
};

constexpr auto json_record(json::For<ItemDetailRequest>) {
    using json::field;
    return json::record("ItemDetailRequest", field("itemId", &ItemDetailRequest::item_id),
                        field("today", &ItemDetailRequest::today))
        .with(json::ArrayForm::Accept);
}

// No fields: {} or [].
struct AgendaLinksRequest {};

constexpr auto json_record(json::For<AgendaLinksRequest>) {
    return json::record<AgendaLinksRequest>("AgendaLinksRequest").with(json::ArrayForm::Accept);
}

// ---- documents ----

// What becomes of the inventory's own copies of the documents concerned. The user's own
// files are never touched.
enum class InternalCopyDisposal : std::uint8_t { DeleteInternalCopies, KeepInternalCopies };

constexpr auto json_enum(json::For<InternalCopyDisposal>) {
    return json::enum_names<InternalCopyDisposal>(
        {{InternalCopyDisposal::DeleteInternalCopies, "delete_internal_copies"},
         {InternalCopyDisposal::KeepInternalCopies, "keep_internal_copies"}});
}

struct PlanAttachmentRequest {
    std::uint64_t revision = 0;
    std::string item_id;
    std::vector<std::string> document_tokens;  // one handle per picked file, repeats kept
    DocumentRole role = DocumentRole::Other;
    AttachmentMode mode = AttachmentMode::Reference;
};

constexpr auto json_record(json::For<PlanAttachmentRequest>) {
    using json::field;
    using R = PlanAttachmentRequest;
    return json::record("PlanAttachmentRequest", field("revision", &R::revision), field("itemId", &R::item_id),
                        field("documentTokens", &R::document_tokens), field("role", &R::role), field("mode", &R::mode))
        .with(json::ArrayForm::Accept);
}

struct ConfirmAttachmentRequest {
    std::uint64_t revision = 0;
    std::uint64_t plan_id = 0;
    std::uint64_t plan_revision = 0;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<ConfirmAttachmentRequest>) {
    using json::field;
    using R = ConfirmAttachmentRequest;
    return json::record("ConfirmAttachmentRequest", field("revision", &R::revision), field("planId", &R::plan_id),
                        field("planRevision", &R::plan_revision), field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct DetachRequest {
    std::uint64_t revision = 0;
    std::string attachment_id;
    InternalCopyDisposal internal_copies = InternalCopyDisposal::KeepInternalCopies;
};

constexpr auto json_record(json::For<DetachRequest>) {
    using json::field;
    using R = DetachRequest;
    return json::record("DetachRequest", field("revision", &R::revision), field("attachmentId", &R::attachment_id),
                        field("internalCopies", &R::internal_copies))
        .with(json::ArrayForm::Accept);
}

struct DeleteItemRequest {
    std::uint64_t revision = 0;
    std::string item_id;
    InternalCopyDisposal internal_copies = InternalCopyDisposal::KeepInternalCopies;
};

constexpr auto json_record(json::For<DeleteItemRequest>) {
    using json::field;
    using R = DeleteItemRequest;
    return json::record("DeleteItemRequest", field("revision", &R::revision), field("itemId", &R::item_id),
                        field("internalCopies", &R::internal_copies))
        .with(json::ArrayForm::Accept);
}

// ---- maintenance ----

struct ConsumableInput {
    std::optional<std::string> id{};
    std::string name;
    std::optional<std::string> reference{};
    std::optional<std::string> notes{};
};

constexpr auto json_record(json::For<ConsumableInput>) {
    using C = ConsumableInput;
    return json::record("ConsumableInput", with_default("id", &C::id), json::field("name", &C::name),
                        with_default("reference", &C::reference), with_default("notes", &C::notes))
        .with(json::ArrayForm::Accept);
}

// A task's editable fields; completing the task sets its last completion.
struct MaintenanceInput {
    std::optional<std::string> id{};
    std::string item_id;
    std::string name;
    MaintenanceRule rule;
    std::optional<CivilDate> anchor_date{};
    std::vector<ConsumableInput> consumables{};
    std::optional<std::string> notes{};
    bool shared_with_agenda = false;
};

constexpr auto json_record(json::For<MaintenanceInput>) {
    using json::field;
    using M = MaintenanceInput;
    return json::record("MaintenanceInput", with_default("id", &M::id), field("itemId", &M::item_id),
                        field("name", &M::name), field("rule", &M::rule), with_default("anchorDate", &M::anchor_date),
                        with_default("consumables", &M::consumables), with_default("notes", &M::notes),
                        with_default("sharedWithAgenda", &M::shared_with_agenda))
        .with(json::ArrayForm::Accept);
}

struct SaveMaintenanceRequest {
    std::uint64_t revision = 0;
    MaintenanceInput task;
};

constexpr auto json_record(json::For<SaveMaintenanceRequest>) {
    using json::field;
    return json::record("SaveMaintenanceRequest", field("revision", &SaveMaintenanceRequest::revision),
                        field("task", &SaveMaintenanceRequest::task))
        .with(json::ArrayForm::Accept);
}

// In the array form notes and consumableUsed come before nowMs, so a full array gives them,
// null when none.
struct CompleteMaintenanceRequest {
    std::uint64_t revision = 0;
    std::string task_id;
    CivilDate completed_on;
    std::optional<std::string> notes;
    std::optional<std::string> consumable_used;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<CompleteMaintenanceRequest>) {
    using json::field;
    using R = CompleteMaintenanceRequest;
    return json::record("CompleteMaintenanceRequest", field("revision", &R::revision), field("taskId", &R::task_id),
                        field("completedOn", &R::completed_on), with_default("notes", &R::notes),
                        with_default("consumableUsed", &R::consumable_used), field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

// ---- repairs, contacts, loans and moving lists ----

struct RepairInput {
    std::optional<std::string> id{};
    std::string item_id;
    std::string summary;
    CivilDate occurred_on{};
    std::optional<std::int64_t> declared_cost_cents{};
    std::optional<std::string> currency{};
    std::optional<std::string> contact_id{};
    std::optional<std::string> notes{};
};

constexpr auto json_record(json::For<RepairInput>) {
    using json::field;
    using R = RepairInput;
    return json::record("RepairInput", with_default("id", &R::id), field("itemId", &R::item_id),
                        field("summary", &R::summary), field("occurredOn", &R::occurred_on),
                        with_default("declaredCostCents", &R::declared_cost_cents),
                        with_default("currency", &R::currency), with_default("contactId", &R::contact_id),
                        with_default("notes", &R::notes))
        .with(json::ArrayForm::Accept);
}

struct SaveRepairRequest {
    std::uint64_t revision = 0;
    RepairInput repair;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<SaveRepairRequest>) {
    using json::field;
    using R = SaveRepairRequest;
    return json::record("SaveRepairRequest", field("revision", &R::revision), field("repair", &R::repair),
                        field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

struct ContactInput {
    std::optional<std::string> id{};
    std::string name;
    std::optional<std::string> phone{};
    std::optional<std::string> email{};
    std::optional<std::string> notes{};
};

constexpr auto json_record(json::For<ContactInput>) {
    using C = ContactInput;
    return json::record("ContactInput", with_default("id", &C::id), json::field("name", &C::name),
                        with_default("phone", &C::phone), with_default("email", &C::email),
                        with_default("notes", &C::notes))
        .with(json::ArrayForm::Accept);
}

struct SaveContactRequest {
    std::uint64_t revision = 0;
    ContactInput contact;
};

constexpr auto json_record(json::For<SaveContactRequest>) {
    using json::field;
    return json::record("SaveContactRequest", field("revision", &SaveContactRequest::revision),
                        field("contact", &SaveContactRequest::contact))
        .with(json::ArrayForm::Accept);
}

struct LoanInput {
    std::optional<std::string> id{};
    std::string item_id;
    std::string borrower;
    CivilDate lent_on{};
    std::optional<CivilDate> expected_back_on{};
    std::optional<std::string> notes{};
};

constexpr auto json_record(json::For<LoanInput>) {
    using json::field;
    using L = LoanInput;
    return json::record("LoanInput", with_default("id", &L::id), field("itemId", &L::item_id),
                        field("borrower", &L::borrower), field("lentOn", &L::lent_on),
                        with_default("expectedBackOn", &L::expected_back_on), with_default("notes", &L::notes))
        .with(json::ArrayForm::Accept);
}

struct SaveLoanRequest {
    std::uint64_t revision = 0;
    LoanInput loan;
};

constexpr auto json_record(json::For<SaveLoanRequest>) {
    using json::field;
    return json::record("SaveLoanRequest", field("revision", &SaveLoanRequest::revision),
                        field("loan", &SaveLoanRequest::loan))
        .with(json::ArrayForm::Accept);
}

struct ReturnLoanRequest {
    std::uint64_t revision = 0;
    std::string loan_id;
    CivilDate returned_on;
};

constexpr auto json_record(json::For<ReturnLoanRequest>) {
    using json::field;
    using R = ReturnLoanRequest;
    return json::record("ReturnLoanRequest", field("revision", &R::revision), field("loanId", &R::loan_id),
                        field("returnedOn", &R::returned_on))
        .with(json::ArrayForm::Accept);
}

struct MovingListInput {
    std::optional<std::string> id{};
    std::string name;
    std::vector<std::string> item_ids{};  // as given: order, repeats and unknown ids kept
    std::optional<std::string> box_label{};
    std::optional<std::string> destination_room{};
};

constexpr auto json_record(json::For<MovingListInput>) {
    using M = MovingListInput;
    return json::record("MovingListInput", with_default("id", &M::id), json::field("name", &M::name),
                        with_default("itemIds", &M::item_ids), with_default("boxLabel", &M::box_label),
                        with_default("destinationRoom", &M::destination_room))
        .with(json::ArrayForm::Accept);
}

struct SaveMovingListRequest {
    std::uint64_t revision = 0;
    MovingListInput list;
    std::uint64_t now_ms = 0;
};

constexpr auto json_record(json::For<SaveMovingListRequest>) {
    using json::field;
    using R = SaveMovingListRequest;
    return json::record("SaveMovingListRequest", field("revision", &R::revision), field("list", &R::list),
                        field("nowMs", &R::now_ms))
        .with(json::ArrayForm::Accept);
}

// ---- exports and imports ----

// No itemId: the whole inventory. No exclusions: nothing left out.
struct PlanExportRequest {
    std::uint64_t revision = 0;
    std::optional<std::string> item_id{};
    ExportFormat format = ExportFormat::Structured;
    ExportExclusions exclusions{};
    std::string destination_token;  // a folder handle of the house app
};

constexpr auto json_record(json::For<PlanExportRequest>) {
    using json::field;
    using R = PlanExportRequest;
    return json::record("HousePlanExportRequest", field("revision", &R::revision), with_default("itemId", &R::item_id),
                        field("format", &R::format), with_default("exclusions", &R::exclusions),
                        field("destinationToken", &R::destination_token))
        .with(json::ArrayForm::Accept);
}

struct ConfirmExportRequest {
    std::uint64_t plan_id = 0;
    std::uint64_t plan_revision = 0;
};

constexpr auto json_record(json::For<ConfirmExportRequest>) {
    using json::field;
    return json::record("HouseConfirmExportRequest", field("planId", &ConfirmExportRequest::plan_id),
                        field("planRevision", &ConfirmExportRequest::plan_revision))
        .with(json::ArrayForm::Accept);
}

// Whether the record-store snapshot leaves the private collections out.
struct SnapshotRequest {
    bool exclude_private = false;
};

constexpr auto json_record(json::For<SnapshotRequest>) {
    return json::record("HouseSnapshotRequest", with_default("excludePrivate", &SnapshotRequest::exclude_private))
        .with(json::ArrayForm::Accept);
}

// The application and the schema version of the document are the import's checks.
struct ImportTransferRequest {
    std::uint64_t revision = 0;
    HouseTransfer transfer;
};

constexpr auto json_record(json::For<ImportTransferRequest>) {
    using json::field;
    return json::record("ImportTransferRequest", field("revision", &ImportTransferRequest::revision),
                        field("transfer", &ImportTransferRequest::transfer))
        .with(json::ArrayForm::Accept);
}

// The import of an exchange document the person picked through the house's file dialog: the
// backend reads the file the handle names, then imports it as ImportTransferRequest does.
struct ImportPickedRequest {
    std::uint64_t revision = 0;
    std::string document_token;
};

constexpr auto json_record(json::For<ImportPickedRequest>) {
    using json::field;
    return json::record("ImportPickedRequest", field("revision", &ImportPickedRequest::revision),
                        field("documentToken", &ImportPickedRequest::document_token))
        .with(json::ArrayForm::Accept);
}

}  // namespace zelvo::apps::house
