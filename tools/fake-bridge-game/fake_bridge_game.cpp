/*
 * Plays scripted TCP conversations on a loopback port from one background thread, one connection
 * at a time. serve() accepts a connection, run() works through the script with the same index and
 * then reads until the peer closes. Lines gather in a vector local to that thread and move into
 * received_ when the connection ends, which is also when finished_ rises and lines() can return
 * them. mutex_ guards the state shared with the calling thread, and the destructor uses stopping_
 * together with socket shutdowns to wake a blocked thread before joining it.
 */
#include "fake_bridge_game.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace zelvo::testing {
namespace {

// A plain text search, not a JSON parse: {"requestId":"a7"} gives a7, while a space after the
// colon gives an empty id. Without a closing quote the rest of the line is returned, because
// substr clamps the length.
std::string request_id_of(const std::string& line) {
    constexpr std::string_view key = "\"requestId\":\"";
    const auto start = line.find(key);
    if (start == std::string::npos) return {};
    const auto from = start + key.size();
    return line.substr(from, line.find('"', from) - from);
}

std::string with_id(std::string text, const std::string& id) {
    // The search resumes behind the inserted id, so an id that itself contains "{id}" is not
    // expanded again and the loop ends.
    for (auto at = text.find("{id}"); at != std::string::npos; at = text.find("{id}", at + id.size()))
        text.replace(at, 4, id);
    return text;
}

// One line without its line feed; false at the end of the stream or on a failure.
bool read_line(int fd, std::string& line) {
    line.clear();
    char c = 0;
    while (true) {
        // Reading one byte at a time leaves whatever follows the line feed in the socket, so no
        // buffer has to be carried to the next call.
        const auto got = ::recv(fd, &c, 1, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        if (c == '\n') return true;
        line.push_back(c);
    }
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which
        // would end the test process by default.
        const auto sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
}

}  // namespace

FakeBridgeGame::FakeBridgeGame(std::vector<GameScript> scripts)
    : scripts_(std::move(scripts)), listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The port stays zero, so the kernel picks a free one; getsockname reads it back into port_.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!listener_.valid() || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_.get(), 8) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the fake game could not listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

FakeBridgeGame::~FakeBridgeGame() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Wakes a recv that is blocked on the connection being served; without it the join below
        // could wait for the peer.
        if (serving_ >= 0) ::shutdown(serving_, SHUT_RDWR);
    }
    stopping_changed_.notify_all();
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
}

std::vector<std::string> FakeBridgeGame::lines(std::size_t index, std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    // Connections are served in order, so a finished_ of 3 means that indexes 0 to 2 are complete.
    if (!ended_.wait_for(lock, within, [&] { return finished_ > index; })) return {};
    return received_[index];
}

std::size_t FakeBridgeGame::connections() {
    std::lock_guard lock(mutex_);
    return received_.size();
}

std::size_t FakeBridgeGame::heard() {
    std::lock_guard lock(mutex_);
    return heard_;
}

void FakeBridgeGame::serve() {
    for (std::size_t index = 0;; ++index) {
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) return;
        std::vector<std::string> received;
        {
            std::lock_guard lock(mutex_);
            // Checked under the same lock that publishes serving_: either the destructor finds the
            // descriptor to shut down, or this thread sees stopping_ and leaves.
            if (stopping_) return;
            serving_ = connection.get();
            // The empty entry makes connections() count this connection while it is still being
            // served.
            received_.emplace_back();
        }
        if (index < scripts_.size()) run(connection.get(), scripts_[index], received);
        std::lock_guard lock(mutex_);
        // Cleared before the descriptor closes at the end of the iteration, so the destructor
        // cannot shut down a number that has since been reused.
        serving_ = -1;
        received_[index] = std::move(received);
        ++finished_;
        ended_.notify_all();
    }
}

void FakeBridgeGame::run(int connection, const GameScript& script, std::vector<std::string>& received) {
    std::string line;
    std::string last_id;
    for (const auto& step : script) {
        switch (step.kind) {
            case GameStep::Kind::Receive:
                if (!read_line(connection, line)) return;
                last_id = request_id_of(line);
                received.push_back(line);
                count_heard();
                break;
            case GameStep::Kind::Send: write_all(connection, with_id(step.text, last_id)); break;
            case GameStep::Kind::Drip: drip(connection, step.text, step.pause); break;
            case GameStep::Kind::Pause: std::this_thread::sleep_for(step.pause); break;
            case GameStep::Kind::Close: return;
        }
    }
    while (read_line(connection, line)) {
        received.push_back(line);
        count_heard();
    }
}

void FakeBridgeGame::count_heard() {
    std::lock_guard lock(mutex_);
    ++heard_;
}

void FakeBridgeGame::drip(int connection, std::string_view bytes, std::chrono::milliseconds every) {
    for (const char byte : bytes) {
        write_all(connection, std::string_view(&byte, 1));
        std::unique_lock lock(mutex_);
        // Waiting on the condition variable instead of sleeping lets the destructor cut a long
        // drip short.
        if (stopping_changed_.wait_for(lock, every, [&] { return stopping_; })) return;
    }
}

}  // namespace zelvo::testing
