#pragma once
// A stand-in for the companion game's bridge in tests and benchmarks: a listener on
// 127.0.0.1 that serves each connection it accepts with the next script of steps (read a
// line from the hub, send text, drip text, pause, close) and then reads what the hub still
// sends until the hub closes. Every line the hub sent is kept per connection.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/unique_fd.hpp"

namespace zelvo::testing {

struct GameStep {
    enum class Kind { Receive, Send, Drip, Pause, Close };
    Kind kind = Kind::Receive;
    // Sent as it is, after "{id}" was replaced by the requestId of the last line received.
    std::string text{};
    // The pause, or the time between two dripped bytes.
    std::chrono::milliseconds pause{};
};

// One line from the hub.
inline GameStep receive() { return {GameStep::Kind::Receive}; }
// A line with its line feed.
inline GameStep send(std::string line) { return {GameStep::Kind::Send, std::move(line) + "\n"}; }
// Bytes exactly as given.
inline GameStep send_bytes(std::string bytes) { return {GameStep::Kind::Send, std::move(bytes)}; }
// Bytes one at a time, `every` apart; the drip stops early when the game is destroyed.
inline GameStep drip(std::string bytes, std::chrono::milliseconds every) {
    return {GameStep::Kind::Drip, std::move(bytes), every};
}
inline GameStep pause(std::chrono::milliseconds length) { return {GameStep::Kind::Pause, {}, length}; }
// Ends the connection at once, reading nothing more.
inline GameStep close_connection() { return {GameStep::Kind::Close}; }

using GameScript = std::vector<GameStep>;

class FakeBridgeGame {
public:
    // Connections past the last script are closed at once.
    explicit FakeBridgeGame(std::vector<GameScript> scripts);
    ~FakeBridgeGame();
    FakeBridgeGame(const FakeBridgeGame&) = delete;
    FakeBridgeGame& operator=(const FakeBridgeGame&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }

    // The lines (without their line feeds) the hub sent on connection `index`, once it has
    // ended; empty when it did not end within `within`.
    [[nodiscard]] std::vector<std::string> lines(std::size_t index,
                                                 std::chrono::milliseconds within = std::chrono::seconds(10));
    // How many connections were accepted so far.
    [[nodiscard]] std::size_t connections();
    // How many lines the hub sent so far, over all connections, also those still served.
    [[nodiscard]] std::size_t heard();

private:
    void serve();
    void run(int connection, const GameScript& script, std::vector<std::string>& received);
    void drip(int connection, std::string_view bytes, std::chrono::milliseconds every);
    void count_heard();

    std::vector<GameScript> scripts_;
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::condition_variable stopping_changed_;
    std::vector<std::vector<std::string>> received_;
    std::size_t finished_ = 0;
    std::size_t heard_ = 0;
    int serving_ = -1;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zelvo::testing
