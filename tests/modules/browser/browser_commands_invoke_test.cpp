// The browser's commands through zelvo-invoke: their readers, answers and failure texts, on
// the headless host (no page engine) and on the simulated one.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/invoke_call.hpp"
#include "support/test_support.hpp"

namespace zelvo::browser {
namespace {

using Json = nlohmann::json;

// Puts the fields under the `request` key that these commands read their arguments from. The
// answer comes back whole, so a caller sees either its `ok` or its `err` key.
Json ask(testing::InvokeSession& invoke, const std::string& command, const Json& request) {
    return testing::call(invoke, command, Json{{"request", request}});
}

// Needs a session with an active tab: a null `activeTabId` makes `get<std::string>` throw instead
// of giving an empty id.
std::string active_tab(testing::InvokeSession& invoke) {
    return testing::call(invoke, "get_browser_snapshot")["ok"]["activeTabId"].get<std::string>();
}

TEST(BrowserCommands, ReadersRefuseBadRequestsBeforeAnythingRuns) {
    testing::TempDir dir;
    testing::InvokeSession invoke(dir / "data", {});
    const struct {
        std::string command;
        Json args;
        std::string error;
    } cases[] = {
        {"select_browser_tab",
         {{"request", 5}},
         "invalid args `request` for command `select_browser_tab`: invalid type: integer `5`, expected struct "
         "TabRequest"},
        {"close_browser_tab",
         {{"request", {{"tabId", " "}}}},
         "invalid args `request` for command `close_browser_tab`: not a valid Zelvo Browser TabId"},
        {"browser_set_zoom", Json::object(),
         "invalid args `request` for command `browser_set_zoom`: command browser_set_zoom missing required key "
         "request"},
        {"pause_browser_download",
         {{"request", "x"}},
         "invalid args `request` for command `pause_browser_download`: invalid type: string \"x\", expected struct "
         "DownloadRequest"},
    };
    // The cases fail at different depths: 5 and "x" are not structs, the empty object lacks the
    // key itself, and the blank `tabId` has the right type but is refused for its value. Comparing
    // the whole answer also catches any extra key beside `err`.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(testing::call(invoke, c.command, c.args), (Json{{"err", c.error}}));
    }
    // The revision is still 1 after the four refusals, so none of them changed the browser's
    // state.
    EXPECT_EQ(testing::call(invoke, "get_browser_snapshot")["ok"]["runtimeRevision"], 1);
}

TEST(BrowserCommands, WithoutAnEngineTabsWaitAndNavigationRaisesTheNotice) {
    testing::TempDir dir;
    testing::InvokeSession invoke(dir / "data", {});
    const Json shown = testing::call(invoke, "activate_browser_workspace")["ok"];
    EXPECT_EQ(shown["supported"], false);
    // Activating the workspace yields an active tab even though `supported` is false, which gives
    // the calls below a real id to work with.
    const std::string tab = shown["activeTabId"];

    // The command answers with an error and still leaves a mark: the notice has to be read from a
    // new snapshot, as the error answer carries no state.
    const Json navigated = ask(invoke, "navigate_browser_tab", {{"tabId", tab}, {"input", "example.com"}});
    ASSERT_TRUE(navigated.contains("err")) << navigated;
    const Json after = testing::call(invoke, "get_browser_snapshot")["ok"];
    ASSERT_EQ(after["compatibilityNotices"].size(), 1U);
    EXPECT_EQ(after["compatibilityNotices"][0]["kind"], "engine_unavailable");

    // A blank term is answered before the tab matters: `tab-none` does not exist, yet the result
    // is `ok` with nothing found rather than an error about the tab.
    EXPECT_EQ(ask(invoke, "browser_find_in_page", {{"tabId", "tab-none"}, {"term", "  "}}),
              (Json{{"ok", {{"native", false}, {"matches", nullptr}, {"found", false}, {"supported", true}}}}));
    // Printing without an engine is not an error either; the two false flags tell the caller that
    // no dialog was shown.
    EXPECT_EQ(ask(invoke, "browser_print_page", {{"tabId", tab}}),
              (Json{{"ok", {{"nativeDialog", false}, {"supported", false}}}}));
    // `after` was taken before the find and the print, so a rise of exactly one shows that
    // stopping changes the revision and that those two calls did not.
    EXPECT_EQ(ask(invoke, "browser_stop", {{"tabId", tab}})["ok"]["runtimeRevision"],
              after["runtimeRevision"].get<int>() + 1);
    // With no folder chosen the key is left out altogether, not sent as null.
    EXPECT_FALSE(testing::call(invoke, "get_browser_settings")["ok"].contains("downloadDirectory"));
    EXPECT_EQ(testing::call(invoke, "list_browser_downloads"), (Json{{"ok", Json::array()}}));
}

TEST(BrowserCommands, LimitsAndRefusalsAnswerTheirTexts) {
    testing::TempDir dir;
    testing::InvokeSession invoke(dir / "data", {});
    // The private limit is reached first, while the total is only 8, so the ninth private tab can
    // be refused for no other reason than its profile.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(ask(invoke, "create_browser_tab", {{"profile", "private"}}).contains("ok"));
    EXPECT_EQ(ask(invoke, "create_browser_tab", {{"profile", "private"}}),
              (Json{{"err", "O Zelvo Browser abre no máximo 8 separadores privados ao mesmo tempo."}}));
    // 8 private and 16 normal tabs make 24, so the next normal tab meets the total limit, which
    // counts both profiles together.
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(ask(invoke, "create_browser_tab", {{"profile", "normal"}}).contains("ok"));
    EXPECT_EQ(ask(invoke, "create_browser_tab", {{"profile", "normal"}}),
              (Json{{"err",
                     "O Zelvo Browser abre no máximo 24 separadores ao mesmo tempo. Fecha um antes de abrir "
                     "outro."}}));

    const std::string tab = active_tab(invoke);
    const struct {
        std::string command;
        Json request;
        std::string error;
    } cases[] = {
        {"browser_set_zoom", {{"tabId", "tab-none"}, {"zoom", 2.0001}}, "O nível de zoom pedido não é válido."},
        {"select_browser_tab", {{"tabId", "tab-none"}}, "Este separador já não existe."},
        {"reorder_browser_tabs", {{"order", Json::array({tab})}}, "Este separador já não existe."},
        {"navigate_browser_tab",
         {{"tabId", tab}, {"input", "a.com"}, {"expectedRevision", 1}},
         "O estado do browser mudou entretanto. Tenta novamente."},
        {"cancel_browser_download", {{"downloadId", "dl-00"}}, "Esta transferência já não existe."},
        {"reveal_browser_download", {{"downloadId", "dl-00"}}, "Essa transferência já não está na lista."},
    };
    // Some cases pin the order of the checks or a shared text. The zoom 2.0001 is refused before
    // the unknown `tab-none` is noticed, an order naming one of the 24 tabs gets the same text as
    // a missing tab, and revision 1 is stale after all the tabs created above.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(ask(invoke, c.command, c.request), (Json{{"err", c.error}}));
    }
    // No tab has been closed in this session yet, so there is nothing to reopen.
    EXPECT_EQ(testing::call(invoke, "reopen_closed_browser_tab"),
              (Json{{"err", "Não há separadores fechados para reabrir."}}));
    // Closing an unknown tab succeeds and leaves the revision alone, whereas selecting the same id
    // above is an error. A repeated close is therefore harmless to the caller.
    const Json closed = ask(invoke, "close_browser_tab", {{"tabId", "tab-none"}});
    EXPECT_EQ(closed["ok"]["runtimeRevision"], testing::call(invoke, "get_browser_snapshot")["ok"]["runtimeRevision"]);
}

TEST(BrowserCommands, OnTheSimulatedEngineTabsGoLive) {
    testing::TempDir dir;
    testing::InvokeSession invoke(dir / "data", {}, ZELVO_INVOKE_PATH, {"--sim-browser"});
    ASSERT_TRUE(ask(invoke, "set_browser_viewport", {{"bounds", {{"x", 0}, {"y", 0}, {"width", 800}, {"height", 600}}}})
                    .contains("ok"));
    const std::string tab = testing::call(invoke, "activate_browser_workspace")["ok"]["activeTabId"];
    const Json navigated = ask(invoke, "navigate_browser_tab", {{"tabId", tab}, {"input", "example.com"}});
    ASSERT_TRUE(navigated.contains("ok")) << navigated;
    EXPECT_EQ(navigated["ok"]["supported"], true);
    // The typed `example.com` gains the https scheme and a root path, so the tab shows the
    // completed address and not the input.
    EXPECT_EQ(navigated["ok"]["tabs"][0]["url"], "https://example.com/");
    EXPECT_EQ(navigated["ok"]["liveWebviewCount"], 1);
    EXPECT_EQ(ask(invoke, "browser_print_page", {{"tabId", tab}}),
              (Json{{"ok", {{"nativeDialog", true}, {"supported", true}}}}));
    // Success without a result is an `ok` key holding null, so callers must test for the key and
    // not for its value.
    EXPECT_EQ(ask(invoke, "browser_open_current_url_externally", {{"tabId", tab}}), (Json{{"ok", nullptr}}));
    // The copy gets a webview of its own at once: the live count goes from 1 to 2 along with the
    // number of tabs.
    const Json duplicated = ask(invoke, "duplicate_browser_tab", {{"tabId", tab}});
    ASSERT_EQ(duplicated["ok"]["tabs"].size(), 2U);
    EXPECT_EQ(duplicated["ok"]["liveWebviewCount"], 2);
}

TEST(BrowserCommands, TheFolderDialogChoosesTheDownloadFolder) {
    testing::TempDir dir;
    // Only named here and not created, so finding a directory there after the pick shows that the
    // command made it.
    const auto chosen = dir / "chosen";
    // Pointing the variable into the temporary folder keeps the user's real downloads out of the
    // test and fixes the default, a `Zelvo Browser` folder beneath it.
    testing::InvokeSession invoke(dir / "data", {{"XDG_DOWNLOAD_DIR", (dir / "dl").string()}});
    const Json before = testing::call(invoke, "get_browser_snapshot")["ok"];
    EXPECT_EQ(before["settingsSummary"]["downloadDirectoryDisplay"], (dir / "dl" / "Zelvo Browser").string());

    (void)invoke.ask(R"({"dialog":null})");
    // A null dialog answer stands for a dismissed dialog: the command still answers `ok`, with the
    // revision it had before.
    EXPECT_EQ(testing::call(invoke, "pick_browser_download_directory")["ok"]["runtimeRevision"],
              before["runtimeRevision"]);
    (void)invoke.ask(R"({"dialog":[")" + chosen.string() + R"("]})");
    const Json picked = testing::call(invoke, "pick_browser_download_directory");
    ASSERT_TRUE(picked.contains("ok")) << picked;
    EXPECT_EQ(picked["ok"]["settingsSummary"]["downloadDirectoryDisplay"], chosen.string());
    EXPECT_TRUE(std::filesystem::is_directory(chosen));
    (void)invoke.ask(R"({"dialog":["/proc/self"]})");
    // A folder that exists can still be refused: `/proc/self` is a directory in which no downloads
    // can be stored.
    EXPECT_TRUE(testing::call(invoke, "pick_browser_download_directory").contains("err"));
    (void)invoke.ask(R"({"dialog":[{"url":"smb://server/share"}]})");
    EXPECT_EQ(testing::call(invoke, "pick_browser_download_directory"),
              (Json{{"err", "A pasta escolhida não é uma pasta local."}}));
    // Both refused picks leave the earlier choice in place.
    EXPECT_EQ(testing::call(invoke, "get_browser_snapshot")["ok"]["settingsSummary"]["downloadDirectoryDisplay"],
              chosen.string());
}

}  // namespace
}  // namespace zelvo::browser
