/*
 * Starts a watchdog child process, proves the two sides to each other with a keyed session, and
 * carries a caller's decision to it and its report back. arm launches the child, writes the hello,
 * waits for readiness and then hands the session to a supervisor thread. decide places a command
 * with a Reply in the one-slot CommandChannel; the thread polls that channel and the child's
 * output, publishes the outcome in WatchdogShared and then answers the Reply. The operation gate
 * keeps arm and decide from overlapping, while the getters need no more than the shared state's
 * lock. A session ends with a report or a failure text, which stays in WatchdogShared until it is
 * taken or the next arm clears it.
 */
#include "apps/desktop/watchdog_supervisor.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "apps/desktop/watchdog_pipes.hpp"
#include "core/crypto.hpp"
#include "core/random.hpp"
#include "core/result.hpp"
#include "core/threads.hpp"
#include "core/unique_fd.hpp"
#include "platform/process_identity.hpp"
#include "platform/process_launcher.hpp"

namespace zelvo::desktop {

using Outcome = std::expected<WatchdogReport, std::string>;

// What the callers and the supervisor thread both see.
struct WatchdogShared {
    // Set and cleared under the same lock hold as `armed`, so a caller who sees one sees the
    // matching other.
    std::shared_ptr<CommandChannel> command;  // while a watchdog is armed and takes commands
    // The supervisor thread fills either this or latest_report when its session ends; arm clears
    // both before a new one starts.
    std::optional<std::string> latest_failure;
    std::optional<WatchdogReport> latest_report;
    bool armed = false;
};

namespace {

using Clock = std::chrono::steady_clock;

// Nothing wakes the supervisor thread, so a queued command may wait about this long before it is
// picked up.
constexpr auto poll_interval = std::chrono::milliseconds(20);
constexpr auto exit_after_report = std::chrono::seconds(2);
constexpr auto drop_wait = std::chrono::seconds(15);
// Added to the deadline to give the child time to restore and report after it passes: 15000 +
// 15000 gives a 30000 ms lifetime.
constexpr std::uint64_t hard_limit_extra_ms = 15000;
constexpr std::uint64_t unconfigured_decide_ms = 5000;
// Bounds the memory a child can make the hub hold by writing without a line feed.
constexpr std::size_t line_limit = 65536;
constexpr std::size_t read_chunk = 4096;

// Shared by the whole process, so request ids stay distinct even between two supervisor objects.
std::atomic<std::uint64_t> next_request{1};

// The test subtracts instead of adding, so it cannot wrap itself. With b = 10 and a five below the
// maximum, a is greater than max - 10 and the maximum is returned; 15000 and 15000 simply give
// 30000.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The cap keeps a huge unsigned count from turning negative in the cast to the signed
// representation.
std::chrono::milliseconds as_duration(std::uint64_t ms) {
    constexpr auto longest = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count() / 2);
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::min(ms, longest)));
}

// explicit_bzero is used because a plain memset on a string about to be freed may be optimised
// away. The string keeps its length and holds zero bytes afterwards.
void wipe(std::string& text) { ::explicit_bzero(text.data(), text.size()); }

}  // namespace

// The answer to one command: a report or a failure text, or dropped without one.
class Reply {
public:
    enum class Wait { Answered, Dropped, TimedOut };

    // The first settlement wins: an answer after a drop, or a second answer, is ignored. The
    // waiter and the thread share ownership of the Reply, so answering after the waiter has timed
    // out is harmless.
    void answer(Outcome outcome) {
        const std::lock_guard lock(mutex_);
        if (!outcome_ && !dropped_) outcome_ = std::move(outcome);
        changed_.notify_all();
    }
    void drop() {
        const std::lock_guard lock(mutex_);
        if (!outcome_) dropped_ = true;
        changed_.notify_all();
    }
    // The predicate is checked before sleeping, so an answer given before the wait began is not
    // missed. TimedOut leaves the Reply open and it can still be answered later.
    Wait wait_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [this] { return outcome_ || dropped_; })) return Wait::TimedOut;
        return outcome_ ? Wait::Answered : Wait::Dropped;
    }
    // Call it after wait_for has returned Answered; otherwise the optional may be empty and must
    // not be dereferenced. It returns a copy, so the stored outcome stays in place.
    [[nodiscard]] Outcome outcome() const {
        const std::lock_guard lock(mutex_);
        return *outcome_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Outcome> outcome_;
    bool dropped_ = false;
};

// The verb travels with the Reply its sender waits on, so whoever takes the command out of the
// channel takes over the duty to answer or drop it.
struct Command {
    WatchdogMessage verb;
    std::shared_ptr<Reply> reply;
};

// Commands from the callers to the supervisor thread, one at a time.
class CommandChannel {
public:
    // Waits for room; false when the thread no longer receives.
    bool send(Command command) {
        std::unique_lock lock(mutex_);
        // Waking on receiver_gone_ as well keeps a sender from waiting for room that no thread
        // will ever make.
        room_.wait(lock, [this] { return !slot_ || receiver_gone_; });
        // Tested even when the slot is free, since close_receiver empties the slot and sets the
        // flag together.
        if (receiver_gone_) return false;
        slot_ = std::move(command);
        return true;
    }
    // Without waiting; false when there is no room or no receiver.
    bool offer(Command command) {
        const std::lock_guard lock(mutex_);
        if (slot_ || receiver_gone_) return false;
        slot_ = std::move(command);
        return true;
    }

    struct Received {
        std::optional<Command> command;
        bool senders_gone = false;
    };
    // Takes the command and reads senders_gone_ under one lock. A command queued before
    // close_senders is therefore returned no later than the flag, and supervise looks at the
    // command first.
    Received try_receive() {
        const std::lock_guard lock(mutex_);
        // std::exchange is needed because moving from an optional leaves it engaged, and the slot
        // would still look full.
        Received received{std::exchange(slot_, std::nullopt), senders_gone_};
        room_.notify_all();
        return received;
    }
    // The thread ends: a command still queued is dropped unanswered.
    void close_receiver() {
        std::optional<Command> dropped;
        {
            const std::lock_guard lock(mutex_);
            receiver_gone_ = true;
            dropped = std::exchange(slot_, std::nullopt);
            room_.notify_all();
        }
        // Done after the channel's lock is released, so the Reply's mutex is not taken inside it.
        // The waiting decide then learns that its command was not acknowledged.
        if (dropped) dropped->reply->drop();
    }
    // The supervisor is gone.
    void close_senders() {
        // Notifies nobody: the thread notices the flag at its next try_receive.
        const std::lock_guard lock(mutex_);
        senders_gone_ = true;
    }

private:
    std::mutex mutex_;
    std::condition_variable room_;
    std::optional<Command> slot_;
    bool receiver_gone_ = false;
    bool senders_gone_ = false;
};

namespace {

// One line of the child's output, without blocking: the bytes before a line feed, nothing
// while no whole line has come, or the failure. A writer that has gone with nothing left is
// no line: whether the child ended, and how, is asked next.
std::expected<std::optional<std::string>, std::string> poll_line(int output, std::string& buffer) {
    // The first round serves a line already buffered, or else reads one chunk; the second looks
    // for a line in what was read. A call thus reads at most 4096 bytes, and a longer line is put
    // together over several calls.
    for (int round = 0; round < 2; ++round) {
        if (auto line = take_line(buffer)) {
            if (line->size() >= line_limit)
                return std::unexpected(std::string("display watchdog response exceeded its limit"));
            return line;
        }
        if (round == 1 || buffer.size() >= line_limit) break;
        const auto pipe = pipe_state(output);
        if (!pipe) return std::unexpected("display watchdog response pipe failed: " + pipe.error());
        // Reading now could block, so the caller gets nothing and goes on to its exit and deadline
        // checks.
        if (pipe->waiting == 0) return std::nullopt;
        const auto read = read_waiting(output, std::min(pipe->waiting, read_chunk), buffer);
        if (!read) return std::unexpected("display watchdog pipe read failed: " + read.error());
        if (*read == 0) return std::unexpected(std::string("display watchdog response pipe closed"));
    }
    // The limit also holds for an unfinished line: with 65535 bytes buffered one more chunk is
    // read, and if no line feed is found the session fails.
    if (buffer.size() >= line_limit)
        return std::unexpected(std::string("display watchdog response exceeded its limit"));
    return std::nullopt;
}

// Has three results: an empty string while the child runs, a text naming how it ended, or an error
// when the wait itself failed. `when` closes the exit text and `failed` opens the error text.
std::expected<std::string, std::string> exit_text(platform::IndependentChild& child, std::string_view when,
                                                  std::string_view failed) {
    auto ended = child.try_wait();
    if (!ended) return std::unexpected(std::string(failed) + ended.error());
    if (!*ended) return std::string();
    return "display watchdog exited as " + platform::describe(**ended) + std::string(when);
}

// What the supervisor thread owns.
struct Session {
    // Declared first and so destroyed last: the pipe ends below are closed before the child's own
    // destructor runs.
    platform::IndependentChild child;
    UniqueFd input{};  // closed once the command is written
    UniqueFd output{};
    std::string buffer{};
    crypto::SecretBytes key;
    SessionIdentity identity;
    bool ignore_non_protocol_stdout = false;
    std::chrono::milliseconds readiness_wait{0};
    std::shared_ptr<CommandChannel> commands;
    // Shared ownership lets the thread publish its outcome even if it has been detached from the
    // supervisor object.
    std::shared_ptr<Poisonable<WatchdogShared>> shared;
    std::chrono::milliseconds hard_deadline{0};

    // A view into this session's key, valid no longer than the session itself.
    [[nodiscard]] WatchdogKey key_view() const { return WatchdogKey(key.bytes().data(), watchdog_key_size); }
};

// Writes a session's single command. The input is closed whether the write succeeded or not, so a
// later call finds no valid pipe and fails.
std::expected<void, std::string> write_command(Session& session, const WatchdogMessage& verb) {
    const std::string line = TRY(write_line(
        ProcessCommand{watchdog_protocol_version, session.identity.request_id, session.identity.client_nonce, verb},
        session.key_view()));
    if (!session.input.valid()) return std::unexpected(std::string("display watchdog command pipe is unavailable"));
    auto written = write_all(session.input.get(), line);
    session.input.reset();
    if (!written) return std::unexpected("display watchdog command write failed: " + written.error());
    return {};
}

// After its report the child must end, with 0, within 2 seconds.
Outcome settle_after_report(platform::IndependentChild& child, WatchdogReport report) {
    // The report alone is not enough: a child that reports and then exits with code 3, or by a
    // signal, turns the outcome into a failure.
    const auto deadline = Clock::now() + exit_after_report;
    for (;;) {
        auto ended = child.try_wait();
        if (!ended) return std::unexpected("display watchdog reap failed: " + ended.error());
        if (*ended && (*ended)->code == 0 && !(*ended)->signal) return report;
        if (*ended)
            return std::unexpected("display watchdog exited as " + platform::describe(**ended) + " after its report");
        if (Clock::now() >= deadline)
            return std::unexpected(std::string("display watchdog did not exit after its report"));
        std::this_thread::sleep_for(poll_interval);
    }
}

// Each pass takes a command, drains whole lines, looks for the child's end and then checks the
// lifetime. The lines come before the end, so a report completed in this pass counts even if the
// child has already exited. `pending` belongs to the caller, so the reply can still be answered
// after an early return.
Outcome supervise(Session& session, std::shared_ptr<Reply>& pending) {
    const auto start = Clock::now();
    for (;;) {
        if (!pending) {
            auto received = session.commands->try_receive();
            if (received.command) {
                // Stored before the write, so a failing write still reaches the waiting caller as
                // its answer. Once it is set no second command is taken from the channel.
                pending = received.command->reply;
                // A write error ends supervise, and run_supervisor_thread then kills the child.
                TRY_VOID(write_command(session, received.command->verb));
            } else if (received.senders_gone && session.input.valid()) {
                (void)write_command(session, RevertNow{});
            }
        }
        for (;;) {
            auto line = TRY(poll_line(session.output.get(), session.buffer));
            if (!line) break;
            auto report = read_response_line(*line, session.key_view(), session.identity);
            if (report) return settle_after_report(session.child, std::move(*report));
            // With the flag set, a line that fails the checks is skipped and the next one is read;
            // otherwise it ends the session.
            if (!session.ignore_non_protocol_stdout) return std::unexpected(report.error());
        }
        const std::string ended =
            TRY(exit_text(session.child, " without an authenticated report", "display watchdog wait failed: "));
        if (!ended.empty()) return std::unexpected(ended);
        // Measured from the start of supervision, which comes after readiness, so a slow start
        // does not use up the child's lifetime.
        if (Clock::now() - start >= session.hard_deadline)
            return std::unexpected(std::string("display watchdog exceeded its hard process lifetime"));
        std::this_thread::sleep_for(poll_interval);
    }
}

// The order at the end matters: publish the outcome, set `finished`, close the channel, answer. A
// caller released by the answer thus finds the report in the shared state and a worker that can be
// joined.
void run_supervisor_thread(Session& session, std::atomic<bool>& finished) {
    std::shared_ptr<Reply> pending;
    Outcome outcome = supervise(session, pending);
    if (!outcome) {
        // The child is killed and reaped before the failure is published, so it is gone by the
        // time `armed` turns false.
        session.child.kill();
        session.child.wait();
    }
    if (auto shared = session.shared->lock()) {
        (*shared)->armed = false;
        (*shared)->command.reset();
        // Copied here because the original is moved into the reply below.
        if (outcome) (*shared)->latest_report = *outcome;
        else (*shared)->latest_failure = outcome.error();
    }
    // Set before the answer; otherwise the reap at the end of decide could find the flag still
    // false and leave the thread unjoined.
    finished.store(true);
    session.commands->close_receiver();
    // Empty when the child settled without a command; the report then just waits in the shared
    // state.
    if (pending) pending->answer(std::move(outcome));
}

// How the child ended before its readiness; empty while it runs.
std::expected<std::string, std::string> end_before_readiness_text(Session& session) {
    return exit_text(session.child, " before readiness", "display watchdog readiness wait failed: ");
}

// Readiness within the launch's wait, polled every 20 ms.
std::expected<void, std::string> await_readiness(Session& session) {
    const auto deadline = Clock::now() + session.readiness_wait;
    for (;;) {
        auto line = TRY(poll_line(session.output.get(), session.buffer));
        if (line) {
            auto ready = read_ready_line(*line, session.key_view(), session.identity);
            // Bytes that follow the readiness line stay in the session's buffer, where supervise
            // continues reading.
            if (ready) return {};
            if (!session.ignore_non_protocol_stdout) return std::unexpected(ready.error());
            continue;
        }
        const std::string ended = TRY(end_before_readiness_text(session));
        if (!ended.empty()) return std::unexpected(ended);
        if (Clock::now() >= deadline) return std::unexpected(std::string("display watchdog readiness timed out"));
        std::this_thread::sleep_for(poll_interval);
    }
}

// The child's end, as the failure, when it has been reaped within the readiness wait.
std::expected<void, std::string> end_before_readiness(Session& session) {
    // Reuses the readiness wait. Returning success means that the child has not been reaped in
    // that time, and check_child then reports its own query error.
    const auto deadline = Clock::now() + session.readiness_wait;
    for (;;) {
        const std::string ended = TRY(end_before_readiness_text(session));
        if (!ended.empty()) return std::unexpected(ended);
        if (Clock::now() >= deadline) return {};
        std::this_thread::sleep_for(poll_interval);
    }
}

// The child must be this very program, path for path. A child that is ending has no image
// left to read, before it can be reaped: what went wrong then is its end.
std::expected<void, std::string> check_child(Session& session) {
    const auto own = platform::process_image_path(static_cast<std::uint32_t>(::getpid()));
    if (!own) return std::unexpected("display watchdog process image query failed: " + own.error());
    const auto started = platform::process_image_path(static_cast<std::uint32_t>(session.child.pid()));
    if (!started) {
        // Returns the exit text when the child ended, which says more than a failed image query.
        TRY_VOID(end_before_readiness(session));
        return std::unexpected("display watchdog process image query failed: " + started.error());
    }
    if (own->empty() || started->empty())
        return std::unexpected(std::string("display watchdog process image is empty"));
    if (*own != *started)
        return std::unexpected(std::string("the display watchdog child is not the current Zelvo executable"));
    return {};
}

// The child's whole environment: the key, the two system folders the hub may carry, then the
// configuration's entries. The key is written into its entry directly, so no other copy of
// its digits is made.
std::vector<std::string> child_environment(const LaunchConfiguration& launch, const crypto::SecretBytes& key) {
    std::vector<std::string> environment;
    std::string entry = std::string(watchdog_key_variable) + "=";
    // Room for two digits per key byte, 64 for 32 bytes, so push_back does not reallocate and
    // leave part of the key in freed memory.
    entry.reserve(entry.size() + 2 * key.size());
    constexpr std::string_view digits = "0123456789abcdef";
    for (const std::uint8_t byte : key.bytes()) {
        // High half first: the byte 0xa7 becomes "a7".
        entry.push_back(digits[byte >> 4]);
        entry.push_back(digits[byte & 0xf]);
    }
    environment.push_back(std::move(entry));
    for (const char* name : {"SystemRoot", "WINDIR"})
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    for (const auto& [name, value] : launch.extra_environment) environment.push_back(name + "=" + value);
    return environment;
}

}  // namespace

std::expected<LaunchConfiguration, std::string> hub_launch_configuration(
    const platform::DisplayRestoreTarget& display) {
    std::error_code error;
    // The link's target is the running program's own path. The error_code overload reports failure
    // without throwing.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected("display watchdog could not resolve Zelvo.exe: " + error.message());
    // The fields not named keep their defaults, among them the watchdog switch as the argument and
    // the 15000 ms deadline.
    return LaunchConfiguration{.executable = std::move(executable), .extra_environment = display.environment};
}

ProcessWatchdogSupervisor::ProcessWatchdogSupervisor(std::shared_ptr<platform::ProcessLauncher> launcher,
                                                     std::expected<LaunchConfiguration, std::string> launch)
    : launcher_(std::move(launcher)),
      launch_(std::move(launch)),
      shared_(std::make_shared<Poisonable<WatchdogShared>>()) {}

ProcessWatchdogSupervisor::~ProcessWatchdogSupervisor() {
    std::shared_ptr<CommandChannel> channel;
    // The channel is copied out and the lock released before the wait, because the thread needs
    // that lock to publish before it can answer.
    if (auto shared = shared_->lock()) channel = (*shared)->command;
    if (channel) {
        auto reply = std::make_shared<Reply>();
        // offer is used since send could block on a full slot. If there is no room, or the wait
        // runs out, close_senders still lets the thread send revert-now by itself while the
        // command pipe is open.
        if (channel->offer({RevertNow{}, reply})) (void)reply->wait_for(drop_wait);
        channel->close_senders();
    }
    // Poison is ignored here so that the thread is joined even after an earlier failure in the
    // slot.
    auto worker = worker_.lock_ignoring_poison();
    if (*worker && (*worker)->thread.joinable()) (*worker)->thread.join();
}

// Leaves the slot alone when it is poisoned, empty or still running, so it does not wait for a
// live session. arm and decide call it while holding the operation gate.
void ProcessWatchdogSupervisor::reap_finished_worker() {
    auto worker = worker_.lock();
    if (!worker || !**worker || !(**worker)->finished->load()) return;
    if ((**worker)->thread.joinable()) (**worker)->thread.join();
    (*worker)->reset();
}

std::expected<void, std::string> ProcessWatchdogSupervisor::arm(const WatchdogHello& hello) {
    // Held until arm returns, readiness wait included, so a decide made meanwhile waits for the
    // session to be ready or refused.
    auto gate = operation_gate_.lock();
    if (!gate) return std::unexpected(std::string("the display watchdog operation gate is unavailable"));
    reap_finished_worker();
    {
        auto shared = shared_->lock();
        if (!shared) return std::unexpected(std::string("the display watchdog state is unavailable"));
        // Checked before the resets, so a refused second arm leaves the running session's channel
        // untouched. The refusals further down come after them, and the previous report is gone by
        // then.
        if ((*shared)->armed) return std::unexpected(std::string("a display watchdog is already armed"));
        (*shared)->latest_report.reset();
        (*shared)->latest_failure.reset();
        (*shared)->command.reset();
    }
    if (!launch_) return std::unexpected(launch_.error());
    // decide derives its wait from the configured deadline and the thread its limit from the
    // hello's; being equal, both come to the same length.
    if (hello.deadline_ms != launch_->expected_deadline_ms)
        return std::unexpected(std::string("the display watchdog deadline does not match this Zelvo build"));
    return start_session(hello, *launch_);
}

std::expected<void, std::string> ProcessWatchdogSupervisor::start_session(const WatchdogHello& hello,
                                                                          const LaunchConfiguration& launch) {
    crypto::SecretBytes key(watchdog_key_size);
    if (auto filled = system_random().fill(key.bytes()); !filled)
        return std::unexpected("Windows could not create a display watchdog session secret: " +
                               std::to_string(static_cast<std::int32_t>(filled.error().code)));
    const auto own_pid = static_cast<std::uint32_t>(::getpid());
    // For process 4242 the first id is "display-4242-1".
    SessionIdentity identity{"display-" + std::to_string(own_pid) + "-" + std::to_string(next_request.fetch_add(1)),
                             ""};
    auto nonce = random_hex(watchdog_key_size);
    if (!nonce)
        return std::unexpected("Windows could not create a display watchdog session secret: " +
                               std::to_string(static_cast<std::int32_t>(nonce.error().code)));
    identity.client_nonce = std::move(*nonce);
    const auto parent = platform::current_process_identity();
    if (!parent) return std::unexpected("display watchdog process identity query failed: " + parent.error());
    // A process id can be reused, so the creation time is sent along to tell this process from a
    // later one; zero could not do that.
    if (parent->creation_time_100ns == 0)
        return std::unexpected(std::string("display watchdog process creation identity is invalid"));
    // Encoded before the launch, so an encoding error is returned with no child started.
    const std::string hello_line =
        TRY(write_line(ProcessHello{watchdog_protocol_version, identity.request_id, identity.client_nonce, parent->pid,
                                    parent->creation_time_100ns, hello},
                       WatchdogKey(key.bytes().data(), watchdog_key_size)));

    platform::IndependentLaunchRequest request{.program = launch.executable,
                                               .argv = {launch.executable.string()},
                                               .environment = child_environment(launch, key)};
    request.argv.insert(request.argv.end(), launch.arguments.begin(), launch.arguments.end());
    auto started = launcher_->start_independent(request);
    // Runs before the result is examined, so the key's digits are cleared after a failed launch
    // too.
    for (std::string& entry : request.environment) wipe(entry);
    if (!started)
        return std::unexpected("display watchdog could not start: " + std::string(platform::describe(started.error())));

    auto session = std::make_shared<Session>(
        Session{.child = std::move(*started),
                .key = std::move(key),
                .identity = std::move(identity),
                .ignore_non_protocol_stdout = launch.ignore_non_protocol_stdout,
                .readiness_wait = launch.readiness_wait,
                .commands = std::make_shared<CommandChannel>(),
                .shared = shared_,
                .hard_deadline = as_duration(saturating_add(hello.deadline_ms, hard_limit_extra_ms))});
    // On any failure below, dropping the session kills and reaps the child.
    TRY_VOID(check_child(*session));
    session->input = session->child.take_input();
    session->output = session->child.take_output();
    if (!session->input.valid()) return std::unexpected(std::string("display watchdog input pipe is unavailable"));
    if (!session->output.valid()) return std::unexpected(std::string("display watchdog output pipe is unavailable"));
    // The input stays open afterwards, since the command will travel on it.
    if (auto written = write_all(session->input.get(), hello_line); !written)
        return std::unexpected("display watchdog hello write failed: " + written.error());
    TRY_VOID(await_readiness(*session));

    // Armed before the thread runs: a child that ends at once is disarmed by the thread, never
    // after it.
    {
        // The channel becomes visible before the thread exists; a command sent in between waits in
        // the slot until the first poll.
        auto shared = shared_->lock();
        if (!shared) return std::unexpected(std::string("the display watchdog state is unavailable"));
        (*shared)->armed = true;
        (*shared)->command = session->commands;
    }
    // Owned by both the thread and the worker slot, so either may go first.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
    try {
        thread = start_named_thread("display-watchdog", "supervisor",
                                    [session, finished] { run_supervisor_thread(*session, *finished); });
    } catch (const std::system_error& error) {
        // Takes back what was just published: with no thread to receive, decide would wait on this
        // channel for nothing, and the next arm would be refused as already armed.
        if (auto shared = shared_->lock()) {
            (*shared)->armed = false;
            (*shared)->command.reset();
        }
        // Its pipes close without a command, which makes the child restore at once.
        session->child.release();
        return std::unexpected("the display watchdog supervisor could not start: " + std::string(error.what()));
    }
    auto worker = worker_.lock();
    if (!worker) {
        // The thread's function holds the session and the flag, so it can run to its end without
        // the slot.
        thread.detach();
        return std::unexpected(std::string("the display watchdog worker slot is unavailable"));
    }
    // The earlier thread may have cleared `armed` but not yet set `finished`, which lets this arm
    // through with the slot still full. Assigning over a joinable jthread would join it; detaching
    // avoids that wait.
    if (**worker) (**worker)->thread.detach();
    **worker = Worker{std::move(thread), std::move(finished)};
    return {};
}

std::expected<void, std::string> ProcessWatchdogSupervisor::decide(const WatchdogMessage& verb) {
    auto gate = operation_gate_.lock();
    if (!gate) return std::unexpected(std::string("the display watchdog operation gate is unavailable"));
    reap_finished_worker();
    std::shared_ptr<CommandChannel> channel;
    {
        auto shared = shared_->lock();
        if (!shared) return std::unexpected(std::string("the display watchdog state is unavailable"));
        // Copying the pointer keeps the channel alive even if the session settles before the send;
        // send then returns false.
        channel = (*shared)->command;
    }
    if (!channel) return std::unexpected(std::string(no_armed_watchdog));
    auto reply = std::make_shared<Reply>();
    if (!channel->send({verb, reply}))
        return std::unexpected(std::string("the display watchdog stopped before receiving a command"));
    // With the default deadline this is 15000 + 15000 = 30000 ms, counted from the moment the
    // command is queued.
    const std::uint64_t limit =
        launch_ ? saturating_add(launch_->expected_deadline_ms, hard_limit_extra_ms) : unconfigured_decide_ms;
    switch (reply->wait_for(as_duration(limit))) {
        case Reply::Wait::TimedOut:
            return std::unexpected(std::string("the display watchdog did not settle within its hard time limit"));
        case Reply::Wait::Dropped:
            return std::unexpected(std::string("the display watchdog stopped without acknowledging the command"));
        case Reply::Wait::Answered: break;
    }
    Outcome outcome = reply->outcome();
    // Success means that an authenticated report arrived, not that it is a good one: a
    // restoreFailed report also ends up here and is read with take_report.
    if (!outcome) return std::unexpected(outcome.error());
    reap_finished_worker();
    return {};
}

void ProcessWatchdogSupervisor::dismiss() { (void)decide(RevertNow{}); }

// Leaves the report in place, unlike take_report.
std::optional<WatchdogReport> ProcessWatchdogSupervisor::last_report() {
    auto shared = shared_->lock();
    return shared ? (*shared)->latest_report : std::nullopt;
}

// Turns false under the same lock hold that stores the outcome, so a caller who then asks finds
// the report or failure already there.
bool ProcessWatchdogSupervisor::is_armed() {
    auto shared = shared_->lock();
    return shared && (*shared)->armed;
}

// The exchange empties the field, so a report is handed over once and a second call returns
// nothing.
std::optional<WatchdogReport> ProcessWatchdogSupervisor::take_report() {
    auto shared = shared_->lock();
    return shared ? std::exchange((*shared)->latest_report, std::nullopt) : std::nullopt;
}

std::optional<std::string> ProcessWatchdogSupervisor::take_failure() {
    auto shared = shared_->lock();
    return shared ? std::exchange((*shared)->latest_failure, std::nullopt) : std::nullopt;
}

}  // namespace zelvo::desktop
