/*
 * Serves the clipboard of a Wayland session by running wl-paste and wl-copy as child processes.
 * Each read lists the offered types first and then fetches one of them, in a fresh wl-paste each
 * time. A write hands the text to wl-copy and keeps the child's handle until the next successful
 * write. Changes come from a long-running wl-paste that a supervisor thread restarts when it ends;
 * each reported change raises the sequence number and then notifies the listeners. The supervisor
 * starts with the first listener and is joined before the shared state goes.
 */
#include "platform/linux/wl_clipboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/logging.hpp"
#include "core/threads.hpp"
#include "platform/linux/wayland_session.hpp"
#include "platform/process_identity.hpp"
#include "platform/process_launcher.hpp"
#include "platform/settings_pages.hpp"
#include "platform/window_system.hpp"

namespace zelvo::platform {
namespace {

using namespace std::chrono_literals;

// The text types a selection may offer, the one read first first.
constexpr std::string_view text_types[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING", "TEXT"};
// A selection offering this type with the value below is reported by has_format as excluded from
// monitoring.
constexpr std::string_view password_hint_type = "x-kde-passwordManagerHint";
constexpr std::string_view password_hint_secret = "secret";
// A source that never hands its data over fails the read instead of holding it.
constexpr auto read_limit = 5s;
// The pause before a restart doubles from the first value up to the longest: 1, 2, 4, 8, 16, 32,
// then 60 seconds.
constexpr auto first_pause = 1s;
constexpr auto longest_pause = 60s;

// Close-on-exec keeps the descriptor from leaking into other children. On failure the result is
// invalid and the callers report errno.
UniqueFd open_program(const std::filesystem::path& program) {
    return UniqueFd(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
}

// Returns the read end first and the write end second. It initialises a member of Inside, so a
// failure here throws out of the clipboard's constructor.
std::array<UniqueFd, 2> signal_pipe() {
    int ends[2]{-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// One write may take only part of the bytes: if 4096 of 10000 are taken, the next turn offers the
// remaining 5904. Empty input succeeds without a write.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

// What the watch helper's supervisor shares with the clipboard.
struct WlClipboard::Inside {
    std::shared_ptr<ProcessLauncher> launcher;
    WlClipboardPrograms programs;
    std::shared_ptr<WindowSystem> windows;

    // Counts the changes reported by the watch, so it stays 0 until start() has brought up the
    // supervisor. It is atomic because callers read it without the mutex.
    std::atomic<std::uint64_t> sequence = 0;
    ClipboardListeners listeners;

    // Guards ending, watch and copy. The launcher, programs and windows are set in the constructor
    // and not changed afterwards, so they are read without it.
    std::mutex mutex;
    std::condition_variable wake;
    bool ending = false;
    std::optional<AttachedChild> watch;                     // the running helper
    std::optional<AttachedChild> copy;                      // the wl-copy serving the latest write
    std::array<UniqueFd, 2> ending_signal = signal_pipe();  // readable once the clipboard ends
    std::jthread supervisor;

    [[nodiscard]] std::vector<std::pair<std::string, std::string>> on_display() const {
        return {{"WAYLAND_DISPLAY", programs.display}};
    }

    // Starts the helper; false when it could not be started.
    bool start_watch() {
        const UniqueFd program = open_program(programs.paste);
        if (!program.valid()) {
            log_warn("the clipboard watch cannot open {}: {}", programs.paste.string(), std::strerror(errno));
            return false;
        }
        // For each change wl-paste runs wc with the contents as its input, and wc prints just
        // their size. The hub thus gets one short line per change and none of the copied data.
        auto child = launcher->start_attached({.program_fd = program.get(),
                                               .argv = {"wl-paste", "--watch", "wc", "-c"},
                                               .environment_additions = on_display(),
                                               .end_descendants = true});
        if (!child) {
            log_warn("the clipboard watch did not start: {}", platform::describe(child.error()));
            return false;
        }
        std::scoped_lock lock(mutex);
        if (ending) return false;  // dropping the handle ends it
        watch.emplace(std::move(*child));
        return true;
    }

    // Hands each reported change over until the helper's output ends; true when it reported one.
    bool relay(UniqueFd output) {
        bool reported = false;
        char buffer[256];
        for (;;) {
            // The poll has no time limit, since a clipboard may stay unchanged for hours. The
            // ending byte is never read out of its pipe, so it also stops a relay that begins
            // after end() has written it.
            pollfd watched[] = {{output.get(), POLLIN, 0}, {ending_signal[0].get(), POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return reported;
            }
            if (watched[1].revents != 0) return reported;
            const ssize_t got = ::read(output.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return reported;
            for (const char byte : std::string_view(buffer, static_cast<std::size_t>(got))) {
                // Counting line ends, not reads, keeps the tally right however the output is
                // split: "6\n11\n" in one read is two changes, while "1" followed by "1\n" is one.
                if (byte != '\n') continue;
                reported = true;
                // Raised before the listeners run, so one that asks for the sequence number
                // already sees the new value.
                sequence.fetch_add(1);
                listeners.notify();
            }
        }
    }

    // Keeps the helper running until the clipboard ends.
    void supervise() {
        // Only this thread sets or resets watch, so the helper stored by start_watch is still
        // there when its output is taken.
        std::chrono::milliseconds pause = first_pause;
        for (;;) {
            UniqueFd output;
            if (start_watch()) {
                std::scoped_lock lock(mutex);
                output = watch->take_output();
            }
            // Only a helper that reported a change resets the pause. One that starts and quits at
            // once keeps lengthening it, which prevents a tight restart loop.
            if (output.valid() && relay(std::move(output))) pause = first_pause;
            std::unique_lock lock(mutex);
            watch.reset();  // ends what is left of it
            // The predicate is checked before sleeping as well, so an ending set earlier returns
            // at once and one set during the pause cuts it short.
            if (wake.wait_for(lock, pause, [this] { return ending; })) return;
            log_warn("the clipboard watch (wl-paste) ended; started again");
            // The explicit type is needed because the pause is in milliseconds and the limit in
            // seconds.
            pause = std::min<std::chrono::milliseconds>(pause * 2, longest_pause);
        }
    }

    // The supervisor can be blocked in poll or in the timed wait, so both are woken: the pipe gets
    // one byte and the condition variable a notification. Without a start() there is no thread to
    // join.
    void end() {
        {
            // Setting the flag under the mutex means the supervisor cannot miss it between its
            // check and its sleep. The lock is released before the join, because the supervisor
            // needs it to finish.
            std::scoped_lock lock(mutex);
            ending = true;
        }
        (void)!::write(ending_signal[1].get(), "", 1);
        wake.notify_all();
        if (supervisor.joinable()) supervisor.join();
    }

    [[nodiscard]] std::optional<std::string> paste(std::vector<std::string> arguments, std::size_t limit) const {
        arguments.insert(arguments.begin(), programs.paste.string());
        auto result = launcher->run({.argv = std::move(arguments),
                                     .environment_additions = on_display(),
                                     .time_limit = read_limit,
                                     .output_limit = limit});
        // Output that reached the limit counts as a failure, so callers do not mistake a part for
        // the whole.
        if (!result || !result->succeeded() || result->output_truncated) return std::nullopt;
        return std::move(result->standard_output);
    }
};

WlClipboard::WlClipboard(std::shared_ptr<ProcessLauncher> launcher, WlClipboardPrograms programs,
                         std::shared_ptr<WindowSystem> windows)
    : inside_(std::make_shared<Inside>()) {
    inside_->launcher = std::move(launcher);
    inside_->programs = std::move(programs);
    inside_->windows = std::move(windows);
}

// The supervisor works through a plain pointer to the shared state, so it has to be joined before
// that state is released.
WlClipboard::~WlClipboard() { inside_->end(); }

std::uint64_t WlClipboard::sequence_number() { return inside_->sequence.load(); }

std::optional<std::vector<std::string>> WlClipboard::offered_types() {
    const auto listed = inside_->paste({"--list-types"}, 1024 * 1024);
    if (!listed) return std::nullopt;
    std::vector<std::string> types;
    // With "text/plain\nSTRING\n" the first turn takes 10 characters and removes 11, the second
    // takes 6 and removes 7. A last line without a line end would make the removal one too long,
    // which min prevents.
    for (std::string_view rest = *listed; !rest.empty();) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        if (!line.empty()) types.emplace_back(line);
    }
    return types;
}

// Gives nullopt for a type that is not offered under exactly this name, as well as for a failed
// read. It lists the types itself, so each call costs up to two wl-paste runs.
std::optional<std::string> WlClipboard::contents_of(std::string_view type) {
    const auto types = offered_types();
    if (!types || std::ranges::find(*types, type) == types->end()) return std::nullopt;
    // Room for the longest text kept, in UTF-8, and a little more: a longer one is cut there.
    return inside_->paste({"--no-newline", "--type", std::string(type)}, max_clipboard_text_units * 3 + 4);
}

std::optional<std::string> WlClipboard::read_text() {
    const auto types = offered_types();
    if (!types) return std::nullopt;
    // The order of text_types decides, not the order of the offer: when STRING is listed before
    // UTF8_STRING, the latter is still read.
    for (const std::string_view type : text_types)
        if (std::ranges::find(*types, type) != types->end()) {
            // The first match is final: if reading it fails, no other text type is tried.
            const auto bytes = contents_of(type);
            return bytes ? std::optional(clipboard_text_of(*bytes)) : std::nullopt;
        }
    return std::nullopt;
}

bool WlClipboard::has_format(std::string_view name) {
    const auto types = offered_types();
    if (!types) return false;
    if (std::ranges::find(*types, name) != types->end()) return true;
    // The name is compared first, so the extra wl-paste runs happen for this one format only. The
    // value must match exactly, which relies on contents_of asking for no added newline; a failed
    // read compares unequal.
    return name == exclude_from_monitoring_format && contents_of(password_hint_type) == password_hint_secret;
}

std::optional<std::uint32_t> WlClipboard::read_format_dword(std::string_view name) {
    const auto bytes = contents_of(name);
    if (!bytes || bytes->size() < 4) return std::nullopt;
    std::uint32_t word = 0;
    // The lowest byte comes first, so the loop runs from the fourth byte down: 2C 01 00 00 gives
    // 0, 0, 1 and then 300. The cast keeps bytes from 80 up from being sign-extended over the
    // higher bits. Bytes after the fourth are ignored.
    for (int at = 3; at >= 0; --at) word = (word << 8U) | static_cast<unsigned char>((*bytes)[at]);
    return word;
}

// wl-copy takes the selection, then leaves a process of its own serving it in its group; the
// group is kept (its keeper ends it with the hub) until a later write has replaced it.
std::expected<void, ClipboardFault> WlClipboard::write_text(std::string_view text) {
    const UniqueFd program = open_program(inside_->programs.copy);
    if (!program.valid())
        return std::unexpected(ClipboardFault{.kind = ClipboardFault::Kind::OpenRefused,
                                              .system_text = std::string(std::strerror(errno))});
    auto child = inside_->launcher->start_attached({.program_fd = program.get(),
                                                    .argv = {"wl-copy", "--type", std::string(text_types[0])},
                                                    .environment_additions = inside_->on_display()});
    if (!child)
        return std::unexpected(ClipboardFault{.kind = ClipboardFault::Kind::OpenRefused,
                                              .system_text = std::string(platform::describe(child.error()))});
    UniqueFd input = child->take_input();
    const bool handed = write_all(input.get(), text);
    // wl-copy reads its input up to the end of file, so the pipe must be closed before the wait,
    // or both sides would wait for each other.
    input.reset();
    child->wait();
    const auto status = child->try_wait();
    // Success needs all the text written and an exit code of 0. A failed write returns here and
    // leaves the previous wl-copy's handle in place.
    if (!handed || !status || !*status || (*status)->code != 0)
        return std::unexpected(ClipboardFault{.kind = ClipboardFault::Kind::DataRefused,
                                              .system_text = status && *status
                                                                 ? platform::describe(**status)
                                                                 : std::string("wl-copy did not take the text")});
    std::scoped_lock lock(inside_->mutex);
    // Replacing the handle drops the earlier one only now, when the new wl-copy has already exited
    // successfully.
    inside_->copy.emplace(std::move(*child));
    return {};
}

std::expected<std::unique_ptr<ClipboardWatchHandle>, ClipboardFault> WlClipboard::start(
    ClipboardChangeHandler handler) {
    {
        // The lock makes concurrent first calls start a single supervisor. If the thread cannot be
        // started, the member stays unjoinable and a later call tries again.
        std::scoped_lock lock(inside_->mutex);
        if (!inside_->supervisor.joinable()) {
            try {
                inside_->supervisor =
                    start_named_thread("clipboard", "watch", [inside = inside_.get()] { inside->supervise(); });
            } catch (const std::system_error&) {
                return std::unexpected(ClipboardFault{.kind = ClipboardFault::Kind::ListenerNotStarted});
            }
        }
    }
    return inside_->listeners.start(std::move(handler));
}

std::expected<std::optional<ForegroundTarget>, std::string> WlClipboard::foreground_target() {
    // No window system and no foreground window are both answers without a target, not errors.
    if (!inside_->windows) return std::nullopt;
    const auto window = inside_->windows->foreground_window();
    if (!window) return std::nullopt;
    const auto image = process_image_path(window->process_id);
    // An image such as /usr/bin/app gives "app"; when the path cannot be found, the target is
    // still returned with an empty name.
    return ForegroundTarget{.process_name = image ? std::filesystem::path(*image).filename().string() : std::string(),
                            .protection = std::nullopt,
                            .handle = window->handle};
}

std::shared_ptr<SystemClipboard> data_control_clipboard(const Environment& environment,
                                                        std::shared_ptr<ProcessLauncher> launcher,
                                                        std::shared_ptr<WindowSystem> windows) {
    const EnvironmentLookup lookup = [&environment](std::string_view name) { return environment.get(name); };
    // A null result means this clipboard cannot serve the session. The environment is checked
    // first, so outside a Wayland session no connection to a compositor is tried.
    if (!is_wayland_session(lookup) || !offers_data_control(lookup)) return nullptr;
    auto paste = program_on_path(environment, "wl-paste");
    auto copy = program_on_path(environment, "wl-copy");
    if (!paste || !copy) {
        log_warn("the compositor offers data-control, but wl-paste and wl-copy are not installed (wl-clipboard)");
        return nullptr;
    }
    // The display name is fixed here and passed to each child, so a later change of the variable
    // does not move this clipboard to another display.
    return std::make_shared<WlClipboard>(
        std::move(launcher), WlClipboardPrograms{*paste, *copy, environment.get("WAYLAND_DISPLAY").value_or("")},
        std::move(windows));
}

}  // namespace zelvo::platform
