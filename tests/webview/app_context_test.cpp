// The application context: every value the window host is started with.
#include "webview/app_context.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace zelvo::webview {
namespace {

AppContext context() {
    auto assets = embedded_asset_table();
    EXPECT_TRUE(assets.has_value());
    auto built = generated_context(std::move(assets).value_or(AssetTable{}));
    EXPECT_TRUE(built.has_value());
    return std::move(built).value();
}

TEST(GeneratedContext, NamesTheApplication) {
    const auto built = context();
    EXPECT_EQ(built.identity, (Identity{"Zelvo", "0.4.0", "com.zelvo.desktop"}));
    EXPECT_EQ(built.package.name, "Zelvo");
    EXPECT_EQ(built.package.version, (SemanticVersion{0, 4, 0, "", ""}));
    EXPECT_EQ(built.package.authors, "Zelvo");
    EXPECT_EQ(built.package.description, "One modular Windows app for the Zelvo product family");
    EXPECT_EQ(built.package.description.size(), 52u);
    EXPECT_EQ(built.package.package_name, "zelvo");
    EXPECT_EQ(built.build.dev_url, "http://localhost:1430/");
    EXPECT_EQ(built.build.frontend_dist, "../dist");
    EXPECT_EQ(built.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                            "icons/128x128@2x.png", "icons/icon.ico"}));
    EXPECT_FALSE(built.global_interface_scripts);
    EXPECT_EQ(built.access.allowed.size(), 97u);
    EXPECT_TRUE(built.assets.find_asset("/index.html").has_value());
}

TEST(GeneratedContext, OpensOneFramelessCentredMainWindow) {
    const auto built = context();
    ASSERT_EQ(built.windows.size(), 1u);
    const auto& main = built.windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.title, "Zelvo");
    EXPECT_EQ(main.inner_size, (LogicalSize{1536, 1024}));
    EXPECT_EQ(main.min_inner_size, (LogicalSize{960, 680}));
    EXPECT_EQ(main.max_inner_size, std::nullopt);
    EXPECT_TRUE(main.center);
    EXPECT_FALSE(main.decorations);
    EXPECT_TRUE(main.shadow);
    const bool on[] = {
        main.resizable, main.maximizable, main.minimizable,       main.closable,           main.visible,
        main.focus,     main.focusable,   main.drag_drop_enabled, main.javascript_enabled, main.autofill_enabled};
    for (const bool setting : on) EXPECT_TRUE(setting);
    const bool off[] = {main.maximized,
                        main.fullscreen,
                        main.transparent,
                        main.always_on_top,
                        main.always_on_bottom,
                        main.visible_on_all_workspaces,
                        main.content_protected,
                        main.skip_taskbar,
                        main.zoom_hotkeys_enabled,
                        main.browser_extensions_enabled,
                        main.incognito};
    for (const bool setting : off) EXPECT_FALSE(setting);
}

TEST(GeneratedContext, CarriesThePolicyAndTheDefaultIcon) {
    const auto built = context();
    EXPECT_EQ(built.content_security_policy,
              "default-src 'self'; worker-src 'self'; img-src 'self' asset: data: blob:; "
              "media-src 'self' data: blob: asset: asset://localhost; style-src 'self' 'unsafe-inline'; "
              "frame-src 'self' asset: asset://localhost; "
              "connect-src 'self' asset: asset://localhost ipc: ipc://localhost; "
              "base-uri 'none'; form-action 'none'; object-src 'none'");
    // Scripts and fonts fall under default-src.
    for (const auto* absent : {"script-src", "font-src"})
        EXPECT_EQ(built.content_security_policy.find(absent), std::string::npos) << absent;
    EXPECT_EQ(built.default_window_icon.width, 32u);
    EXPECT_EQ(built.default_window_icon.height, 32u);
    EXPECT_EQ(built.default_window_icon.rgba.size(), 4096u);
}

TEST(SemanticVersions, ParseStrictly) {
    const struct {
        std::string_view text;
        std::optional<SemanticVersion> version;
    } cases[] = {
        {"0.4.0", SemanticVersion{0, 4, 0, "", ""}},
        {"1.22.333", SemanticVersion{1, 22, 333, "", ""}},
        {"1.0.0-beta.2+build.7", SemanticVersion{1, 0, 0, "beta.2", "build.7"}},
        {"1.0.0+build-7", SemanticVersion{1, 0, 0, "", "build-7"}},
        {"0.4", std::nullopt},
        {"0.4.0.0", std::nullopt},
        {"00.4.0", std::nullopt},
        {"0.-4.0", std::nullopt},
        {"0.4.x", std::nullopt},
        {"0.4.0-", std::nullopt},
        {"0.4.0+", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_semantic_version(c.text);
        EXPECT_EQ(parsed ? std::optional(*parsed) : std::nullopt, c.version);
    }
}

}  // namespace
}  // namespace zelvo::webview
