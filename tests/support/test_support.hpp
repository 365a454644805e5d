#pragma once
// Shared test helpers: matchers for std::expected, a temporary folder, file helpers and a
// wait for what another thread does.
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gmock/gmock.h>

namespace zelvo::testing {

// EXPECT_THAT(call(), HoldsError(SomeError::Case));
MATCHER_P(HoldsError, expected, "holds the error " + ::testing::PrintToString(expected)) {
    if (arg.has_value()) {
        *result_listener << "holds a value";
        return false;
    }
    *result_listener << "holds the error " << ::testing::PrintToString(arg.error());
    return arg.error() == expected;
}

// EXPECT_THAT(call(), HoldsValue(42));
MATCHER_P(HoldsValue, expected, "holds the value " + ::testing::PrintToString(expected)) {
    if (!arg.has_value()) {
        *result_listener << "holds an error " << ::testing::PrintToString(arg.error());
        return false;
    }
    return *arg == expected;
}

MATCHER(HasValue, "holds a value") {
    if (!arg.has_value()) *result_listener << "holds an error " << ::testing::PrintToString(arg.error());
    return arg.has_value();
}

// A fresh folder under the system temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

// Small file helpers for fixtures.
void write_text(const std::filesystem::path& path, const std::string& text);
[[nodiscard]] std::string read_text(const std::filesystem::path& path);
// The names in a folder, sorted: none when the folder is not there (or a file stands in its
// path), unless `absent` makes that throw, for a test to which a vanished folder is a fault.
enum class Absent { ListsEmpty, Fails };
[[nodiscard]] std::vector<std::string> names_in(const std::filesystem::path& folder,
                                                Absent absent = Absent::ListsEmpty);
// The permission bits, set-user-ID, set-group-ID and sticky of a file (links not followed).
[[nodiscard]] unsigned mode_of(const std::filesystem::path& path);

// Sets the process's file-creation mask for one test, and puts the earlier one back.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t previous_;
};

// A FIFO at path, for readers that must not wait on one.
void make_fifo(const std::filesystem::path& path);
// Opens and closes the writing end of a FIFO, so a reader blocked in opening it goes on and
// reads an empty file.
void release_fifo_readers(const std::filesystem::path& fifo);

// Runs call on a thread of its own and answers its result. A call still waiting after ten
// seconds fails the test, and is then released through the FIFO it is blocked on.
template <class Call>
auto answered_without_waiting_on(const std::filesystem::path& fifo, Call call) {
    auto answer = std::async(std::launch::async, std::move(call));
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting on the FIFO " << fifo;
        release_fifo_readers(fifo);
    }
    return answer.get();
}

// Polls condition every millisecond until it holds (true) or `within` has passed (false): for
// what another thread does after the call under test has returned.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds within = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Reads until done(value) holds or `within` has passed, pausing `pause` between reads: the
// last value read, for a test that then checks more of it than `done` asks.
template <class Read, class Done>
auto read_until(Read read, Done done, std::chrono::milliseconds within = std::chrono::seconds(10),
                std::chrono::milliseconds pause = std::chrono::milliseconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    auto value = read();
    while (!done(value) && std::chrono::steady_clock::now() <= deadline) {
        std::this_thread::sleep_for(pause);
        value = read();
    }
    return value;
}

}  // namespace zelvo::testing
