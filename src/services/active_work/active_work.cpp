/*
 * Keeps a mutex-guarded, sorted set of entries saying which work is running, and ties each entry
 * made by begin() to a movable guard. A begin reads the cached process identity, draws an
 * operation id, builds a checked owner, inserts the entry and hands out the guard; the guard's
 * finish or destruction takes the entry out again. Each real change to the set also moves a
 * revision, which a snapshot returns with the entries. Once the state lock is poisoned, operations
 * on the set answer with an unavailable outcome instead of touching it.
 */
#include "services/active_work/active_work.hpp"

#include <atomic>
#include <utility>

#include <fmt/format.h>
#include "hub/module.hpp"

#include "core/saturating.hpp"

namespace zelvo::active_work {
namespace {

// Process-wide, outside any lock: ids are unique within the process, not issued in entry order.
std::atomic<std::uint64_t> next_operation{1};

ActiveWorkError error(ActiveWorkError::Code code, std::string detail = {}) { return {code, std::move(detail)}; }

// creation time × 2^32 + pid: the creation time shifted left by 32 bits, the pid in the low word.
RuntimeInstanceId instance_of(const platform::ProcessIdentity& process) {
    // For creation time 0x1'0000'0002 and pid 7 the high word is 1 and the low word is
    // 0x0000'0002'0000'0007. A reused pid therefore still gives a different id as long as the
    // creation time differs.
    return {{process.creation_time_100ns >> 32, (process.creation_time_100ns << 32) | process.pid}};
}

}  // namespace

std::string_view to_string(ActiveWorkModule value) {
    switch (value) {
        case ActiveWorkModule::ZelvoCam: return "ZelvoCam";
        case ActiveWorkModule::ZelvoAudio: return "ZelvoAudio";
        case ActiveWorkModule::ZelvoVoice: return "ZelvoVoice";
        case ActiveWorkModule::ZelvoStream: return "ZelvoStream";
        case ActiveWorkModule::ZelvoEyeTracker: return "ZelvoEyeTracker";
        case ActiveWorkModule::ZelvoPcDiagnostics: return "ZelvoPcDiagnostics";
        case ActiveWorkModule::ZelvoKaraoke: return "ZelvoKaraoke";
        case ActiveWorkModule::ZelvoDuplicates: return "ZelvoDuplicates";
        case ActiveWorkModule::ZelvoBrowser: return "ZelvoBrowser";
        case ActiveWorkModule::ZelvoEditor: return "ZelvoEditor";
        case ActiveWorkModule::Cinderhoof: return "Cinderhoof";
        case ActiveWorkModule::ZelvoFiles: return "ZelvoFiles";
        case ActiveWorkModule::ZelvoMedia: return "ZelvoMedia";
        case ActiveWorkModule::ZelvoDesktop: return "ZelvoDesktop";
        case ActiveWorkModule::ZelvoLink: return "ZelvoLink";
        case ActiveWorkModule::ZelvoClipboard: return "ZelvoClipboard";
        case ActiveWorkModule::ZelvoFocus: return "ZelvoFocus";
        case ActiveWorkModule::ZelvoBackup: return "ZelvoBackup";
        case ActiveWorkModule::ZelvoHouse: return "ZelvoHouse";
        case ActiveWorkModule::ZelvoAgenda: return "ZelvoAgenda";
    }
    // Reached only by a number that matches no enumerator, which a cast from an integer can
    // produce. A new module needs its own case above or its entries print as "?".
    return "?";
}

std::string_view to_string(ActiveWorkKind value) {
    switch (value) {
        case ActiveWorkKind::Recording: return "Recording";
        case ActiveWorkKind::LiveStream: return "LiveStream";
        case ActiveWorkKind::ReplayBuffer: return "ReplayBuffer";
        case ActiveWorkKind::VirtualCamera: return "VirtualCamera";
        case ActiveWorkKind::VirtualMicrophone: return "VirtualMicrophone";
        case ActiveWorkKind::AudioRoutingMonitor: return "AudioRoutingMonitor";
        case ActiveWorkKind::PointerControl: return "PointerControl";
        case ActiveWorkKind::LongJob: return "LongJob";
    }
    return "?";
}

// Divides by 10 until nothing is left, collecting the remainders as digits. For 2^64 (high 1, low
// 0) the first round has high_rest 1, low_high 4294967296, quotient_high 429496729 and low_low 6 ×
// 2^32, so the first digit is 6, the last one of 18446744073709551616.
std::string to_decimal(Uint128 value) {
    // The loop below would produce no digit at all for zero.
    if (value.is_zero()) return "0";
    std::string digits;
    while (!value.is_zero()) {
        // Long division of the two words by 10, high word first.
        const std::uint64_t high_rest = value.high % 10;
        value.high /= 10;
        // (high_rest * 2^64 + low) / 10, split so nothing overflows 64 bits.
        const std::uint64_t low_high = (high_rest << 32) | (value.low >> 32);
        // high_rest is at most 9, so low_high stays below 10 × 2^32 and this quotient fits in 32
        // bits; the shift and the OR below then lose and overlap nothing.
        const std::uint64_t quotient_high = low_high / 10;
        const std::uint64_t low_low = ((low_high % 10) << 32) | (value.low & 0xffff'ffffU);
        value.low = (quotient_high << 32) | (low_low / 10);
        digits.push_back(static_cast<char>('0' + low_low % 10));
    }
    // The digits were collected from the units upwards, so they are read back in reverse.
    return {digits.rbegin(), digits.rend()};
}

// Only IdentityUnreadable puts `detail` into its text; the other codes have fixed sentences.
std::string ActiveWorkError::text() const {
    switch (code) {
        case Code::Unavailable: return "the active-work ledger is unavailable because its state lock was poisoned";
        case Code::IdentityUnreadable: return fmt::format("could not read the Zelvo process identity: {}", detail);
        case Code::CreationTimeUnavailable: return "the Zelvo process creation time was unavailable";
        case Code::ZeroProcessId: return "process id cannot be zero";
        case Code::ZeroCreationTime: return "process creation time cannot be zero";
        case Code::ZeroOperationId: return "operation id cannot be zero";
        case Code::ZeroRuntimeInstanceId: return "runtime instance id cannot be zero";
    }
    return {};
}

// The first failing check decides the error. Owners built by begin() cannot fail on the creation
// time, since ProcessIdentityOnce has already turned a zero there into CreationTimeUnavailable;
// callers that bring another process's identity can.
std::expected<ActiveWorkOwner, ActiveWorkError> ActiveWorkOwner::create(ActiveWorkModule module, OperationId operation,
                                                                        platform::ProcessIdentity process,
                                                                        RuntimeInstanceId instance) {
    using Code = ActiveWorkError::Code;
    if (process.pid == 0) return std::unexpected(error(Code::ZeroProcessId));
    if (process.creation_time_100ns == 0) return std::unexpected(error(Code::ZeroCreationTime));
    if (operation.value.is_zero()) return std::unexpected(error(Code::ZeroOperationId));
    if (instance.value.is_zero()) return std::unexpected(error(Code::ZeroRuntimeInstanceId));
    return ActiveWorkOwner(module, operation, process, instance);
}

// This order is what the ledger's set uses to recognise duplicates, so it must cover every field
// that equality covers. If one were left out, two owners differing only in that field would count
// as the same entry and the second insert would answer AlreadyPresent.
std::strong_ordering operator<=>(const ActiveWorkOwner& a, const ActiveWorkOwner& b) {
    if (auto c = a.module_ <=> b.module_; c != 0) return c;
    if (auto c = a.operation_ <=> b.operation_; c != 0) return c;
    if (auto c = a.process_.pid <=> b.process_.pid; c != 0) return c;
    if (auto c = a.process_.creation_time_100ns <=> b.process_.creation_time_100ns; c != 0) return c;
    return a.instance_ <=> b.instance_;
}

std::string describe(const platform::ProcessIdentity& process) {
    return fmt::format("ProcessIdentity {{ pid: {}, creation_time_100ns: {} }}", process.pid,
                       process.creation_time_100ns);
}
std::string describe(OperationId id) { return fmt::format("OperationId({})", to_decimal(id.value)); }
std::string describe(RuntimeInstanceId id) { return fmt::format("RuntimeInstanceId({})", to_decimal(id.value)); }

std::string describe(const ActiveWorkOwner& owner) {
    return fmt::format("ActiveWorkOwner {{ module: {}, operation: {}, process: {}, instance: {} }}",
                       to_string(owner.module()), describe(owner.operation()), describe(owner.process()),
                       describe(owner.instance()));
}

std::string describe(const ActiveWorkEntry& entry) {
    return fmt::format("ActiveWorkEntry {{ owner: {}, kind: {} }}", describe(entry.owner), to_string(entry.kind));
}

// Concurrent first callers wait in call_once until one of them has filled value_. A failure the
// reader returns is stored like a success, whereas an exception from it leaves the flag unset and
// the next call reads again. The returned reference points into this object and lives only as long
// as it does.
const std::expected<platform::ProcessIdentity, ActiveWorkError>& ProcessIdentityOnce::get() {
    std::call_once(once_, [this] {
        auto identity = reader_();
        if (!identity) {
            value_ = std::unexpected(error(ActiveWorkError::Code::IdentityUnreadable, identity.error()));
        } else if (identity->creation_time_100ns == 0) {
            value_ = std::unexpected(error(ActiveWorkError::Code::CreationTimeUnavailable));
        } else {
            value_ = *identity;
        }
    });
    return *value_;
}

std::shared_ptr<ProcessIdentityOnce> ProcessIdentityOnce::process_wide() {
    static const auto once = std::make_shared<ProcessIdentityOnce>(&platform::current_process_identity);
    return once;
}

// The constructor is private, so make_shared cannot reach it. Shared ownership is required because
// begin() calls shared_from_this().
std::shared_ptr<ActiveWorkLedger> ActiveWorkLedger::create(std::shared_ptr<ProcessIdentityOnce> identity) {
    return std::shared_ptr<ActiveWorkLedger>(new ActiveWorkLedger(std::move(identity)));
}

std::expected<ActiveWorkGuard, ActiveWorkError> ActiveWorkLedger::begin(ActiveWorkModule module, ActiveWorkKind kind) {
    const auto& identity = identity_->get();
    if (!identity) return std::unexpected(identity.error());
    // Taken before the checks: the counter advances even when they refuse.
    const OperationId operation{{0, next_operation.fetch_add(1, std::memory_order_relaxed)}};
    auto owner = ActiveWorkOwner::create(module, operation, *identity, instance_of(*identity));
    if (!owner) return std::unexpected(owner.error());
    if (insert_entry(*owner, kind) == InsertOutcome::Unavailable)
        return std::unexpected(error(ActiveWorkError::Code::Unavailable));
    // The guard gets its own share of the ledger, so the ledger outlives every guard that still
    // has an entry to remove.
    return ActiveWorkGuard(shared_from_this(), *owner, kind);
}

// The revision moves only when the set really changes: at revision 4 a new entry gives 5, and
// inserting the same one again answers AlreadyPresent and leaves 5. At the largest value it stays
// put instead of wrapping to 0.
InsertOutcome ActiveWorkLedger::insert_entry(const ActiveWorkOwner& owner, ActiveWorkKind kind) {
    auto state = state_.lock();
    if (!state) return InsertOutcome::Unavailable;
    if (!(*state)->entries.insert({owner, kind}).second) return InsertOutcome::AlreadyPresent;
    (*state)->revision = saturating_add((*state)->revision, 1);
    return InsertOutcome::Inserted;
}

// Owner and kind together form the key, so the same owner with another kind is a different entry
// and answers Missing.
RemoveOutcome ActiveWorkLedger::remove_entry(const ActiveWorkOwner& owner, ActiveWorkKind kind) {
    auto state = state_.lock();
    if (!state) return RemoveOutcome::Unavailable;
    if ((*state)->entries.erase({owner, kind}) == 0) return RemoveOutcome::Missing;
    (*state)->revision = saturating_add((*state)->revision, 1);
    return RemoveOutcome::Removed;
}

std::expected<ActiveWorkSnapshot, ActiveWorkError> ActiveWorkLedger::snapshot() const {
    auto state = state_.lock();
    if (!state) return std::unexpected(error(ActiveWorkError::Code::Unavailable));
    // Entries and revision are copied under one lock, so the revision belongs to exactly these
    // entries.
    return ActiveWorkSnapshot{{(*state)->entries.begin(), (*state)->entries.end()}, (*state)->revision};
}

std::string ActiveWorkLedger::describe() const {
    auto state = state_.lock();
    if (!state) return "ActiveWorkLedger { state: <poisoned> }";
    std::string entries;
    // The member describe() hides the free functions of that name, hence the qualified call in the
    // loop.
    for (const auto& entry : (*state)->entries)
        entries += fmt::format("{}{}", entries.empty() ? "" : ", ", active_work::describe(entry));
    return fmt::format("ActiveWorkLedger {{ state: ActiveWorkState {{ revision: {}, entries: {{{}}} }} }}",
                       (*state)->revision, entries);
}

void ActiveWorkLedger::set_revision_for_test(std::uint64_t revision) {
    if (auto state = state_.lock()) (*state)->revision = revision;
}

// The source becomes inactive as its ledger pointer is taken, so its destructor returns before it
// would use the null pointer, and only one guard ever removes the entry.
ActiveWorkGuard::ActiveWorkGuard(ActiveWorkGuard&& other) noexcept
    : ledger_(std::move(other.ledger_)),
      owner_(other.owner_),
      kind_(other.kind_),
      active_(std::exchange(other.active_, false)) {}

ActiveWorkGuard& ActiveWorkGuard::operator=(ActiveWorkGuard&& other) noexcept {
    // Without this test a self-assignment would remove the guard's own live entry.
    if (this != &other) {
        (void)try_remove();  // the entry this guard held goes as if the guard were destroyed
        ledger_ = std::move(other.ledger_);
        owner_ = other.owner_;
        kind_ = other.kind_;
        active_ = std::exchange(other.active_, false);
    }
    return *this;
}

ActiveWorkGuard::~ActiveWorkGuard() { (void)try_remove(); }

// The result is inverted: true reports failure. The return value is computed before `consumed` is
// destroyed; after a successful removal it is inactive and its destructor does nothing. A guard
// that was already moved from gives false.
bool ActiveWorkGuard::finish() && {
    // The guard is consumed here; its destruction at the end makes one more attempt.
    ActiveWorkGuard consumed(std::move(*this));
    return !consumed.try_remove();
}

// A Missing entry counts as removed, since there is nothing left to do. On Unavailable the guard
// stays active, which is what allows a later attempt. The active_ test must come first because a
// moved-from guard has no ledger.
bool ActiveWorkGuard::try_remove() noexcept {
    if (!active_) return true;
    if (ledger_->remove_entry(owner_, kind_) == RemoveOutcome::Unavailable) return false;
    active_ = false;
    return true;
}

std::string ActiveWorkGuard::describe() const {
    return fmt::format("ActiveWorkGuard {{ ledger: {}, owner: {}, kind: {}, active: {} }}",
                       ledger_ ? ledger_->describe() : "<moved>", active_work::describe(owner_), to_string(kind_),
                       active_);
}

namespace {

// Hands the ledger to the hub's managed states, where the apps' work port looks it up during its
// own start; this start therefore has to run first.
std::expected<void, std::string> start_active_work(const hub::StartContext& start) {
    // Revision 0, no entries.
    return start.manage(ActiveWorkLedger::create());
}

}  // namespace

// constinit makes the compiler reject any initialiser that needs run time, so the descriptor is
// complete before dynamic initialisation begins.
constinit const hub::ModuleDescriptor active_work_descriptor{.name = "active_work", .start = start_active_work};

}  // namespace zelvo::active_work
