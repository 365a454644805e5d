// The browser's shortcut keys and refused permissions as a tab view reports them, and the
// surface the browser runs on without an engine.
#include "webview/tab_input.hpp"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

namespace zelvo::webview {
namespace {

// The three modifier keys have codes in the same table as every other key, so a press of a
// modifier alone reaches the shortcut lookup like any other press.
constexpr int shift = 16;
constexpr int control = 17;
constexpr int alt = 18;

// One row of the shortcut table. The key is a table code, not a GDK keyval, so letters are given
// in upper case whatever Shift does. An empty name means the combination is no shortcut.
struct ShortcutCase {
    unsigned state;  // the key event's modifiers
    int key;
    std::optional<std::string_view> name;
};

// Modifiers must fit exactly, apart from lock keys: Control+R reloads with Caps and Num Lock on,
// but adding Alt gives nothing. Key 27 stops only when bare, while 116 reloads bare or with
// Control. Meta counts as Alt for key 37, and Shift turns 'T' and 9 into different shortcuts.
TEST(TabInput, NamesTheBrowserShortcutsOnlyWithTheirModifiers) {
    const std::vector<ShortcutCase> cases{
        {GDK_CONTROL_MASK, 'T', "new-tab"},
        {GDK_CONTROL_MASK | GDK_SHIFT_MASK, 'T', "reopen-tab"},
        {GDK_CONTROL_MASK, 9, "next-tab"},
        {GDK_CONTROL_MASK | GDK_SHIFT_MASK, 9, "previous-tab"},
        {GDK_CONTROL_MASK, 'N', std::nullopt},
        {GDK_CONTROL_MASK | GDK_SHIFT_MASK, 'N', "new-private-tab"},
        {0, 27, "stop"},
        {GDK_CONTROL_MASK, 27, std::nullopt},
        {GDK_MOD1_MASK, 27, std::nullopt},
        {0, 116, "reload"},
        {GDK_CONTROL_MASK, 116, "reload"},
        {GDK_MOD1_MASK, 116, std::nullopt},
        {GDK_MOD1_MASK, 37, "back"},
        {GDK_MOD1_MASK, 39, "forward"},
        {GDK_META_MASK, 37, "back"},
        {0, 37, std::nullopt},
        {GDK_CONTROL_MASK | GDK_MOD1_MASK, 37, std::nullopt},
        {GDK_MOD1_MASK, 'F', std::nullopt},
        {GDK_CONTROL_MASK | GDK_SHIFT_MASK, 'F', "find"},
        {GDK_CONTROL_MASK, 'R', "reload"},
        {GDK_CONTROL_MASK | GDK_LOCK_MASK | GDK_MOD2_MASK, 'R', "reload"},  // Caps and Num Lock on
        {GDK_CONTROL_MASK | GDK_MOD1_MASK, 'R', std::nullopt},
        {GDK_CONTROL_MASK, 'L', "focus-omnibox"},
        {GDK_CONTROL_MASK, 'W', "close-tab"},
        {GDK_CONTROL_MASK, 'D', "bookmark"},
        {GDK_CONTROL_MASK, 'P', "print"},
        {GDK_CONTROL_MASK, 'H', "history"},
        {GDK_CONTROL_MASK, 'J', "downloads"},
        {GDK_CONTROL_MASK, 107, "zoom-in"},
        {GDK_CONTROL_MASK, 187, "zoom-in"},
        {GDK_CONTROL_MASK, 109, "zoom-out"},
        {GDK_CONTROL_MASK, 189, "zoom-out"},
        {GDK_CONTROL_MASK, 48, "zoom-reset"},
        {GDK_CONTROL_MASK, 96, "zoom-reset"},
        {0, 'R', std::nullopt},
        {0, control, std::nullopt},  // a modifier alone
        {GDK_CONTROL_MASK, shift, std::nullopt},
    };
    // Each row takes the two steps of a real key press: the raw GDK mask is first reduced to the
    // held modifiers, then looked up together with the key code.
    for (const auto& [state, key, name] : cases) {
        // Both values print as numbers: Control+Shift+T fails as "key 84 with state 5", the
        // control bit 4 plus the shift bit 1.
        SCOPED_TRACE(::testing::Message() << "key " << key << " with state " << state);
        EXPECT_EQ(shortcut_for_key(held_modifiers(state), key), name);
    }
}

// The codes expected here are the ones the shortcut table above is keyed by, so the two must
// change together. Main row and keypad stay distinct, as with plus at 187 and keypad add at 107,
// and both zoom in. Keys that serve no shortcut there, such as 1 or F6, give no code.
TEST(TabInput, MapsGdkKeysToTheTableCodesMainRowAndKeypad) {
    // A keyval already reflects Shift: t becomes T, and Tab usually arrives as ISO_Left_Tab. Both
    // forms must give one code, or Control+Shift+T and Control+Shift+Tab would miss their rows.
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

// Several engine permissions share one reported kind: those without a kind of their own, Unknown
// included, become Other.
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

// Without an engine the answers fall into three groups: queries and outcomes say "unsupported" or
// "not suspended" as ordinary values, close and cancel succeed, and the operations in the table
// below fail with the missing-engine error.
TEST(UnsupportedSurface, RefusesOrIgnoresEveryOperation) {
    using platform::SurfaceError;
    const auto surface = platform::make_unsupported_surface();
    EXPECT_FALSE(surface->is_supported());
    EXPECT_EQ(surface->capabilities(), platform::EngineCapabilities{});
    EXPECT_EQ(surface->create_tab_view({}).error().kind, SurfaceError::Kind::WebView2Missing);
    EXPECT_EQ(surface->find_in_page("s", "x", platform::FindStep::First)->kind,
              platform::FindOutcome::Kind::Unsupported);
    EXPECT_EQ(surface->print("s"), platform::PrintOutcome::Unsupported);
    // This holds only if the answer carries a value; an error would compare unequal.
    EXPECT_EQ(surface->suspend("s"), platform::SuspendOutcome::NotSuspended);
    // Neither "s" nor "d" was ever created, so closing and cancelling must succeed with nothing
    // there.
    EXPECT_TRUE(surface->close("s").has_value());
    EXPECT_TRUE(surface->cancel_download("d").has_value());
    surface->set_download_directory("/tmp");

    using Operation = std::function<std::expected<void, SurfaceError>(platform::BrowserSurface&)>;
    // These operations share one result type, so a single loop can check them all. The name
    // travels with each because a lambda cannot say which call it wraps.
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
        // Stops before the error is read, since reading it from an answer that holds a value is
        // undefined behaviour.
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().kind, SurfaceError::Kind::WebView2Missing);
    }
}

}  // namespace
}  // namespace zelvo::webview
