#pragma once
// How the house inventory travels: the exchange document (HouseTransfer) with its records by
// collection (HouseData), what an export left out (ExportExclusions) and in which format, what
// an import reports (ImportReport) and the maintenance links handed to the agenda.
//
// Read like every house record (house_records.hpp): an object or the array of the values in
// declared order. Every key of HouseData and ExportExclusions may be missing (an empty list,
// false); all five keys of HouseTransfer are required.
//
// The exchange document is written indented by two spaces, "key": value, "[]" and "{}" for
// empty lists and objects, no line break at the end, every key of the document, of its data
// and of its exclusions always present; the records inside leave their absent fields out as
// they do when stored. ImportReport and MaintenanceLink are written compact, every key present.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "apps/house/house_date.hpp"
#include "apps/house/house_records.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::house {

// The owning application of the document, and of the links handed to the agenda.
inline constexpr std::string_view house_app_id = "com.zelvo.house";
// The layout of the documents this program writes.
inline constexpr std::uint32_t transfer_schema_version = 1;

// The inventory's records by collection, each in stored order. Also the loaded inventory.
struct HouseData {
    std::vector<HouseItem> items{};
    std::vector<Attachment> attachments;
    std::vector<MaintenanceTask> maintenance_tasks;
    std::vector<MaintenanceEvent> maintenance_history;
    std::vector<Repair> repairs;
    std::vector<Contact> contacts;
    std::vector<Loan> loans;
    std::vector<MovingList> moving_lists{};
    friend bool operator==(const HouseData&, const HouseData&) = default;
};

constexpr auto json_record(json::For<HouseData>) {
    using D = HouseData;
    return json::record("HouseData", with_default("items", &D::items), with_default("attachments", &D::attachments),
                        with_default("maintenanceTasks", &D::maintenance_tasks),
                        with_default("maintenanceHistory", &D::maintenance_history),
                        with_default("repairs", &D::repairs), with_default("contacts", &D::contacts),
                        with_default("loans", &D::loans), with_default("movingLists", &D::moving_lists))
        .with(json::ArrayForm::Accept);
}

// What an export leaves out: prices and costs with their currencies, serial numbers, contacts
// and the contact of every repair, invoices and warranties.
struct ExportExclusions {
    bool prices = false;
    bool serial_numbers = false;
    bool contacts = false;
    bool private_documents = false;
    friend bool operator==(const ExportExclusions&, const ExportExclusions&) = default;
};

constexpr auto json_record(json::For<ExportExclusions>) {
    using E = ExportExclusions;
    return json::record("ExportExclusions", with_default("prices", &E::prices),
                        with_default("serialNumbers", &E::serial_numbers), with_default("contacts", &E::contacts),
                        with_default("privateDocuments", &E::private_documents))
        .with(json::ArrayForm::Accept);
}

// Readable: a text file for people; Structured: the exchange document as JSON.
enum class ExportFormat : std::uint8_t { Readable, Structured };

constexpr auto json_enum(json::For<ExportFormat>) {
    return json::enum_names<ExportFormat>(
        {{ExportFormat::Readable, "readable"}, {ExportFormat::Structured, "structured"}});
}

// The exchange document. It carries no creation time.
struct HouseTransfer {
    std::uint32_t schema_version = transfer_schema_version;
    std::string app_id{house_app_id};
    ExportExclusions exclusions{};
    std::vector<std::string> exclusion_notes{};  // one per exclusion set, in the flags' order
    HouseData data;
    friend bool operator==(const HouseTransfer&, const HouseTransfer&) = default;
};

constexpr auto json_record(json::For<HouseTransfer>) {
    using json::field;
    using T = HouseTransfer;
    return json::record("HouseTransfer", field("schemaVersion", &T::schema_version), field("appId", &T::app_id),
                        field("exclusions", &T::exclusions), field("exclusionNotes", &T::exclusion_notes),
                        field("data", &T::data))
        .with(json::ArrayForm::Accept);
}

// What one import did: records added and replaced by id, and the notes on stored data kept
// because the document had left that kind of data out.
struct ImportReport {
    std::uint64_t items_added = 0;
    std::uint64_t items_updated = 0;
    std::uint64_t attachments_added = 0;
    std::uint64_t attachments_updated = 0;
    std::uint64_t tasks_added = 0;
    std::uint64_t tasks_updated = 0;
    std::uint64_t history_added = 0;
    std::uint64_t repairs_added = 0;
    std::uint64_t contacts_added = 0;
    std::uint64_t loans_added = 0;
    std::uint64_t moving_lists_added = 0;
    std::vector<std::string> preserved_because_excluded{};
    friend bool operator==(const ImportReport&, const ImportReport&) = default;
};

constexpr auto json_record(json::For<ImportReport>) {
    using json::field;
    using R = ImportReport;
    return json::record("ImportReport", field("itemsAdded", &R::items_added), field("itemsUpdated", &R::items_updated),
                        field("attachmentsAdded", &R::attachments_added),
                        field("attachmentsUpdated", &R::attachments_updated), field("tasksAdded", &R::tasks_added),
                        field("tasksUpdated", &R::tasks_updated), field("historyAdded", &R::history_added),
                        field("repairsAdded", &R::repairs_added), field("contactsAdded", &R::contacts_added),
                        field("loansAdded", &R::loans_added), field("movingListsAdded", &R::moving_lists_added),
                        field("preservedBecauseExcluded", &R::preserved_because_excluded));
}

// One maintenance task offered to the agenda. The house's own record of it; the intent bus
// carries a narrower one (apps/shared/intent/intent_targets.hpp).
struct MaintenanceLink {
    std::string link_key;  // "com.zelvo.house:<item id>:<task id>"
    std::string origin_app{house_app_id};
    std::string item_id;
    std::string item_name;
    std::string task_id;
    std::string task_name;
    std::string rule_description;
    CivilDate next_due;
    std::string origin_sentence;
    friend bool operator==(const MaintenanceLink&, const MaintenanceLink&) = default;
};

constexpr auto json_record(json::For<MaintenanceLink>) {
    using json::field;
    using L = MaintenanceLink;
    return json::record("MaintenanceLink", field("linkKey", &L::link_key), field("originApp", &L::origin_app),
                        field("itemId", &L::item_id), field("itemName", &L::item_name), field("taskId", &L::task_id),
                        field("taskName", &L::task_name), field("ruleDescription", &L::rule_description),
                        field("nextDue", &L::next_due), field("originSentence", &L::origin_sentence));
}

// The exchange document as the structured export writes it, or the writer's text for a text
// that is not valid UTF-8 (the file would not read back; nothing is replaced).
[[nodiscard]] std::expected<std::string, std::string> exchange_document_text(const HouseTransfer& transfer);

}  // namespace zelvo::apps::house
