/*
 * Serves a fixed set of pages and downloads over loopback TCP from one background thread, and
 * collects the texts the pages report back. `start` binds and listens, then hands the listener to
 * the thread, which loops in `accept_connections`: accept what is waiting, poll, and pass a
 * connection that has data to `serve_connection`, which reads the request, picks the answer by
 * path and writes it. The report list is shared between the threads, reached through its lock and
 * kept alive by a shared pointer on both sides. Destroying the server asks the thread to stop and
 * joins it.
 */
#include "modules/browser/fixture_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/threads.hpp"
#include "core/unique_fd.hpp"

namespace zelvo::browser {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view report_prefix = "/report?";
constexpr std::size_t read_buffer_size = 8192;
// Used twice: as the limit on a single recv from an accepted connection, and as the time a
// connection may stay silent before `accept_connections` drops it.
constexpr auto read_timeout = 2s;
// Longest wait of one poll. New connections and data wake it sooner, so this mainly bounds how
// late an idle thread notices a stop request.
constexpr auto idle_poll = 10ms;
constexpr std::size_t slow_chunk = 65536;
// The 8388608 bytes of slow.bin make 128 chunks of 65536, so the pauses alone last 128 * 40 ms =
// 5.12 s, time in which the download is still running and can be cancelled.
constexpr auto slow_pause = 40ms;

std::string system_text(int error) { return std::system_category().message(error); }

// The page asks the hub's command bridge for the shell snapshot the way the hub's own pages
// do, and sends what happened back to "/report?" through an image load, once.
constexpr std::string_view invoke_probe_body =
    R"(<pre id="result">a correr</pre><script>)"
    R"((function(){var w=window.webkit;)"
    R"(var probes=['webkit:'+typeof w,)"
    R"('handler:'+typeof(w&&w.messageHandlers&&w.messageHandlers.zelvo),)"
    R"('events:'+typeof globalThis.__zelvoDeliverEvent];)"
    R"(var done=false;function report(outcome){if(done)return;done=true;)"
    R"(var line=probes.concat(['invoke:'+outcome]).join(' ');)"
    R"(document.getElementById('result').textContent=line;)"
    R"(new Image().src='/report?'+encodeURIComponent('invoke '+line);})"
    R"(setTimeout(function(){report('no-answer');},4000);)"
    R"(function invoke(cmd){return new Promise(function(resolve,reject){)"
    R"(document.addEventListener('zelvo:ipc-settle',function(e){var s=JSON.parse(String(e.detail));)"
    R"(if(s.id!==1)return;if(s.ok)resolve(s.value);else reject(s.value);});)"
    R"(document.dispatchEvent(new CustomEvent('zelvo:ipc-call',{detail:JSON.stringify({id:1,cmd:cmd,args:{}})}));});})"
    R"(try{var answer=invoke('get_shell_snapshot');)"
    R"(if(answer&&typeof answer.then==='function')answer.then(function(){report('resolved');},)"
    R"(function(){report('rejected');});else report('no-promise');}catch(e){report('threw');}})();</script>)";

struct FixturePage {
    std::string_view path;
    std::string_view title;
    std::string_view body;
};

// Paths are compared whole, query included, so "/a?x" finds no page and gets the 404.
constexpr std::array<FixturePage, 5> fixture_pages{{
    {"/a", "Página A", R"(<h1>Pagina A</h1><p id="a">A</p>)"},
    {"/b", "Página B", R"(<h1>Pagina B</h1><p id="b">B</p>)"},
    {"/blank", "Abrir noutro separador",
     R"(<a id="go" target="_blank" href="/b">B</a><script>document.getElementById('go').click();</script>)"},
    {"/invoke", "Tentativa de invoke", invoke_probe_body},
    {"/blocked", "Esquema bloqueado", R"(<a id="go" href="file:///C:/Windows/win.ini">ficheiro</a>)"},
}};

struct FixtureDownload {
    std::string_view path;
    char byte;
    // Sent as the Content-Length and also used as the number of copies of `byte` written, so the
    // header and the body agree.
    std::size_t size;
    std::string_view file_name;
    bool paced;  // written in chunks with a pause after each
};

// In a raw literal both backslashes of each pair are sent. Inside a quoted header value a
// backslash escapes the next character, so a client that unescapes it reads ..\..\NUL.exe: parent
// steps followed by a Windows device name.
constexpr std::array<FixtureDownload, 3> fixture_downloads{{
    {"/download/deterministic.bin", 'B', 4096, "deterministic.bin", false},
    {"/download/hostile", 'C', 512, R"(..\\..\\NUL.exe)", false},
    {"/download/slow.bin", 'D', 8388608, "slow.bin", true},
}};

// The length is written by hand and must follow the body: 15 bytes of doctype, 22 of meta, 18 of
// title and 10 of paragraph make 65.
constexpr std::string_view not_found_answer =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 65\r\n"
    "Connection: close\r\n\r\n"
    R"(<!doctype html><meta charset="utf-8"><title>404</title><p>404</p>)";
constexpr std::string_view no_content_answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";

// Writes every byte: an interrupted write is retried, one that takes nothing is an error. A
// peer that went away is an error, never a signal.
std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    // One send may take only part of the bytes: if 1000 of 4096 are taken, the next turn offers
    // the remaining 3096. Empty input succeeds without a call.
    while (!bytes.empty()) {
        const auto written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return std::unexpected(system_text(errno));
        if (written == 0) return std::unexpected(std::string("the connection took no bytes"));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Lines of the request, read through one buffer; a read that fails (the timeout included)
// is an error, the end of the stream ends the line.
class RequestReader {
public:
    // Borrows the descriptor: the caller keeps it open while the reader is in use and closes it
    // afterwards.
    explicit RequestReader(int fd) : fd_(fd) {}

    // Up to and including the first line feed; empty at the end of the stream.
    std::expected<std::string, std::string> line() {
        std::string text;
        while (true) {
            // Refill only once everything buffered is consumed, because `refill` overwrites the
            // buffer from its start. Bytes after a line feed stay between `start_` and `end_` for
            // the next call.
            if (start_ == end_) {
                const auto read = refill();
                if (!read) return std::unexpected(read.error());
                if (*read == 0) break;
            }
            const std::string_view waiting(buffer_.data() + start_, end_ - start_);
            const auto found = waiting.find('\n');
            const auto taken = found == std::string_view::npos ? waiting.size() : found + 1;
            text.append(waiting.substr(0, taken));
            start_ += taken;
            if (found != std::string_view::npos) break;
        }
        // Checked on the whole line rather than on each read, since a character of several bytes
        // may be split between two reads.
        if (!is_valid_utf8(text)) return std::unexpected(std::string("the request is not UTF-8"));
        return text;
    }

private:
    std::expected<std::size_t, std::string> refill() {
        while (true) {
            const auto read = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
            if (read < 0 && errno == EINTR) continue;
            if (read < 0) return std::unexpected(system_text(errno));
            start_ = 0;
            end_ = static_cast<std::size_t>(read);
            return end_;
        }
    }

    int fd_;
    std::array<char, read_buffer_size> buffer_{};
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// The second word of the request line, split at Unicode white space; "/" without one.
std::string request_path(std::string_view request_line) {
    // The words below are views into this string, so it has to outlive them.
    const std::u16string units = utf8_to_utf16_lossy(request_line);
    std::vector<std::u16string_view> words;
    std::size_t begin = 0;
    // Runs one step past the last unit so that a word ending the text is stored too. For "GET /a
    // HTTP/1.1" the space at 3 closes "GET", the one at 6 closes "/a", and the end closes the
    // version.
    for (std::size_t at = 0; at <= units.size(); ++at) {
        if (at < units.size() && !is_unicode_whitespace(units[at])) continue;
        if (at > begin) words.emplace_back(units.data() + begin, at - begin);
        begin = at + 1;
    }
    return words.size() < 2 ? std::string("/") : utf16_to_utf8_lossy(words[1]);
}

std::string html_page(const FixturePage& page) {
    // Built before the header because the length counts bytes, not characters: the "á" in a title
    // takes two. Page bodies are arguments, not format strings, so the braces of a script need no
    // doubling.
    const auto text = fmt::format(R"(<!doctype html><meta charset="utf-8"><title>{}</title>{})", page.title, page.body);
    return fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: "
        "close\r\n\r\n{}",
        text.size(), text);
}

std::expected<void, std::string> send_download(int fd, const FixtureDownload& download) {
    const auto head = fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: {}\r\n"
        "Content-Disposition: attachment; filename=\"{}\"\r\nConnection: close\r\n\r\n",
        download.size, download.file_name);
    if (auto sent = write_all(fd, head); !sent) return sent;
    if (!download.paced) return write_all(fd, std::string(download.size, download.byte));
    // A failed chunk means the client went away or cancelled: the answer simply ends.
    const std::string chunk(slow_chunk, download.byte);
    // The substr cuts the last chunk to what is left, so the total matches the announced size even
    // if that is no multiple of the chunk.
    for (std::size_t written = 0; written < download.size; written += chunk.size()) {
        if (!write_all(fd, std::string_view(chunk).substr(0, download.size - written))) return {};
        std::this_thread::sleep_for(slow_pause);
    }
    return {};
}

void store_report(FixtureServer::Reports& reports, std::string_view path) {
    // Decoded before the lock is taken, so the list is held only for the check and the insertion.
    // When the list is full or poisoned the text is dropped, and the page still gets its 204.
    const std::string text = decode_fixture_report(path);
    auto list = reports.lock();
    if (!list || (*list)->size() >= fixture_report_limit) return;
    (*list)->emplace_back(truncate_to_characters(text, fixture_report_characters));
}

// Reads one request and writes its one answer.
std::expected<void, std::string> serve_connection(int fd, FixtureServer::Reports& reports) {
    // A duplicate refers to the same socket, so the receive timeout set at accept applies here
    // too, and closing it leaves the caller's descriptor open for the answer. The 3 keeps the new
    // number clear of the standard streams.
    const UniqueFd reading(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!reading.valid()) return std::unexpected(system_text(errno));
    RequestReader reader(reading.get());
    const auto request_line = reader.line();
    if (!request_line) return std::unexpected(request_line.error());
    // Header contents are not used, but they are read up to the blank line: on Linux, closing a
    // TCP socket with unread input resets the connection, and the client could lose the answer.
    while (true) {
        const auto header = reader.line();
        if (!header) return std::unexpected(header.error());
        if (header->empty() || *header == "\n" || *header == "\r\n") break;
    }
    const std::string path = request_path(*request_line);
    if (path.starts_with(report_prefix)) {
        store_report(reports, path);
        return write_all(fd, no_content_answer);
    }
    for (const auto& page : fixture_pages)
        if (page.path == path) return write_all(fd, html_page(page));
    for (const auto& download : fixture_downloads)
        if (download.path == path) return send_download(fd, download);
    return write_all(fd, not_found_answer);
}

// A connection accepted and not yet read, and when it was accepted.
struct Accepted {
    UniqueFd connection;
    std::chrono::steady_clock::time_point since;
};

// Takes every connection waiting on the listener; false when the listener failed.
bool accept_waiting(const UniqueFd& listener, std::vector<Accepted>& accepted) {
    while (true) {
        // The listener does not block, so the loop ends with EAGAIN once the queue is empty. On
        // Linux the accepted socket does not inherit that mode: its reads block, bounded by the
        // timeout set below.
        UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        const timeval limit{.tv_sec = std::chrono::seconds(read_timeout).count(), .tv_usec = 0};
        (void)::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);  // best effort
        accepted.push_back({std::move(connection), std::chrono::steady_clock::now()});
    }
}

// Answers are written one at a time, in the order the connections came, but only to those
// that have sent something: a browser opens connections it never sends a request on (for a
// load it cancels, or ahead of one), and such a connection must not hold back the requests
// behind it. It is closed once it has been silent for the read timeout.
void accept_connections(const std::stop_token& stop, const UniqueFd& listener, FixtureServer::Reports& reports) {
    std::vector<Accepted> accepted;
    std::vector<pollfd> watched;
    while (!stop.stop_requested()) {
        if (!accept_waiting(listener, accepted)) return;
        // Slot 0 is the listener, so `accepted[i]` is watched at slot i + 1. `accepted` must not
        // change between here and the loop that reads the results.
        watched.assign(1, {.fd = listener.get(), .events = POLLIN, .revents = 0});
        for (const Accepted& waiting : accepted)
            watched.push_back({.fd = waiting.connection.get(), .events = POLLIN, .revents = 0});
        const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(idle_poll.count()));
        if (ready < 0 && errno != EINTR) return;
        // Taken once, before any answer is written, so the time spent on one connection does not
        // count against the others of the same round.
        const auto polled = std::chrono::steady_clock::now();
        std::vector<Accepted> still_silent;
        for (std::size_t at = 0; at < accepted.size(); ++at) {
            // Readiness is tested before age: a request that arrived during a 5 s download is
            // still answered, although its connection is past the timeout. After an interrupted
            // poll `ready` is negative and the results are not looked at.
            if (ready > 0 && watched[at + 1].revents != 0) {
                (void)serve_connection(accepted[at].connection.get(), reports);  // a failure only loses its answer
            } else if (polled - accepted[at].since < read_timeout) {
                still_silent.push_back(std::move(accepted[at]));
            }
        }
        // Drops the served and the timed-out entries together with their connections, and keeps
        // the silent ones in arrival order.
        accepted = std::move(still_silent);
    }
}

std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// The byte of the two characters after a "%": two hexadecimal digits, or a plus sign and one.
std::optional<char> escaped_byte(char first, char second) {
    // "41" gives 4 * 16 + 1 = 65, the letter A, and "+A" gives 10. An empty result tells a
    // malformed escape from a valid zero byte.
    const auto low = hex_digit(second);
    if (!low) return std::nullopt;
    if (first == '+') return static_cast<char>(*low);
    const auto high = hex_digit(first);
    if (!high) return std::nullopt;
    return static_cast<char>(*high * 16 + *low);
}

}  // namespace

std::string decode_fixture_report(std::string_view path) {
    while (path.starts_with(report_prefix)) path.remove_prefix(report_prefix.size());
    std::string bytes;
    for (std::size_t at = 0; at < path.size(); ++at) {
        const char c = path[at];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && at + 2 < path.size()) {
            // For "%20" the byte is 2 * 16 + 0 = 32, and `at` skips both digits. For "%zz" only
            // the "%" is stored and the two letters are read as ordinary characters. A "%" with
            // fewer than two characters after it never gets here.
            const auto byte = escaped_byte(path[at + 1], path[at + 2]);
            if (byte) at += 2;
            bytes.push_back(byte.value_or('%'));
        } else {
            bytes.push_back(c);
        }
    }
    // Converted only after all the bytes are joined, since one character may span several escapes:
    // "%C3%A1" is two bytes but a single "á".
    return utf8_lossy(bytes);
}

std::expected<std::unique_ptr<FixtureServer>, std::string> FixtureServer::start() {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid()) return std::unexpected(system_text(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system pick a free one. getsockname, which must follow bind, then writes the
    // chosen port back into `address` for the origin.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::unexpected(system_text(errno));
    // `accept_waiting` relies on this flag: a blocking listener would hold the thread in accept4
    // once the queue is empty, and neither waiting requests nor a stop would be noticed.
    const int flags = ::fcntl(listener.get(), F_GETFL);
    if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return std::unexpected(system_text(errno));
    auto reports = std::make_shared<Reports>();
    std::jthread acceptor;
    try {
        // The thread owns the listener from here on and shares the report list. The socket already
        // listens, so a client that connects before the thread runs simply waits in the queue.
        acceptor = start_named_thread("browser", "fixtures",
                                      [listener = std::move(listener), reports](const std::stop_token& stop) {
                                          accept_connections(stop, listener, *reports);
                                      });
    } catch (const std::system_error& failure) {
        return std::unexpected(std::string(failure.what()));
    }
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<FixtureServer>(new FixtureServer(fmt::format("http://127.0.0.1:{}", ntohs(address.sin_port)),
                                                            std::move(reports), std::move(acceptor)));
}

FixtureServer::FixtureServer(std::string origin, std::shared_ptr<Reports> reports, std::jthread acceptor)
    : origin_(std::move(origin)), reports_(std::move(reports)), acceptor_(std::move(acceptor)) {}

FixtureServer::~FixtureServer() {
    // The stop is looked at once per round, so answers under way are finished first; a client
    // reading slow.bin to its end can make the join take about 5 s.
    acceptor_.request_stop();
    if (acceptor_.joinable()) acceptor_.join();
}

std::vector<std::string> FixtureServer::reports() const {
    auto list = reports_->lock();
    if (!list) return {};
    // Copies the list while the lock is still held, so the caller's vector is unaffected by later
    // reports.
    return **list;
}

}  // namespace zelvo::browser
