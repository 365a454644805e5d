#include "core/logging.hpp"

#include <cstdlib>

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

}  // namespace
}  // namespace zelvo
