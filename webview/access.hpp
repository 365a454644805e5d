#pragma once
// Which of the framework's own operations a page may call: the command access table, built
// from the framework's permission manifests and the application's two capabilities (window
// "main" gets every default set of the core modules, four window controls and the open
// dialog; window "companion-overlay" gets the four event operations). Built once with the
// application context, read-only after. The program's own commands are not in it.
//
// An operation is named by its key, "plugin:<module>|<operation>" ("plugin:window|close").
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::webview {

struct Permission {
    std::string identifier;          // "allow-close"
    std::vector<std::string> allow;  // operations: "close"
    std::vector<std::string> deny;
};

struct PermissionSet {
    std::string identifier;                // "default"
    std::vector<std::string> permissions;  // local ("allow-close") or qualified ("core:window:default")
};

struct PermissionManifest {
    std::string key;  // "core:window", "dialog", or "core" (sets only)
    std::vector<Permission> permissions;
    std::vector<PermissionSet> sets;
};

// Pages of the application's own embedded interface, or pages loaded from an address.
enum class PageContext { Local, Remote };

struct Capability {
    std::string identifier;
    PageContext context = PageContext::Local;
    std::vector<std::string> remote_urls;  // patterns, for a Remote capability
    std::vector<std::string> windows;      // label patterns
    std::vector<std::string> webviews;     // label patterns
    std::vector<std::string> permissions;  // qualified: "core:default", "dialog:allow-open"
};

struct AccessEntry {
    PageContext context = PageContext::Local;
    std::string remote_url;  // pattern, for a Remote entry
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    friend bool operator==(const AccessEntry&, const AccessEntry&) = default;
};

struct AccessTable {
    // Keys ordered by their bytes.
    std::map<std::string, std::vector<AccessEntry>, std::less<>> allowed;
    std::map<std::string, std::vector<AccessEntry>, std::less<>> denied;
    // Would put the program's own commands under the table too; off.
    bool own_commands = false;
    std::vector<PermissionManifest> manifests;
};

// The framework's manifests: app, event, image, menu, path, resources, tray, webview and
// window under "core:", the dialog module, and "core" whose default set names the nine
// module default sets.
[[nodiscard]] std::vector<PermissionManifest> framework_manifests();

// The application's capabilities, in identifier order: "companion-overlay", then "main".
[[nodiscard]] std::vector<Capability> app_capabilities();

// Expands every capability's permissions through the manifests into keyed entries, in the
// order of the capabilities. Fails on a permission no manifest defines or a label pattern
// the pattern syntax refuses.
[[nodiscard]] std::expected<AccessTable, std::string> build_access_table(std::vector<PermissionManifest> manifests,
                                                                         const std::vector<Capability>& capabilities);

// A wildcard label pattern ('*' any run of characters, '?' one character; no brackets).
[[nodiscard]] bool label_pattern_is_valid(std::string_view pattern);
[[nodiscard]] bool matches_label_pattern(std::string_view pattern, std::string_view label);

// Who calls: the labels of the page's window and webview, and whether the page is of the
// embedded interface (with its address when it is not).
struct Caller {
    std::string_view window;
    std::string_view webview;
    PageContext context = PageContext::Local;
    std::string_view url;
};

// Refused when a denied entry matches the caller; admitted when an allowed entry does: its
// window patterns match the window or its webview patterns match the webview, and its
// context matches the page's.
[[nodiscard]] bool admits(const AccessTable& table, std::string_view key, const Caller& caller);

}  // namespace zelvo::webview
