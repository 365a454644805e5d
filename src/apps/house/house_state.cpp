/*
 * Loads the house's collections into one inventory behind a lock and hands that lock out under
 * growing checks. Each lock function builds on the one before it and passes the same guard on, so
 * what it checked still holds while the caller changes the inventory. open fills a new inventory
 * aside and installs it under that lock, once every collection has been read. Failures of the
 * store, the locks, the random source and the work port all reach callers as HouseError.
 */
#include "apps/house/house_state.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/encoding.hpp"
#include "core/result.hpp"
#include "services/app_work/app_id.hpp"

namespace zelvo::apps::house {

namespace {

constexpr std::size_t id_random_bytes = 8;

// Reads the collection into the inventory: its records that read into `data`, in stored order,
// and the collection as stored; the number of values that did not read.
template <class Record>
HouseResult<std::uint64_t> take_collection(HouseInventory& inventory, const RecordStore& store,
                                           const HouseCollection<Record>& collection) {
    StoredRecords<Record> read = TRY_MAP(read_records<Record>(store, collection.name),
                                         [](const StoreError& error) { return HouseError::from(error); });
    // From here each record lives only in `data`; the stored side keeps the revision and the
    // values that did not read.
    inventory.data.*collection.records = std::move(read.records);
    // A moved-from vector may hold anything, so it is emptied before it goes into `stored`.
    read.records.clear();
    const std::uint64_t skipped = read.unread_count();
    // Found by type, which compiles only while each record type appears once in the tuple.
    std::get<StoredRecords<Record>>(inventory.stored) = std::move(read);
    return skipped;
}

template <class Record>
ImportReader reader_of(const HouseCollection<Record>& collection) {
    return import_reader<Record>(collection.name, &Record::id);
}

}  // namespace

std::vector<ImportReader> house_import_readers() {
    // Expands to one reader per entry of collections::all, in its order, so a collection added
    // there is read by imports too.
    return std::apply([](const auto&... collection) { return std::vector<ImportReader>{reader_of(collection)...}; },
                      collections::all);
}

// The store takes the member, since the parameter has been moved from by then; data_folder_ must
// stay declared before store_.
HouseState::HouseState(std::filesystem::path data_folder, std::shared_ptr<const platform::Environment> environment,
                       std::shared_ptr<app_work::AppWorkPort> work, RandomSource& random)
    : data_folder_(std::move(data_folder)),
      environment_(std::move(environment)),
      work_(std::move(work)),
      random_(&random),
      store_(data_folder_, app_work::AppId::House, app_collection_names(app_work::AppId::House)) {}

std::filesystem::path HouseState::attachments_folder() const { return data_folder_ / "apps" / "house" / "attachments"; }

std::filesystem::path HouseState::staging_folder() const { return data_folder_ / "apps" / "house" / "tmp"; }

HouseResult<app_work::WorkTicketGuard> HouseState::begin_work() {
    const auto refused = [](const app_work::WorkError& error) {
        return HouseError::carrying(HouseError::Code::Work, error.message());
    };
    // Without a port the caller gets the same kind of error as from a port that refuses.
    if (!work_) return std::unexpected(refused({.code = app_work::WorkError::Code::LedgerUnavailable}));
    const auto ticket = TRY_MAP(work_->begin(app_work::AppId::House, app_work::AppWorkKind::FileBatch), refused);
    return app_work::WorkTicketGuard(ticket, work_);
}

HouseResult<HouseState::InventoryGuard> HouseState::lock_inventory() {
    auto guard = inventory_.lock();
    if (!guard) return std::unexpected(HouseError::from(guard.error()));
    return std::move(*guard);
}

HouseResult<HouseState::InventoryGuard> HouseState::lock_at_revision(std::uint64_t revision) {
    auto guard = TRY(lock_inventory());
    // Must come before the revision check, which reads through the optional. Each early return
    // drops the guard and so frees the lock.
    if (!guard->has_value()) return std::unexpected(HouseError::of(HouseError::Code::NotOpened));
    // A caller that planned its change at revision 7 is refused once another change has made it 8.
    if ((*guard)->revision != revision) return std::unexpected(HouseError::of(HouseError::Code::RevisionChanged));
    return guard;
}

HouseResult<HouseState::InventoryGuard> HouseState::lock_with_item(std::uint64_t revision, std::string_view item_id) {
    auto guard = TRY(lock_at_revision(revision));
    const std::vector<HouseItem>& items = (*guard)->data.items;
    if (std::ranges::find(items, item_id, &HouseItem::id) == items.end())
        return std::unexpected(HouseError::of(HouseError::Code::ItemMissing));
    return guard;
}

HouseResult<std::uint64_t> HouseState::open(const CivilDate& today) {
    auto guard = TRY(lock_inventory());
    std::uint64_t revision = 1;
    if (guard->has_value()) {
        if ((*guard)->revision == std::numeric_limits<std::uint64_t>::max())
            return std::unexpected(HouseError::revision_exhausted());
        // Reopening at 7 gives 8, so revisions handed out before the open no longer match.
        revision = (*guard)->revision + 1;
    }
    const RecordStore store = record_store();
    HouseInventory inventory{.revision = revision, .today = today};
    std::uint64_t skipped = 0;
    std::optional<HouseError> failure;
    std::apply(
        [&](const auto&... collection) {
            auto load = [&](const auto& each) {
                // The fold below cannot stop early, so loads after a failure return at once and
                // the first error is the one reported.
                if (failure) return;
                auto taken = take_collection(inventory, store, each);
                if (!taken) failure = std::move(taken.error());
                else skipped += *taken;
            };
            (load(collection), ...);
        },
        collections::all);
    if (failure) return std::unexpected(std::move(*failure));
    // Both slots are locked before either is cleared: if one is poisoned, the old inventory and
    // both plans stay as they were.
    auto attachment_plan = TRY_MAP(pending_attachment_plan_.lock(), HouseError::from);
    auto pending_export = TRY_MAP(pending_export_.lock(), HouseError::from);
    attachment_plan->reset();
    pending_export->reset();
    *guard = std::move(inventory);
    return skipped;
}

HouseResult<std::string> HouseState::new_record_id(std::string_view prefix) {
    std::array<std::uint8_t, id_random_bytes> bytes{};
    // Returns before a sequence number is drawn, so a failed fill uses none up.
    if (auto filled = random_->fill(bytes); !filled) return std::unexpected(HouseError::from(filled.error()));
    return std::string(prefix) + "-" + hex_lower(bytes) + "-" + std::to_string(next_sequence());
}

// Relaxed order is enough: the numbers need only differ, and they order no other memory. They
// start at 1 in each state, so across runs the random bytes keep identifiers apart.
std::uint64_t HouseState::next_sequence() { return next_sequence_.fetch_add(1, std::memory_order_relaxed); }

HouseResult<void> HouseState::remember_picked_bases(std::vector<std::filesystem::path> bases) {
    auto guard = TRY_MAP(picked_bases_.lock(), HouseError::from);
    *guard = std::move(bases);
    return {};
}

HouseResult<std::vector<std::filesystem::path>> HouseState::picked_bases() {
    auto guard = TRY_MAP(picked_bases_.lock(), HouseError::from);
    // Gives a copy, usable after the lock is released.
    return *guard;
}

HouseResult<PlanRunReport> run_house_plan(HouseState& state, PlanStore& plans, const PlanHeader& header,
                                          PlanExecutor& executor) {
    auto work = TRY(state.begin_work());
    const std::atomic<bool> never{false};
    auto report = TRY_MAP(plans.run({.plan_id = header.id, .revision = header.revision, .app = app_work::AppId::House},
                                    state.staging_folder(), executor, never),
                          HouseError::from);
    // Finished by hand because a failure has to be returned; a Work error can therefore also come
    // after the plan has run. When the run itself is refused, the guard ends the job.
    if (auto finished = work.finish(); !finished)
        return std::unexpected(HouseError::carrying(HouseError::Code::Work, finished.error().message()));
    return report;
}

void advance_revision(HouseInventory& inventory) {
    // Wrapping to 0 would bring back revisions that callers may still hold.
    if (inventory.revision != std::numeric_limits<std::uint64_t>::max()) ++inventory.revision;
}

}  // namespace zelvo::apps::house
