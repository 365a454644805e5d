#pragma once
// The house inventory's managed state: the inventory read by the last open with the changes
// made since, the revision that guards every change, the pending plan slots, the folders the
// last pick chose, and the maker of record identifiers.
//
// The inventory is the record store's files: a change is made on a copy of a collection (or of
// the one record it changes) and installed in memory only once it is written, so a failed
// write leaves the inventory as the files say and the revision where it was (in a change of
// several collections, those written before the failure keep their new records). Stored
// records that do not read are kept as they were read and written back after the others, so
// no write loses them.
//
// Lock order: the inventory, then the pending attachment plan, then the pending export; the
// picked folders are taken alone. The record store takes its own lock inside each load or
// write.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "apps/house/house_date.hpp"
#include "apps/house/house_error.hpp"
#include "apps/house/house_exchange.hpp"
#include "apps/house/house_overview.hpp"
#include "apps/house/house_records.hpp"
#include "apps/shared/plans.hpp"
#include "apps/shared/record_json.hpp"
#include "apps/shared/record_store.hpp"
#include "apps/shared/stored_records.hpp"
#include "core/json.hpp"
#include "core/poisonable.hpp"
#include "core/random.hpp"
#include "core/result.hpp"
#include "platform/environment.hpp"
#include "services/app_work/app_work.hpp"

namespace zelvo::apps::house {

template <typename T>
using HouseResult = std::expected<T, HouseError>;

// One collection of the inventory: its place in the stored order, its file's name and its
// records in HouseData.
template <class Record>
struct HouseCollection {
    std::size_t index;
    std::string_view name;
    std::vector<Record> HouseData::*records;
};

namespace collections {
inline constexpr HouseCollection<HouseItem> items{0, "items", &HouseData::items};
inline constexpr HouseCollection<Attachment> attachments{1, "attachments", &HouseData::attachments};
inline constexpr HouseCollection<MaintenanceTask> maintenance_tasks{2, "maintenance-tasks",
                                                                    &HouseData::maintenance_tasks};
inline constexpr HouseCollection<MaintenanceEvent> maintenance_history{3, "maintenance-history",
                                                                       &HouseData::maintenance_history};
inline constexpr HouseCollection<Repair> repairs{4, "repairs", &HouseData::repairs};
inline constexpr HouseCollection<Contact> contacts{5, "contacts", &HouseData::contacts};
inline constexpr HouseCollection<Loan> loans{6, "loans", &HouseData::loans};
inline constexpr HouseCollection<MovingList> moving_lists{7, "moving-lists", &HouseData::moving_lists};
// In the order they are read at open.
inline constexpr auto all =
    std::tuple{items, attachments, maintenance_tasks, maintenance_history, repairs, contacts, loans, moving_lists};
inline constexpr std::size_t count = std::tuple_size_v<decltype(all)>;
}  // namespace collections

// How an import reads each of the eight collections: its records by id, none emptied.
[[nodiscard]] std::vector<ImportReader> house_import_readers();

// The inventory as the files hold it.
struct HouseInventory {
    HouseData data{};
    // Per collection as the file holds it: its revision and every stored value in its place.
    // The records that read live in `data`; a write lends them back (HouseState::write).
    std::tuple<StoredRecords<HouseItem>, StoredRecords<Attachment>, StoredRecords<MaintenanceTask>,
               StoredRecords<MaintenanceEvent>, StoredRecords<Repair>, StoredRecords<Contact>, StoredRecords<Loan>,
               StoredRecords<MovingList>>
        stored{};
    std::uint64_t revision = 0;
    CivilDate today;            // the open's; every overview is computed with it
    OverviewPieces overview{};  // the overview's text, kept in step by every write
};

// One picked document of the attachment plan waiting for its confirmation.
struct PendingDocument {
    std::string attachment_id;
    std::string label;
    std::filesystem::path location;  // the internal copy's path, or the picked file's
    std::uint64_t bytes = 0;
};

// The attachment plan waiting for its confirmation.
struct PendingAttachmentPlan {
    std::uint64_t plan_id = 0;
    std::string item_id;
    std::uint64_t revision = 0;  // the inventory's when it was planned
    AttachmentMode mode = AttachmentMode::Reference;
    DocumentRole role = DocumentRole::Other;
    std::vector<PendingDocument> documents{};  // one per plan item, in item order
};

// The export waiting for its confirmation, with the file's whole content.
struct PendingExport {
    std::uint64_t plan_id = 0;
    std::string content;
};

class HouseState {
public:
    using InventoryGuard = Poisonable<std::optional<HouseInventory>>::Guard;

    // Touches no file. `random` must outlive the state; without a work port no long job begins.
    HouseState(std::filesystem::path data_folder, std::shared_ptr<const platform::Environment> environment,
               std::shared_ptr<app_work::AppWorkPort> work = nullptr, RandomSource& random = system_random());
    HouseState(const HouseState&) = delete;
    HouseState& operator=(const HouseState&) = delete;

    // The store over the house's eight collections. The state holds one for its lifetime, so
    // that the files it last checked or wrote stay known and a save need not parse them again.
    [[nodiscard]] RecordStore record_store() const { return store_; }
    // <data>/apps/house/attachments: every internal copy, directly inside it.
    [[nodiscard]] std::filesystem::path attachments_folder() const;
    // <data>/apps/house/tmp: the plan runner's temporary files.
    [[nodiscard]] std::filesystem::path staging_folder() const;
    // A long job of the house, ended when the guard goes; Work when the port refuses.
    [[nodiscard]] HouseResult<app_work::WorkTicketGuard> begin_work();
    // What the pickers check chosen paths against.
    [[nodiscard]] const platform::Environment& environment() const { return *environment_; }

    // The inventory lock; Store with the internal-state text when poisoned.
    [[nodiscard]] HouseResult<InventoryGuard> lock_inventory();
    // The lock over an opened inventory whose revision is `revision`: NotOpened, then
    // RevisionChanged.
    [[nodiscard]] HouseResult<InventoryGuard> lock_at_revision(std::uint64_t revision);
    // The same, then ItemMissing when no item has the id.
    [[nodiscard]] HouseResult<InventoryGuard> lock_with_item(std::uint64_t revision, std::string_view item_id);

    // Reads the eight collections and replaces the inventory with them, at the next revision
    // (1 at the first open), keeping `today`; clears both pending slots. Gives the number of
    // stored records that did not read. A failure (Store) changes nothing.
    [[nodiscard]] HouseResult<std::uint64_t> open(const CivilDate& today);

    // "<prefix>-<16 hex digits>-<n>": 8 fresh random bytes and the process's next sequence
    // number. Handles when the generator fails. Takes no lock.
    [[nodiscard]] HouseResult<std::string> new_record_id(std::string_view prefix);
    // The process's next sequence number, shared with the identifiers (export file names).
    [[nodiscard]] std::uint64_t next_sequence();

    // Writes `records` as the whole collection over the file revision last seen, the values
    // that did not read kept in their places (matched by id), and only then installs them in the
    // inventory with the new file revision, the overview's pieces all stale. Where they differ
    // from the stored ones in one short run (a removal, an append), that run alone is stored;
    // the same records as in memory write nothing.
    template <class Record>
    [[nodiscard]] HouseResult<void> write(HouseInventory& inventory, const HouseCollection<Record>& collection,
                                          std::vector<Record> records) const;

    // Writes `record` in place of the record of its id, or after the others when none has it,
    // as one change of the collection (the other records are not written again), and only then
    // installs it in the inventory with the new file revision, noting the overview's pieces it
    // made stale.
    template <class Record>
    [[nodiscard]] HouseResult<void> write_one(HouseInventory& inventory, const HouseCollection<Record>& collection,
                                              Record record) const;

    // Replaces the folders the last pick chose (the bases of its handles).
    [[nodiscard]] HouseResult<void> remember_picked_bases(std::vector<std::filesystem::path> bases);
    [[nodiscard]] HouseResult<std::vector<std::filesystem::path>> picked_bases();

    // The plans prepared for the next confirmation; forgotten by every open.
    [[nodiscard]] Poisonable<std::optional<PendingAttachmentPlan>>& pending_attachment_plan() {
        return pending_attachment_plan_;
    }
    [[nodiscard]] Poisonable<std::optional<PendingExport>>& pending_export() { return pending_export_; }

    void poison_inventory_for_test() { inventory_.poison_for_test(); }

private:
    std::filesystem::path data_folder_;
    std::shared_ptr<const platform::Environment> environment_;
    std::shared_ptr<app_work::AppWorkPort> work_;
    RandomSource* random_;
    RecordStore store_;
    Poisonable<std::optional<HouseInventory>> inventory_;
    Poisonable<std::optional<PendingAttachmentPlan>> pending_attachment_plan_;
    Poisonable<std::optional<PendingExport>> pending_export_;
    Poisonable<std::vector<std::filesystem::path>> picked_bases_;
    std::atomic<std::uint64_t> next_sequence_{1};
};

// Runs the checked plan through `executor` under a work ticket of the house, its temporary
// files in the staging folder: Work when the ticket cannot begin or finish, Plan when the run
// is refused as a whole.
[[nodiscard]] HouseResult<PlanRunReport> run_house_plan(HouseState& state, PlanStore& plans, const PlanHeader& header,
                                                        PlanExecutor& executor);

// One more revision after a successful change; the largest value stays.
void advance_revision(HouseInventory& inventory);

template <class Record>
HouseResult<void> HouseState::write(HouseInventory& inventory, const HouseCollection<Record>& collection,
                                    std::vector<Record> records) const {
    StoredRecords<Record>& stored = std::get<StoredRecords<Record>>(inventory.stored);
    std::vector<Record>& in_memory = inventory.data.*collection.records;
    if (records == in_memory) return {};
    stored.records = std::move(in_memory);
    auto written = write_list_as_change(record_store(), collection.name, stored, std::move(records), &Record::id);
    in_memory = std::move(stored.records);
    TRY_VOID_MAP(written, [](const StoreError& error) { return HouseError::from(error); });
    inventory.overview.all_changed();
    return {};
}

template <class Record>
HouseResult<void> HouseState::write_one(HouseInventory& inventory, const HouseCollection<Record>& collection,
                                        Record record) const {
    StoredRecords<Record>& stored = std::get<StoredRecords<Record>>(inventory.stored);
    std::vector<Record>& in_memory = inventory.data.*collection.records;
    const auto at = static_cast<std::size_t>(std::ranges::find(in_memory, record.id, &Record::id) - in_memory.begin());
    const std::optional<Record> before = at < in_memory.size() ? std::optional(in_memory[at]) : std::nullopt;
    stored.records = std::move(in_memory);
    auto written = apps::write_one(record_store(), collection.name, stored, std::move(record), &Record::id);
    in_memory = std::move(stored.records);
    TRY_VOID_MAP(written, [](const StoreError& error) { return HouseError::from(error); });
    note_change(inventory.overview, at, before ? &*before : nullptr, in_memory[at]);
    return {};
}

}  // namespace zelvo::apps::house
