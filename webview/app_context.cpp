#include "webview/app_context.hpp"

#include <charconv>

#include <fmt/format.h>
#include "core/build_info.hpp"

#include "hub/invocation.hpp"

extern "C" const char zelvo_default_window_icon[];
extern "C" const char zelvo_default_window_icon_end[];

namespace zelvo::webview {
namespace {

constexpr std::uint32_t icon_side = 32;

// A number without sign or leading zero.
std::optional<std::uint64_t> version_number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    return value;
}

WindowConfig main_window() {
    return WindowConfig{
        .label = std::string(hub::main_window_label),
        .page = "index.html",
        .title = "Zelvo",
        .inner_size = {1536, 1024},
        .min_inner_size = LogicalSize{960, 680},
        .max_inner_size = std::nullopt,
        .center = true,
        .resizable = true,
        .maximizable = true,
        .minimizable = true,
        .closable = true,
        .decorations = false,
        .shadow = true,
        .visible = true,
        .focus = true,
        .focusable = true,
    };
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    const auto refuse = [&] { return std::unexpected(fmt::format("`{}` is not a semantic version", text)); };
    SemanticVersion version;
    std::string_view core = text;
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        if (version.build.empty()) return refuse();
        core = core.substr(0, plus);
    }
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        if (version.pre_release.empty()) return refuse();
        core = core.substr(0, dash);
    }
    const auto first = core.find('.');
    const auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
    if (second == std::string_view::npos || core.find('.', second + 1) != std::string_view::npos) return refuse();
    auto major = version_number(core.substr(0, first));
    auto minor = version_number(core.substr(first + 1, second - first - 1));
    auto patch = version_number(core.substr(second + 1));
    if (!major || !minor || !patch) return refuse();
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::string_view app_content_security_policy() {
    // The asset scheme's secure origin and the page-to-backend channel's origin, as this
    // framework names them. No page frames a local server yet; the one that does adds
    // that server's origin, port included, to frame-src. Commands reach the backend only
    // through the page's own scripts: no <base> may redirect its relative addresses, no form
    // may post anywhere and no plugin object may load (none of these fall under default-src).
    return "default-src 'self'; worker-src 'self'; img-src 'self' asset: data: blob:; "
           "media-src 'self' data: blob: asset: asset://localhost; style-src 'self' 'unsafe-inline'; "
           "frame-src 'self' asset: asset://localhost; "
           "connect-src 'self' asset: asset://localhost ipc: ipc://localhost; "
           "base-uri 'none'; form-action 'none'; object-src 'none'";
}

IconView default_window_icon() {
    const auto* first = reinterpret_cast<const std::uint8_t*>(zelvo_default_window_icon);
    const auto* last = reinterpret_cast<const std::uint8_t*>(zelvo_default_window_icon_end);
    return IconView{std::span<const std::uint8_t>(first, last), icon_side, icon_side};
}

std::expected<AppContext, std::string> generated_context(AssetTable assets) {
    AppContext context;
    context.identity = Identity{std::string(build_info::product_name), std::string(build_info::version),
                                std::string(build_info::application_id)};
    context.windows = {main_window()};
    context.content_security_policy = std::string(app_content_security_policy());
    context.build = BuildConfig{"http://localhost:1430/", "../dist"};
    context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
    context.assets = std::move(assets);
    auto version = parse_semantic_version(context.identity.version);
    if (!version) return std::unexpected(version.error());
    context.package = PackageInfo{"Zelvo", std::move(*version), "Zelvo",
                                  "One modular Windows app for the Zelvo product family", "zelvo"};
    auto access = build_access_table(framework_manifests(), app_capabilities());
    if (!access) return std::unexpected(access.error());
    context.access = std::move(*access);
    context.default_window_icon = default_window_icon();
    return context;
}

}  // namespace zelvo::webview
