/*
 * Takes the session key from the environment, reads one authenticated hello from standard input,
 * checks that the parent is the process the hello names, and answers readiness on standard output.
 * It then gives watch_and_restore a clock, a command source, a parent check and a sleep, and
 * writes the report that comes back as a second line. The order in run_watchdog matters: the key
 * is needed to authenticate any line, and readiness goes out only once the parent is identified.
 * Each failure travels up as text, which ends the run with exit code 1.
 */
#include "apps/desktop/watchdog_process.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
// This glibc's header lacks the extern "C" guard.
extern "C" {
#include <sys/pidfd.h>
}
#include <unistd.h>

#include "apps/desktop/display_config_adapter.hpp"
#include "apps/desktop/display_restore.hpp"
#include "apps/desktop/test_display_adapter.hpp"
#include "apps/desktop/watchdog_pipes.hpp"
#include "apps/desktop/watchdog_protocol.hpp"
#include "core/crypto.hpp"
#include "core/message.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "platform/backends.hpp"
#include "platform/process_identity.hpp"
#include "platform/signals.hpp"

namespace zelvo::desktop {
namespace {

using Clock = std::chrono::steady_clock;

// One deadline for the whole hello, not renewed when some of its bytes arrive.
constexpr auto hello_wait = std::chrono::seconds(5);
constexpr auto hello_poll = std::chrono::milliseconds(20);
constexpr std::size_t hello_limit = 65535;
// Room for a command of 4095 bytes, the protocol's limit, and its line feed.
constexpr std::size_t command_buffer_limit = 4096;
constexpr std::uint64_t longest_sleep_ms = 200;
constexpr std::string_view hub_file_name = "zelvo";

// A switch is on when its variable holds valid text; the value is not looked at.
std::optional<std::string> switch_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    // Outside 0 to 15, so decode_key can tell a bad character from the digit 0.
    return -1;
}

// The key's 64 digits as 32 bytes, or nothing; no copy of the digits is made.
std::optional<crypto::SecretBytes> decode_key(std::string_view digits) {
    // With the exact length settled here, the index 2 * at + 1 below stays inside the text.
    if (digits.size() != 2 * watchdog_key_size) return std::nullopt;
    crypto::SecretBytes key(watchdog_key_size);
    for (std::size_t at = 0; at < watchdog_key_size; ++at) {
        const int high = hex_value(digits[2 * at]);
        const int low = hex_value(digits[2 * at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The first digit is the high half: "af" gives 10 * 16 + 15 = 175.
        key.bytes()[at] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

// Reads the session key and takes it out of the environment: its digits are overwritten
// where they stand (what /proc/<pid>/environ shows) before the variable is removed.
std::expected<crypto::SecretBytes, std::string> take_key() {
    char* value = std::getenv(watchdog_key_variable);
    if (value == nullptr) return std::unexpected(std::string("display watchdog authentication key is missing"));
    const std::string_view digits(value);
    const bool valid_text = is_valid_utf8(digits);
    // Decoding has to come before the wipe, since digits views the environment's own memory. The
    // outcome is kept and reported only afterwards, so a malformed key is wiped and removed as
    // well.
    std::optional<crypto::SecretBytes> key = valid_text ? decode_key(digits) : std::nullopt;
    ::explicit_bzero(value, digits.size());
    (void)::unsetenv(watchdog_key_variable);
    if (!valid_text) return std::unexpected(std::string("display watchdog authentication key is missing"));
    if (!key) return std::unexpected(std::string("display watchdog authentication key is invalid"));
    return std::move(*key);
}

// run_watchdog holds the SecretBytes as a local for its whole run, so the storage outlasts each
// key made here.
WatchdogKey key_view(const crypto::SecretBytes& key) { return WatchdogKey(key.bytes().data(), watchdog_key_size); }

// Each turn looks for a complete line first, then reads what is waiting, and naps only when the
// pipe is empty. A hello is therefore accepted even if its writer closed the pipe right after
// sending it.
std::expected<std::string, std::string> read_hello(int input) {
    const auto deadline = Clock::now() + hello_wait;
    std::string buffer;
    buffer.reserve(512);
    for (;;) {
        if (auto line = take_line(buffer)) return std::move(*line);  // what follows it is dropped
        const auto pipe = pipe_state(input);
        // A closed writer ends the wait only once the pipe is empty; until then the remaining
        // bytes are still read.
        if (!pipe || (pipe->writer_gone && pipe->waiting == 0))
            return std::unexpected(std::string("display watchdog stdin closed before hello received"));
        if (pipe->waiting > 0) {
            // Must stand before the subtraction below, which is unsigned and would wrap for a
            // buffer longer than hello_limit + 1.
            if (buffer.size() > hello_limit)
                return std::unexpected(std::string("display watchdog hello line exceeded maximum length"));
            // The buffer can reach 65536 bytes at most, one past the limit, which is enough for
            // the check below to notice. With 65000 bytes held, 536 more are asked for, however
            // many are waiting.
            const auto read = read_waiting(input, std::min(pipe->waiting, hello_limit + 1 - buffer.size()), buffer);
            if (!read) return std::unexpected("display watchdog pipe read failed during hello: " + read.error());
            if (*read == 0)
                return std::unexpected(std::string("display watchdog stdin closed unexpectedly during hello"));
            if (buffer.size() > hello_limit)
                return std::unexpected(std::string("display watchdog hello line exceeded maximum length"));
            continue;
        }
        // Reached only with an empty pipe, so bytes that have already arrived are read before time
        // is called.
        if (Clock::now() >= deadline)
            return std::unexpected(std::string("display watchdog hello timed out before a complete line"));
        std::this_thread::sleep_for(hello_poll);
    }
}

std::string_view file_name_of(std::string_view path) {
    const auto slash = path.rfind('/');
    // "/opt/x/zelvo" gives "zelvo"; a path without a slash is returned whole.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The process a pidfd refers to, from its fdinfo; -1 once that process has ended.
std::optional<long> pid_of_pidfd(int pidfd) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidfd));
    // The number is parsed from behind the four characters of "Pid:"; strtol skips the blank that
    // follows them.
    for (std::string line; std::getline(info, line);)
        if (line.starts_with("Pid:")) return std::strtol(line.c_str() + 4, nullptr, 10);
    return std::nullopt;
}

// The parent opened first, then its image and start time compared, so a pid that was reused
// meanwhile is not taken for the hub. The open handle watches the parent from then on.
std::expected<UniqueFd, std::string> identify_parent(const ProcessHello& hello) {
    // The watchdog can't be its own parent; watching itself, it would never see the parent end.
    const auto own_pid = static_cast<std::uint32_t>(::getpid());
    if (hello.parent_pid == own_pid) return std::unexpected(std::string("display watchdog parent identity is invalid"));
    UniqueFd parent(::pidfd_open(static_cast<pid_t>(hello.parent_pid), 0));
    if (!parent.valid())
        return std::unexpected(std::string("display watchdog could not open its parent: ") + std::strerror(errno));
    const auto parent_image = platform::process_image_path(hello.parent_pid);
    if (!parent_image)
        return std::unexpected("display watchdog could not identify its parent: " + parent_image.error());
    const auto own_image = platform::process_image_path(own_pid);
    if (!own_image) return std::unexpected("display watchdog could not identify current process: " + own_image.error());
    if (own_image->empty()) return std::unexpected(std::string("display watchdog current process image is empty"));
    // Any one of three matches will do: the same path, the same file name in another directory, or
    // a parent named "zelvo". The last one admits a hub whose watchdog runs from a differently
    // named program.
    const bool same_program = *parent_image == *own_image || file_name_of(*parent_image) == file_name_of(*own_image) ||
                              file_name_of(*parent_image) == hub_file_name;
    if (!same_program) return std::unexpected(std::string("display watchdog parent is not the Zelvo executable"));
    // The image was looked up by number, not through the handle. If the handle still reports this
    // pid, the process opened above had not ended by then, so the number can't have passed to
    // another process during the lookup. An ended process gives -1 and a missing entry gives
    // nullopt; neither compares equal.
    if (pid_of_pidfd(parent.get()) != static_cast<long>(hello.parent_pid))
        return std::unexpected(std::string("display watchdog parent process identity changed"));
    const auto identity = platform::process_identity_of(hello.parent_pid);
    if (!identity) return std::unexpected("display watchdog could not read process identity: " + identity.error());
    // accept_hello has refused a zero start time in the hello, so zero could not match below
    // anyway; here it gets a message of its own.
    if (identity->creation_time_100ns == 0)
        return std::unexpected(std::string("display watchdog process creation time is invalid"));
    // A pid alone can be reused; pid and start time together single out the process the hub meant.
    if (identity->creation_time_100ns != hello.parent_creation_time_100ns)
        return std::unexpected(std::string("display watchdog parent creation identity changed"));
    return parent;
}

// The parent's one command, read as its bytes arrive. A broken pipe, a line too
// long or one that does not read as this session's command closes the channel for good;
// none of these is reported.
class WatchdogCommandReader {
public:
    WatchdogCommandReader(int input, WatchdogKey key, SessionIdentity session)
        : input_(input), key_(key), session_(std::move(session)) {
        buffer_.reserve(512);
    }

    // Also true once a command was delivered, so it says only that no further command will come,
    // not that something broke.
    [[nodiscard]] bool closed() const { return closed_; }

    // Takes one step without waiting: at most one read, then one look for a line. A partial line
    // stays in buffer_ for the next call. An empty result means either nothing yet or closed, and
    // closed() tells the two apart.
    std::optional<WatchdogMessage> poll() {
        if (closed_) return std::nullopt;
        if (auto verb = read_buffered()) return verb;
        if (closed_) return std::nullopt;
        const auto pipe = pipe_state(input_);
        // Bytes left behind by a parent that has gone are still read, so a command sent just
        // before its end is not lost here.
        if (!pipe || (pipe->writer_gone && pipe->waiting == 0)) return close();
        if (pipe->waiting == 0) return std::nullopt;
        const auto read = read_waiting(input_, std::min(pipe->waiting, command_buffer_limit), buffer_);
        // The size is judged before any line is looked for: 100 bytes held plus 4096 read make
        // 4196 and close the channel, even with a line feed among them.
        if (!read || *read == 0 || buffer_.size() > command_buffer_limit) return close();
        return read_buffered();
    }

private:
    std::optional<WatchdogMessage> read_buffered() {
        auto line = take_line(buffer_);
        if (!line) return std::nullopt;
        auto verb = read_command_line(*line, key_, session_);
        if (!verb) return close();
        closed_ = true;  // nothing is read after the one command
        return std::move(*verb);
    }
    // Returns nullopt so that a caller can close the channel and give its empty result in one
    // statement.
    std::nullopt_t close() {
        closed_ = true;
        return std::nullopt;
    }

    // Borrowed: the reader never closes it.
    int input_;
    WatchdogKey key_;
    SessionIdentity session_;
    std::string buffer_;
    bool closed_ = false;
};

// A pidfd turns readable when its process ends, so a poll that finds nothing means the parent
// still runs. A failed poll returns -1 and counts as ended.
bool still_running(const UniqueFd& parent) {
    pollfd watched{parent.get(), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 0;
}

// Taken from the steady clock, so setting the system time neither shortens nor stretches the
// deadline. Only differences between two readings mean anything.
std::uint64_t monotonic_ms() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

std::unique_ptr<DisplayAdapter> chosen_display() {
    if (auto file = switch_value(watchdog_test_adapter_variable))
        return std::make_unique<TestFileDisplayAdapter>(*file);
    return std::make_unique<WindowsDisplayConfigAdapter>(platform::make_platform().display);
}

std::expected<void, std::string> run_watchdog() {
    const crypto::SecretBytes key = TRY(take_key());
    constexpr int input = STDIN_FILENO;
    // F_GETFL changes nothing and fails on a descriptor that is not open, so a missing standard
    // input gets its own message instead of looking like a closed pipe.
    if (::fcntl(input, F_GETFL) < 0) return std::unexpected(std::string("display watchdog stdin handle is invalid"));
    const std::string line = TRY(read_hello(input));
    // The environment picks the rule, not the hello, so a hello can't relax its own deadline
    // check.
    const DeadlineRule rule = switch_value(watchdog_test_mode_variable) ? DeadlineRule::TestMode : DeadlineRule::Fixed;
    const ProcessHello hello = TRY(read_hello_line(line, key_view(key)));
    // Goes before identify_parent, which relies on a parent pid that is not zero.
    TRY_VOID(accept_hello(hello, rule));
    TRY_VOID(check_watchdog_hello_version(hello.watchdog));
    const UniqueFd parent = TRY(identify_parent(hello));

    // Echoing the request id and nonce lets the parent tie this answer to the hello it sent.
    const std::string ready =
        TRY(write_line(ProcessReady{watchdog_protocol_version, hello.request_id, hello.client_nonce}, key_view(key)));
    if (auto written = write_all(STDOUT_FILENO, ready); !written)
        return std::unexpected("display watchdog readiness write failed: " + written.error());

    // From here on a command must carry the hello's request id and nonce; any other line closes
    // the channel.
    WatchdogCommandReader commands(input, key_view(key), {hello.request_id, hello.client_nonce});
    const std::unique_ptr<DisplayAdapter> display = chosen_display();
    // The hooks refer to commands and parent, so both must outlive the watch. A closed command
    // channel is reported as an absent parent, which is how a broken pipe reaches the watch loop.
    const WatchHooks hooks{
        .now_ms = monotonic_ms,
        .next_command = [&commands] { return commands.poll(); },
        .parent_present = [&] { return !commands.closed() && still_running(parent); },
        .sleep_ms =
            [](std::uint64_t ms) {
                // May return early: asked for 1000 ms it sleeps 200, so the caller has to consult
                // the clock again.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, longest_sleep_ms)));
            },
    };
    auto report = watch_and_restore(hello.watchdog, *display, hooks);
    if (!report) return std::unexpected(render(report.error().localize()));

    const std::string response = TRY(
        write_line(ProcessResponse{watchdog_protocol_version, hello.request_id, hello.client_nonce, std::move(*report)},
                   key_view(key)));
    if (auto written = write_all(STDOUT_FILENO, response); !written)
        return std::unexpected("display watchdog response write failed: " + written.error());
    return {};
}

}  // namespace

int watchdog_process_main() {
    // A parent that went away makes a write fail with its error instead of ending the process.
    platform::ignore_sigpipe();
    if (auto ran = run_watchdog(); !ran) {
        std::fprintf(stderr, "display watchdog refused to run: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace zelvo::desktop

namespace zelvo {

void watchdog_process_entry() {
    const int code = desktop::watchdog_process_main();
    // _Exit does not flush stdio buffers, so pending output is pushed out first.
    std::fflush(nullptr);
    // Skips static destructors and atexit handlers. The locals of run_watchdog, the key among
    // them, are already destroyed at this point.
    std::_Exit(code);
}

void enter_watchdog_if_asked(int argc, char** argv) {
    // The whole argument has to match, at any position; the program path at index 0 is not looked
    // at.
    for (int at = 1; at < argc; ++at)
        if (argv[at] == desktop::watchdog_switch) watchdog_process_entry();
}

}  // namespace zelvo
