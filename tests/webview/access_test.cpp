// The command access table: what it holds, and whom it admits to which framework operation.
#include "webview/access.hpp"

#include <map>

#include <gtest/gtest.h>

namespace zelvo::webview {
namespace {

// The table the app runs with, built on first use and then shared by the tests as a constant.
// Tests that need other capabilities build a table of their own. value() takes it that the build
// succeeded.
const AccessTable& table() {
    static const AccessTable built = build_access_table(framework_manifests(), app_capabilities()).value();
    return built;
}

// A capability for pages of the app itself in which only the windows and permissions vary. The
// refusal cases use it so that nothing else in the capability can be the cause.
Capability local_capability(std::vector<std::string> windows, std::vector<std::string> permissions) {
    return Capability{.identifier = "x",
                      .context = PageContext::Local,
                      .remote_urls = {},
                      .windows = std::move(windows),
                      .webviews = {},
                      .permissions = std::move(permissions)};
}

// The entry expected for a key granted to one window: local pages, that window's label, and no
// addresses or webviews.
AccessEntry local_entry(std::string window) { return AccessEntry{PageContext::Local, {}, {std::move(window)}, {}}; }

// Pins the exact size of what the app grants. Granting or withdrawing a permission changes these
// counts, so they have to be updated together with the capabilities.
TEST(AccessTable, HoldsNinetySevenKeysByModule) {
    const auto& access = table();
    EXPECT_EQ(access.allowed.size(), 97u);
    // With no denials and no commands of the app's own in the table, the allowed keys alone decide
    // what is admitted.
    EXPECT_TRUE(access.denied.empty());
    EXPECT_FALSE(access.own_commands);

    // Counting per module shows where a change happened, which the total alone would not.
    std::map<std::string, std::size_t> by_module;
    for (const auto& [key, entries] : access.allowed) {
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        // The prefix "plugin:" is 7 characters long, so the module name starts at index 7 and ends
        // before the bar. In "plugin:window|close" the bar is at 13, which gives 6 characters:
        // window. The assertion above makes sure the prefix is there before it is cut off.
        by_module[key.substr(7, key.find('|') - 7)]++;
    }
    // These counts add up to the 97 keys checked above.
    EXPECT_EQ(by_module, (std::map<std::string, std::size_t>{{"app", 8},
                                                             {"dialog", 1},
                                                             {"event", 4},
                                                             {"image", 5},
                                                             {"menu", 22},
                                                             {"path", 8},
                                                             {"resources", 1},
                                                             {"tray", 12},
                                                             {"webview", 4},
                                                             {"window", 32}}));
}

// Both windows may use events, and only the main window the rest. The entries are compared as
// vectors, so their order counts as well: companion-overlay comes before main.
TEST(AccessTable, GivesEventKeysAnEntryPerWindowOthersOne) {
    for (const auto& [key, entries] : table().allowed) {
        SCOPED_TRACE(key);
        if (key.starts_with("plugin:event|"))
            EXPECT_EQ(entries, (std::vector<AccessEntry>{local_entry("companion-overlay"), local_entry("main")}));
        else EXPECT_EQ(entries, (std::vector<AccessEntry>{local_entry("main")}));
    }
}

// Checks the framework's manifests themselves, not what the app grants from them: how many
// operations each one defines and how many permissions its default set names.
TEST(AccessTable, BuildsAgainstManifestsOfEveryOperation) {
    std::map<std::string, std::size_t> operations;
    std::map<std::string, std::size_t> defaults;
    for (const auto& manifest : table().manifests) {
        operations[manifest.key] = manifest.permissions.size() / 2;  // an allow- and a deny- each
        // A manifest without a default set gets no element in defaults, so the comparison below
        // would also show a set that went missing.
        for (const auto& set : manifest.sets)
            if (set.identifier == "default") defaults[manifest.key] = set.permissions.size();
    }
    // The dialog manifest holds five pairs, and taking these two off leaves the 3 expected below.
    // The counts are unsigned: were the dialog manifest absent, the subtraction would wrap to a
    // huge number and the comparison would fail.
    operations["dialog"] -= 2;  // ask and confirm: the message dialog under other names
    EXPECT_EQ(operations, (std::map<std::string, std::size_t>{{"core", 0},
                                                              {"core:app", 15},
                                                              {"core:event", 4},
                                                              {"core:image", 5},
                                                              {"core:menu", 22},
                                                              {"core:path", 8},
                                                              {"core:resources", 1},
                                                              {"core:tray", 12},
                                                              {"core:webview", 18},
                                                              {"core:window", 78},
                                                              {"dialog", 3}}));
    // The default sets are not the same as the app's grants. The window module has 28 permissions
    // in its default set but 32 keys in the table, and dialog has 3 against 1. The 9 of core
    // equals the number of core: manifests listed beside it.
    EXPECT_EQ(defaults, (std::map<std::string, std::size_t>{{"core", 9},
                                                            {"core:app", 8},
                                                            {"core:event", 4},
                                                            {"core:image", 5},
                                                            {"core:menu", 22},
                                                            {"core:path", 8},
                                                            {"core:resources", 1},
                                                            {"core:tray", 12},
                                                            {"core:webview", 4},
                                                            {"core:window", 28},
                                                            {"dialog", 3}}));
}

// Asks the app's real table about single calls. The refused rows matter as much as the admitted
// ones: they fail if a capability is widened by accident. Labels and keys are compared exactly, so
// "Main" and a key with a space at its end are both refused.
TEST(AccessTable, AdmitsPerWindowAndPage) {
    const struct {
        std::string_view key;
        std::string_view window;
        PageContext context;
        bool admitted;
    } cases[] = {
        // The frameless main window moves, minimises, maximises and closes through its page.
        {"plugin:window|start_dragging", "main", PageContext::Local, true},
        {"plugin:window|minimize", "main", PageContext::Local, true},
        {"plugin:window|toggle_maximize", "main", PageContext::Local, true},
        {"plugin:window|close", "main", PageContext::Local, true},
        {"plugin:window|is_maximized", "main", PageContext::Local, true},
        {"plugin:app|version", "main", PageContext::Local, true},
        {"plugin:tray|set_visible", "main", PageContext::Local, true},
        {"plugin:event|listen", "main", PageContext::Local, true},
        {"plugin:dialog|open", "main", PageContext::Local, true},
        // The overlay gets the event operations and nothing else.
        {"plugin:window|start_dragging", "companion-overlay", PageContext::Local, false},
        {"plugin:window|minimize", "companion-overlay", PageContext::Local, false},
        {"plugin:window|toggle_maximize", "companion-overlay", PageContext::Local, false},
        {"plugin:window|close", "companion-overlay", PageContext::Local, false},
        {"plugin:event|listen", "companion-overlay", PageContext::Local, true},
        {"plugin:event|unlisten", "companion-overlay", PageContext::Local, true},
        {"plugin:event|emit", "companion-overlay", PageContext::Local, true},
        {"plugin:event|emit_to", "companion-overlay", PageContext::Local, true},
        {"plugin:dialog|open", "companion-overlay", PageContext::Local, false},
        // Defined but granted to no window.
        {"plugin:dialog|message", "main", PageContext::Local, false},
        {"plugin:dialog|save", "main", PageContext::Local, false},
        {"plugin:window|set_size", "main", PageContext::Local, false},
        {"plugin:window|show", "main", PageContext::Local, false},
        {"plugin:window|hide", "main", PageContext::Local, false},
        {"plugin:window|show", "companion-overlay", PageContext::Local, false},
        {"plugin:webview|create_webview", "main", PageContext::Local, false},
        {"plugin:app|app_hide", "main", PageContext::Local, false},
        // A page from an address gets nothing, whichever window shows it.
        {"plugin:event|listen", "main", PageContext::Remote, false},
        {"plugin:window|close", "main", PageContext::Remote, false},
        {"plugin:event|emit", "companion-overlay", PageContext::Remote, false},
        // Nor does a window of any other label, or a key the framework does not define.
        {"plugin:event|listen", "camera-indicator", PageContext::Local, false},
        {"plugin:event|listen", "Main", PageContext::Local, false},
        {"plugin:event|listen", "", PageContext::Local, false},
        {"plugin:window|close ", "main", PageContext::Local, false},
        {"get_shell_snapshot", "main", PageContext::Local, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " from " + std::string(c.window));
        // The window's label serves as the webview's label too, and the same address goes with
        // every case. Local and remote rows thus differ in their context, not in the address.
        EXPECT_EQ(admits(table(), c.key, Caller{c.window, c.window, c.context, "http://127.0.0.1:8080/"}), c.admitted);
    }
}

// Uses two capabilities the app does not have, to reach what its own table leaves out: a denial, a
// wildcard in a window label, a webview label and a remote address pattern.
TEST(AccessTable, LetsADenialWinAndMatchesWebviewsAndAddresses) {
    auto built = build_access_table(framework_manifests(),
                                    {Capability{.identifier = "a",
                                                .context = PageContext::Local,
                                                .remote_urls = {},
                                                .windows = {"tool-*"},
                                                .webviews = {},
                                                .permissions = {"core:window:default", "core:window:deny-is-visible"}},
                                     Capability{.identifier = "b",
                                                .context = PageContext::Remote,
                                                .remote_urls = {"https://*.example.org/*"},
                                                .windows = {},
                                                .webviews = {"preview"},
                                                .permissions = {"core:event:allow-emit"}}});
    // The checks below dereference the result, so the test has to stop here if the build was
    // refused.
    ASSERT_TRUE(built.has_value()) << built.error();
    // Capability a names no webviews, so the window label alone admits the caller: tool-1 fits
    // tool-*, and the webview's label x plays no part.
    EXPECT_TRUE(admits(*built, "plugin:window|title", Caller{"tool-1", "x", PageContext::Local, ""}));
    // The same caller as before; only the operation differs, and it is the one the capability
    // denies beside its default set.
    EXPECT_FALSE(admits(*built, "plugin:window|is_visible", Caller{"tool-1", "x", PageContext::Local, ""}));
    // The window still fits, but a capability for local pages does not extend to a remote page.
    EXPECT_FALSE(
        admits(*built, "plugin:window|title", Caller{"tool-1", "x", PageContext::Remote, "https://a.example.org/"}));
    // The window label any is named nowhere. The webview label preview is enough, together with an
    // address that fits the pattern.
    EXPECT_TRUE(
        admits(*built, "plugin:event|emit", Caller{"any", "preview", PageContext::Remote, "https://a.example.org/p"}));
    // Right webview and right operation, but the host is outside the pattern.
    EXPECT_FALSE(
        admits(*built, "plugin:event|emit", Caller{"any", "preview", PageContext::Remote, "https://example.com/"}));
    // The reverse of the remote page above: a capability for remote pages admits no local page,
    // even in the webview it names.
    EXPECT_FALSE(admits(*built, "plugin:event|emit", Caller{"any", "preview", PageContext::Local, ""}));
}

TEST(AccessTable, RefusesUnknownPermissionsAndBadPatterns) {
    // Each case has one thing wrong. The permission cases use the valid window main, and the
    // pattern cases a permission set that exists, so a refusal can be put down to the part the
    // case is named after. An unclosed bracket and an empty string are both refused as window
    // patterns.
    const struct {
        std::string_view name;
        Capability capability;
    } cases[] = {
        {"unknown permission", local_capability({"main"}, {"core:window:allow-fly"})},
        {"unknown manifest", local_capability({"main"}, {"core:camera:default"})},
        {"unqualified", local_capability({"main"}, {"default"})},
        {"bad window pattern", local_capability({"[main"}, {"core:default"})},
        {"empty window pattern", local_capability({""}, {"core:default"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The manifests are the ones the good tables are built from, and the capability stands
        // alone, so the refusal comes from it. Only the refusal is checked, not its wording.
        EXPECT_FALSE(build_access_table(framework_manifests(), {c.capability}).has_value());
    }
}

// The pattern has to cover the whole label: main fits neither main2 nor mai. A star stands for any
// run of characters, an empty one included, and a question mark for exactly one.
TEST(LabelPatterns, MatchWildcards) {
    // The rows with two stars check that the parts are found in order. In "a-b-b-c" a star may run
    // over a further b to reach the c, while in "a-c-b" no c is left after the b.
    const struct {
        std::string_view pattern;
        std::string_view label;
        bool matches;
    } cases[] = {
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "mai", false},
        {"main", "", false},
        {"*", "", true},
        {"*", "anything", true},
        {"tool-*", "tool-", true},
        {"tool-*", "tool-12", true},
        {"tool-*", "tools", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*-overlay", "companion-overlay", true},
        {"a*b*c", "a-b-b-c", true},
        {"a*b*c", "a-c-b", false},
    };
    for (const auto& c : cases) {
        // Pattern and label are both in the trace, since the comparison below would otherwise
        // report only true against false.
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.label));
        EXPECT_EQ(matches_label_pattern(c.pattern, c.label), c.matches);
    }
}

}  // namespace
}  // namespace zelvo::webview
