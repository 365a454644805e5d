#pragma once
// One hub per user session and per data folder.
//
// The single-instance guard makes a later start of the program hand its command line and
// working folder to the instance that already runs, instead of opening a second hub. The
// guard is keyed by the application's identifier and lives as long as the first instance
// holds it.
//
// The folder lock backs the guard up where it cannot see: two sessions, or two runtime
// folders, pointed at one data folder. Whoever holds a folder's lock is the only hub
// writing into that folder.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelvo::platform {

// What a later start hands to the first instance.
struct InstanceHandover {
    std::vector<std::string> arguments;  // the command line, program path first
    std::string working_folder;
    friend bool operator==(const InstanceHandover&, const InstanceHandover&) = default;
};

enum class SingleInstanceError {
    // The guard cannot be made here (no usable runtime folder, a socket the system refuses).
    // The program may go on without it: the folder lock still keeps one hub per data folder.
    Unavailable,
    // Another instance holds the guard but did not take the handover, retried for a while.
    FirstUnreachable,
};

// A sentence for the error stream and the log.
[[nodiscard]] std::string_view describe(SingleInstanceError error);

// The first instance's hold on the guard. Destroying it stops listening for later starts
// (waiting for a handover being delivered) and lets the next start become the first.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
    // At a clean exit: stops listening and removes what later starts connect to, but keeps
    // the hold until the guard goes, so a later start waits for this process to end.
    virtual void stop_listening() {}
};

// This start handed its command line to the running instance, which confirmed it.
struct HandedOver {};

using InstanceClaim = std::variant<std::unique_ptr<InstanceGuard>, HandedOver>;

// Called in the first instance, on a thread of the guard's, once for every later start.
using HandoverHandler = std::function<void(InstanceHandover)>;

class SingleInstance {
public:
    virtual ~SingleInstance() = default;
    // Becomes the first instance (the guard, which calls `on_handover` for every later
    // start until it is destroyed), or hands `mine` to the instance that runs and answers
    // HandedOver once that instance confirmed it. When the running instance does not
    // answer, tries again for a while, and takes the guard itself if that instance ends
    // meanwhile; then FirstUnreachable.
    [[nodiscard]] virtual std::expected<InstanceClaim, SingleInstanceError> claim(const InstanceHandover& mine,
                                                                                  HandoverHandler on_handover) = 0;
};

// ---- The folder lock ----

struct FolderLockError {
    enum class Kind {
        Held,  // another process holds it; holder_pid names it when the lock file says so
        Io,    // the lock file cannot be created or locked; errno_value says why
    };
    Kind kind = Kind::Io;
    std::optional<std::uint32_t> holder_pid;
    int errno_value = 0;
    friend bool operator==(const FolderLockError&, const FolderLockError&) = default;
};

// A sentence naming the lock file: "… is held by process 123", "… cannot be locked: …".
[[nodiscard]] std::string describe(const FolderLockError& error, const std::filesystem::path& lock_file);

// An exclusive lock on a lock file, released when destroyed (and by the system when the
// process ends, however it ends).
class FolderLock {
public:
    virtual ~FolderLock() = default;
};

// Takes the exclusive lock on `lock_file` without waiting, creating the file (not its
// folder) when missing, and writes this process's id into it for whoever finds it held.
[[nodiscard]] std::expected<std::unique_ptr<FolderLock>, FolderLockError> lock_folder(
    const std::filesystem::path& lock_file);

}  // namespace zelvo::platform
