#pragma once
// The apps' work port and the disk-work reservation.
//
// The nine apps don't hold active-work guards themselves: they begin and finish their long
// jobs through the port, which registers each job in the active-work ledger as LongJob under
// the app's module and hands the app a small copyable ticket instead.
//
// Before an app writes a batch of files to a volume it reserves the volume: an exclusive
// StorageIo lease, so only one disk operation of the hub runs per volume at a time. A busy
// volume is refused at once (DiskBusy), never waited for.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/message.hpp"
#include "core/poisonable.hpp"
#include "services/active_work/active_work.hpp"
#include "services/app_work/app_id.hpp"
#include "services/device_leases/device_leases.hpp"

namespace zelvo::hub {
struct ModuleDescriptor;
}  // namespace zelvo::hub

namespace zelvo::app_work {

enum class AppWorkKind : std::uint8_t { FileBatch, Scan, BackupVersion, LinkSession, ClipboardObserver, FolderWatch };
[[nodiscard]] std::string_view to_string(AppWorkKind kind);

// The ledger module of an app: ZelvoFiles plus the app's position.
[[nodiscard]] active_work::ActiveWorkModule active_work_module(AppId app);

struct WorkError {
    enum class Code {
        AlreadyFinished,    // the ticket is not open (finished, or not issued by this port)
        LedgerUnavailable,  // a lock of the port or of the ledger is poisoned
        DiskBusy,           // detail: the holder, written namespace/instance
        ReservationFailed,  // detail: the refusing component's own text
    };
    Code code;
    std::string detail{};  // for logs; never part of the message

    [[nodiscard]] Message message() const;
    friend bool operator==(const WorkError&, const WorkError&) = default;
};

// Small and plain; an app may copy it. The port finds the open job by id alone.
struct WorkTicket {
    std::uint64_t id = 0;
    AppId app = AppId::Files;
    AppWorkKind kind = AppWorkKind::FileBatch;
    friend bool operator==(const WorkTicket&, const WorkTicket&) = default;
};
[[nodiscard]] std::string describe(const WorkTicket& ticket);

// What the apps see of the port.
class AppWorkPort {
public:
    virtual ~AppWorkPort() = default;
    [[nodiscard]] virtual std::string describe() const = 0;
    // Registers a LongJob entry under the app's module. A refusal by the ledger (it gives its
    // own text as detail) is ReservationFailed; a poisoned port lock is LedgerUnavailable.
    [[nodiscard]] virtual std::expected<WorkTicket, WorkError> begin(AppId app, AppWorkKind kind) = 0;
    // Removes the job's ledger entry. A ledger found poisoned gives LedgerUnavailable; the
    // ticket is closed all the same and its entry stays.
    [[nodiscard]] virtual std::expected<void, WorkError> finish(const WorkTicket& ticket) = 0;
    // Open tickets; 0 when the port's lock is poisoned.
    [[nodiscard]] virtual std::uint64_t open_count() const = 0;
};

class LedgerWorkPort final : public AppWorkPort {
public:
    [[nodiscard]] static std::shared_ptr<LedgerWorkPort> create(std::shared_ptr<active_work::ActiveWorkLedger> ledger);

    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] std::expected<WorkTicket, WorkError> begin(AppId app, AppWorkKind kind) override;
    [[nodiscard]] std::expected<void, WorkError> finish(const WorkTicket& ticket) override;
    [[nodiscard]] std::uint64_t open_count() const override;

    void poison_for_test() { open_.poison_for_test(); }

private:
    struct OpenItem {
        AppId app;
        AppWorkKind kind;
        active_work::ActiveWorkGuard guard;
    };
    explicit LedgerWorkPort(std::shared_ptr<active_work::ActiveWorkLedger> ledger) : ledger_(std::move(ledger)) {}

    std::shared_ptr<active_work::ActiveWorkLedger> ledger_;
    std::atomic<std::uint64_t> next_id_{1};
    mutable Poisonable<std::map<std::uint64_t, OpenItem>> open_;
};

// Ends its ticket when destroyed, ignoring the result; for jobs that end when a step returns.
class WorkTicketGuard {
public:
    WorkTicketGuard(WorkTicket ticket, std::shared_ptr<AppWorkPort> port)
        : ticket_(ticket), port_(std::move(port)), armed_(true) {}
    WorkTicketGuard(WorkTicketGuard&& other) noexcept
        : ticket_(other.ticket_), port_(std::move(other.port_)), armed_(std::exchange(other.armed_, false)) {}
    WorkTicketGuard& operator=(WorkTicketGuard&&) = delete;
    WorkTicketGuard(const WorkTicketGuard&) = delete;
    WorkTicketGuard& operator=(const WorkTicketGuard&) = delete;
    ~WorkTicketGuard();

    [[nodiscard]] const WorkTicket& ticket() const { return ticket_; }
    // Ends the ticket now and gives the port's answer; a second finish is AlreadyFinished.
    [[nodiscard]] std::expected<void, WorkError> finish();

private:
    WorkTicket ticket_;
    std::shared_ptr<AppWorkPort> port_;
    bool armed_;
};

// A held disk reservation: an ExclusiveWrite StorageIo lease on one volume. Not copyable;
// released when destroyed. Reservations of the same owner on the same volume share the one
// grant, which goes with the last of them.
class DiskAccessReservation {
public:
    DiskAccessReservation(DiskAccessReservation&& other) noexcept;
    DiskAccessReservation& operator=(DiskAccessReservation&&) = delete;
    DiskAccessReservation(const DiskAccessReservation&) = delete;
    DiskAccessReservation& operator=(const DiskAccessReservation&) = delete;
    ~DiskAccessReservation();

    [[nodiscard]] const device_leases::LeaseOwner& owner() const { return owner_; }
    [[nodiscard]] const device_leases::LeaseClaim& claim() const { return claim_; }

private:
    friend std::expected<DiskAccessReservation, WorkError> reserve_disk_access(
        const std::shared_ptr<device_leases::DeviceLeaseCoordinator>&, std::string_view, std::string, std::string);
    DiskAccessReservation(device_leases::LeaseOwner owner, device_leases::LeaseClaim claim,
                          std::shared_ptr<device_leases::DeviceLeaseCoordinator> coordinator, std::uint64_t hold_id)
        : owner_(std::move(owner)),
          claim_(std::move(claim)),
          coordinator_(std::move(coordinator)),
          hold_id_(hold_id),
          released_(false) {}

    device_leases::LeaseOwner owner_;
    device_leases::LeaseClaim claim_;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> coordinator_;
    std::uint64_t hold_id_;
    bool released_;
};

// The volume `path` lies on, as an endpoint id: "dev:<major>:<minor>" of the nearest existing
// ancestor of the path (so a folder not yet created counts on the disk that will hold it);
// "unknown" for an empty path or when nothing on the path can be examined.
[[nodiscard]] std::string storage_endpoint_for_path(const std::filesystem::path& path);

// Reserves volume `endpoint` for the owner `owner_namespace`/`instance`; an app reserves under
// its own module id (its descriptor's `id`), and an app without disk work never reserves.
// Another owner on the volume (a named or a kind-level disk lease) gives DiskBusy; an invalid
// owner or endpoint, a poisoned coordinator or any other refusal gives ReservationFailed with
// the text as detail.
[[nodiscard]] std::expected<DiskAccessReservation, WorkError> reserve_disk_access(
    const std::shared_ptr<device_leases::DeviceLeaseCoordinator>& coordinator, std::string_view owner_namespace,
    std::string instance, std::string endpoint);

// The module's registration with the hub (hub/module.hpp).
extern const hub::ModuleDescriptor app_work_descriptor;

}  // namespace zelvo::app_work
