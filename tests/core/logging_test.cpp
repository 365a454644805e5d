#include "core/logging.hpp"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/threads.hpp"
#include "support/test_support.hpp"

namespace zelvo {
namespace {

using zelvo::testing::TempDir;

TEST(Logging, WritesLinesWithLevelAndFullThreadNameToTheFile) {
    TempDir temp;
    const auto folder = temp / "nested" / "logs";
    ASSERT_TRUE(init_logging(folder).has_value());

    start_named_thread("logging", "long-writer", [] {
        log_info("loaded {} records from {}", 42, "agenda");
        log_error("store unreadable: {}", "agenda.json");
        // Already formatted: braces are text, not placeholders.
        log_message(LogLevel::Warn, "kept {as is}");
    }).join();
    flush_logs();

    const std::string text = zelvo::testing::read_text(folder / "zelvo.log");
    EXPECT_NE(text.find("[info] [zelvo-logging-long-writer] loaded 42 records from agenda\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[error] [zelvo-logging-long-writer] store unreadable: agenda.json\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[warning] [zelvo-logging-long-writer] kept {as is}\n"), std::string::npos) << text;
}

TEST(Logging, RefusesAFolderThatCannotBeMade) {
    TempDir temp;
    zelvo::testing::write_text(temp / "file", "not a folder");
    EXPECT_FALSE(init_logging(temp / "file" / "logs").has_value());
    log_info("still usable after a failed start");  // must not crash
}

TEST(LoggingDeathTest, WritesToStderrBeforeInit) {
    // A fresh process, so no test before this one has opened a log file.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            log_warn("before init {}", 7);
            flush_logs();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[warning\\] \\[[^]]+\\] before init 7");
}

// An ending that passes the program's own way out still leaves its line in the log file: the
// death test's process (forked where the statement runs, so it writes where this one reads)
// opens the log, watches, and ends as the case does.
TEST(LoggingDeathTest, AnEndingPastTheOwnWayOutLeavesItsLine) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    const struct {
        std::string_view name;
        void (*end)();
        std::function<bool(int)> ended;  // by the process's exit status
        std::string_view line;
    } cases[] = {
        {"an exception nobody caught",
         [] {
             try {
                 throw std::runtime_error("the store's lock was lost");
             } catch (...) {
                 std::terminate();
             }
         },
         ::testing::KilledBySignal(SIGABRT),
         "[error] [zelvo-main] the process ends: std::terminate, an exception: the store's lock was lost\n"},
        {"terminate with no exception", [] { std::terminate(); }, ::testing::KilledBySignal(SIGABRT),
         "the process ends: std::terminate, no exception was being handled\n"},
        {"exit called by a library", [] { std::exit(3); }, ::testing::ExitedWithCode(3),
         "[error] [zelvo-main] the process ends: exit(3) was called, past its own way out\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        const auto folder = temp / "logs";
        const auto ending = [&] {
            set_current_thread_name("zelvo-main");
            if (!init_logging(folder)) std::_Exit(90);
            log_unexpected_endings();
            c.end();
        };
        EXPECT_EXIT(ending(), c.ended, "");
        const std::string text = zelvo::testing::read_text(folder / "zelvo.log");
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace zelvo
