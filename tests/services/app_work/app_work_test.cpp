/*
 * Tests how an app announces a long job and reserves the disk it will work on. LedgerWorkPort
 * turns begin into a ledger entry and a numbered ticket, and finish looks the ticket up by its id
 * and removes the entry; WorkTicketGuard does the same when it is destroyed.
 * storage_endpoint_for_path turns a path into a volume name, and reserve_disk_access takes an
 * exclusive lease on such a name from a coordinator, held for as long as a reservation of that
 * owner lives. Failures of the ledger and the leases come back as a WorkError, whose messages are
 * checked against the catalogue.
 */
#include "services/app_work/app_work.hpp"

#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_support.hpp"
#include "support/work_printers.hpp"

namespace zelvo {
namespace {

using testing::HasValue;
using testing::HoldsError;
using Code = app_work::WorkError::Code;

constexpr platform::ProcessIdentity test_process{.pid = 77, .creation_time_100ns = 123456};

// The identity is fixed and valid, so a begin through the port fails only when a test poisons a
// lock.
std::shared_ptr<active_work::ActiveWorkLedger> test_ledger() {
    return active_work::ActiveWorkLedger::create(std::make_shared<active_work::ProcessIdentityOnce>(
        []() -> std::expected<platform::ProcessIdentity, std::string> { return test_process; }));
}

// value() throws on a refused snapshot, so this must not be called once the ledger is poisoned;
// poisoning only the port leaves it usable.
active_work::ActiveWorkSnapshot snapshot_of(const active_work::ActiveWorkLedger& ledger) {
    return ledger.snapshot().value();
}

// The ledger is declared first because the port is built from it, and members are initialised in
// that order. Tests act through the port and then look into the ledger behind it.
struct PortFixture {
    std::shared_ptr<active_work::ActiveWorkLedger> ledger = test_ledger();
    std::shared_ptr<app_work::LedgerWorkPort> port = app_work::LedgerWorkPort::create(ledger);
};

TEST(LedgerWorkPort, TicketIdsStartAtOneAndRiseByOne) {
    PortFixture f;
    // The tickets are left open, so the ids rise while earlier jobs are still running.
    for (std::uint64_t expected = 1; expected <= 3; ++expected) {
        const auto ticket = f.port->begin(app_work::AppId::Media, app_work::AppWorkKind::FileBatch);
        ASSERT_THAT(ticket, HasValue());
        EXPECT_EQ(*ticket, (app_work::WorkTicket{expected, app_work::AppId::Media, app_work::AppWorkKind::FileBatch}));
    }
}

TEST(LedgerWorkPort, BeginRegistersALongJobUnderTheAppsModule) {
    PortFixture f;
    const auto ticket = f.port->begin(app_work::AppId::Backup, app_work::AppWorkKind::BackupVersion);
    ASSERT_THAT(ticket, HasValue());
    const auto entries = snapshot_of(*f.ledger).entries;
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].owner.module(), active_work::ActiveWorkModule::ZelvoBackup);
    // The ledger records the job under the general kind LongJob; the finer BackupVersion stays on
    // the ticket.
    EXPECT_EQ(entries[0].kind, active_work::ActiveWorkKind::LongJob);

    EXPECT_THAT(f.port->finish(*ticket), HasValue());
    EXPECT_TRUE(snapshot_of(*f.ledger).entries.empty());
    // A second finish is an error and not a silent success, so a caller can tell that the job had
    // already ended.
    EXPECT_THAT(f.port->finish(*ticket), HoldsError(app_work::WorkError{Code::AlreadyFinished, ""}));
}

TEST(LedgerWorkPort, EachAppHasItsModule) {
    const struct {
        app_work::AppId app;
        active_work::ActiveWorkModule module;
    } cases[] = {
        {app_work::AppId::Files, active_work::ActiveWorkModule::ZelvoFiles},
        {app_work::AppId::Media, active_work::ActiveWorkModule::ZelvoMedia},
        {app_work::AppId::Desktop, active_work::ActiveWorkModule::ZelvoDesktop},
        {app_work::AppId::Link, active_work::ActiveWorkModule::ZelvoLink},
        {app_work::AppId::Clipboard, active_work::ActiveWorkModule::ZelvoClipboard},
        {app_work::AppId::Focus, active_work::ActiveWorkModule::ZelvoFocus},
        {app_work::AppId::Backup, active_work::ActiveWorkModule::ZelvoBackup},
        {app_work::AppId::House, active_work::ActiveWorkModule::ZelvoHouse},
        {app_work::AppId::Agenda, active_work::ActiveWorkModule::ZelvoAgenda},
    };
    // One port serves all the cases. Each job is finished before the next begins, so the entry at
    // index 0 always belongs to the current case.
    PortFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(app_work::app_key(c.app));
        EXPECT_EQ(app_work::active_work_module(c.app), c.module);
        const auto ticket = f.port->begin(c.app, app_work::AppWorkKind::Scan);
        ASSERT_THAT(ticket, HasValue());
        EXPECT_EQ(snapshot_of(*f.ledger).entries.at(0).owner.module(), c.module);
        ASSERT_THAT(f.port->finish(*ticket), HasValue());
    }
}

TEST(LedgerWorkPort, FinishFindsTheJobByIdAlone) {
    PortFixture f;
    const auto ticket = f.port->begin(app_work::AppId::Link, app_work::AppWorkKind::LinkSession);
    ASSERT_THAT(ticket, HasValue());
    // Same id, but another app and kind. finish must ignore both and still remove the entry
    // registered for Link, so the id alone decides which job ends.
    const app_work::WorkTicket altered{ticket->id, app_work::AppId::Agenda, app_work::AppWorkKind::FolderWatch};
    EXPECT_THAT(f.port->finish(altered), HasValue());
    EXPECT_EQ(f.port->open_count(), 0U);
    EXPECT_TRUE(snapshot_of(*f.ledger).entries.empty());
}

TEST(LedgerWorkPort, OpenCountAndTicketsOfAnotherPort) {
    PortFixture f;
    // Two ports can share one ledger, yet each keeps its own list of open tickets.
    const auto other = app_work::LedgerWorkPort::create(f.ledger);
    const auto first = f.port->begin(app_work::AppId::Clipboard, app_work::AppWorkKind::ClipboardObserver);
    const auto second = f.port->begin(app_work::AppId::Focus, app_work::AppWorkKind::FolderWatch);
    ASSERT_THAT(first, HasValue());
    ASSERT_THAT(second, HasValue());
    ASSERT_THAT(f.port->finish(*first), HasValue());
    EXPECT_EQ(f.port->open_count(), 1U);
    // A ticket this port did not issue gets the same answer as one already finished, and the job
    // stays open in the port that owns it.
    EXPECT_THAT(other->finish(*second), HoldsError(app_work::WorkError{Code::AlreadyFinished, ""}));
    EXPECT_EQ(f.port->open_count(), 1U);
}

TEST(WorkTicketGuard, EndsItsTicketWhenDestroyed) {
    PortFixture f;
    const auto ticket = f.port->begin(app_work::AppId::House, app_work::AppWorkKind::FileBatch);
    ASSERT_THAT(ticket, HasValue());
    {
        app_work::WorkTicketGuard guard(*ticket, f.port);
        // The inner block ends both guards. Moving hands the duty over, so guard's destructor has
        // nothing left to end.
        app_work::WorkTicketGuard moved(std::move(guard));  // only the moved-to guard ends it
        EXPECT_EQ(moved.ticket(), *ticket);
    }
    EXPECT_EQ(f.port->open_count(), 0U);
    EXPECT_TRUE(snapshot_of(*f.ledger).entries.empty());
    // One insertion and one removal: the entry came out exactly once.
    EXPECT_EQ(snapshot_of(*f.ledger).revision, 2U);
}

TEST(WorkTicketGuard, FinishedOnceItGivesThePortsAnswerAndEndsNothingMore) {
    PortFixture f;
    const auto ticket = f.port->begin(app_work::AppId::House, app_work::AppWorkKind::FileBatch);
    ASSERT_THAT(ticket, HasValue());
    {
        // finish is called on a guard that still has its destructor ahead of it, so the block
        // checks that the explicit end and the automatic one do not both act on the ledger.
        app_work::WorkTicketGuard guard(*ticket, f.port);
        EXPECT_THAT(guard.finish(), HasValue());
        EXPECT_EQ(f.port->open_count(), 0U);
        // The second call reports that the job is over, as the port itself would for a repeated
        // finish.
        EXPECT_EQ(guard.finish(),
                  std::unexpected(app_work::WorkError{.code = app_work::WorkError::Code::AlreadyFinished}));
    }
    // Still 2 after the destructor has run, so the end of the block changed nothing more in the
    // ledger.
    EXPECT_EQ(snapshot_of(*f.ledger).revision, 2U);
}

TEST(LedgerWorkPort, PoisonedLocks) {
    const std::string ledger_text = "the active-work ledger is unavailable because its state lock was poisoned";
    // Each case receives a fresh fixture and a ticket already open in it, so it can poison one
    // lock and then try both a new job and the end of an old one.
    const struct {
        const char* name;
        std::function<void(PortFixture&, const app_work::WorkTicket&)> poison_then_check;
    } cases[] = {
        {"ledger poisoned at begin",
         [&](PortFixture& f, const app_work::WorkTicket&) {
             f.ledger->poison_for_test();
             const auto refused = f.port->begin(app_work::AppId::Media, app_work::AppWorkKind::FileBatch);
             // At begin the ledger's refusal becomes ReservationFailed and carries the ledger's
             // own text; at finish, in the next case, the same poisoned lock gives
             // LedgerUnavailable with no detail.
             EXPECT_THAT(refused, HoldsError(app_work::WorkError{Code::ReservationFailed, ledger_text}));
             // The one open job is the one started before the case ran; the refused job left no
             // ticket behind.
             EXPECT_EQ(f.port->open_count(), 1U);
         }},
        {"ledger poisoned at finish",
         [&](PortFixture& f, const app_work::WorkTicket& open) {
             f.ledger->poison_for_test();
             EXPECT_THAT(f.port->finish(open), HoldsError(app_work::WorkError{Code::LedgerUnavailable, ""}));
             // The ticket is gone from the port all the same.
             EXPECT_EQ(f.port->open_count(), 0U);
             EXPECT_THAT(f.port->finish(open), HoldsError(app_work::WorkError{Code::AlreadyFinished, ""}));
         }},
        {"port poisoned",
         [&](PortFixture& f, const app_work::WorkTicket& open) {
             // Read before poisoning so that the changes made by the refused begin can be counted
             // from it.
             const auto revision = snapshot_of(*f.ledger).revision;
             f.port->poison_for_test();
             EXPECT_THAT(f.port->begin(app_work::AppId::Media, app_work::AppWorkKind::FileBatch),
                         HoldsError(app_work::WorkError{Code::LedgerUnavailable, ""}));
             // The refused job's ledger entry came and went.
             EXPECT_EQ(snapshot_of(*f.ledger).entries.size(), 1U);
             // begin enters the job in the ledger before it finds its own lock poisoned, then
             // takes it out again: one insertion and one removal make + 2. Without that removal
             // the ledger would list a job that nobody holds a ticket for.
             EXPECT_EQ(snapshot_of(*f.ledger).revision, revision + 2);
             EXPECT_THAT(f.port->finish(open), HoldsError(app_work::WorkError{Code::LedgerUnavailable, ""}));
             // A poisoned port answers 0 although the job opened earlier is still in the ledger,
             // so 0 here does not mean that no work is running.
             EXPECT_EQ(f.port->open_count(), 0U);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Poisoning is not undone between cases, so each one needs its own ledger and port.
        PortFixture f;
        const auto open = f.port->begin(app_work::AppId::Backup, app_work::AppWorkKind::BackupVersion);
        ASSERT_THAT(open, HasValue());
        c.poison_then_check(f, *open);
    }
}

TEST(WorkError, Messages) {
    const struct {
        Code code;
        std::string_view key;
    } cases[] = {
        {Code::AlreadyFinished, "backend.shared.work.thisTaskHadAlready"},
        {Code::LedgerUnavailable, "backend.shared.work.zelvoSWorkLog"},
        {Code::DiskBusy, "backend.text.sharedWork.jaExisteOutraOperacao"},
        {Code::ReservationFailed, "backend.shared.work.couldNotReserveDisk"},
    };
    // The catalogue is read from the source tree, whose root the build passes in as
    // ZELVO_SOURCE_DIR.
    std::ifstream fragment(ZELVO_SOURCE_DIR "/src/services/active_work/work.messages.json");
    // Stops before parsing, because parsing a stream that did not open would throw and hide the
    // real cause.
    ASSERT_TRUE(fragment.is_open());
    const auto catalogue = nlohmann::json::parse(fragment);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The detail never reaches the message.
        const auto message = app_work::WorkError{c.code, "com.zelvo.media/batch-1"}.message();
        EXPECT_EQ(message, Message::key(std::string(c.key)));
        // A key that is in the code but not in the catalogue would leave the user without a text,
        // so each one must exist there in both languages.
        ASSERT_TRUE(catalogue.contains(c.key));
        EXPECT_TRUE(catalogue[c.key].contains("en-US"));
        EXPECT_TRUE(catalogue[c.key].contains("pt-PT"));
    }
    // One text is compared in full, so that its accented letters are also proved to come through
    // the JSON file intact.
    EXPECT_EQ(catalogue["backend.text.sharedWork.jaExisteOutraOperacao"]["pt-PT"],
              "Já existe outra operação de disco do Zelvo a decorrer. Espera que termine ou pára-a.");
}

TEST(StorageEndpoint, NamesTheVolumeOfTheNearestExistingAncestor) {
    testing::TempDir dir;
    const auto endpoint = app_work::storage_endpoint_for_path(dir.path());
    struct stat folder {};
    // Asks the system for the device itself, so the expected name does not come from the function
    // under test.
    ASSERT_EQ(::stat(dir.path().c_str(), &folder), 0);
    EXPECT_EQ(endpoint, "dev:" + std::to_string(major(folder.st_dev)) + ":" + std::to_string(minor(folder.st_dev)));
    // None of the three parts below the folder exists. The search climbs past them to the folder
    // and gives its volume, so a destination can be reserved before it is created.
    EXPECT_EQ(app_work::storage_endpoint_for_path(dir / "not" / "yet" / "made.txt"), endpoint);
    // An empty path does not fall back to the current folder, unlike a relative one.
    EXPECT_EQ(app_work::storage_endpoint_for_path(""), "unknown");
    // A relative path climbs to the current folder.
    EXPECT_EQ(app_work::storage_endpoint_for_path("no-such-folder/x"), app_work::storage_endpoint_for_path("."));

    // Folders on different file systems are different volumes.
    struct stat root {};
    struct stat proc {};
    ASSERT_EQ(::stat("/", &root), 0);
    // The comparison is made only where /proc can be read and lies on a device of its own;
    // elsewhere it is skipped and not failed.
    if (::stat("/proc/self", &proc) == 0 && proc.st_dev != root.st_dev) {
        EXPECT_NE(app_work::storage_endpoint_for_path("/proc/self"), app_work::storage_endpoint_for_path("/"));
    }
}

// Each test gets its own coordinator, so leases never carry over. The volume is only a name to it:
// no disk with these numbers has to exist.
struct ReservationFixture {
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> coordinator =
        device_leases::DeviceLeaseCoordinator::create();
    const std::string volume = "dev:8:1";

    // Looks at the first resource alone, which is enough while a test leases a single volume. With
    // no resources the list is empty, so a released volume reads as no grants.
    std::vector<std::pair<device_leases::LeaseOwner, device_leases::LeaseGrant>> grants() const {
        const auto snapshot = coordinator->snapshot().value();
        return snapshot.resources.empty()
                   ? std::vector<std::pair<device_leases::LeaseOwner, device_leases::LeaseGrant>>{}
                   : snapshot.resources.at(0).grants;
    }
};

TEST(DiskReservation, ASecondBatchOnTheSameVolumeIsBusyUntilTheFirstEnds) {
    ReservationFixture f;
    // Held in an optional so that the test can end the reservation at a chosen moment with reset.
    std::optional<app_work::DiskAccessReservation> first;
    {
        auto reserved = app_work::reserve_disk_access(f.coordinator, "com.zelvo.media", "batch-1", f.volume);
        ASSERT_THAT(reserved, HasValue());
        // The moved-from reservation is destroyed at the end of this block and must not release
        // the lease; the busy answer below depends on that.
        first.emplace(std::move(*reserved));
    }
    EXPECT_EQ(first->claim(),
              (device_leases::LeaseClaim{
                  device_leases::ResourceKey::create(device_leases::ResourceKind::StorageIo, f.volume).value(),
                  std::nullopt, 0, device_leases::LeaseMode::ExclusiveWrite}));
    // Same app, but another instance, and so another owner. The error's detail names the holder,
    // batch-1, and not the one asking.
    const auto busy = app_work::reserve_disk_access(f.coordinator, "com.zelvo.media", "batch-2", f.volume);
    ASSERT_THAT(busy, HoldsError(app_work::WorkError{Code::DiskBusy, "com.zelvo.media/batch-1"}));
    EXPECT_EQ(busy.error().message(), Message::key("backend.text.sharedWork.jaExisteOutraOperacao"));
    // Another volume is free.
    EXPECT_THAT(app_work::reserve_disk_access(f.coordinator, "com.zelvo.backup", "restore", "dev:8:17"), HasValue());

    first.reset();
    EXPECT_TRUE(f.grants().empty());
    // The request refused above succeeds now, so the earlier refusal left nothing behind that
    // blocks the volume.
    EXPECT_THAT(app_work::reserve_disk_access(f.coordinator, "com.zelvo.media", "batch-2", f.volume), HasValue());
}

// The same owner reserving one volume twice shares the one grant: dropping either reservation
// must not pull the volume from under the other.
TEST(DiskReservation, TheLastOfTwoReservationsOfOneOwnerReleasesTheVolume) {
    // Both orders are tried because an implementation that ties the lease to the first
    // reservation, or to the last, would pass in only one of them.
    for (const bool first_dropped_first : {true, false}) {
        SCOPED_TRACE(first_dropped_first ? "first dropped first" : "second dropped first");
        ReservationFixture f;
        auto first = app_work::reserve_disk_access(f.coordinator, "com.zelvo.backup", "copy", f.volume);
        auto second = app_work::reserve_disk_access(f.coordinator, "com.zelvo.backup", "copy", f.volume);
        ASSERT_THAT(first, HasValue());
        ASSERT_THAT(second, HasValue());
        // Two live reservations, one grant: the coordinator sees a single lease, so its end has to
        // wait for the second drop.
        EXPECT_EQ(f.grants().size(), 1U);

        // keep takes over the reservation that is to survive, and the other one is destroyed in
        // the block on the next line. What remains in first and second is moved from and holds
        // nothing.
        std::optional<app_work::DiskAccessReservation> keep(std::move(first_dropped_first ? *second : *first));
        { const app_work::DiskAccessReservation dropped(std::move(first_dropped_first ? *first : *second)); }
        EXPECT_EQ(f.grants().size(), 1U);
        // Asked by a different owner, since the same owner would be let in again and prove
        // nothing.
        EXPECT_THAT(app_work::reserve_disk_access(f.coordinator, "com.zelvo.media", "batch-1", f.volume),
                    HoldsError(app_work::WorkError{Code::DiskBusy, "com.zelvo.backup/copy"}));
        // With the last reservation gone the grant goes too, and the owner refused a moment ago
        // gets the volume.
        keep.reset();
        EXPECT_TRUE(f.grants().empty());
        EXPECT_THAT(app_work::reserve_disk_access(f.coordinator, "com.zelvo.media", "batch-1", f.volume), HasValue());
    }
}

TEST(DiskReservation, AKindLevelDiskLeaseMakesEveryVolumeBusy) {
    ReservationFixture f;
    const auto duplicates = device_leases::LeaseOwner::create("com.zelvo.duplicates", "scan").value();
    // Leases the whole kind and names no volume, so it collides with a reservation of any of them.
    ASSERT_THAT(f.coordinator->acquire_kinds({device_leases::ResourceKind::StorageIo}, duplicates), HasValue());
    EXPECT_THAT(app_work::reserve_disk_access(f.coordinator, "com.zelvo.media", "batch-1", f.volume),
                HoldsError(app_work::WorkError{Code::DiskBusy, "com.zelvo.duplicates/scan"}));
    // Ends the lease explicitly, because acquire_kinds was called on the coordinator directly and
    // no reservation object is there to do it.
    ASSERT_THAT(f.coordinator->release_owner(duplicates), HasValue());

    auto reserved = app_work::reserve_disk_access(f.coordinator, "com.zelvo.media", "batch-1", f.volume);
    ASSERT_THAT(reserved, HasValue());
    // The conflict works the other way round as well: one reserved volume is enough to refuse the
    // whole kind. The error names the owner asking first, then the holder. reserved has to stay
    // alive up to here for that.
    EXPECT_THAT(f.coordinator->acquire_kinds({device_leases::ResourceKind::StorageIo}, duplicates),
                HoldsError(device_leases::DeviceLeaseError{device_leases::DeviceLeaseError::KindAlreadyLeased{
                    duplicates, reserved->owner(), device_leases::ResourceKind::StorageIo}}));
}

TEST(DiskReservation, Refusals) {
    // One byte over the limit of 1024 that the expected text names.
    const std::string long_endpoint(1025, 'x');
    const struct {
        const char* name;
        std::string_view name_space;
        std::string instance;
        std::string endpoint;
        std::string detail;
    } cases[] = {
        {"upper-case instance", "com.zelvo.media", "Batch-1", "dev:8:1",
         "lease owner instance must use canonical ASCII characters"},
        {"empty instance", "com.zelvo.media", "", "dev:8:1", "lease owner instance cannot be empty"},
        {"empty namespace", "", "x", "dev:8:1", "lease owner namespace cannot be empty"},
        {"empty endpoint", "com.zelvo.backup", "restore", "", "resource endpoint ID cannot be empty"},
        {"padded endpoint", "com.zelvo.backup", "restore", " dev:8:1",
         "resource endpoint ID cannot have leading or trailing whitespace"},
        {"long endpoint", "com.zelvo.backup", "restore", long_endpoint, "resource endpoint ID exceeds 1024 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReservationFixture f;
        const auto refused = app_work::reserve_disk_access(f.coordinator, c.name_space, c.instance, c.endpoint);
        // The lease layer's own reason becomes the detail, which is meant for diagnosis; the
        // message checked next is the same general one for every case.
        ASSERT_THAT(refused, HoldsError(app_work::WorkError{Code::ReservationFailed, c.detail}));
        EXPECT_EQ(refused.error().message(), Message::key("backend.shared.work.couldNotReserveDisk"));
        // Revision 0 means that the coordinator's state was never changed: names are refused
        // before a lease is tried.
        EXPECT_EQ(f.coordinator->snapshot().value().revision, 0U);
    }
}

TEST(DiskReservation, OtherLeaseRefusalsAreReservationFailures) {
    ReservationFixture f;
    const auto owner = device_leases::LeaseOwner::create("com.zelvo.media", "batch-1").value();
    const auto volume = device_leases::ResourceKey::create(device_leases::ResourceKind::StorageIo, f.volume).value();
    // The same owner already holds the volume, but for shared reading. That is not another batch
    // at work, so the answer below is ReservationFailed and not DiskBusy, and the existing lease
    // is not upgraded to exclusive by itself.
    ASSERT_THAT(f.coordinator->acquire({{volume, std::nullopt, 0, device_leases::LeaseMode::SharedRead}}, owner),
                HasValue());
    EXPECT_THAT(app_work::reserve_disk_access(f.coordinator, "com.zelvo.media", "batch-1", f.volume),
                HoldsError(app_work::WorkError{Code::ReservationFailed,
                                               "com.zelvo.media/batch-1 already has a different shared_read lease on "
                                               "storage_io@dev:8:1; release it before requesting exclusive_write"}));

    // Poisoned last, because every later call to the coordinator is refused.
    f.coordinator->poison_for_test();
    // Another owner and another volume, so the lease taken above cannot be what refuses this
    // request.
    EXPECT_THAT(app_work::reserve_disk_access(f.coordinator, "com.zelvo.focus", "x", "dev:8:2"),
                HoldsError(app_work::WorkError{
                    Code::ReservationFailed,
                    "the device lease coordinator is unavailable because its state lock was poisoned"}));
}

}  // namespace
}  // namespace zelvo
