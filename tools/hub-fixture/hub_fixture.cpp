/*
 * Runs a scripted HTTPS server on a loopback port. The acceptor thread in serve() hands each
 * accepted socket to a thread of its own, where answer() does the TLS handshake, reads one
 * request, records it, takes the next scripted answer for its path and writes it out before
 * closing. mutex_ guards the scripts, the recorded requests, the list of threads and the stop
 * flag. The certificate files must exist before the server is constructed, since the constructor
 * loads them.
 */
#include "hub_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace zelvo::hub_fixture {
namespace {

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("the command failed: " + command);
}

std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
}

bool send_all(SSL* ssl, std::string_view bytes) {
    while (!bytes.empty()) {
        // SSL_write takes its length as an int, so a long body goes out in calls of at most 1 MiB.
        const int sent = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The request head up to the blank line, or nothing when the peer went away first.
std::optional<Request> read_request(SSL* ssl) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        // The size is tested before the append, so a head may grow past 64 KiB by one buffer
        // before the next read gives up on it.
        if (got <= 0 || head.size() > 64 * 1024) return std::nullopt;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    Request request;
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const auto space = first.find(' ');
    const auto second_space = first.find(' ', space + 1);
    request.method = first.substr(0, space);
    // For "GET /v1/a HTTP/1.1" the spaces are at 3 and 9, so the path is the 5 characters from
    // index 4.
    request.path = first.substr(space + 1, second_space - space - 1);
    for (std::size_t at = line_end + 2; at < head.size();) {
        const std::size_t end = head.find("\r\n", at);
        // Two line ends in a row make end equal to at, which marks the blank line that closes the
        // head.
        if (end == at || end == std::string::npos) break;
        const std::string line = head.substr(at, end - at);
        const auto colon = line.find(':');
        // Lower-case names let range_start() find the header however the client spelled it. A
        // repeated header keeps its last value.
        if (colon != std::string::npos) request.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
        at = end + 2;
    }
    return request;
}

// The K of "bytes=K-".
std::optional<std::uint64_t> range_start(const Request& request) {
    const auto found = request.headers.find("range");
    if (found == request.headers.end() || !found->second.starts_with("bytes=") || !found->second.ends_with("-"))
        return std::nullopt;
    // "bytes=" is 6 characters and the final "-" one more: "bytes=100-" has 10, so 3 digits are
    // taken from index 6, giving 100.
    return std::stoull(found->second.substr(6, found->second.size() - 7));
}

}  // namespace

// Makes a self-signed authority, then a server key with a signing request, then the server
// certificate signed by that authority. Each step reads files the previous ones wrote, so the
// order matters. The paths go to the shell in single quotes, so the folder name must not contain
// one.
TestCertificates make_test_certificates(const std::filesystem::path& folder) {
    const std::string f = folder.string();
    const std::string quiet = " 2>/dev/null";
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout '" + f + "/ca.key' -out '" + f +
        "/ca.pem' -subj '/CN=Zelvo Test Hub CA' -days 2 -addext basicConstraints=critical,CA:TRUE" + quiet);
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout '" + f + "/server.key' -out '" + f +
        "/server.csr' -subj '/CN=127.0.0.1'" + quiet);
    // Clients match an IP address against subjectAltName, so the certificate needs this entry
    // besides its subject. The temporary stream closes at the end of the statement, which puts the
    // text on disk before openssl reads it.
    std::ofstream(folder / "server.ext") << "subjectAltName=IP:127.0.0.1\n";
    run("openssl x509 -req -in '" + f + "/server.csr' -CA '" + f + "/ca.pem' -CAkey '" + f +
        "/ca.key' -CAcreateserial -out '" + f + "/server.pem' -days 2 -extfile '" + f + "/server.ext'" + quiet);
    return {folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}

// Defined here so that the header needs no OpenSSL types. Freeing a null context is allowed, which
// covers a constructor that throws before one was made.
struct HubFixture::Tls {
    SSL_CTX* context = nullptr;
    ~Tls() { SSL_CTX_free(context); }
};

HubFixture::HubFixture(const TestCertificates& certificates) : tls_(std::make_unique<Tls>()) {
    // A client that stops reading mid-body must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    tls_->context = SSL_CTX_new(TLS_server_method());
    if (tls_->context == nullptr ||
        SSL_CTX_use_certificate_chain_file(tls_->context, certificates.certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_->context, certificates.key.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("the fixture hub could not load its certificate");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the fixture hub could not listen");
    port_ = ntohs(address.sin_port);
    // Started last, when the socket already listens and port_ is set, so a client can connect as
    // soon as the constructor returns.
    acceptor_ = std::thread([this] { serve(); });
}

HubFixture::~HubFixture() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ::shutdown(listener_, SHUT_RDWR);
    // The acceptor is joined first: after that connections_ no longer grows, and the listener can
    // be closed without its number being reused under a pending accept.
    acceptor_.join();
    ::close(listener_);
    for (auto& connection : connections_) connection.join();
}

std::string HubFixture::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

void HubFixture::script(const std::string& path, std::vector<Answer> answers) {
    const std::lock_guard lock(mutex_);
    // Scripting a path again replaces its answers and starts over at the first one.
    scripts_[path] = {std::move(answers), 0};
}

std::vector<Request> HubFixture::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

Answer HubFixture::next_answer(const std::string& path) {
    const std::lock_guard lock(mutex_);
    auto found = scripts_.find(path);
    if (found == scripts_.end() || found->second.first.empty()) return Answer{.status = 404};
    auto& [answers, next] = found->second;
    // With three answers, successive requests get indexes 0, 1, 2, 2 and so on. The answer is
    // returned by value, so a later script() call cannot change one that is being sent.
    const Answer& chosen = answers[std::min(next, answers.size() - 1)];
    ++next;
    return chosen;
}

void HubFixture::serve() {
    for (;;) {
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const std::lock_guard lock(mutex_);
        if (socket < 0 || stopping_) {
            if (socket >= 0) ::close(socket);
            return;
        }
        // A thread for each connection keeps a slow or paused body from holding up other clients.
        connections_.emplace_back([this, socket] { answer(socket); });
    }
}

void HubFixture::answer(int socket) {
    SSL* ssl = SSL_new(tls_->context);
    SSL_set_fd(ssl, socket);
    if (SSL_accept(ssl) == 1) {
        if (auto request = read_request(ssl)) {
            {
                const std::lock_guard lock(mutex_);
                requests_.push_back(*request);
            }
            Answer chosen = next_answer(request->path);
            // A view into chosen.body, so chosen has to stay alive and its body unmodified until
            // sending is over.
            std::string_view body = chosen.body;
            std::vector<std::pair<std::string, std::string>> headers = chosen.headers;
            // With a 10-byte body, "bytes=4-" gives 206, "bytes 4-9/10" and the last 6 bytes,
            // while a start of 10 gives 416 and no body.
            if (const auto start = range_start(*request); start && chosen.honour_range) {
                if (*start >= chosen.body.size()) {
                    chosen.status = 416;
                    body = {};
                } else {
                    chosen.status = 206;
                    headers.emplace_back("Content-Range", "bytes " + std::to_string(*start) + "-" +
                                                              std::to_string(chosen.body.size() - 1) + "/" +
                                                              std::to_string(chosen.body.size()));
                    body.remove_prefix(*start);
                }
            }
            std::string head = "HTTP/1.1 " + std::to_string(chosen.status) + " Fixture\r\nConnection: close\r\n";
            for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
            if (!chosen.no_length)
                head += "Content-Length: " + std::to_string(chosen.content_length.value_or(body.size())) + "\r\n";
            head += "\r\n";
            bool open = send_all(ssl, head);
            body = body.substr(0, std::min(body.size(), chosen.cut_after));
            while (open && !body.empty()) {
                // A piece size of 0 counts as 1; otherwise the loop would never get to the end of
                // the body.
                const std::size_t piece = std::min(body.size(), std::max<std::size_t>(chosen.piece, 1));
                open = send_all(ssl, body.substr(0, piece));
                body.remove_prefix(piece);
                if (chosen.pause.count() > 0) std::this_thread::sleep_for(chosen.pause);
            }
            if (open) SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
    ::close(socket);
}

}  // namespace zelvo::hub_fixture
