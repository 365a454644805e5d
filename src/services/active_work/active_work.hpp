#pragma once
// The active-work ledger: the process-wide register of work that is running right now and
// that an exit must not cut short. It only records; it never starts, stops or waits for work.
// Each piece of work holds one entry for as long as its ActiveWorkGuard lives.
//
// Its texts are fixed English texts (ActiveWorkError); the modules that call it wrap them in
// their own message keys. A poisoned state lock stays poisoned: every later operation reports
// the ledger unavailable and the process goes on.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/message.hpp"
#include "core/poisonable.hpp"
#include "platform/process_identity.hpp"

namespace zelvo::hub {
struct ModuleDescriptor;
}  // namespace zelvo::hub

namespace zelvo::active_work {

// The module that owns the work; the order is the ledger's sort order. Values 11 to 19 are
// the nine apps in AppId order.
enum class ActiveWorkModule : std::uint8_t {
    ZelvoCam,
    ZelvoAudio,
    ZelvoVoice,
    ZelvoStream,
    ZelvoEyeTracker,
    ZelvoPcDiagnostics,
    ZelvoKaraoke,
    ZelvoDuplicates,
    ZelvoBrowser,
    ZelvoEditor,
    Cinderhoof,
    ZelvoFiles,
    ZelvoMedia,
    ZelvoDesktop,
    ZelvoLink,
    ZelvoClipboard,
    ZelvoFocus,
    ZelvoBackup,
    ZelvoHouse,
    ZelvoAgenda,
};

enum class ActiveWorkKind : std::uint8_t {
    Recording,
    LiveStream,
    ReplayBuffer,
    VirtualCamera,
    VirtualMicrophone,
    AudioRoutingMonitor,
    PointerControl,
    LongJob,
};

[[nodiscard]] std::string_view to_string(ActiveWorkModule module);
[[nodiscard]] std::string_view to_string(ActiveWorkKind kind);

// An unsigned 128-bit number as two words, most significant first, so the default ordering
// is numeric order.
struct Uint128 {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    [[nodiscard]] bool is_zero() const { return high == 0 && low == 0; }
    friend auto operator<=>(const Uint128&, const Uint128&) = default;
};
[[nodiscard]] std::string to_decimal(Uint128 value);

struct OperationId {
    Uint128 value;
    friend auto operator<=>(const OperationId&, const OperationId&) = default;
};

// One run of one process.
struct RuntimeInstanceId {
    Uint128 value;
    friend auto operator<=>(const RuntimeInstanceId&, const RuntimeInstanceId&) = default;
};

struct ActiveWorkError {
    enum class Code {
        Unavailable,              // the state lock is poisoned
        IdentityUnreadable,       // detail: the operating system's text
        CreationTimeUnavailable,  // the operating system answered a creation time of 0
        ZeroProcessId,
        ZeroCreationTime,
        ZeroOperationId,
        ZeroRuntimeInstanceId,
    };
    Code code;
    std::string detail;

    [[nodiscard]] std::string text() const;
    // Fixed English text: callers wrap it in their own keys.
    [[nodiscard]] Message message() const { return Message::fixed(text()); }
    friend bool operator==(const ActiveWorkError&, const ActiveWorkError&) = default;
};

// Who holds an entry. Built only through create(), so no field is ever zero.
class ActiveWorkOwner {
public:
    // Checks, in this order: process id, process creation time, operation id, instance id.
    [[nodiscard]] static std::expected<ActiveWorkOwner, ActiveWorkError> create(ActiveWorkModule module,
                                                                                OperationId operation,
                                                                                platform::ProcessIdentity process,
                                                                                RuntimeInstanceId instance);

    [[nodiscard]] ActiveWorkModule module() const { return module_; }
    [[nodiscard]] OperationId operation() const { return operation_; }
    [[nodiscard]] const platform::ProcessIdentity& process() const { return process_; }
    [[nodiscard]] RuntimeInstanceId instance() const { return instance_; }

    friend bool operator==(const ActiveWorkOwner&, const ActiveWorkOwner&) = default;
    // Field by field: module by position, numbers unsigned, the process by pid then creation time.
    friend std::strong_ordering operator<=>(const ActiveWorkOwner& a, const ActiveWorkOwner& b);

private:
    ActiveWorkOwner(ActiveWorkModule module, OperationId operation, platform::ProcessIdentity process,
                    RuntimeInstanceId instance)
        : module_(module), operation_(operation), process_(process), instance_(instance) {}
    ActiveWorkModule module_;
    OperationId operation_;
    platform::ProcessIdentity process_;
    RuntimeInstanceId instance_;
};

struct ActiveWorkEntry {
    ActiveWorkOwner owner;
    ActiveWorkKind kind;
    friend bool operator==(const ActiveWorkEntry&, const ActiveWorkEntry&) = default;
    friend auto operator<=>(const ActiveWorkEntry&, const ActiveWorkEntry&) = default;
};

struct ActiveWorkSnapshot {
    std::vector<ActiveWorkEntry> entries;  // in ledger order: owner, then kind
    std::uint64_t revision = 0;
};

enum class InsertOutcome { Inserted, AlreadyPresent, Unavailable };
enum class RemoveOutcome { Removed, Missing, Unavailable };

// Diagnostic forms, for logs and test output only.
[[nodiscard]] std::string describe(const platform::ProcessIdentity& process);
[[nodiscard]] std::string describe(OperationId id);
[[nodiscard]] std::string describe(RuntimeInstanceId id);
[[nodiscard]] std::string describe(const ActiveWorkOwner& owner);
[[nodiscard]] std::string describe(const ActiveWorkEntry& entry);

// The identity of this process for the owners that begin() builds: read on first use and
// kept for the life of the process, a failure included, so every later begin answers alike.
class ProcessIdentityOnce {
public:
    using Reader = std::function<std::expected<platform::ProcessIdentity, std::string>()>;
    explicit ProcessIdentityOnce(Reader reader) : reader_(std::move(reader)) {}

    // The identity, or IdentityUnreadable / CreationTimeUnavailable.
    [[nodiscard]] const std::expected<platform::ProcessIdentity, ActiveWorkError>& get();

    // The one every ledger uses unless a test hands it another: reads the platform's identity.
    [[nodiscard]] static std::shared_ptr<ProcessIdentityOnce> process_wide();

private:
    Reader reader_;
    std::once_flag once_;
    std::optional<std::expected<platform::ProcessIdentity, ActiveWorkError>> value_;
};

class ActiveWorkGuard;

class ActiveWorkLedger : public std::enable_shared_from_this<ActiveWorkLedger> {
public:
    // Revision 0, no entries.
    [[nodiscard]] static std::shared_ptr<ActiveWorkLedger> create(
        std::shared_ptr<ProcessIdentityOnce> identity = ProcessIdentityOnce::process_wide());

    // Registers work of this process under a fresh operation id. The guard keeps the ledger
    // alive and removes the entry when finished or destroyed.
    [[nodiscard]] std::expected<ActiveWorkGuard, ActiveWorkError> begin(ActiveWorkModule module, ActiveWorkKind kind);
    // For work registered under an owner the caller builds (another process's engine).
    [[nodiscard]] InsertOutcome insert_entry(const ActiveWorkOwner& owner, ActiveWorkKind kind);
    [[nodiscard]] RemoveOutcome remove_entry(const ActiveWorkOwner& owner, ActiveWorkKind kind);
    [[nodiscard]] std::expected<ActiveWorkSnapshot, ActiveWorkError> snapshot() const;

    [[nodiscard]] std::string describe() const;

    void poison_for_test() { state_.poison_for_test(); }
    void set_revision_for_test(std::uint64_t revision);

private:
    struct State {
        std::uint64_t revision = 0;
        std::set<ActiveWorkEntry> entries;
    };
    explicit ActiveWorkLedger(std::shared_ptr<ProcessIdentityOnce> identity) : identity_(std::move(identity)) {}

    std::shared_ptr<ProcessIdentityOnce> identity_;
    mutable Poisonable<State> state_;
};

// Holds one ledger entry. Movable between threads, not copyable. Destroying an active guard
// removes its entry; a removal that finds the ledger poisoned leaves the entry in place.
class ActiveWorkGuard {
public:
    ActiveWorkGuard(ActiveWorkGuard&& other) noexcept;
    ActiveWorkGuard& operator=(ActiveWorkGuard&& other) noexcept;
    ActiveWorkGuard(const ActiveWorkGuard&) = delete;
    ActiveWorkGuard& operator=(const ActiveWorkGuard&) = delete;
    ~ActiveWorkGuard();

    // Consumes the guard: true when the ledger was unavailable (the destructor then tries once more).
    [[nodiscard]] bool finish() &&;

    [[nodiscard]] const ActiveWorkOwner& owner() const { return owner_; }
    [[nodiscard]] ActiveWorkKind kind() const { return kind_; }
    [[nodiscard]] bool active() const { return active_; }
    [[nodiscard]] std::string describe() const;

private:
    friend class ActiveWorkLedger;
    ActiveWorkGuard(std::shared_ptr<ActiveWorkLedger> ledger, ActiveWorkOwner owner, ActiveWorkKind kind)
        : ledger_(std::move(ledger)), owner_(owner), kind_(kind), active_(true) {}
    // Removes the entry if active; false when the ledger was unavailable.
    bool try_remove() noexcept;

    std::shared_ptr<ActiveWorkLedger> ledger_;
    ActiveWorkOwner owner_;
    ActiveWorkKind kind_;
    bool active_;
};

// The module's registration with the hub (hub/module.hpp).
extern const hub::ModuleDescriptor active_work_descriptor;

}  // namespace zelvo::active_work
