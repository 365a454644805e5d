#pragma once
// The self-check's page server: a minimal HTTP/1.1 server on 127.0.0.1 at a port the system
// picks, answering a handful of fixed pages and downloads with exact bytes, and keeping the
// short texts those pages send back to "/report?...". It lives for one self-check run.
//
// One thread accepts the connections and answers them one after another, in the order they
// came, as each sends its request: each gets one answer and is closed. A connection that
// sends nothing holds back no other one; it, and one that stays silent for 2 s per read,
// breaks off before its request line ends, or sends text that is not UTF-8, is closed
// without an answer.
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/poisonable.hpp"

namespace zelvo::browser {

// At most this many report texts are kept, each cut to this many characters.
inline constexpr std::size_t fixture_report_limit = 32;
inline constexpr std::size_t fixture_report_characters = 512;

// The text a report address carries: every leading "/report?" removed, "+" read as a space,
// "%" and two hexadecimal digits (or "+" and one) read as that byte, any other "%" kept,
// and ill-formed UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string decode_fixture_report(std::string_view path);

class FixtureServer {
public:
    using Reports = Poisonable<std::vector<std::string>>;

    // Listens and starts serving; the system's text when the listener cannot be made.
    [[nodiscard]] static std::expected<std::unique_ptr<FixtureServer>, std::string> start();

    // Stops accepting and waits for the connection being served, if any, to end.
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    // "http://127.0.0.1:<port>".
    [[nodiscard]] const std::string& origin() const { return origin_; }
    // The texts reported so far, in arrival order; none when the list is poisoned.
    [[nodiscard]] std::vector<std::string> reports() const;

    // Test hook: poisons the report list.
    void poison_reports_for_test() { reports_->poison_for_test(); }

private:
    FixtureServer(std::string origin, std::shared_ptr<Reports> reports, std::jthread acceptor);

    std::string origin_;
    std::shared_ptr<Reports> reports_;
    std::jthread acceptor_;
};

}  // namespace zelvo::browser
