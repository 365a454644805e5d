#pragma once
// The fixed description of the application the window host is started with: identity,
// the window it opens at start, the content policy of its pages, the embedded interface,
// its default window icon, package information and the command access table. Every value
// is fixed when the program is built; nothing is read from a file or the environment.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webview/access.hpp"
#include "webview/assets.hpp"

namespace zelvo::webview {

// The scheme and host of the application's own origin, on which the embedded interface is
// served: "zelvo://localhost/index.html".
inline constexpr std::string_view app_scheme = "zelvo";
inline constexpr std::string_view app_origin = "zelvo://localhost";

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
    friend bool operator==(const Identity&, const Identity&) = default;
};

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]", numbers without leading zeros.
[[nodiscard]] std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct LogicalSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// A window the host opens, with sizes in logical pixels. Settings the host has no
// counterpart for while they are off are left out.
struct WindowConfig {
    std::string label;
    std::string page;  // a key of the embedded table, without the leading '/'
    std::string title;
    LogicalSize inner_size;
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;  // the system title bar and borders
    bool shadow = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool maximized = false;
    bool fullscreen = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;  // files dropped from the desktop reach the application
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool incognito = false;  // false: the webview keeps its stored data between runs
    bool javascript_enabled = true;
    bool autofill_enabled = true;
};

struct BuildConfig {
    std::string dev_url;  // used only by development builds
    std::string frontend_dist;
};

// RGBA pixels, not premultiplied, rows from top to bottom, in constant data.
struct IconView {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct AppContext {
    Identity identity;
    std::vector<WindowConfig> windows;  // opened at start, in order
    std::string content_security_policy;
    BuildConfig build;
    std::vector<std::string> bundle_icons;
    AssetTable assets;
    IconView default_window_icon;
    PackageInfo package;
    AccessTable access;
    // No script is injected to expose the framework's functions as a global of the page.
    bool global_interface_scripts = false;
};

// The policy every page of the interface runs under (seven directives; scripts, fonts and
// objects fall under default-src).
[[nodiscard]] std::string_view app_content_security_policy();

// The 32 x 32 icon every window shows that has none of its own.
[[nodiscard]] IconView default_window_icon();

// Builds the context around the asset table, which it takes over. Fails only if the
// built-in access table does not build (a broken invariant of this file).
[[nodiscard]] std::expected<AppContext, std::string> generated_context(AssetTable assets);

}  // namespace zelvo::webview
