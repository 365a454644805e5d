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
using Code = WorkError::Code;

constexpr platform::ProcessIdentity test_process{.pid = 77, .creation_time_100ns = 123456};

std::shared_ptr<ActiveWorkLedger> test_ledger() {
    return ActiveWorkLedger::create(std::make_shared<ProcessIdentityOnce>(
        []() -> std::expected<platform::ProcessIdentity, std::string> { return test_process; }));
}

ActiveWorkSnapshot snapshot_of(const ActiveWorkLedger& ledger) { return ledger.snapshot().value(); }

struct PortFixture {
    std::shared_ptr<ActiveWorkLedger> ledger = test_ledger();
    std::shared_ptr<LedgerWorkPort> port = LedgerWorkPort::create(ledger);
};

TEST(LedgerWorkPort, TicketIdsStartAtOneAndRiseByOne) {
    PortFixture f;
    for (std::uint64_t expected = 1; expected <= 3; ++expected) {
        const auto ticket = f.port->begin(AppId::Media, AppWorkKind::FileBatch);
        ASSERT_THAT(ticket, HasValue());
        EXPECT_EQ(*ticket, (WorkTicket{expected, AppId::Media, AppWorkKind::FileBatch}));
    }
}

TEST(LedgerWorkPort, BeginRegistersALongJobUnderTheAppsModule) {
    PortFixture f;
    const auto ticket = f.port->begin(AppId::Backup, AppWorkKind::BackupVersion);
    ASSERT_THAT(ticket, HasValue());
    const auto entries = snapshot_of(*f.ledger).entries;
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].owner.module(), ActiveWorkModule::ZelvoBackup);
    EXPECT_EQ(entries[0].kind, ActiveWorkKind::LongJob);

    EXPECT_THAT(f.port->finish(*ticket), HasValue());
    EXPECT_TRUE(snapshot_of(*f.ledger).entries.empty());
    EXPECT_THAT(f.port->finish(*ticket), HoldsError(WorkError{Code::AlreadyFinished, ""}));
}

TEST(LedgerWorkPort, EachAppHasItsModule) {
    const struct {
        AppId app;
        ActiveWorkModule module;
    } cases[] = {
        {AppId::Files, ActiveWorkModule::ZelvoFiles},         {AppId::Media, ActiveWorkModule::ZelvoMedia},
        {AppId::Desktop, ActiveWorkModule::ZelvoDesktop},     {AppId::Link, ActiveWorkModule::ZelvoLink},
        {AppId::Clipboard, ActiveWorkModule::ZelvoClipboard}, {AppId::Focus, ActiveWorkModule::ZelvoFocus},
        {AppId::Backup, ActiveWorkModule::ZelvoBackup},       {AppId::House, ActiveWorkModule::ZelvoHouse},
        {AppId::Agenda, ActiveWorkModule::ZelvoAgenda},
    };
    PortFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(app_key(c.app));
        EXPECT_EQ(active_work_module(c.app), c.module);
        const auto ticket = f.port->begin(c.app, AppWorkKind::Scan);
        ASSERT_THAT(ticket, HasValue());
        EXPECT_EQ(snapshot_of(*f.ledger).entries.at(0).owner.module(), c.module);
        ASSERT_THAT(f.port->finish(*ticket), HasValue());
    }
}

TEST(LedgerWorkPort, FinishFindsTheJobByIdAlone) {
    PortFixture f;
    const auto ticket = f.port->begin(AppId::Link, AppWorkKind::LinkSession);
    ASSERT_THAT(ticket, HasValue());
    const WorkTicket altered{ticket->id, AppId::Agenda, AppWorkKind::FolderWatch};
    EXPECT_THAT(f.port->finish(altered), HasValue());
    EXPECT_EQ(f.port->open_count(), 0U);
    EXPECT_TRUE(snapshot_of(*f.ledger).entries.empty());
}

TEST(LedgerWorkPort, OpenCountAndTicketsOfAnotherPort) {
    PortFixture f;
    const auto other = LedgerWorkPort::create(f.ledger);
    const auto first = f.port->begin(AppId::Clipboard, AppWorkKind::ClipboardObserver);
    const auto second = f.port->begin(AppId::Focus, AppWorkKind::FolderWatch);
    ASSERT_THAT(first, HasValue());
    ASSERT_THAT(second, HasValue());
    ASSERT_THAT(f.port->finish(*first), HasValue());
    EXPECT_EQ(f.port->open_count(), 1U);
    EXPECT_THAT(other->finish(*second), HoldsError(WorkError{Code::AlreadyFinished, ""}));
    EXPECT_EQ(f.port->open_count(), 1U);
}

TEST(WorkTicketGuard, EndsItsTicketWhenDestroyed) {
    PortFixture f;
    const auto ticket = f.port->begin(AppId::House, AppWorkKind::FileBatch);
    ASSERT_THAT(ticket, HasValue());
    {
        WorkTicketGuard guard(*ticket, f.port);
        WorkTicketGuard moved(std::move(guard));  // only the moved-to guard ends it
        EXPECT_EQ(moved.ticket(), *ticket);
    }
    EXPECT_EQ(f.port->open_count(), 0U);
    EXPECT_TRUE(snapshot_of(*f.ledger).entries.empty());
    EXPECT_EQ(snapshot_of(*f.ledger).revision, 2U);
}

TEST(LedgerWorkPort, PoisonedLocks) {
    const std::string ledger_text = "the active-work ledger is unavailable because its state lock was poisoned";
    const struct {
        const char* name;
        std::function<void(PortFixture&, const WorkTicket&)> poison_then_check;
    } cases[] = {
        {"ledger poisoned at begin",
         [&](PortFixture& f, const WorkTicket&) {
             f.ledger->poison_for_test();
             const auto refused = f.port->begin(AppId::Media, AppWorkKind::FileBatch);
             EXPECT_THAT(refused, HoldsError(WorkError{Code::ReservationFailed, ledger_text}));
             EXPECT_EQ(f.port->open_count(), 1U);
         }},
        {"ledger poisoned at finish",
         [&](PortFixture& f, const WorkTicket& open) {
             f.ledger->poison_for_test();
             EXPECT_THAT(f.port->finish(open), HoldsError(WorkError{Code::LedgerUnavailable, ""}));
             // The ticket is gone from the port all the same.
             EXPECT_EQ(f.port->open_count(), 0U);
             EXPECT_THAT(f.port->finish(open), HoldsError(WorkError{Code::AlreadyFinished, ""}));
         }},
        {"port poisoned",
         [&](PortFixture& f, const WorkTicket& open) {
             const auto revision = snapshot_of(*f.ledger).revision;
             f.port->poison_for_test();
             EXPECT_THAT(f.port->begin(AppId::Media, AppWorkKind::FileBatch),
                         HoldsError(WorkError{Code::LedgerUnavailable, ""}));
             // The refused job's ledger entry came and went.
             EXPECT_EQ(snapshot_of(*f.ledger).entries.size(), 1U);
             EXPECT_EQ(snapshot_of(*f.ledger).revision, revision + 2);
             EXPECT_THAT(f.port->finish(open), HoldsError(WorkError{Code::LedgerUnavailable, ""}));
             EXPECT_EQ(f.port->open_count(), 0U);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortFixture f;
        const auto open = f.port->begin(AppId::Backup, AppWorkKind::BackupVersion);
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
    std::ifstream fragment(ZELVO_SOURCE_DIR "/src/services/active_work/work.messages.json");
    ASSERT_TRUE(fragment.is_open());
    const auto catalogue = nlohmann::json::parse(fragment);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The detail never reaches the message.
        const auto message = WorkError{c.code, "com.zelvo.media/batch-1"}.message();
        EXPECT_EQ(message, Message::key(std::string(c.key)));
        ASSERT_TRUE(catalogue.contains(c.key));
        EXPECT_TRUE(catalogue[c.key].contains("en-US"));
        EXPECT_TRUE(catalogue[c.key].contains("pt-PT"));
    }
    EXPECT_EQ(catalogue["backend.text.sharedWork.jaExisteOutraOperacao"]["pt-PT"],
              "Já existe outra operação de disco do Zelvo a decorrer. Espera que termine ou pára-a.");
}

TEST(StorageEndpoint, NamesTheVolumeOfTheNearestExistingAncestor) {
    testing::TempDir dir;
    const auto endpoint = storage_endpoint_for_path(dir.path());
    struct stat folder {};
    ASSERT_EQ(::stat(dir.path().c_str(), &folder), 0);
    EXPECT_EQ(endpoint, "dev:" + std::to_string(major(folder.st_dev)) + ":" + std::to_string(minor(folder.st_dev)));
    EXPECT_EQ(storage_endpoint_for_path(dir / "not" / "yet" / "made.txt"), endpoint);
    EXPECT_EQ(storage_endpoint_for_path(""), "unknown");
    // A relative path climbs to the current folder.
    EXPECT_EQ(storage_endpoint_for_path("no-such-folder/x"), storage_endpoint_for_path("."));

    // Folders on different file systems are different volumes.
    struct stat root {};
    struct stat proc {};
    ASSERT_EQ(::stat("/", &root), 0);
    if (::stat("/proc/self", &proc) == 0 && proc.st_dev != root.st_dev) {
        EXPECT_NE(storage_endpoint_for_path("/proc/self"), storage_endpoint_for_path("/"));
    }
}

struct ReservationFixture {
    std::shared_ptr<DeviceLeaseCoordinator> coordinator = DeviceLeaseCoordinator::create();
    const std::string volume = "dev:8:1";

    std::vector<std::pair<LeaseOwner, LeaseGrant>> grants() const {
        const auto snapshot = coordinator->snapshot().value();
        return snapshot.resources.empty() ? std::vector<std::pair<LeaseOwner, LeaseGrant>>{}
                                          : snapshot.resources.at(0).grants;
    }
};

TEST(DiskReservation, ASecondBatchOnTheSameVolumeIsBusyUntilTheFirstEnds) {
    ReservationFixture f;
    std::optional<DiskAccessReservation> first;
    {
        auto reserved = reserve_disk_access(f.coordinator, AppId::Media, "batch-1", f.volume);
        ASSERT_THAT(reserved, HasValue());
        first.emplace(std::move(*reserved));
    }
    EXPECT_EQ(first->claim(), (LeaseClaim{ResourceKey::create(ResourceKind::StorageIo, f.volume).value(),
                                          std::nullopt, 0, LeaseMode::ExclusiveWrite}));
    const auto busy = reserve_disk_access(f.coordinator, AppId::Media, "batch-2", f.volume);
    ASSERT_THAT(busy, HoldsError(WorkError{Code::DiskBusy, "com.zelvo.media/batch-1"}));
    EXPECT_EQ(busy.error().message(), Message::key("backend.text.sharedWork.jaExisteOutraOperacao"));
    // Another volume is free.
    EXPECT_THAT(reserve_disk_access(f.coordinator, AppId::Backup, "restore", "dev:8:17"), HasValue());

    first.reset();
    EXPECT_TRUE(f.grants().empty());
    EXPECT_THAT(reserve_disk_access(f.coordinator, AppId::Media, "batch-2", f.volume), HasValue());
}

// The same owner reserving one volume twice shares the one grant: dropping either reservation
// must not pull the volume from under the other.
TEST(DiskReservation, TheLastOfTwoReservationsOfOneOwnerReleasesTheVolume) {
    for (const bool first_dropped_first : {true, false}) {
        SCOPED_TRACE(first_dropped_first ? "first dropped first" : "second dropped first");
        ReservationFixture f;
        auto first = reserve_disk_access(f.coordinator, AppId::Backup, "copy", f.volume);
        auto second = reserve_disk_access(f.coordinator, AppId::Backup, "copy", f.volume);
        ASSERT_THAT(first, HasValue());
        ASSERT_THAT(second, HasValue());
        EXPECT_EQ(f.grants().size(), 1U);

        std::optional<DiskAccessReservation> keep(std::move(first_dropped_first ? *second : *first));
        {
            const DiskAccessReservation dropped(std::move(first_dropped_first ? *first : *second));
        }
        EXPECT_EQ(f.grants().size(), 1U);
        EXPECT_THAT(reserve_disk_access(f.coordinator, AppId::Media, "batch-1", f.volume),
                    HoldsError(WorkError{Code::DiskBusy, "com.zelvo.backup/copy"}));
        keep.reset();
        EXPECT_TRUE(f.grants().empty());
        EXPECT_THAT(reserve_disk_access(f.coordinator, AppId::Media, "batch-1", f.volume), HasValue());
    }
}

TEST(DiskReservation, AKindLevelDiskLeaseMakesEveryVolumeBusy) {
    ReservationFixture f;
    const auto duplicates = LeaseOwner::create("com.zelvo.duplicates", "scan").value();
    ASSERT_THAT(f.coordinator->acquire_kinds({ResourceKind::StorageIo}, duplicates), HasValue());
    EXPECT_THAT(reserve_disk_access(f.coordinator, AppId::Media, "batch-1", f.volume),
                HoldsError(WorkError{Code::DiskBusy, "com.zelvo.duplicates/scan"}));
    ASSERT_THAT(f.coordinator->release_owner(duplicates), HasValue());

    auto reserved = reserve_disk_access(f.coordinator, AppId::Media, "batch-1", f.volume);
    ASSERT_THAT(reserved, HasValue());
    EXPECT_THAT(f.coordinator->acquire_kinds({ResourceKind::StorageIo}, duplicates),
                HoldsError(DeviceLeaseError{DeviceLeaseError::KindAlreadyLeased{
                    duplicates, reserved->owner(), ResourceKind::StorageIo}}));
}

TEST(DiskReservation, Refusals) {
    const std::string long_endpoint(1025, 'x');
    const struct {
        const char* name;
        AppId app;
        std::string instance;
        std::string endpoint;
        std::string detail;
    } cases[] = {
        {"upper-case instance", AppId::Media, "Batch-1", "dev:8:1", "lease owner instance must use canonical ASCII characters"},
        {"empty instance", AppId::Media, "", "dev:8:1", "lease owner instance cannot be empty"},
        {"empty endpoint", AppId::Backup, "restore", "", "resource endpoint ID cannot be empty"},
        {"padded endpoint", AppId::Backup, "restore", " dev:8:1", "resource endpoint ID cannot have leading or trailing whitespace"},
        {"long endpoint", AppId::Backup, "restore", long_endpoint, "resource endpoint ID exceeds 1024 bytes"},
        {"files never reserves", AppId::Files, "x", "dev:8:1", "the files app has no disk reservation owner"},
        {"house never reserves", AppId::House, "x", "dev:8:1", "the house app has no disk reservation owner"},
        {"agenda never reserves", AppId::Agenda, "x", "dev:8:1", "the agenda app has no disk reservation owner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReservationFixture f;
        const auto refused = reserve_disk_access(f.coordinator, c.app, c.instance, c.endpoint);
        ASSERT_THAT(refused, HoldsError(WorkError{Code::ReservationFailed, c.detail}));
        EXPECT_EQ(refused.error().message(), Message::key("backend.shared.work.couldNotReserveDisk"));
        EXPECT_EQ(f.coordinator->snapshot().value().revision, 0U);
    }
}

TEST(DiskReservation, OtherLeaseRefusalsAreReservationFailures) {
    ReservationFixture f;
    const auto owner = LeaseOwner::create("com.zelvo.media", "batch-1").value();
    const auto volume = ResourceKey::create(ResourceKind::StorageIo, f.volume).value();
    ASSERT_THAT(f.coordinator->acquire({{volume, std::nullopt, 0, LeaseMode::SharedRead}}, owner), HasValue());
    EXPECT_THAT(reserve_disk_access(f.coordinator, AppId::Media, "batch-1", f.volume),
                HoldsError(WorkError{Code::ReservationFailed,
                                     "com.zelvo.media/batch-1 already has a different shared_read lease on "
                                     "storage_io@dev:8:1; release it before requesting exclusive_write"}));

    f.coordinator->poison_for_test();
    EXPECT_THAT(reserve_disk_access(f.coordinator, AppId::Focus, "x", "dev:8:2"),
                HoldsError(WorkError{Code::ReservationFailed,
                                     "the device lease coordinator is unavailable because its state lock was poisoned"}));
}

TEST(DiskReservation, NamespacesOfTheApps) {
    const struct {
        AppId app;
        std::string_view name_space;
    } cases[] = {
        {AppId::Files, ""},          {AppId::Media, "com.zelvo.media"},   {AppId::Desktop, "com.zelvo.desktop"},
        {AppId::Link, "com.zelvo.link"}, {AppId::Clipboard, "com.zelvo.clipboard"}, {AppId::Focus, "com.zelvo.focus"},
        {AppId::Backup, "com.zelvo.backup"}, {AppId::House, ""}, {AppId::Agenda, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(app_key(c.app));
        EXPECT_EQ(disk_reservation_namespace(c.app), c.name_space);
    }
}

}  // namespace
}  // namespace zelvo
