#pragma once
// A stand-in for the hub's web service in tests and benchmarks: an HTTPS server on 127.0.0.1
// with a certificate from a test certificate authority made for the run, answering each path
// with the answers a test scripted (statuses, headers, bodies cut short or stretched, slow
// bodies, ranges), and keeping every request it saw.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zelvo::hub_fixture {

// A certificate authority and a server certificate for 127.0.0.1 signed by it, made with the
// openssl program into `folder`: ca.pem (what a client trusts), server.pem and server.key.
struct TestCertificates {
    std::filesystem::path ca;
    std::filesystem::path certificate;
    std::filesystem::path key;
};
[[nodiscard]] TestCertificates make_test_certificates(const std::filesystem::path& folder);

struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers{};  // sent as given, after the status line
    std::string body{};
    // A "Range: bytes=K-" request gets 206, "Content-Range: bytes K-(size-1)/size" and the body
    // from K on; K at or past the end gets 416.
    bool honour_range = false;
    // The Content-Length sent; by default the length of what is sent. Absent with no_length.
    std::optional<std::uint64_t> content_length{};
    bool no_length = false;
    // Sends at most this many bytes of the body, then closes the connection.
    std::size_t cut_after = std::numeric_limits<std::size_t>::max();
    // Sends the body in pieces of this size with a pause after each.
    std::size_t piece = 64 * 1024;
    std::chrono::milliseconds pause{0};
};

struct Request {
    std::string method{};
    std::string path{};
    std::map<std::string, std::string> headers{};  // names in lower case
};

class HubFixture {
public:
    explicit HubFixture(const TestCertificates& certificates);
    ~HubFixture();
    HubFixture(const HubFixture&) = delete;
    HubFixture& operator=(const HubFixture&) = delete;

    // "https://127.0.0.1:<port>"
    [[nodiscard]] std::string base_url() const;
    // Each request for `path` ("/v1/...") takes the next answer; the last one repeats. A path
    // without answers gets 404.
    void script(const std::string& path, std::vector<Answer> answers);
    [[nodiscard]] std::vector<Request> requests() const;

private:
    struct Tls;
    void serve();
    void answer(int socket);
    [[nodiscard]] Answer next_answer(const std::string& path);

    std::unique_ptr<Tls> tls_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::vector<Answer>, std::size_t>> scripts_{};
    std::vector<Request> requests_{};
    std::vector<std::thread> connections_{};
    bool stopping_ = false;
    std::thread acceptor_;
};

}  // namespace zelvo::hub_fixture
