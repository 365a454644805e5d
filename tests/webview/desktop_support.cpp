/*
 * Runs the outside programs and small network peers that desktop tests need, and cleans them up
 * when their owning objects go. ChildProcess is the base: it forks a program into its own process
 * group, watches it through a pidfd and kills the group on destruction. start_announcing adds a
 * pipe on which the program reports one line once it is ready, and both the X server and the
 * session bus are started through it. The HTTP side has a blocking client and a threaded server,
 * both on 127.0.0.1. The server's accept and connection threads share the recorded request paths
 * with waiting tests under one mutex and condition variable.
 */
#include "webview/desktop_support.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::testing {
namespace {

std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The program's path as execve needs it: as given when it holds a '/', else from PATH.
std::optional<std::string> program_path(const std::string& name) {
    // Resolved before the fork, because the search allocates strings. For PATH "/usr/bin:/bin" the
    // first round tries "/usr/bin/" plus the name and drops nine characters, colon included; the
    // second finds no colon, so the clipped end takes the rest and the loop stops.
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const auto end = std::min(folders.find(':'), folders.size());
        const auto candidate = std::string(folders.substr(0, end)) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        folders.remove_prefix(std::min(end + 1, folders.size()));
    }
    return std::nullopt;
}

// Builds the null-terminated array execve expects. The pointers lead into the given strings, so
// the vector must outlive the result and must not be changed in the meantime.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// Returns a connected descriptor the caller must close, or -1. The limit applies to each blocking
// send or receive separately, not to the whole exchange.
int loopback_socket_to(int port, std::chrono::milliseconds limit) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Splits the limit into seconds and microseconds: 1500 ms gives 1 s and 500000 us.
    timeval timeout{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Set before connect, since on Linux the send timeout bounds connect as well.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The inodes of the sockets the process holds open.
std::set<std::string> socket_inodes(pid_t pid) {
    // A process that is gone or whose folder can't be read gives an empty or partial set instead
    // of an exception, as both filesystem calls report through error codes.
    std::set<std::string> inodes;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code gone;  // closed since the folder was read
        const std::string target = std::filesystem::read_symlink(entry->path(), gone).string();
        // A socket's link reads like "socket:[12345]": 14 characters, of which the 5 from index 8
        // are the inode. Links to files and pipes don't match, nor does the empty target of a
        // descriptor that has been closed.
        if (target.starts_with("socket:[") && target.ends_with(']')) inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// A port of 127.0.0.1 one of the process's own sockets listens on, from the kernel's table of
// TCP sockets: "sl local_address rem_address st ... inode", the address and port in hex,
// the state 0A for listening. Sockets this process holds too are left out: a child holds
// the test's listeners (a fake server on a thread of the test) from its fork to its exec.
std::optional<int> loopback_listener_of(pid_t pid) {
    auto inodes = socket_inodes(pid);
    for (const std::string& ours : socket_inodes(getpid())) inodes.erase(ours);
    // This table covers the process's whole network namespace, not just its own sockets, hence the
    // inode check on each row below.
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        constexpr std::string_view loopback = "0100007F:";  // 127.0.0.1, as the kernel prints it here
        if (state == "0A" && local.starts_with(loopback) && inodes.contains(inode))
            return static_cast<int>(std::stoul(local.substr(loopback.size()), nullptr, 16));
    }
    return std::nullopt;
}

// A write may take only part of the data, so the rest is offered again until none is left. False
// means that an error or timeout stopped it, possibly after some bytes were sent.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const auto written = write(fd, data.data(), data.size());
        if (written <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Joins the chunks of a chunked HTTP body. For "5\r\nhello\r\n0\r\n\r\n" the size line gives 5,
// "hello" is kept, 7 characters go with its line end, and the size 0 stops the loop. A body cut
// short yields what had arrived.
std::string dechunk(std::string_view body) {
    std::string out;
    while (!body.empty()) {
        const auto line_end = body.find("\r\n");
        if (line_end == std::string_view::npos) break;
        // Parsing stops at the first character that isn't a hex digit, so a chunk extension after
        // the size is ignored.
        const auto size = std::strtoul(std::string(body.substr(0, line_end)).c_str(), nullptr, 16);
        if (size == 0) break;
        body.remove_prefix(line_end + 2);
        out += body.substr(0, size);
        body.remove_prefix(std::min(body.size(), static_cast<std::size_t>(size) + 2));
    }
    return out;
}

}  // namespace

// ---- ChildProcess ----

std::expected<ChildProcess, std::string> ChildProcess::start(const std::vector<std::string>& argv,
                                                             const Options& options) {
    if (argv.empty()) return std::unexpected(std::string("no program"));
    const auto program = program_path(argv.front());
    if (!program) return std::unexpected("no program " + argv.front() + " on the PATH");
    // The copies and pointer arrays are made before the fork, because the child may not allocate
    // memory between fork and exec.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = environment_with(options.environment);
    auto argument_pointers = pointers(arguments);
    auto environment_pointers = pointers(environment);
    const int output = options.output ? open(options.output->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                                      : open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output < 0 || input < 0) return std::unexpected(errno_text("cannot open the child's streams"));
    // Taken before the fork so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) return std::unexpected(errno_text("fork"));
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        setpgid(0, 0);
        // The kernel kills the child when the thread that forked it ends, so a test that dies
        // leaves no program behind. That thread therefore has to live as long as the child is
        // needed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before the prctl call, no death signal would ever come; the changed
        // parent pid reveals that case.
        if (getppid() != parent) _exit(127);
        // dup2 leaves close-on-exec off on the new descriptors, so these three survive the exec
        // while the originals close.
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        // Cleared in the child alone: the parent's copy stays close-on-exec, so other children it
        // starts don't inherit it.
        if (options.keep_descriptor >= 0) fcntl(options.keep_descriptor, F_SETFD, 0);
        execve(program->c_str(), argument_pointers.data(), environment_pointers.data());
        // Reached only if execve failed. The parent's start has no view of this and still
        // succeeds; the failure shows up as exit status 127 from wait_for_exit.
        _exit(127);
    }
    close(output);
    close(input);
    setpgid(pid, pid);  // also here, so the group exists before either side goes on
    // The pidfd becomes readable when the child ends, which lets wait_for_exit use poll with a
    // time limit.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return std::unexpected(errno_text("pidfd_open"));
    }
    fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    return ChildProcess(pid, pidfd);
}

// The source is left with pid -1, which its destructor takes as nothing to kill, so the process
// group has one owner at a time.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)), status_(other.status_) {}

// The group is killed even if the child itself has already exited, since programs it started may
// still run. The wait reaps the child and is skipped when wait_for_exit has done so already.
ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);  // the child and whatever it started in its group
    if (!status_) waitpid(pid_, nullptr, 0);
    if (pidfd_ >= 0) close(pidfd_);
}

// Empty means that no exit was collected within the limit, and the call may be repeated. The first
// collected status is kept, because a child can be reaped only once.
std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    if (status_) return status_;
    pollfd ready{pidfd_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    // Follows the shell's convention: a normal exit keeps its code, and death by signal 9 gives
    // 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

// ---- XvfbDisplay ----

std::expected<XvfbDisplay, std::string> XvfbDisplay::start(std::chrono::milliseconds limit) {
    return start_server({"Xvfb", "-screen", "0", "1920x1200x24", "-nolisten", "tcp", "-noreset"}, std::nullopt, limit);
}

// The server picks a free display itself and writes its number to the descriptor, so parallel runs
// don't fight over a fixed one. An announced "99" becomes the display ":99".
std::expected<XvfbDisplay, std::string> XvfbDisplay::start_server(std::vector<std::string> argv,
                                                                  std::optional<std::filesystem::path> log,
                                                                  std::chrono::milliseconds limit) {
    ChildProcess::Options options;
    options.output = std::move(log);
    auto started = start_announcing(
        [&](int descriptor) {
            // The arguments are completed here because the descriptor's number is known only once
            // the pipe is open.
            auto with_descriptor = argv;
            with_descriptor.insert(with_descriptor.end(), {"-displayfd", std::to_string(descriptor)});
            return with_descriptor;
        },
        std::move(options), limit);
    if (!started) return std::unexpected(started.error());
    return XvfbDisplay(std::move(started->first), ":" + started->second);
}

std::string output_of(const std::vector<std::string>& argv, const XvfbDisplay& display) {
    TempDir folder;
    // The X tools print the windows' UTF-8 names only in a UTF-8 locale, whatever the tests run in.
    auto child = ChildProcess::start(
        argv, {.environment = {{"DISPLAY", display.display()}, {"LC_ALL", "C.UTF-8"}}, .output = folder / "out"});
    // An empty optional also compares unequal to 0, so a timeout counts as failure like a nonzero
    // exit. A tool still running is killed as child is destroyed, before the folder goes.
    if (!child || child->wait_for_exit(20s) != 0) return {};
    return read_text(folder / "out");
}

// Success means that the program has written a full line to the descriptor, which is returned
// without its newline. On any other outcome the program is killed when server goes out of scope.
std::expected<std::pair<ChildProcess, std::string>, std::string> start_announcing(
    const std::function<std::vector<std::string>(int)>& argv_for, ChildProcess::Options options,
    std::chrono::milliseconds limit) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe"));
    options.keep_descriptor = fds[1];
    const auto argv = argv_for(fds[1]);
    auto server = ChildProcess::start(argv, options);
    // The parent's write end must be closed, or the read below would never see end of file when
    // the program dies without announcing anything.
    close(fds[1]);
    if (!server) {
        close(fds[0]);
        return std::unexpected(server.error());
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
        // Recomputed each round, so a line arriving in pieces can't stretch the wait beyond the
        // limit.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        std::array<char, 256> buffer{};
        const auto got = read(fds[0], buffer.data(), buffer.size());
        if (got <= 0) break;
        line.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(fds[0]);
    if (line.find('\n') == std::string::npos) return std::unexpected(argv.front() + " did not start");
    // Drops the newline and whatever came after it in the same read.
    line.erase(line.find('\n'));
    return std::pair{std::move(*server), std::move(line)};
}

// ---- Sanitizers ----

std::string webkit_sanitizer_options(const std::filesystem::path& folder) {
    const auto suppressions = folder / "ubsan-suppressions.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out. The folder must last as long as programs using these options may start.
    std::ofstream(suppressions) << "vptr:bits/shared_ptr_base.h\n";
    const char* inherited = std::getenv("UBSAN_OPTIONS");
    std::string options = inherited != nullptr ? inherited : "";
    // Options are separated by colons, so inherited ones stay in force: "a=1" becomes
    // "a=1:suppressions=" and the path.
    if (!options.empty()) options += ':';
    return options + "suppressions=" + suppressions.string();
}

// ---- Session bus ----

PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& folder,
                                     std::vector<std::pair<std::string, std::string>> session)
    : address_("unix:path=" + (folder / "session-bus").string()) {
    // The printed address serves only as the sign that the bus is listening, since the address was
    // chosen beforehand. With --nofork the daemon stays the process started here, so destroying
    // daemon_ ends it. If the start fails, daemon_ stays empty although address_ is set.
    auto started = start_announcing(
        [&](int descriptor) {
            return std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + address_,
                                            "--print-address=" + std::to_string(descriptor)};
        },
        {.environment = std::move(session)}, 20s);
    if (started) daemon_.emplace(std::move(started->first));
}

// ---- Loopback ----

ReservedLoopbackPort::ReservedLoopbackPort() : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int reuse = 1;
    // The port is left at zero so that the kernel picks a free one, which getsockname then reads
    // back. The socket never listens: it only holds the number, and on Linux another socket that
    // also sets SO_REUSEADDR can still bind and listen on it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (socket_ >= 0 && setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port_ = ntohs(address.sin_port);
}

ReservedLoopbackPort::~ReservedLoopbackPort() {
    if (socket_ >= 0) close(socket_);
}

// The 50 ms wait for exit doubles as the pause between looks, so a program that dies early ends
// the wait at once instead of at the deadline. Empty covers both cases.
std::optional<int> wait_for_loopback_port(ChildProcess& process, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto port = loopback_listener_of(process.pid())) return port;
        // Nothing to wait on until the program listens: look again shortly, to the deadline.
        if (process.wait_for_exit(50ms)) return std::nullopt;
    }
    return std::nullopt;
}

// Asks the server to close the connection and reads until it does, so the end of the stream marks
// the end of the answer. An HTTP error status is still a response; the error string is for failed
// transport or an answer that isn't HTTP.
std::expected<HttpResponse, std::string> http_request(int port, std::string_view method, std::string_view path,
                                                      std::string_view body, std::chrono::milliseconds limit) {
    const int fd = loopback_socket_to(port, limit);
    if (fd < 0) return std::unexpected(errno_text("connect"));
    std::string request = std::string(method) + " " + std::string(path) +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\nContent-Type: application/json\r\n" +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    if (!write_all(fd, request)) {
        close(fd);
        return std::unexpected(errno_text("send"));
    }
    std::string answer;
    std::array<char, 65536> buffer{};
    while (true) {
        const auto got = read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            close(fd);
            return std::unexpected(errno_text("receive"));
        }
        if (got == 0) break;
        answer.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(fd);
    const auto head_end = answer.find("\r\n\r\n");
    if (head_end == std::string::npos || !answer.starts_with("HTTP/1."))
        return std::unexpected("not an HTTP answer: " + answer);
    HttpResponse response;
    // In "HTTP/1.1 200 OK" the first space is at index 8, and atoi reads 200 from index 9 up to
    // the next space.
    response.status = std::atoi(answer.c_str() + answer.find(' ') + 1);
    std::string head = answer.substr(0, head_end);
    // Header names are case-insensitive, so the search below runs on a lowercased copy; the body
    // is cut from the untouched answer.
    std::ranges::transform(head, head.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    response.body = answer.substr(head_end + 4);
    if (head.find("transfer-encoding: chunked") != std::string::npos) response.body = dechunk(response.body);
    return response;
}

LoopbackServer::LoopbackServer(std::function<std::optional<std::string>(std::string_view)> serve, Serving serving)
    : serve_(std::move(serve)) {
    // The socket is bound to port zero and listening before the thread starts, so port_ is known
    // and clients can connect as soon as the constructor returns.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::jthread([this, serving] {
        while (true) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR) continue;
                return;  // shut down
            }
            // One by one, the next client waits in the listen queue until the current one is
            // answered. Otherwise each gets its own thread, and serve_ must cope with calls
            // running at the same time.
            if (serving == Serving::OneByOne) serve_one(client);
            else connections_.emplace_back([this, client] { serve_one(client); });
        }
    });
}

// The order matters: the accepting thread is the one that adds to connections_, so it has to be
// finished before they are cleared, and the listener is closed last so that its number can't be
// reused while accept may still use it.
LoopbackServer::~LoopbackServer() {
    shutdown(listener_, SHUT_RDWR);  // wakes the accepting thread
    thread_.join();
    connections_.clear();
    close(listener_);
}

void LoopbackServer::serve_one(int client) {
    // A client that connects but sends nothing holds this call for at most five seconds per read.
    timeval timeout{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string head;
    std::array<char, 4096> buffer{};
    // Reads up to the blank line that ends the head; the size bound stops a head that never ends.
    // A request body isn't waited for.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const auto got = read(client, buffer.data(), buffer.size());
        if (got <= 0) break;
        head.append(buffer.data(), static_cast<std::size_t>(got));
    }
    const auto first = head.find(' ');
    const auto second = first == std::string::npos ? first : head.find(' ', first + 1);
    // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, giving "/a?b" with its query. A request
    // line without two spaces gives an empty path, which is still served and recorded.
    const std::string path = second == std::string::npos ? "" : head.substr(first + 1, second - first - 1);
    const auto page = serve_(path);
    const std::string body = page.value_or("not found");
    if (body.starts_with("HTTP/1.1 ")) (void)write_all(client, body);  // a whole response of the test's
    else
        (void)write_all(client,
                        "HTTP/1.1 " + std::string(page ? "200 OK" : "404 Not Found") +
                            "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
    close(client);
    {
        std::scoped_lock lock(mutex_);
        // Recorded only after the answer was written and the socket closed, so a test woken by
        // wait_for_path knows that this request has been dealt with.
        paths_.push_back(path);
    }
    requested_.notify_all();
}

// Paths already recorded count too, so a request that arrived before the call isn't missed. The
// earliest match is returned and stays in the list: a second call with the same prefix gives the
// same path again.
std::optional<std::string> LoopbackServer::wait_for_path(std::string_view prefix, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    requested_.wait_for(lock, limit, [&] {
        const auto match = std::ranges::find_if(paths_, [&](const std::string& p) { return p.starts_with(prefix); });
        if (match != paths_.end()) found = *match;
        return found.has_value();
    });
    return found;
}

// Decodes form-style text: "a%20b+c" becomes "a b c". A percent sign with fewer than two
// characters after it is kept as it stands.
std::string url_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i] == '+' ? ' ' : text[i]);
        }
    }
    return out;
}

}  // namespace zelvo::testing
