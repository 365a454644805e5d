/*
 * Gives app jobs tickets backed by the active-work ledger, and reserves disks through the device
 * lease coordinator. A port's begin opens a ledger entry and parks its guard in a map under a
 * ticket id; finish takes the guard out of the map and lets it remove the entry. A disk
 * reservation is separate: a path is turned into a device name, that name into an exclusive
 * storage claim, and the claim's hold is dropped when the reservation object dies. The port's
 * start requires the ledger to be managed already.
 */
#include "services/app_work/app_work.hpp"

#include <cassert>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fmt/format.h>
#include "hub/module.hpp"

namespace zelvo::app_work {
namespace {

WorkError work_error(WorkError::Code code, std::string detail = {}) { return {code, std::move(detail)}; }

}  // namespace

std::string_view to_string(AppWorkKind value) {
    switch (value) {
        case AppWorkKind::FileBatch: return "FileBatch";
        case AppWorkKind::Scan: return "Scan";
        case AppWorkKind::BackupVersion: return "BackupVersion";
        case AppWorkKind::LinkSession: return "LinkSession";
        case AppWorkKind::ClipboardObserver: return "ClipboardObserver";
        case AppWorkKind::FolderWatch: return "FolderWatch";
    }
    return "?";
}

// Adds the app's position to ZelvoFiles: Clipboard is 4, 11 + 4 = 15, which is ZelvoClipboard.
// Both enums must keep the nine apps in the same unbroken order, or work is recorded under another
// app's module.
active_work::ActiveWorkModule active_work_module(AppId app) {
    return static_cast<active_work::ActiveWorkModule>(
        static_cast<std::uint8_t>(active_work::ActiveWorkModule::ZelvoFiles) + static_cast<std::uint8_t>(app));
}

// The user sees only the keyed text; `detail` does not enter it.
Message WorkError::message() const {
    switch (code) {
        case Code::AlreadyFinished: return Message::key("backend.shared.work.thisTaskHadAlready");
        case Code::LedgerUnavailable: return Message::key("backend.shared.work.zelvoSWorkLog");
        case Code::DiskBusy:
            // A Portuguese source text of the catalogue; its key gives the same text in every locale.
            return Message::key("backend.text.sharedWork.jaExisteOutraOperacao");
        case Code::ReservationFailed: return Message::key("backend.shared.work.couldNotReserveDisk");
    }
    return Message::key("backend.shared.work.couldNotReserveDisk");
}

std::string describe(const WorkTicket& ticket) {
    return fmt::format("WorkTicket {{ id: {}, app: {}, kind: {} }}", ticket.id, app_key(ticket.app),
                       to_string(ticket.kind));
}

std::shared_ptr<LedgerWorkPort> LedgerWorkPort::create(std::shared_ptr<active_work::ActiveWorkLedger> ledger) {
    return std::shared_ptr<LedgerWorkPort>(new LedgerWorkPort(std::move(ledger)));
}

// The port's items and the ledger are read under separate locks one after the other, so under
// concurrent work the two halves can show different moments.
std::string LedgerWorkPort::describe() const {
    std::string open;
    {
        auto items = open_.lock();
        if (!items) {
            open = "<poisoned>";
        } else {
            for (const auto& [id, item] : **items)
                open += fmt::format("{}{}: ({}, {})", open.empty() ? "" : ", ", id, app_key(item.app),
                                    to_string(item.kind));
        }
    }
    // The ledger's lock is taken only after the port's is released.
    return fmt::format("LedgerWorkPort {{ ledger: {}, next_id: {}, open: {{{}}} }}", ledger_->describe(),
                       next_id_.load(), open);
}

// The ledger sees every app job as LongJob; the finer AppWorkKind is kept only in the port's map
// and the ticket. A refusal by the ledger becomes ReservationFailed with the ledger's own text. An
// id drawn before a poisoned port lock is found is not used again.
std::expected<WorkTicket, WorkError> LedgerWorkPort::begin(AppId app, AppWorkKind kind) {
    // Declared before the port's lock, so a guard dropped on a refusal removes its entry
    // after that lock is released.
    auto guard = ledger_->begin(active_work_module(app), active_work::ActiveWorkKind::LongJob);
    if (!guard) return std::unexpected(work_error(WorkError::Code::ReservationFailed, guard.error().text()));
    const std::uint64_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
    auto open = open_.lock();
    if (!open) return std::unexpected(work_error(WorkError::Code::LedgerUnavailable));
    // The insertion stands outside the assert because a build with NDEBUG drops the assert's whole
    // expression. From here the map owns the guard, and the ledger entry lasts as long as the
    // item.
    [[maybe_unused]] const bool inserted = (*open)->try_emplace(id, OpenItem{app, kind, std::move(*guard)}).second;
    assert(inserted && "ticket ids come from a counter");
    return WorkTicket{id, app, kind};
}

// Looks the ticket up by id alone. Once the item is extracted the ticket is spent, even if the
// ledger then proves unavailable: a second finish answers AlreadyFinished.
std::expected<void, WorkError> LedgerWorkPort::finish(const WorkTicket& ticket) {
    // Declared outside the block so that the guard survives the release of the port's lock.
    std::optional<OpenItem> item;
    {
        auto open = open_.lock();
        if (!open) return std::unexpected(work_error(WorkError::Code::LedgerUnavailable));
        auto node = (*open)->extract(ticket.id);
        if (node.empty()) return std::unexpected(work_error(WorkError::Code::AlreadyFinished));
        item.emplace(std::move(node.mapped()));
    }
    // Outside the port's lock: the port never holds its lock and the ledger's together.
    if (std::move(item->guard).finish()) return std::unexpected(work_error(WorkError::Code::LedgerUnavailable));
    return {};
}

// A poisoned lock also gives 0, so 0 does not prove that nothing is open.
std::uint64_t LedgerWorkPort::open_count() const {
    auto open = open_.lock();
    return open ? (*open)->size() : 0;
}

WorkTicketGuard::~WorkTicketGuard() {
    if (armed_ && port_) (void)port_->finish(ticket_);  // the job has ended either way
}

// Disarms before asking the port, so whatever the port answers, neither a second call nor the
// destructor asks again.
std::expected<void, WorkError> WorkTicketGuard::finish() {
    if (!std::exchange(armed_, false) || !port_)
        return std::unexpected(WorkError{.code = WorkError::Code::AlreadyFinished});
    return port_->finish(ticket_);
}

// Marking the source as released keeps its destructor away from the coordinator pointer that was
// just moved out.
DiskAccessReservation::DiskAccessReservation(DiskAccessReservation&& other) noexcept
    : owner_(other.owner_),
      claim_(other.claim_),
      coordinator_(std::move(other.coordinator_)),
      hold_id_(other.hold_id_),
      released_(std::exchange(other.released_, true)) {}

DiskAccessReservation::~DiskAccessReservation() {
    if (released_) return;
    released_ = true;
    // Nothing to tell anyone: the reservation is gone either way.
    (void)coordinator_->drop_hold(claim_.key, owner_, hold_id_);
}

// Climbs from the path to the nearest ancestor that stat can read and names its device, so a
// target that does not exist yet still resolves. If only /mnt/usb exists on device 8:17,
// /mnt/usb/new/file gives "dev:8:17". The relative new/file climbs to new, then to the empty path,
// which is probed as ".".
std::string storage_endpoint_for_path(const std::filesystem::path& path) {
    if (path.empty()) return "unknown";
    std::filesystem::path candidate = path;
    for (;;) {
        // A relative path ends its climb at the current folder.
        const std::filesystem::path probe = candidate.empty() ? std::filesystem::path(".") : candidate;
        struct stat info {};
        if (::stat(probe.c_str(), &info) == 0) return fmt::format("dev:{}:{}", major(info.st_dev), minor(info.st_dev));
        if (candidate.empty()) return "unknown";
        std::filesystem::path parent = candidate.parent_path();
        // The root is its own parent; without this exit a failing stat there would loop forever.
        if (parent == candidate) return "unknown";
        candidate = std::move(parent);
    }
}

std::expected<DiskAccessReservation, WorkError> reserve_disk_access(
    const std::shared_ptr<device_leases::DeviceLeaseCoordinator>& coordinator, std::string_view owner_namespace,
    std::string instance, std::string endpoint) {
    using Code = WorkError::Code;
    auto owner = device_leases::LeaseOwner::create(std::string(owner_namespace), std::move(instance));
    if (!owner) return std::unexpected(work_error(Code::ReservationFailed, text(owner.error())));
    auto key = device_leases::ResourceKey::create(device_leases::ResourceKind::StorageIo, std::move(endpoint));
    if (!key) return std::unexpected(work_error(Code::ReservationFailed, text(key.error())));

    device_leases::LeaseClaim claim{std::move(*key), std::nullopt, 0, device_leases::LeaseMode::ExclusiveWrite};
    // Owner and claim are moved into the reservation only after the hold succeeds; its destructor
    // needs both, with the hold id, to drop the hold.
    const auto hold = coordinator->hold(claim, *owner);
    if (!hold) {
        // Only a mode conflict means that someone else holds the disk; other refusals are reported
        // as a failed reservation.
        if (const auto* conflict = std::get_if<device_leases::DeviceLeaseError::ModeConflict>(&hold.error().detail))
            return std::unexpected(work_error(Code::DiskBusy, conflict->holder.text()));
        return std::unexpected(work_error(Code::ReservationFailed, hold.error().text()));
    }
    return DiskAccessReservation(std::move(*owner), std::move(claim), coordinator, hold->id);
}

namespace {

// Every app state shares this one port on the ledger.
std::expected<void, std::string> start_app_work(const hub::StartContext& start) {
    auto ledger = start.states.find<active_work::ActiveWorkLedger>();
    if (!ledger) return std::unexpected(std::string("the apps' work port: the active-work ledger is not built yet"));
    // Registered under the AppWorkPort interface, not the concrete class, so lookups must ask for
    // that type.
    return start.manage<AppWorkPort>(LedgerWorkPort::create(std::move(ledger)));
}

}  // namespace

constinit const hub::ModuleDescriptor app_work_descriptor{.name = "app_work", .start = start_app_work};

}  // namespace zelvo::app_work
