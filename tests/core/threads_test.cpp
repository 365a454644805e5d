#include "core/threads.hpp"

#include <array>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <pthread.h>

namespace zelvo {
namespace {

struct SeenNames {
    std::string full;
    std::string kernel;
};

std::string kernel_name_of_this_thread() {
    std::array<char, 64> name{};
    EXPECT_EQ(pthread_getname_np(pthread_self(), name.data(), name.size()), 0);
    return name.data();
}

TEST(NamedThread, KernelKeepsFifteenBytesAndLogsKeepTheWholeName) {
    const struct {
        std::string_view module, role, full, kernel;
    } cases[] = {
        {"ui", "main", "zelvo-ui-main", "zelvo-ui-main"},
        {"media", "job", "zelvo-media-job", "zelvo-media-job"},  // exactly 15 bytes
        {"settings", "writer", "zelvo-settings-writer", "zelvo-settings-"},
        {"audio", "reconciliation", "zelvo-audio-reconciliation", "zelvo-audio-rec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full);
        SeenNames seen;
        {
            auto thread = start_named_thread(c.module, c.role, [&] {
                seen = {std::string(current_thread_name()), kernel_name_of_this_thread()};
            });
        }
        EXPECT_EQ(seen.full, c.full);
        EXPECT_EQ(seen.kernel, c.kernel);
    }
}

TEST(NamedThread, BodyReceivesTheThreadsStopToken) {
    std::mutex mutex;
    std::condition_variable_any wake;
    bool stopped = false;
    auto thread = start_named_thread("test", "waiter", [&](std::stop_token stop) {
        std::unique_lock lock(mutex);
        // Returns only when the owner asks the thread to stop.
        (void)wake.wait(lock, stop, [] { return false; });
        stopped = stop.stop_requested();
    });
    thread.request_stop();
    thread.join();
    EXPECT_TRUE(stopped);
}

TEST(NamedThread, ThreadNamedElsewhereReportsTheKernelName) {
    std::string seen;
    std::jthread([&] {
        (void)pthread_setname_np(pthread_self(), "plain-worker");
        seen = current_thread_name();
    }).join();
    EXPECT_EQ(seen, "plain-worker");
}

TEST(NamedThread, RenamingReplacesTheFullName) {
    std::string first, second;
    std::jthread([&] {
        set_current_thread_name("zelvo-first-name-that-is-long");
        first = current_thread_name();
        set_current_thread_name("zelvo-second");
        second = current_thread_name();
    }).join();
    EXPECT_EQ(first, "zelvo-first-name-that-is-long");
    EXPECT_EQ(second, "zelvo-second");
}

TEST(ReportingThread, JoinGivesTheResultOrTheEscapedException) {
    const struct {
        std::string_view name;
        std::function<int()> body;
        std::expected<int, AbnormalEnd> joined;
    } cases[] = {
        {"returns", [] { return 7; }, 7},
        {"throws a runtime error", []() -> int { throw std::runtime_error("device vanished"); },
         std::unexpected(AbnormalEnd{"device vanished"})},
        {"throws something else", []() -> int { throw 3; },
         std::unexpected(AbnormalEnd{"an exception that is not a std::exception"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name;
        auto thread = start_reporting_thread("test", "reporter", [&] {
            name = std::string(current_thread_name());
            return c.body();
        });
        ASSERT_TRUE(thread.has_value()) << thread.error();
        EXPECT_EQ(thread->join(), c.joined);
        EXPECT_EQ(name, "zelvo-test-reporter");
    }
}

TEST(ReportingThread, AVoidBodyReportsOnlyHowItEnded) {
    auto clean = start_reporting_thread("test", "void", [] {});
    ASSERT_TRUE(clean.has_value());
    EXPECT_TRUE(clean->join().has_value());
    auto failed = start_reporting_thread("test", "void", [] { throw std::logic_error("broken"); });
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->join(), std::unexpected(AbnormalEnd{"broken"}));
}

}  // namespace
}  // namespace zelvo
