/*
 * Tests the ledger that records which work is running in the process. begin builds an owner from
 * the process identity, inserts an entry and returns a guard; the entry leaves when that guard is
 * finished or dropped. Each real insertion or removal raises the revision by one up to its
 * maximum, and a snapshot gives the entries together with that revision. Most tests inject a fixed
 * identity so that owners are predictable, and some call insert_entry and remove_entry directly to
 * work without guards. The others cover owner validation, the 128-bit ids and the diagnostic text.
 */
#include "services/active_work/active_work.hpp"

#include <atomic>
#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "support/work_printers.hpp"

namespace zelvo {
namespace {

using testing::HasValue;
using testing::HoldsError;
using Code = active_work::ActiveWorkError::Code;

// The creation time is 2^32 + 7, wider than 32 bits, so that the instance id derived from it
// spills into its high word.
constexpr platform::ProcessIdentity test_process{.pid = 4242, .creation_time_100ns = 0x1'0000'0007};

// The reader always succeeds with the captured copy, so begin cannot fail for want of an identity.
std::shared_ptr<active_work::ProcessIdentityOnce> fixed_identity(platform::ProcessIdentity identity) {
    return std::make_shared<active_work::ProcessIdentityOnce>(
        [identity]() -> std::expected<platform::ProcessIdentity, std::string> { return identity; });
}

std::shared_ptr<active_work::ActiveWorkLedger> test_ledger() {
    return active_work::ActiveWorkLedger::create(fixed_identity(test_process));
}

// Ids are written high word first, so {0, operation} is simply the number operation. All owners
// made here share the process and the instance 99; they differ by module and operation alone.
active_work::ActiveWorkOwner make_owner(active_work::ActiveWorkModule module, std::uint64_t operation) {
    auto owner = active_work::ActiveWorkOwner::create(module, active_work::OperationId{{0, operation}}, test_process,
                                                      active_work::RuntimeInstanceId{{0, 99}});
    EXPECT_TRUE(owner.has_value());
    return *owner;
}

// A refused snapshot is recorded as a test failure and an empty one is returned, so the caller's
// checks still run. It is therefore not for a poisoned ledger, where the refusal is the expected
// answer.
active_work::ActiveWorkSnapshot snapshot_of(const active_work::ActiveWorkLedger& ledger) {
    auto snapshot = ledger.snapshot();
    EXPECT_THAT(snapshot, HasValue());
    return snapshot.value_or(active_work::ActiveWorkSnapshot{});
}

TEST(ActiveWorkLedger, StartsEmptyAtRevisionZero) {
    const auto snapshot = snapshot_of(*test_ledger());
    EXPECT_TRUE(snapshot.entries.empty());
    EXPECT_EQ(snapshot.revision, 0U);
}

TEST(ActiveWorkLedger, TwoBeginsOfOneModuleAndKindGiveTwoEntries) {
    auto ledger = test_ledger();
    auto first = ledger->begin(active_work::ActiveWorkModule::ZelvoAudio, active_work::ActiveWorkKind::Recording);
    auto second = ledger->begin(active_work::ActiveWorkModule::ZelvoAudio, active_work::ActiveWorkKind::Recording);
    ASSERT_THAT(first, HasValue());
    ASSERT_THAT(second, HasValue());
    // The operation id is what separates two jobs of the same module and kind; were it equal, the
    // second insertion would find its entry already present.
    EXPECT_NE(first->owner().operation(), second->owner().operation());
    const auto snapshot = snapshot_of(*ledger);
    EXPECT_EQ(snapshot.entries.size(), 2U);
    EXPECT_EQ(snapshot.revision, 2U);
}

// Worked through for the instance id: (2^32 + 7) × 2^32 + 4242 is 2^64 + 7 × 2^32 + 4242. The high
// word is 1 and the low word is 7 shifted left by 32 with the pid in its lower half.
TEST(ActiveWorkLedger, BeginBuildsTheOwnerFromTheProcessIdentity) {
    auto ledger = test_ledger();
    auto guard =
        ledger->begin(active_work::ActiveWorkModule::ZelvoVoice, active_work::ActiveWorkKind::VirtualMicrophone);
    ASSERT_THAT(guard, HasValue());
    EXPECT_EQ(guard->owner().module(), active_work::ActiveWorkModule::ZelvoVoice);
    EXPECT_EQ(guard->owner().process(), test_process);
    // creation time × 2^32 + pid, in 128 bits: the creation time's high bits reach the high word.
    EXPECT_EQ(guard->owner().instance().value, (active_work::Uint128{0x1, (std::uint64_t{7} << 32) | 4242}));
    EXPECT_TRUE(guard->active());
    // Compares the whole list, which also proves that begin added nothing besides the guard's own
    // entry.
    EXPECT_EQ(snapshot_of(*ledger).entries,
              (std::vector<active_work::ActiveWorkEntry>{{guard->owner(), guard->kind()}}));
}

// Without an argument, create uses the identity of the running process. The pid can be compared
// exactly; for the creation time the test asks only that it is not zero, the value an owner
// refuses.
TEST(ActiveWorkLedger, BeginWithTheRealProcessIdentity) {
    auto ledger = active_work::ActiveWorkLedger::create();
    auto guard = ledger->begin(active_work::ActiveWorkModule::ZelvoBrowser, active_work::ActiveWorkKind::LongJob);
    ASSERT_THAT(guard, HasValue());
    EXPECT_EQ(guard->owner().process().pid, static_cast<std::uint32_t>(getpid()));
    EXPECT_NE(guard->owner().process().creation_time_100ns, 0U);
}

TEST(ActiveWorkLedger, FinishRemovesTheEntryAndRaisesTheRevisionAgain) {
    auto ledger = test_ledger();
    auto guard = ledger->begin(active_work::ActiveWorkModule::ZelvoEditor, active_work::ActiveWorkKind::LongJob);
    ASSERT_THAT(guard, HasValue());
    // finish answers true when the ledger refuses, as the poisoned-lock test shows, so false is
    // the good outcome here.
    EXPECT_FALSE(std::move(*guard).finish());
    // The guard object still exists inside the expected after finish was called on it as an
    // rvalue; it must now report that it holds nothing.
    EXPECT_FALSE(guard->active());
    const auto snapshot = snapshot_of(*ledger);
    EXPECT_TRUE(snapshot.entries.empty());
    // One step for the insertion and one for the removal.
    EXPECT_EQ(snapshot.revision, 2U);
}

TEST(ActiveWorkLedger, DroppingAGuardRemovesItsEntry) {
    auto ledger = test_ledger();
    {
        // The inner block ends the guard's life without a call to finish, which leaves the removal
        // to its destructor.
        auto guard =
            ledger->begin(active_work::ActiveWorkModule::ZelvoDuplicates, active_work::ActiveWorkKind::LongJob);
        ASSERT_THAT(guard, HasValue());
    }
    EXPECT_TRUE(snapshot_of(*ledger).entries.empty());
    EXPECT_EQ(snapshot_of(*ledger).revision, 2U);
}

TEST(ActiveWorkLedger, AMovedGuardKeepsTheEntryAndMoveAssignmentDropsTheOldOne) {
    auto ledger = test_ledger();
    auto first = ledger->begin(active_work::ActiveWorkModule::ZelvoCam, active_work::ActiveWorkKind::VirtualCamera);
    auto second = ledger->begin(active_work::ActiveWorkModule::ZelvoAudio, active_work::ActiveWorkKind::Recording);
    ASSERT_THAT(first, HasValue());
    ASSERT_THAT(second, HasValue());
    // Copied now because second is moved from further down and its owner could not be relied on
    // afterwards.
    const auto second_owner = second->owner();

    active_work::ActiveWorkGuard moved(std::move(*first));
    // The source guard gives up its claim. If it stayed active, its destructor would remove an
    // entry that now belongs to moved.
    EXPECT_FALSE(first->active());
    EXPECT_EQ(snapshot_of(*ledger).entries.size(), 2U);

    moved = std::move(*second);  // the camera entry goes, the audio entry now belongs to `moved`
    const auto entries = snapshot_of(*ledger).entries;
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].owner, second_owner);
    // Finishing through the guard that was assigned to removes the audio entry, which shows that
    // the assignment carried over the claim and not just the owner's data.
    EXPECT_FALSE(std::move(moved).finish());
    EXPECT_TRUE(snapshot_of(*ledger).entries.empty());
}

TEST(ActiveWorkLedger, TheGuardKeepsTheLedgerAlive) {
    auto ledger = test_ledger();
    auto guard = ledger->begin(active_work::ActiveWorkModule::ZelvoLink, active_work::ActiveWorkKind::LongJob);
    ASSERT_THAT(guard, HasValue());
    // Drops the test's own reference. The guard holds another, so finish still has a ledger to
    // remove its entry from.
    ledger.reset();
    EXPECT_FALSE(std::move(*guard).finish());
}

// Revision by step: removing from the empty ledger leaves 0, the first insertion gives 1, its
// repeat leaves 1, the Recording insertion gives 2, the removal gives 3 and its repeat leaves 3.
// Calls that change nothing must not look like a change to someone comparing revisions.
TEST(ActiveWorkLedger, InsertAndRemoveReportWhatChanged) {
    auto ledger = test_ledger();
    const auto owner = make_owner(active_work::ActiveWorkModule::ZelvoCam, 7);
    EXPECT_EQ(ledger->remove_entry(owner, active_work::ActiveWorkKind::VirtualCamera),
              active_work::RemoveOutcome::Missing);
    EXPECT_EQ(snapshot_of(*ledger).revision, 0U);
    EXPECT_EQ(ledger->insert_entry(owner, active_work::ActiveWorkKind::VirtualCamera),
              active_work::InsertOutcome::Inserted);
    EXPECT_EQ(ledger->insert_entry(owner, active_work::ActiveWorkKind::VirtualCamera),
              active_work::InsertOutcome::AlreadyPresent);
    EXPECT_EQ(snapshot_of(*ledger).revision, 1U);
    // The same owner with another kind is a separate entry, since an entry is identified by owner
    // and kind together. Removing the camera kind below must leave this one.
    EXPECT_EQ(ledger->insert_entry(owner, active_work::ActiveWorkKind::Recording),
              active_work::InsertOutcome::Inserted);
    EXPECT_EQ(ledger->remove_entry(owner, active_work::ActiveWorkKind::VirtualCamera),
              active_work::RemoveOutcome::Removed);
    EXPECT_EQ(ledger->remove_entry(owner, active_work::ActiveWorkKind::VirtualCamera),
              active_work::RemoveOutcome::Missing);
    const auto snapshot = snapshot_of(*ledger);
    EXPECT_EQ(snapshot.revision, 3U);
    EXPECT_EQ(snapshot.entries,
              (std::vector<active_work::ActiveWorkEntry>{{owner, active_work::ActiveWorkKind::Recording}}));
}

// Entries go in out of order on purpose. The module is compared first, so cam precedes files even
// though its operation id 2 is larger than 1; then the operation, so 2 precedes 2^64; then the
// kind, so Recording precedes VirtualCamera.
TEST(ActiveWorkLedger, SnapshotListsEntriesByOwnerThenKind) {
    auto ledger = test_ledger();
    const auto files = make_owner(active_work::ActiveWorkModule::ZelvoFiles, 1);
    const auto cam = make_owner(active_work::ActiveWorkModule::ZelvoCam, 2);
    // Operation ids compare as 128-bit numbers: a high word outranks any low word.
    const auto cam_big =
        active_work::ActiveWorkOwner::create(active_work::ActiveWorkModule::ZelvoCam, active_work::OperationId{{1, 0}},
                                             test_process, active_work::RuntimeInstanceId{{0, 99}});
    ASSERT_THAT(cam_big, HasValue());
    (void)ledger->insert_entry(files, active_work::ActiveWorkKind::LongJob);
    (void)ledger->insert_entry(*cam_big, active_work::ActiveWorkKind::Recording);
    (void)ledger->insert_entry(cam, active_work::ActiveWorkKind::VirtualCamera);
    (void)ledger->insert_entry(cam, active_work::ActiveWorkKind::Recording);
    EXPECT_EQ(snapshot_of(*ledger).entries, (std::vector<active_work::ActiveWorkEntry>{
                                                {cam, active_work::ActiveWorkKind::Recording},
                                                {cam, active_work::ActiveWorkKind::VirtualCamera},
                                                {*cam_big, active_work::ActiveWorkKind::Recording},
                                                {files, active_work::ActiveWorkKind::LongJob},
                                            }));
}

TEST(ActiveWorkLedger, RevisionSaturates) {
    auto ledger = test_ledger();
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // Starts one below the maximum, so the first begin lands exactly on it and the next change
    // would wrap to 0 if the counter did not stop.
    ledger->set_revision_for_test(max - 1);
    auto first = ledger->begin(active_work::ActiveWorkModule::ZelvoCam, active_work::ActiveWorkKind::Recording);
    EXPECT_EQ(snapshot_of(*ledger).revision, max);
    auto second = ledger->begin(active_work::ActiveWorkModule::ZelvoCam, active_work::ActiveWorkKind::Recording);
    ASSERT_THAT(second, HasValue());
    // Entries still come and go at the maximum, but the revision no longer shows it.
    EXPECT_FALSE(std::move(*second).finish());
    EXPECT_EQ(snapshot_of(*ledger).revision, max);
}

// The checks run in a fixed order: pid, creation time, operation, instance. Each of the first four
// cases zeroes the field it names and every later one, so the code returned shows which check
// comes first. The last case zeroes the pid alone.
TEST(ActiveWorkOwner, RefusesZeroFieldsInOrder) {
    const platform::ProcessIdentity no_pid{.pid = 0, .creation_time_100ns = 5};
    const platform::ProcessIdentity no_time{.pid = 5, .creation_time_100ns = 0};
    const platform::ProcessIdentity nothing{.pid = 0, .creation_time_100ns = 0};
    const active_work::OperationId op{{0, 1}};
    const active_work::RuntimeInstanceId instance{{0, 1}};
    const struct {
        const char* name;
        active_work::OperationId operation;
        platform::ProcessIdentity process;
        active_work::RuntimeInstanceId instance;
        Code code;
        std::string_view text;
    } cases[] = {
        {"pid first", active_work::OperationId{}, nothing, active_work::RuntimeInstanceId{}, Code::ZeroProcessId,
         "process id cannot be zero"},
        {"creation time", active_work::OperationId{}, no_time, active_work::RuntimeInstanceId{}, Code::ZeroCreationTime,
         "process creation time cannot be zero"},
        {"operation", active_work::OperationId{}, test_process, active_work::RuntimeInstanceId{}, Code::ZeroOperationId,
         "operation id cannot be zero"},
        {"instance", op, test_process, active_work::RuntimeInstanceId{}, Code::ZeroRuntimeInstanceId,
         "runtime instance id cannot be zero"},
        {"pid alone", op, no_pid, instance, Code::ZeroProcessId, "process id cannot be zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto owner = active_work::ActiveWorkOwner::create(active_work::ActiveWorkModule::ZelvoCam, c.operation,
                                                                c.process, c.instance);
        // The detail is empty because these errors carry a fixed text derived from the code alone.
        ASSERT_THAT(owner, HoldsError(active_work::ActiveWorkError{c.code, ""}));
        EXPECT_EQ(owner.error().text(), c.text);
        EXPECT_EQ(owner.error().message(), Message::fixed(std::string(c.text)));
    }
}

// A failed identity is remembered like a good one, so later begins repeat the same error without
// reading again. A creation time of 0 has a text of its own, while a pid of 0 gets the text that
// ActiveWorkOwner::create gives.
TEST(ActiveWorkLedger, ProcessIdentityIsReadOnceAndItsFailureKept) {
    const struct {
        const char* name;
        std::expected<platform::ProcessIdentity, std::string> read;
        std::string_view text;
    } cases[] = {
        {"unreadable", std::unexpected(std::string("no such file")),
         "could not read the Zelvo process identity: no such file"},
        {"creation time 0", platform::ProcessIdentity{.pid = 9, .creation_time_100ns = 0},
         "the Zelvo process creation time was unavailable"},
        {"pid 0", platform::ProcessIdentity{.pid = 0, .creation_time_100ns = 9}, "process id cannot be zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is shared by pointer, so the count stays visible here even though the reader
        // has been handed over to ProcessIdentityOnce.
        auto reads = std::make_shared<std::atomic<int>>(0);
        auto identity = std::make_shared<active_work::ProcessIdentityOnce>([reads, read = c.read] {
            ++*reads;
            return read;
        });
        auto ledger = active_work::ActiveWorkLedger::create(identity);
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto guard = ledger->begin(active_work::ActiveWorkModule::ZelvoCam, active_work::ActiveWorkKind::Recording);
            ASSERT_FALSE(guard.has_value());
            EXPECT_EQ(guard.error().text(), c.text);
        }
        // Three refused begins but a single read.
        EXPECT_EQ(*reads, 1);
        // The identity is needed before anything is inserted, so a refusal leaves the revision
        // untouched.
        EXPECT_EQ(snapshot_of(*ledger).revision, 0U);
    }
}

TEST(ActiveWorkLedger, PoisonedLockRefusesEveryOperation) {
    auto ledger = test_ledger();
    // Must be taken before the lock is poisoned, since begin is refused afterwards and finish
    // would have no guard to be tried on.
    auto held = ledger->begin(active_work::ActiveWorkModule::ZelvoStream, active_work::ActiveWorkKind::LiveStream);
    ASSERT_THAT(held, HasValue());
    const auto owner = make_owner(active_work::ActiveWorkModule::ZelvoCam, 3);
    ledger->poison_for_test();

    const active_work::ActiveWorkError unavailable{Code::Unavailable, ""};
    EXPECT_EQ(unavailable.text(), "the active-work ledger is unavailable because its state lock was poisoned");
    // Each entry turns one operation's own form of refusal into a bool: an error value, an
    // Unavailable outcome, or the true that finish returns. finish stands last because it uses up
    // the held guard.
    const struct {
        const char* operation;
        std::function<bool()> refused;
    } cases[] = {
        {"begin",
         [&] {
             const auto guard =
                 ledger->begin(active_work::ActiveWorkModule::ZelvoCam, active_work::ActiveWorkKind::Recording);
             return !guard && guard.error() == unavailable;
         }},
        {"snapshot",
         [&] {
             const auto snapshot = ledger->snapshot();
             return !snapshot && snapshot.error() == unavailable;
         }},
        {"insert_entry",
         [&] {
             return ledger->insert_entry(owner, active_work::ActiveWorkKind::Recording) ==
                    active_work::InsertOutcome::Unavailable;
         }},
        {"remove_entry",
         [&] {
             return ledger->remove_entry(owner, active_work::ActiveWorkKind::Recording) ==
                    active_work::RemoveOutcome::Unavailable;
         }},
        // The entry stays: the guard is finished without having removed it.
        {"finish", [&] { return std::move(*held).finish(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        EXPECT_TRUE(c.refused());
    }
    // The description still answers on a poisoned ledger, but shows a marker in place of the state
    // it cannot read.
    EXPECT_EQ(ledger->describe(), "ActiveWorkLedger { state: <poisoned> }");
}

TEST(ActiveWorkLedger, ConcurrentBeginsAndFinishesLeaveItEmpty) {
    auto ledger = test_ledger();
    constexpr int threads = 8;
    constexpr int rounds = 200;
    // Counts the eight workers in and lets them go together, so that their begins overlap instead
    // of running one thread after another. It is declared before workers and so outlives them.
    std::latch start(threads);
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < rounds; ++i) {
                auto guard =
                    ledger->begin(active_work::ActiveWorkModule::ZelvoMedia, active_work::ActiveWorkKind::LongJob);
                // Inside a worker this assertion leaves only that thread's lambda. The failure is
                // still recorded, but the remaining rounds of that thread are not run.
                ASSERT_TRUE(guard.has_value());
                ASSERT_FALSE(std::move(*guard).finish());
            }
        });
    }
    // Destroying a jthread joins it, so after this line no worker touches the ledger. A snapshot
    // taken earlier could catch jobs still open.
    workers.clear();
    const auto snapshot = snapshot_of(*ledger);
    EXPECT_TRUE(snapshot.entries.empty());
    // Each round raises the revision twice, so 2 × 8 × 200 = 3200. A lost update would leave it
    // lower.
    EXPECT_EQ(snapshot.revision, 2U * threads * rounds);
}

// Covers the border between the two words: 2^64 - 1 fills the low word, {1, 0} is the next number,
// 2^64, and both words full give 2^128 - 1.
TEST(Uint128, PrintsInDecimal) {
    const struct {
        active_work::Uint128 value;
        std::string_view text;
    } cases[] = {
        {{0, 0}, "0"},
        {{0, 1}, "1"},
        {{0, 18446744073709551615U}, "18446744073709551615"},
        {{1, 0}, "18446744073709551616"},
        {{18446744073709551615U, 18446744073709551615U}, "340282366920938463463374607431768211455"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(active_work::to_decimal(c.value), c.text);
    }
}

TEST(ActiveWorkOwner, DiagnosticForm) {
    // Ids print as plain decimal numbers; the creation time 4294967303 is the 2^32 + 7 of
    // test_process.
    EXPECT_EQ(describe(active_work::ActiveWorkEntry{make_owner(active_work::ActiveWorkModule::ZelvoAgenda, 12),
                                                    active_work::ActiveWorkKind::LongJob}),
              "ActiveWorkEntry { owner: ActiveWorkOwner { module: ZelvoAgenda, operation: OperationId(12), "
              "process: ProcessIdentity { pid: 4242, creation_time_100ns: 4294967303 }, "
              "instance: RuntimeInstanceId(99) }, kind: LongJob }");
}

}  // namespace
}  // namespace zelvo
