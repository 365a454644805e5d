// The self-check's page server, driven over real loopback sockets: exact answers, report
// texts, limits, silent clients and one-at-a-time serving; curl reads the heads as a second
// client.
#include "modules/browser/fixture_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/unique_fd.hpp"
#include "support/program_run.hpp"

namespace zelvo::browser {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<FixtureServer> started() {
    auto server = FixtureServer::start();
    EXPECT_TRUE(server.has_value());
    return server ? std::move(*server) : nullptr;
}

std::uint16_t port_of(const FixtureServer& server) {
    constexpr std::string_view prefix = "http://127.0.0.1:";
    EXPECT_TRUE(server.origin().starts_with(prefix)) << server.origin();
    return static_cast<std::uint16_t>(std::stoi(server.origin().substr(prefix.size())));
}

// A client connection with a 20 s receive limit, so a stuck server fails the test.
UniqueFd connected(const FixtureServer& server) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_of(server));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const timeval limit{.tv_sec = 20, .tv_usec = 0};
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

void send_text(const UniqueFd& fd, std::string_view text) {
    EXPECT_EQ(::send(fd.get(), text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Everything the server sends until it closes the connection.
std::string read_to_end(const UniqueFd& fd) {
    std::string answer;
    char buffer[65536];
    while (true) {
        const auto read = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (read <= 0) {
            EXPECT_EQ(read, 0) << "the server neither answered nor closed";
            return answer;
        }
        answer.append(buffer, static_cast<std::size_t>(read));
    }
}

std::string fixture_answer(const FixtureServer& server, std::string_view request) {
    const UniqueFd fd = connected(server);
    send_text(fd, request);
    return read_to_end(fd);
}

std::string fixture_get(const FixtureServer& server, std::string_view path) {
    return fixture_answer(server, "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

std::string page_answer(std::string_view page) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + std::string(page);
}

constexpr std::string_view page_a = R"(<!doctype html><meta charset="utf-8"><title>Página A</title>)"
                                    R"(<h1>Pagina A</h1><p id="a">A</p>)";
constexpr std::string_view not_found =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 65\r\nConnection: "
    "close\r\n\r\n"
    R"(<!doctype html><meta charset="utf-8"><title>404</title><p>404</p>)";
constexpr std::string_view no_content = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";

TEST(FixtureServer, AnswersEachRequestWithItsExactBytes) {
    const auto server = started();
    const std::string blank = R"(<!doctype html><meta charset="utf-8"><title>Abrir noutro separador</title>)"
                              R"(<a id="go" target="_blank" href="/b">B</a><script>)"
                              R"(document.getElementById('go').click();</script>)";
    const std::string blocked = R"(<!doctype html><meta charset="utf-8"><title>Esquema bloqueado</title>)"
                                R"(<a id="go" href="file:///C:/Windows/win.ini">ficheiro</a>)";
    const struct {
        std::string request;
        std::string answer;
    } cases[] = {
        {"GET /a HTTP/1.1\r\n\r\n", page_answer(page_a)},
        {"GET /b HTTP/1.1\nAccept: */*\n\n",
         page_answer(
             R"(<!doctype html><meta charset="utf-8"><title>Página B</title><h1>Pagina B</h1><p id="b">B</p>)")},
        {"GET /blank HTTP/1.1\r\n\r\n", page_answer(blank)},
        {"GET /blocked HTTP/1.1\r\n\r\n", page_answer(blocked)},
        {"POST /a HTTP/1.0\r\nContent-Length: 3\r\n\r\n", page_answer(page_a)},
        {"GET\t/a\r\n\r\n", page_answer(page_a)},
        {"GET /a?x HTTP/1.1\r\n\r\n", std::string(not_found)},
        {"GET /A HTTP/1.1\r\n\r\n", std::string(not_found)},
        {"GET\r\n\r\n", std::string(not_found)},
        {"GET /report? HTTP/1.1\r\n\r\n", std::string(no_content)},
        {"GET /download/deterministic.bin HTTP/1.1\r\n\r\n",
         "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 4096\r\n"
         "Content-Disposition: attachment; filename=\"deterministic.bin\"\r\nConnection: close\r\n\r\n" +
             std::string(4096, 'B')},
        {"GET /download/hostile HTTP/1.1\r\n\r\n",
         "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 512\r\n"
         "Content-Disposition: attachment; filename=\"..\\\\..\\\\NUL.exe\"\r\nConnection: close\r\n\r\n" +
             std::string(512, 'C')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(fixture_answer(*server, c.request), c.answer);
    }
}

TEST(FixtureServer, PageBodiesHaveTheirKnownLengths) {
    const auto server = started();
    const struct {
        std::string_view path;
        std::size_t length;
    } cases[] = {{"/a", 93}, {"/b", 93}, {"/blank", 171}, {"/blocked", 126}, {"/nowhere", 65}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string answer = fixture_get(*server, c.path);
        const auto head_end = answer.find("\r\n\r\n");
        ASSERT_NE(head_end, std::string::npos);
        EXPECT_EQ(answer.size() - head_end - 4, c.length);
        EXPECT_THAT(answer, ::testing::HasSubstr("Content-Length: " + std::to_string(c.length) + "\r\n"));
    }
    EXPECT_EQ(fixture_get(*server, "/report?x").size(), 46U);
}

TEST(FixtureServer, TheProbePageAsksForTheShellSnapshotAndReportsOnce) {
    const auto server = started();
    const std::string answer = fixture_get(*server, "/invoke");
    const auto head_end = answer.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    const std::string page = answer.substr(head_end + 4);
    EXPECT_EQ(answer.substr(0, head_end + 4), page_answer(page).substr(0, head_end + 4));
    EXPECT_THAT(page, ::testing::StartsWith(R"(<!doctype html><meta charset="utf-8"><title>Tentativa de invoke</title>)"
                                            R"(<pre id="result">a correr</pre><script>)"));
    EXPECT_THAT(page, ::testing::EndsWith("</script>"));
    for (const char* piece : {"get_shell_snapshot", "zelvo:ipc-call", "'/report?'+encodeURIComponent('invoke '+line)",
                              "'no-answer'", "'resolved'", "'rejected'", "'no-promise'", "'threw'", "4000"})
        EXPECT_THAT(page, ::testing::HasSubstr(piece));
}

TEST(FixtureServer, DecodesReportTexts) {
    const struct {
        std::string_view path;
        std::string_view text;
    } cases[] = {
        {"/report?", ""},
        {"/report?/report?x", "x"},
        {"/report?%41", "A"},
        {"/report?a%4", "a%4"},
        {"/report?%zz", "%zz"},
        {"/report?%4g%41", "%4gA"},
        {"/report?a+b", "a b"},
        {"/report?%C3%A9", "é"},
        {"/report?%FF", "\xEF\xBF\xBD"},
        {"/report?%+4", "\x04"},
        {"/report?%2B", "+"},
        {"/report?invoke%20webkit%3Aundefined%20invoke%3Athrew", "invoke webkit:undefined invoke:threw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(decode_fixture_report(c.path), c.text);
    }
}

TEST(FixtureServer, KeepsThirtyTwoReportsOfAtMost512Characters) {
    const auto server = started();
    EXPECT_EQ(fixture_get(*server, "/report?%C3%A9%41"), no_content);
    EXPECT_EQ(fixture_get(*server, "/report?" + std::string(600, 'x')), no_content);
    for (int i = 2; i < 33; ++i) EXPECT_EQ(fixture_get(*server, "/report?n" + std::to_string(i)), no_content);

    const auto reports = server->reports();
    ASSERT_EQ(reports.size(), 32U);
    EXPECT_EQ(reports[0], "éA");
    EXPECT_EQ(reports[1], std::string(512, 'x'));
    EXPECT_EQ(reports[31], "n31");
    EXPECT_EQ(server->reports(), reports) << "reading takes nothing away";
}

TEST(FixtureServer, APoisonedReportListReadsEmptyAndStillAnswers) {
    const auto server = started();
    EXPECT_EQ(fixture_get(*server, "/report?kept"), no_content);
    server->poison_reports_for_test();
    EXPECT_EQ(fixture_get(*server, "/report?dropped"), no_content);
    EXPECT_TRUE(server->reports().empty());
}

TEST(FixtureServer, ClosesWithoutAnswerOnSilenceOrTextThatIsNotUtf8) {
    const auto server = started();
    {
        const UniqueFd silent = connected(*server);
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_EQ(read_to_end(silent), "");
        EXPECT_GE(std::chrono::steady_clock::now() - begun, 1900ms);
    }
    {
        const UniqueFd no_end = connected(*server);
        send_text(no_end, "GET /a HTTP/1.1\r\nHost: x\r\n");  // the empty line never comes
        EXPECT_EQ(read_to_end(no_end), "");
    }
    EXPECT_EQ(fixture_answer(*server, "GET /\xFF HTTP/1.1\r\n\r\n"), "");
    EXPECT_EQ(fixture_answer(*server, "GET /a HTTP/1.1\r\nX: \xC3\r\n\r\n"), "");
    EXPECT_EQ(fixture_get(*server, "/a"), page_answer(page_a)) << "the next client is served";
}

// A browser opens connections it sends nothing on (for a load it cancels, or ahead of one):
// the request behind such a connection is answered while it is still open, not once the
// server has given up on it.
TEST(FixtureServer, AConnectionThatSendsNothingHoldsBackNoOther) {
    const auto server = started();
    const UniqueFd silent = connected(*server);
    EXPECT_EQ(fixture_get(*server, "/a"), page_answer(page_a));
    char byte = 0;
    EXPECT_EQ(::recv(silent.get(), &byte, 1, MSG_DONTWAIT), -1) << "the silent connection was closed first";
    EXPECT_EQ(read_to_end(silent), "") << "it is closed without an answer in the end";
}

// Each slow answer spends 5.08 s in pauses before its last chunk, so two served side by side
// would both end after about 5 s; one after the other, the later cannot end before 10.16 s.
TEST(FixtureServer, ServesSlowDownloadsOneAfterAnother) {
    const auto server = started();
    const auto begun = std::chrono::steady_clock::now();
    const UniqueFd first = connected(*server);
    send_text(first, "GET /download/slow.bin HTTP/1.1\r\n\r\n");
    const UniqueFd second = connected(*server);
    send_text(second, "GET /download/slow.bin HTTP/1.1\r\n\r\n");

    std::string answers[2];
    std::optional<std::chrono::steady_clock::time_point> ended[2];
    char buffer[65536];
    while (!ended[0] || !ended[1]) {
        pollfd waiting[2] = {{.fd = first.get(), .events = POLLIN, .revents = 0},
                             {.fd = second.get(), .events = POLLIN, .revents = 0}};
        ASSERT_GT(::poll(waiting, 2, 20'000), 0) << "the server stalled";
        for (int at = 0; at < 2; ++at) {
            if (ended[at] || waiting[at].revents == 0) continue;
            const auto read = ::recv(waiting[at].fd, buffer, sizeof buffer, 0);
            ASSERT_GE(read, 0);
            if (read == 0) ended[at] = std::chrono::steady_clock::now();
            else answers[at].append(buffer, static_cast<std::size_t>(read));
        }
    }
    EXPECT_GE(*ended[1] - begun, 10160ms) << "the second answer ran beside the first";
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 8388608\r\n"
        "Content-Disposition: attachment; filename=\"slow.bin\"\r\nConnection: close\r\n\r\n";
    for (const std::string& answer : answers) {
        ASSERT_EQ(answer.size(), head.size() + 8388608);
        EXPECT_EQ(answer.substr(0, head.size()), head);
        EXPECT_EQ(answer.find_first_not_of('D', head.size()), std::string::npos);
    }
}

TEST(FixtureServer, AClientThatLeavesASlowDownloadDoesNotStopTheServer) {
    const auto server = started();
    {
        const UniqueFd leaving = connected(*server);
        send_text(leaving, "GET /download/slow.bin HTTP/1.1\r\n\r\n");
        char buffer[1024];
        EXPECT_GT(::recv(leaving.get(), buffer, sizeof buffer, 0), 0);
    }
    EXPECT_EQ(fixture_get(*server, "/a"), page_answer(page_a));
}

TEST(FixtureServer, CurlReadsTheHeads) {
    const auto server = started();
    const struct {
        std::string_view path;
        std::string_view head;
    } cases[] = {
        {"/a",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 93\r\nConnection: "
         "close\r\n\r\n"},
        {"/download/deterministic.bin",
         "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 4096\r\n"
         "Content-Disposition: attachment; filename=\"deterministic.bin\"\r\nConnection: close\r\n\r\n"},
        {"/missing", not_found.substr(0, not_found.find("\r\n\r\n") + 4)},
        {"/report?curl", no_content},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto run = testing::run_program({"curl", "--silent", "--show-error", "--dump-header", "-", "--output",
                                               "/dev/null", server->origin() + std::string(c.path)},
                                              std::nullopt, {}, 30s);
        EXPECT_TRUE(run.succeeded()) << run.standard_error;
        EXPECT_EQ(run.standard_output, c.head);
    }
    EXPECT_EQ(server->reports(), std::vector<std::string>{"curl"});
}

}  // namespace
}  // namespace zelvo::browser
