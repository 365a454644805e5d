// The browser's shortcut keys and refused permissions as a tab view reports them, and the
// surface the browser runs on without an engine.
#include "webview/tab_input.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace zelvo::webview {
namespace {

constexpr int shift = 16;
constexpr int control = 17;
constexpr int alt = 18;

struct ShortcutCase {
    std::vector<int> held;  // pressed before, in order
    int key;
    std::optional<std::string_view> name;
};

TEST(TabInput, NamesTheBrowserShortcutsOnlyWithTheirModifiers) {
    const std::vector<ShortcutCase> cases{
        {{control}, 'T', "new-tab"},
        {{control, shift}, 'T', "reopen-tab"},
        {{control}, 9, "next-tab"},
        {{control, shift}, 9, "previous-tab"},
        {{control}, 'N', std::nullopt},
        {{control, shift}, 'N', "new-private-tab"},
        {{}, 27, "stop"},
        {{control}, 27, std::nullopt},
        {{alt}, 27, std::nullopt},
        {{}, 116, "reload"},
        {{control}, 116, "reload"},
        {{alt}, 116, std::nullopt},
        {{alt}, 37, "back"},
        {{alt}, 39, "forward"},
        {{}, 37, std::nullopt},
        {{control, alt}, 37, std::nullopt},
        {{alt}, 'F', std::nullopt},
        {{control, shift}, 'F', "find"},
        {{control}, 'R', "reload"},
        {{control, alt}, 'R', std::nullopt},
        {{control}, 'L', "focus-omnibox"},
        {{control}, 'W', "close-tab"},
        {{control}, 'D', "bookmark"},
        {{control}, 'P', "print"},
        {{control}, 'H', "history"},
        {{control}, 'J', "downloads"},
        {{control}, 107, "zoom-in"},
        {{control}, 187, "zoom-in"},
        {{control}, 109, "zoom-out"},
        {{control}, 189, "zoom-out"},
        {{control}, 48, "zoom-reset"},
        {{control}, 96, "zoom-reset"},
        {{}, 'R', std::nullopt},
        {{}, control, std::nullopt},  // a modifier alone
        {{control}, shift, std::nullopt},
    };
    for (const auto& [held_before, key, name] : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << key << " after " << ::testing::PrintToString(held_before));
        HeldKeys held;
        for (const int modifier : held_before) EXPECT_EQ(shortcut_for_key(held, modifier), std::nullopt);
        EXPECT_EQ(shortcut_for_key(held, key), name);
        EXPECT_TRUE(held.contains(key));
    }
}

TEST(TabInput, MapsGdkKeysToTheTableCodesMainRowAndKeypad) {
    const std::vector<std::pair<unsigned, std::optional<int>>> cases{
        {GDK_KEY_t, 'T'},
        {GDK_KEY_T, 'T'},
        {GDK_KEY_Control_L, control},
        {GDK_KEY_Control_R, control},
        {GDK_KEY_Shift_R, shift},
        {GDK_KEY_Alt_L, alt},
        {GDK_KEY_Tab, 9},
        {GDK_KEY_ISO_Left_Tab, 9},
        {GDK_KEY_Escape, 27},
        {GDK_KEY_F5, 116},
        {GDK_KEY_Left, 37},
        {GDK_KEY_Right, 39},
        {GDK_KEY_plus, 187},
        {GDK_KEY_equal, 187},
        {GDK_KEY_KP_Add, 107},
        {GDK_KEY_minus, 189},
        {GDK_KEY_KP_Subtract, 109},
        {GDK_KEY_0, 48},
        {GDK_KEY_KP_0, 96},
        {GDK_KEY_1, std::nullopt},
        {GDK_KEY_F6, std::nullopt},
        {GDK_KEY_eacute, std::nullopt},
    };
    for (const auto& [keyval, code] : cases) {
        SCOPED_TRACE(gdk_keyval_name(keyval));
        EXPECT_EQ(shortcut_key_code(keyval), code);
    }
}

TEST(TabInput, ReportsEveryRefusedPermissionByItsKind) {
    using K = platform::PermissionKind;
    using E = EnginePermission;
    const std::vector<std::pair<E, K>> cases{
        {E::Camera, K::Camera},           {E::Microphone, K::Microphone},
        {E::Geolocation, K::Location},    {E::Notifications, K::Notifications},
        {E::Clipboard, K::ClipboardRead}, {E::ScreenCapture, K::Other},
        {E::DeviceInfo, K::Other},        {E::MediaKeySystem, K::Other},
        {E::PointerLock, K::Other},       {E::WebsiteDataAccess, K::Other},
        {E::MediaPlugins, K::Other},      {E::Unknown, K::Other},
    };
    for (const auto& [engine, reported] : cases) {
        SCOPED_TRACE(static_cast<int>(engine));
        EXPECT_EQ(reported_permission(engine), reported);
    }
}

TEST(UnsupportedSurface, RefusesOrIgnoresEveryOperation) {
    using platform::SurfaceError;
    const auto surface = platform::make_unsupported_surface();
    EXPECT_FALSE(surface->is_supported());
    EXPECT_EQ(surface->capabilities(), platform::EngineCapabilities{});
    EXPECT_EQ(surface->create_tab_view({}).error().kind, SurfaceError::Kind::WebView2Missing);
    EXPECT_EQ(surface->find_in_page("s", "x")->kind, platform::FindOutcome::Kind::Unsupported);
    EXPECT_EQ(surface->print("s"), platform::PrintOutcome::Unsupported);
    EXPECT_EQ(surface->suspend("s"), platform::SuspendOutcome::NotSuspended);
    EXPECT_TRUE(surface->close("s").has_value());
    EXPECT_TRUE(surface->cancel_download("d").has_value());
    surface->set_download_directory("/tmp");

    using Operation = std::function<std::expected<void, SurfaceError>(platform::BrowserSurface&)>;
    const std::vector<std::pair<std::string_view, Operation>> refused{
        {"navigate", [](auto& s) { return s.navigate("s", "https://example.org/"); }},
        {"go_back", [](auto& s) { return s.go_back("s"); }},
        {"go_forward", [](auto& s) { return s.go_forward("s"); }},
        {"stop", [](auto& s) { return s.stop("s"); }},
        {"reload", [](auto& s) { return s.reload("s"); }},
        {"set_bounds", [](auto& s) { return s.set_bounds("s", {}); }},
        {"show", [](auto& s) { return s.show("s"); }},
        {"hide", [](auto& s) { return s.hide("s"); }},
        {"focus", [](auto& s) { return s.focus("s"); }},
        {"resume", [](auto& s) { return s.resume("s"); }},
        {"set_zoom", [](auto& s) { return s.set_zoom("s", 1.5); }},
        {"set_tracking_prevention",
         [](auto& s) { return s.set_tracking_prevention("s", platform::TrackingPrevention::Strict); }},
        {"pause_download", [](auto& s) { return s.pause_download("d"); }},
        {"resume_download", [](auto& s) { return s.resume_download("d"); }},
        {"open_externally", [](auto& s) { return s.open_externally("https://example.org/"); }},
    };
    for (const auto& [name, operation] : refused) {
        SCOPED_TRACE(name);
        const auto answer = operation(*surface);
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().kind, SurfaceError::Kind::WebView2Missing);
    }
}

}  // namespace
}  // namespace zelvo::webview
