// The machine's HTTP client against the hub stand-in, a real HTTPS server on 127.0.0.1 the test
// starts: the head before the body, the body in pieces no larger than asked, the client's own
// and extra headers on the wire, redirects left to the caller, the sink's stops, and each way a
// request fails reported as the kind it is.
#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "hub_fixture.hpp"
#include "platform/http_client.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {

// Internal to this test: the failure kinds by name in gtest's output.
static void PrintTo(HttpFailure::Kind kind, std::ostream* out) {
    // The enumerator's numeric value picks the name, so the order here has to follow that of
    // HttpFailure::Kind, and a value above 2 would read past the array.
    constexpr std::string_view names[] = {"Send", "Read", "Stopped"};
    *out << names[static_cast<std::size_t>(kind)];
}

namespace {

using namespace std::chrono_literals;
using hub_fixture::Answer;
using Kind = HttpFailure::Kind;

// One running server, the certificates made for it and client options that trust them. The members
// are built from top to bottom, folder, certificates, server, and destroyed the other way round,
// so the folder is still there for as long as the server runs. Reordering them would break both.
class Loopback {
public:
    Loopback() : certificates_(hub_fixture::make_test_certificates(folder_.path())), server_(certificates_) {}

    [[nodiscard]] hub_fixture::HubFixture& server() { return server_; }
    // Base and path are joined without a separator, so the path has to bring its own leading
    // slash.
    [[nodiscard]] std::string url(std::string_view path) const { return server_.base_url() + std::string(path); }

    // The limits are wide enough for a local server, so a passing request does not depend on the
    // machine's speed. The case that needs a short limit changes its own copy. The test's own
    // authority is what lets the client accept this server.
    [[nodiscard]] HttpClientOptions options(std::size_t piece_bytes = 0) const {
        return {.user_agent = "zelvo-test/1",
                .connect_limit = 5s,
                .request_limit = 10s,
                .piece_bytes = piece_bytes,
                .authorities = certificates_.ca};
    }

private:
    zelvo::testing::TempDir folder_;
    hub_fixture::TestCertificates certificates_;
    hub_fixture::HubFixture server_;
};

// Records what it is shown, in order; stops where it is told to.
class RecordingSink final : public HttpSink {
public:
    enum class StopAt { Never, Head, FirstPiece };
    explicit RecordingSink(StopAt stop = StopAt::Never) : stop_(stop) {}

    // The head is recorded before the answer is given, so a sink that stops here still counts one
    // head.
    bool head(const HttpHead& head) override {
        heads.push_back(head);
        return stop_ != StopAt::Head;
    }
    bool body(std::string_view piece) override {
        if (heads.empty()) body_before_head = true;
        // The view is copied into a string, so the record does not depend on the client's buffer
        // after the call.
        pieces.emplace_back(piece);
        return stop_ != StopAt::FirstPiece;
    }

    [[nodiscard]] std::string whole_body() const {
        std::string body;
        for (const auto& piece : pieces) body += piece;
        return body;
    }

    std::vector<HttpHead> heads;
    std::vector<std::string> pieces;
    bool body_before_head = false;

private:
    StopAt stop_;
};

// Each row of 26 letters starts one letter later than the row before: index 0 gives 'a', 1 gives
// 'h', and 26 gives (182 + 1) % 26 = 1, so 'b'. The text repeats only after 676 characters, and
// 4096 is not a multiple of that, so two neighbouring pieces that changed places would show in a
// comparison.
std::string varied_text(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return text;
}

TEST(HttpClient, GivesTheHeadThenTheBodyInPiecesAndSendsItsOwnAndTheExtraHeaders) {
    Loopback loopback;
    const std::string body = varied_text(200 * 1024);
    // The server writes 16 KiB at a time, four times what the client is asked to hand on, so the
    // small pieces the sink sees must be the client's doing. The two headers differ only in case,
    // and the first is padded with spaces and tabs, to check lookup and trimming together.
    loopback.server().script(
        "/file",
        {{.headers = {{"X-Fixture", " \t two words \t"}, {"x-fixture", "second"}}, .body = body, .piece = 16 * 1024}});
    const auto client = make_http_client(loopback.options(4096));
    ASSERT_TRUE(client.has_value()) << client.error();
    RecordingSink sink;
    const std::vector<std::string> extra{"Accept-Encoding: identity", "X-Asked: yes"};

    const auto got = (*client)->get(loopback.url("/file"), extra, sink);

    ASSERT_TRUE(got.has_value()) << got.error().text << ": " << got.error().detail;
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_EQ(sink.heads.size(), 1u);
    const HttpHead& head = sink.heads.front();
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.announced_length, body.size());
    EXPECT_EQ(head.host, "127.0.0.1");
    EXPECT_EQ(head.header("x-FIXTURE"), "two words");  // the first of that name, trimmed
    EXPECT_EQ(head.header("absent"), std::nullopt);
    EXPECT_FALSE(sink.body_before_head);
    // 204800 bytes in pieces of at most 4096 take at least 50 calls.
    EXPECT_GT(sink.pieces.size(), 1u);
    for (const auto& piece : sink.pieces) EXPECT_LE(piece.size(), 4096u);
    EXPECT_EQ(sink.whole_body(), body);

    const auto requests = loopback.server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().method, "GET");
    EXPECT_EQ(requests.front().headers.at("user-agent"), "zelvo-test/1");
    EXPECT_EQ(requests.front().headers.at("accept-encoding"), "identity");
    EXPECT_EQ(requests.front().headers.at("x-asked"), "yes");
}

TEST(HttpClient, LeavesARedirectToTheCaller) {
    Loopback loopback;
    loopback.server().script("/moved", {{.status = 302, .headers = {{"Location", "/elsewhere"}}, .body = "moved"}});
    // The target is scripted so that a client following the redirect would get a proper answer and
    // be caught by the counts below, not by an unrelated error.
    loopback.server().script("/elsewhere", {{.body = "not to be fetched"}});
    const auto client = make_http_client(loopback.options()).value();
    RecordingSink sink;

    // A 302 is a completed request, not a failure: get() succeeds and the status reaches the
    // caller through the head.
    ASSERT_TRUE(client->get(loopback.url("/moved"), {}, sink).has_value());

    ASSERT_EQ(sink.heads.size(), 1u);
    EXPECT_EQ(sink.heads.front().status, 302);
    EXPECT_EQ(sink.heads.front().header("location"), "/elsewhere");
    EXPECT_EQ(sink.whole_body(), "moved");
    EXPECT_EQ(loopback.server().requests().size(), 1u);
}

TEST(HttpClient, ReportsEachFailureAsItsKind) {
    Loopback loopback;
    // Sent in 64 pieces, so plenty of the body is still to come when a sink stops at the head or
    // at the first piece.
    loopback.server().script("/whole", {{.body = varied_text(64 * 1024), .piece = 1024}});
    // 1000 of the 4096 announced bytes are sent, so the head arrives whole and the failure falls
    // in the body.
    loopback.server().script("/cut", {{.body = varied_text(4096), .cut_after = 1000}});
    // 4096 bytes in pieces of 512 make eight pieces, and the seven pauses between them alone take
    // 2.8 s. That is well past the 1 s limit its case sets, while the head can still arrive in
    // time.
    loopback.server().script("/slow", {{.body = varied_text(4096), .piece = 512, .pause = 400ms}});
    const std::string unheard = "https://127.0.0.1:1/whole";  // a port nobody listens on
    const std::string plain = "http" + loopback.url("/whole").substr(5);
    // The head count tells where a request broke off: the Send cases expect no head, while the
    // Read and Stopped cases expect one.
    const struct {
        std::string_view name;
        std::string url;
        HttpClientOptions options;
        RecordingSink::StopAt stop;
        Kind kind;
        std::size_t heads;  // how many heads the sink saw
    } cases[] = {
        {"the sink stops at the head", loopback.url("/whole"), loopback.options(), RecordingSink::StopAt::Head,
         Kind::Stopped, 1},
        {"the sink stops at the first piece", loopback.url("/whole"), loopback.options(1024),
         RecordingSink::StopAt::FirstPiece, Kind::Stopped, 1},
        {"the body ends before its announced length", loopback.url("/cut"), loopback.options(),
         RecordingSink::StopAt::Never, Kind::Read, 1},
        {"the body outlasts the request's limit", loopback.url("/slow"),
         [&] {
             auto options = loopback.options();
             options.request_limit = 1s;
             return options;
         }(),
         RecordingSink::StopAt::Never, Kind::Read, 1},
        {"nobody listens", unheard, loopback.options(), RecordingSink::StopAt::Never, Kind::Send, 0},
        {"plain http where only https is allowed", plain, loopback.options(), RecordingSink::StopAt::Never, Kind::Send,
         0},
        {"a server the client's authorities did not sign", loopback.url("/whole"),
         [&] {
             // Only the authorities change, so the refusal can come from nothing but the trust in
             // the certificate.
             auto options = loopback.options();
             options.authorities = std::nullopt;  // the system's, which know nothing of the test's
             return options;
         }(),
         RecordingSink::StopAt::Never, Kind::Send, 0},
    };
    // Each case gets a client and a sink of its own, since the options differ and the counts must
    // start at zero. The server is shared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto client = make_http_client(c.options);
        ASSERT_TRUE(client.has_value()) << client.error();
        RecordingSink sink(c.stop);
        const auto got = (*client)->get(c.url, {}, sink);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, c.kind) << got.error().text;
        // The text is empty for Stopped and for no other kind: there the sink ended the request
        // itself, and nothing went wrong that would need words.
        EXPECT_EQ(got.error().text.empty(), c.kind == Kind::Stopped) << got.error().text;
        EXPECT_EQ(sink.heads.size(), c.heads);
        // Once the sink has said stop it must not be called again: no piece after a refused head,
        // and no second piece after a refused first one.
        if (c.stop == RecordingSink::StopAt::Head) {
            EXPECT_TRUE(sink.pieces.empty());
        } else if (c.stop == RecordingSink::StopAt::FirstPiece) {
            EXPECT_EQ(sink.pieces.size(), 1u);
        }
    }
}

}  // namespace
}  // namespace zelvo::platform
