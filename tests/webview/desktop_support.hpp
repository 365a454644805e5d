#pragma once
// What the desktop tests stand on: child processes they start and stop, an Xvfb display of
// their own, the loopback ports their servers chose, and a small HTTP client and server.
// Every wait has a deadline and waits on the event itself (a descriptor becoming ready, a
// process ending) where there is one.
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace zelvo::testing {

using namespace std::chrono_literals;

// A program started by a test, in a process group of its own, ending with the test process
// if that dies first. The destructor kills the group and reaps the child.
class ChildProcess {
public:
    struct Options {
        std::vector<std::pair<std::string, std::string>> environment;  // set on top of ours
        std::optional<std::filesystem::path> output{};  // standard output and error go here (else /dev/null)
        int keep_descriptor = -1;                       // passed to the child as it is
    };
    [[nodiscard]] static std::expected<ChildProcess, std::string> start(const std::vector<std::string>& argv,
                                                                        const Options& options);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    // The exit code (128 + the signal for a killed child), or nothing when it is still
    // running at the deadline.
    [[nodiscard]] std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    ChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> status_;
};

// Starts a server that writes one line to a descriptor it is handed once it serves clients:
// `argv_for` makes its arguments from that descriptor's number. Answers the server and its
// line, without the line feed.
[[nodiscard]] std::expected<std::pair<ChildProcess, std::string>, std::string> start_announcing(
    const std::function<std::vector<std::string>(int)>& argv_for, ChildProcess::Options options,
    std::chrono::milliseconds limit);

// UBSAN_OPTIONS for a sanitized program that runs WebKit, its suppressions file written in
// `folder`. WebKit's JavaScript engine is built without RTTI, and the program exports its
// symbols (GModule links it with --export-dynamic), so the engine's shared pointers release
// through the sanitized program's own copy of libstdc++'s code. When the engine drops an idle
// script context (some ten seconds after its last script) the dynamic type check finds no
// type behind those objects and stops the program: the check is told to leave that code alone.
[[nodiscard]] std::string webkit_sanitizer_options(const std::filesystem::path& folder);

// A D-Bus session bus of the test's own, its socket in `folder`, ended with the test. A
// program given none would start one through X11 autolaunch that outlives the test (with the
// accessibility bus it activates), and such leftovers pile up until the user's inotify
// instances run out. When the daemon cannot start, the address names a socket that is not
// there: connecting fails and still nothing is autolaunched.
// The services it starts (the accessibility bus and its registry among them) inherit the
// daemon's environment, so `session` (set on top of the test's) gives them the desktop's own,
// as a session manager does for a person's: the registry opens the display DISPLAY names and
// ends when that is not there, and a test's runner may name one that is not.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const std::filesystem::path& folder,
                               std::vector<std::pair<std::string, std::string>> session = {});
    // The value for DBUS_SESSION_BUS_ADDRESS.
    [[nodiscard]] const std::string& address() const { return address_; }

private:
    std::string address_;
    std::optional<ChildProcess> daemon_;
};

// An X server on a display of its own; DISPLAY names it.
class XvfbDisplay {
public:
    [[nodiscard]] static std::expected<XvfbDisplay, std::string> start(std::chrono::milliseconds limit = 20s);
    // Another X server: `argv` is followed by "-displayfd" and the descriptor it writes its
    // display number to once it accepts clients; its output goes to `log` when given.
    [[nodiscard]] static std::expected<XvfbDisplay, std::string> start_server(
        std::vector<std::string> argv, std::optional<std::filesystem::path> log = std::nullopt,
        std::chrono::milliseconds limit = 20s);
    [[nodiscard]] const std::string& display() const { return display_; }

private:
    XvfbDisplay(ChildProcess server, std::string display) : server_(std::move(server)), display_(std::move(display)) {}
    ChildProcess server_;
    std::string display_;
};

// What a program run on `display` printed (an X tool, ffmpeg); empty when it failed or had
// not ended after 20 s.
[[nodiscard]] std::string output_of(const std::vector<std::string>& argv, const XvfbDisplay& display);

// A port of 127.0.0.1 held for a server that cannot choose one itself: a socket of the test's
// keeps it bound, never listening, with SO_REUSEADDR, so a server that binds the same way (as
// GLib's listeners do) can take it over while no other bind is given it.
class ReservedLoopbackPort {
public:
    ReservedLoopbackPort();
    ~ReservedLoopbackPort();
    ReservedLoopbackPort(const ReservedLoopbackPort&) = delete;
    ReservedLoopbackPort& operator=(const ReservedLoopbackPort&) = delete;
    // 0 when no port could be bound.
    [[nodiscard]] int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// The port `process` listens on at 127.0.0.1, as the kernel's table of TCP sockets shows it,
// once it listens there; nothing when it ends first or the deadline passes. For a server
// told to choose a free port itself (port 0) that does not say which one it chose.
[[nodiscard]] std::optional<int> wait_for_loopback_port(ChildProcess& process, std::chrono::milliseconds limit);

struct HttpResponse {
    int status = 0;
    std::string body;
};
// One request to 127.0.0.1:port, read to the end of the answer.
[[nodiscard]] std::expected<HttpResponse, std::string> http_request(int port, std::string_view method,
                                                                    std::string_view path, std::string_view body = {},
                                                                    std::chrono::milliseconds limit = 60s);

// A loopback HTTP server on its own thread: answers every GET with the page `serve`
// returns for its path (404 when none; a page that starts with "HTTP/1.1 " is sent as the
// whole response, head and all), and records the paths it was asked for. It serves one
// connection after another, or each on a thread of its own (where `serve` may wait).
class LoopbackServer {
public:
    enum class Serving { OneByOne, EachOnItsOwnThread };
    explicit LoopbackServer(std::function<std::optional<std::string>(std::string_view path)> serve,
                            Serving serving = Serving::OneByOne);
    ~LoopbackServer();
    [[nodiscard]] int port() const { return port_; }
    // The first requested path that starts with `prefix`, waiting up to `limit` for one.
    [[nodiscard]] std::optional<std::string> wait_for_path(std::string_view prefix, std::chrono::milliseconds limit);

private:
    void serve_one(int client);

    std::function<std::optional<std::string>(std::string_view)> serve_;
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable requested_;
    std::vector<std::string> paths_;
    std::vector<std::jthread> connections_;  // each on its own: one a connection, joined last
    std::jthread thread_;
};

// Percent-decoding of a URL's query part, for what pages report.
[[nodiscard]] std::string url_decode(std::string_view text);

}  // namespace zelvo::testing
