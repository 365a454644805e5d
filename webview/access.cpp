#include "webview/access.hpp"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>

#include "hub/invocation.hpp"

namespace zelvo::webview {
namespace {

using Names = std::initializer_list<std::string_view>;

struct ModuleSpec {
    std::string_view module;
    Names operations;
    Names default_allows;  // empty with `default_all` for "every operation"
    bool default_all;
};

// The operations each module of the framework defines, and those its default set allows.
const ModuleSpec module_specs[] = {
    {"app",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "framework_version",
      "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
      "set_dock_visibility", "supports_multiple_windows", "version"},
     {"bundle_type", "framework_version", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version"},
     false},
    {"event", {"emit", "emit_to", "listen", "unlisten"}, {}, true},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}, true},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"},
     {},
     true},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
     {},
     true},
    {"resources", {"close"}, {}, true},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
     {},
     true},
    {"webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
      "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
      "webview_hide", "webview_position", "webview_show", "webview_size"},
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
     false},
    {"window",
     {"activity_name",
      "available_monitors",
      "center",
      "close",
      "create",
      "current_monitor",
      "cursor_position",
      "destroy",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "maximize",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "request_user_attention",
      "scale_factor",
      "scene_identifier",
      "set_always_on_bottom",
      "set_always_on_top",
      "set_background_color",
      "set_badge_count",
      "set_badge_label",
      "set_closable",
      "set_content_protected",
      "set_cursor_grab",
      "set_cursor_icon",
      "set_cursor_position",
      "set_cursor_visible",
      "set_decorations",
      "set_effects",
      "set_enabled",
      "set_focus",
      "set_focusable",
      "set_fullscreen",
      "set_icon",
      "set_ignore_cursor_events",
      "set_max_size",
      "set_maximizable",
      "set_min_size",
      "set_minimizable",
      "set_overlay_icon",
      "set_position",
      "set_progress_bar",
      "set_resizable",
      "set_shadow",
      "set_simple_fullscreen",
      "set_size",
      "set_size_constraints",
      "set_skip_taskbar",
      "set_theme",
      "set_title",
      "set_title_bar_style",
      "set_visible_on_all_workspaces",
      "show",
      "start_dragging",
      "start_resize_dragging",
      "theme",
      "title",
      "toggle_maximize",
      "unmaximize",
      "unminimize"},
     // Queries only, and the internal maximise toggle.
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"},
     false},
};

std::string hyphenated(std::string_view operation) {
    std::string text(operation);
    std::ranges::replace(text, '_', '-');
    return text;
}

PermissionManifest module_manifest(std::string key, Names operations, Names default_allows, bool default_all) {
    PermissionManifest manifest{std::move(key), {}, {{"default", {}}}};
    for (const auto operation : operations) {
        manifest.permissions.push_back({"allow-" + hyphenated(operation), {std::string(operation)}, {}});
        manifest.permissions.push_back({"deny-" + hyphenated(operation), {}, {std::string(operation)}});
    }
    for (const auto operation : default_all ? operations : default_allows)
        manifest.sets.front().permissions.push_back("allow-" + hyphenated(operation));
    return manifest;
}

// "plugin:window|close" from the manifest "core:window" and the operation "close".
std::string operation_key(std::string_view manifest_key, std::string_view operation) {
    constexpr std::string_view core_prefix = "core:";
    if (manifest_key.starts_with(core_prefix)) manifest_key.remove_prefix(core_prefix.size());
    return fmt::format("plugin:{}|{}", manifest_key, operation);
}

struct Expansion {
    std::vector<std::string> allowed;  // keys
    std::vector<std::string> denied;
};

class Expander {
public:
    explicit Expander(const std::vector<PermissionManifest>& manifests) : manifests_(manifests) {}

    // Expands a qualified identifier: a set stands for its members, a permission for the
    // operations it allows and denies.
    [[nodiscard]] std::expected<void, std::string> expand(std::string_view identifier, Expansion& out,
                                                          int depth = 0) const {
        if (depth > 8) return std::unexpected(fmt::format("permission {} nests too deep", identifier));
        const auto colon = identifier.rfind(':');
        if (colon == std::string_view::npos)
            return std::unexpected(fmt::format("permission {} names no manifest", identifier));
        const auto manifest_key = identifier.substr(0, colon);
        const auto name = identifier.substr(colon + 1);
        const auto manifest = std::ranges::find(manifests_, manifest_key, &PermissionManifest::key);
        if (manifest == manifests_.end())
            return std::unexpected(fmt::format("no manifest {} for permission {}", manifest_key, identifier));
        if (const auto set = std::ranges::find(manifest->sets, name, &PermissionSet::identifier);
            set != manifest->sets.end()) {
            for (const auto& member : set->permissions) {
                const auto qualified =
                    member.find(':') == std::string::npos ? fmt::format("{}:{}", manifest_key, member) : member;
                if (auto expanded = expand(qualified, out, depth + 1); !expanded) return expanded;
            }
            return {};
        }
        const auto permission = std::ranges::find(manifest->permissions, name, &Permission::identifier);
        if (permission == manifest->permissions.end())
            return std::unexpected(fmt::format("no permission {}", identifier));
        for (const auto& operation : permission->allow) out.allowed.push_back(operation_key(manifest_key, operation));
        for (const auto& operation : permission->deny) out.denied.push_back(operation_key(manifest_key, operation));
        return {};
    }

private:
    const std::vector<PermissionManifest>& manifests_;
};

std::vector<AccessEntry> capability_entries(const Capability& capability) {
    if (capability.context == PageContext::Local)
        return {AccessEntry{PageContext::Local, {}, capability.windows, capability.webviews}};
    std::vector<AccessEntry> entries;
    for (const auto& url : capability.remote_urls)
        entries.push_back(AccessEntry{PageContext::Remote, url, capability.windows, capability.webviews});
    return entries;
}

void append_once(std::vector<std::string>& keys, std::string key) {
    if (std::ranges::find(keys, key) == keys.end()) keys.push_back(std::move(key));
}

bool entry_matches(const AccessEntry& entry, const Caller& caller) {
    const auto any_matches = [](const std::vector<std::string>& patterns, std::string_view label) {
        return std::ranges::any_of(patterns,
                                   [&](const std::string& pattern) { return matches_label_pattern(pattern, label); });
    };
    if (!any_matches(entry.windows, caller.window) && !any_matches(entry.webviews, caller.webview)) return false;
    if (entry.context != caller.context) return false;
    return entry.context == PageContext::Local || matches_label_pattern(entry.remote_url, caller.url);
}

bool map_matches(const std::map<std::string, std::vector<AccessEntry>, std::less<>>& map, std::string_view key,
                 const Caller& caller) {
    const auto found = map.find(key);
    return found != map.end() &&
           std::ranges::any_of(found->second, [&](const AccessEntry& entry) { return entry_matches(entry, caller); });
}

}  // namespace

std::vector<PermissionManifest> framework_manifests() {
    std::vector<PermissionManifest> manifests;
    PermissionManifest core{"core", {}, {{"default", {}}}};
    for (const auto& spec : module_specs) {
        manifests.push_back(module_manifest(fmt::format("core:{}", spec.module), spec.operations, spec.default_allows,
                                            spec.default_all));
        core.sets.front().permissions.push_back(fmt::format("core:{}:default", spec.module));
    }
    manifests.push_back(std::move(core));
    auto dialog = module_manifest("dialog", {"message", "open", "save"}, {}, true);
    // Asking and confirming are message dialogs with other buttons.
    for (const auto kind : {"ask", "confirm"}) {
        dialog.permissions.push_back({fmt::format("allow-{}", kind), {"message"}, {}});
        dialog.permissions.push_back({fmt::format("deny-{}", kind), {}, {"message"}});
    }
    manifests.push_back(std::move(dialog));
    return manifests;
}

std::vector<Capability> app_capabilities() {
    return {
        Capability{.identifier = "companion-overlay",
                   .context = PageContext::Local,
                   .remote_urls = {},
                   .windows = {"companion-overlay"},
                   .webviews = {},
                   .permissions = {"core:event:default"}},
        Capability{.identifier = "main",
                   .context = PageContext::Local,
                   .remote_urls = {},
                   .windows = {std::string(hub::main_window_label)},
                   .webviews = {},
                   .permissions = {"core:default", "core:window:allow-close", "core:window:allow-minimize",
                                   "core:window:allow-start-dragging", "core:window:allow-toggle-maximize",
                                   "dialog:allow-open"}},
    };
}

std::expected<AccessTable, std::string> build_access_table(std::vector<PermissionManifest> manifests,
                                                           const std::vector<Capability>& capabilities) {
    std::vector<const Capability*> ordered;
    for (const auto& capability : capabilities) ordered.push_back(&capability);
    std::ranges::stable_sort(ordered, {}, [](const Capability* c) { return std::string_view(c->identifier); });

    AccessTable table;
    const Expander expander(manifests);
    for (const auto* capability : ordered) {
        for (const auto& pattern : capability->windows)
            if (!label_pattern_is_valid(pattern))
                return std::unexpected(fmt::format("invalid window label pattern `{}`", pattern));
        for (const auto& pattern : capability->webviews)
            if (!label_pattern_is_valid(pattern))
                return std::unexpected(fmt::format("invalid webview label pattern `{}`", pattern));
        Expansion expansion;
        for (const auto& permission : capability->permissions)
            if (auto expanded = expander.expand(permission, expansion); !expanded)
                return std::unexpected(expanded.error());
        std::vector<std::string> allowed, denied;
        for (auto& key : expansion.allowed) append_once(allowed, std::move(key));
        for (auto& key : expansion.denied) append_once(denied, std::move(key));
        const auto entries = capability_entries(*capability);
        for (const auto& key : allowed)
            table.allowed[key].insert(table.allowed[key].end(), entries.begin(), entries.end());
        for (const auto& key : denied)
            table.denied[key].insert(table.denied[key].end(), entries.begin(), entries.end());
    }
    table.manifests = std::move(manifests);
    return table;
}

bool label_pattern_is_valid(std::string_view pattern) {
    return !pattern.empty() && pattern.find_first_of("[]") == std::string_view::npos;
}

bool matches_label_pattern(std::string_view pattern, std::string_view label) {
    // Iterative wildcard match: on a mismatch, let the last '*' take one more character.
    std::size_t p = 0, l = 0, star = std::string_view::npos, star_label = 0;
    while (l < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
            ++p;
            ++l;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_label = l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++star_label;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool admits(const AccessTable& table, std::string_view key, const Caller& caller) {
    if (map_matches(table.denied, key, caller)) return false;
    return map_matches(table.allowed, key, caller);
}

}  // namespace zelvo::webview
