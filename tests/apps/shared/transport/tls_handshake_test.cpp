// A real TLS connection on 127.0.0.1: the hub's side serves a session's certificate and key,
// the device's side pins the fingerprint from the pairing link instead of trusting an
// authority.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "apps/shared/transport/session_hub.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "platform/signals.hpp"
#include "support/test_support.hpp"

namespace zelvo::transport {
namespace {

using zelvo::testing::HasValue;

constexpr int io_timeout_ms = 10'000;
constexpr std::string_view greeting = "zelvo hub ready";

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// Every read and write gives up after io_timeout_ms, so neither side can hang the test.
void set_io_timeouts(int fd) {
    const timeval limit{.tv_sec = io_timeout_ms / 1000, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

Fd listen_on_loopback(std::uint16_t& port) {
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    EXPECT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener.get(), 1), 0);
    socklen_t length = sizeof address;
    EXPECT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
    return listener;
}

// The hub's side: one connection, served with the session's certificate and key. True when
// the handshake completed and the greeting was sent.
bool serve_once(const Fd& listener, const TransportCertificate& certificate) {
    pollfd ready{.fd = listener.get(), .events = POLLIN, .revents = 0};
    if (::poll(&ready, 1, io_timeout_ms) != 1) return false;
    Fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0) return false;
    set_io_timeouts(connection.get());

    SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
    const auto der = certificate.certificate_der();
    const auto key = certificate.private_key_der();
    if (!context || SSL_CTX_use_certificate_ASN1(context.get(), static_cast<int>(der.size()), der.data()) != 1 ||
        SSL_CTX_use_PrivateKey_ASN1(EVP_PKEY_EC, context.get(), key.data(), static_cast<long>(key.size())) != 1 ||
        SSL_CTX_check_private_key(context.get()) != 1) {
        ADD_FAILURE() << "the TLS server could not load the session's certificate and key";
        return false;
    }
    SslPtr ssl(SSL_new(context.get()));
    SSL_set_fd(ssl.get(), connection.get());
    if (SSL_accept(ssl.get()) != 1) {
        ERR_clear_error();
        return false;
    }
    const bool sent =
        SSL_write(ssl.get(), greeting.data(), static_cast<int>(greeting.size())) == static_cast<int>(greeting.size());
    (void)SSL_shutdown(ssl.get());
    return sent;
}

// The device's check: the certificate presented at depth 0 must have the pinned fingerprint.
// Nothing else about it is trusted or needed.
int verify_pinned_fingerprint(int /*preverified*/, X509_STORE_CTX* store) {
    if (X509_STORE_CTX_get_error_depth(store) != 0) return 0;  // a self-signed session has no chain
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const auto* pinned = static_cast<const std::string*>(SSL_get_app_data(ssl));
    X509* presented = X509_STORE_CTX_get_current_cert(store);
    unsigned char* der = nullptr;
    const int length = i2d_X509(presented, &der);
    if (length <= 0) return 0;
    const auto fingerprint =
        hex_lower(crypto::sha256(std::span<const std::uint8_t>(der, static_cast<std::size_t>(length))));
    OPENSSL_free(der);
    if (!crypto::constant_time_equal(bytes_of(fingerprint), bytes_of(*pinned))) return 0;
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
}

struct ClientOutcome {
    bool handshake = false;
    long verify_result = X509_V_OK;
    std::string received;
};

ClientOutcome connect_pinned(std::uint16_t port, const std::string& pinned_fingerprint) {
    ClientOutcome outcome;
    Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    set_io_timeouts(socket.get());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "could not connect to the test server";
        return outcome;
    }
    SslCtxPtr context(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, verify_pinned_fingerprint);
    SslPtr ssl(SSL_new(context.get()));
    SSL_set_app_data(ssl.get(), const_cast<std::string*>(&pinned_fingerprint));
    SSL_set_fd(ssl.get(), socket.get());
    outcome.handshake = SSL_connect(ssl.get()) == 1;
    outcome.verify_result = SSL_get_verify_result(ssl.get());
    if (outcome.handshake) {
        std::array<char, 64> buffer{};
        const int read = SSL_read(ssl.get(), buffer.data(), static_cast<int>(buffer.size()));
        if (read > 0) outcome.received.assign(buffer.data(), static_cast<std::size_t>(read));
        (void)SSL_shutdown(ssl.get());
    }
    ERR_clear_error();
    return outcome;
}

// The fingerprint a device reads from the pairing link: the value after "&f=".
std::string fingerprint_from_link(const std::string& link) {
    const auto at = link.find("&f=");
    return at == std::string::npos ? std::string() : link.substr(at + 3);
}

struct Handshake {
    ClientOutcome client;
    bool server_done = false;
    bool server_ok = false;
};

Handshake handshake(const TransportCertificate& certificate, const std::string& pinned) {
    std::uint16_t port = 0;
    const Fd listener = listen_on_loopback(port);
    auto server = std::async(std::launch::async, [&] { return serve_once(listener, certificate); });
    Handshake result;
    result.client = connect_pinned(port, pinned);
    result.server_done = server.wait_for(std::chrono::milliseconds(2 * io_timeout_ms)) == std::future_status::ready;
    if (result.server_done) result.server_ok = server.get();
    return result;
}

class TlsHandshake : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::ignore_sigpipe(); }

    std::shared_ptr<const TransportCertificate> open_loopback_session(std::string& link) {
        const auto opened = hub_.open_session(SessionKind::Transfer, std::vector<std::string>{"127.0.0.1"});
        EXPECT_THAT(opened, HasValue());
        if (!opened) return nullptr;
        link = opened->pairing_link;
        auto certificate = hub_.certificate_of(opened->session_id);
        EXPECT_THAT(certificate, HasValue());
        return certificate ? *certificate : nullptr;
    }

    SessionHub hub_;
};

TEST_F(TlsHandshake, DeviceWithTheLinksFingerprintConnects) {
    std::string link;
    const auto certificate = open_loopback_session(link);
    ASSERT_NE(certificate, nullptr);
    ASSERT_TRUE(link.starts_with("zelvo1://127.0.0.1?s="));

    const auto result = handshake(*certificate, fingerprint_from_link(link));
    EXPECT_TRUE(result.client.handshake);
    EXPECT_EQ(result.client.verify_result, X509_V_OK);
    EXPECT_EQ(result.client.received, greeting);
    ASSERT_TRUE(result.server_done);
    EXPECT_TRUE(result.server_ok);
}

TEST_F(TlsHandshake, DeviceRefusesAnyOtherFingerprint) {
    std::string link;
    const auto certificate = open_loopback_session(link);
    ASSERT_NE(certificate, nullptr);
    std::string other_session_link;
    const auto other = open_loopback_session(other_session_link);
    ASSERT_NE(other, nullptr);

    std::string one_digit_off = certificate->fingerprint();
    one_digit_off.back() = one_digit_off.back() == '0' ? '1' : '0';
    const std::string cases[] = {
        one_digit_off,
        fingerprint_from_link(other_session_link),  // a real fingerprint, of another session
        std::string(64, '0'),
        "",
    };
    for (const auto& pinned : cases) {
        SCOPED_TRACE(pinned);
        const auto result = handshake(*certificate, pinned);
        EXPECT_FALSE(result.client.handshake);
        EXPECT_NE(result.client.verify_result, X509_V_OK);
        EXPECT_TRUE(result.client.received.empty());
        ASSERT_TRUE(result.server_done);
        EXPECT_FALSE(result.server_ok) << "the server saw a completed handshake";
    }
}

}  // namespace
}  // namespace zelvo::transport
