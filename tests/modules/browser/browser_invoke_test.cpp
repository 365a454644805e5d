// The browser as the hub builds it at start-up, seen through zelvo-invoke.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/invoke_call.hpp"
#include "support/test_support.hpp"

namespace zelvo::browser {
namespace {

// Finds the browser's module entry by its id. Without one the failure prints the whole snapshot,
// and the null value returned makes the caller's lookups fail too.
nlohmann::json browser_entry(testing::InvokeSession& invoke) {
    const nlohmann::json shell = testing::call(invoke, "get_shell_snapshot")["ok"];
    for (const auto& module : shell["modules"])
        if (module["id"] == "com.zelvo.browser") return module;
    ADD_FAILURE() << "no browser entry in " << shell.dump();
    return {};
}

// Both rows write the same saved session and differ only in the restore setting, so the difference
// in the figures comes from the restoring alone.
TEST(BrowserAtStartUp, TheShellSnapshotShowsTheRuntimesFigures) {
    const struct {
        std::string_view name;
        bool restore;
        std::uint64_t revision;
    } cases[] = {
        {"nothing to restore", false, 1},
        {"a restored session", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so nothing saved by the first start reaches the second.
        testing::TempDir dir;
        const auto browser = dir / "data" / "browser";
        std::filesystem::create_directories(browser);
        testing::write_text(browser / "settings-v1.json",
                            std::string(R"({"schemaVersion":1,"settings":{"searchProvider":"duckduckgo",)") +
                                R"("trackingPrevention":"balanced","restorePreviousSession":)" +
                                (c.restore ? "true" : "false") +
                                R"(,"bookmarkBarVisible":false,"showRecentOnNewTab":false,"askWhereToSave":false,)"
                                R"("generalAutofill":false}})");
        testing::write_text(
            browser / "session-v1.json",
            R"({"schemaVersion":1,"activeIndex":0,"tabs":[{"title":"A","url":"https://a.example/","pinned":false}]})");
        // Started only after both files are written, because the browser reads them as it is
        // built.
        testing::InvokeSession invoke(dir / "data", {});
        const nlohmann::json entry = browser_entry(invoke);
        // The restored tabs wait without web views: nothing runs.
        EXPECT_EQ(entry["engineLoaded"], false);
        EXPECT_EQ(entry["outputActive"], false);
        // Restoring the session counts as one change: revision 2 with it, 1 without. The tab came
        // back, then, even though no engine is loaded.
        EXPECT_EQ(entry["runtimeRevision"], c.revision);
    }
}

}  // namespace
}  // namespace zelvo::browser
