#pragma once
// Tray icons as status notifier items (libayatana-appindicator). Main thread only.
//
// A status notifier has no click of its own: a click opens the item's menu, so each icon
// carries a menu of one entry, which does what the click should (the middle click does it
// at once). The image is written as a PNG into a private folder of the user's runtime folder,
// removed with the icons.
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "hub/host.hpp"

namespace zelvo::webview {

class GtkTrayIcons {
public:
    GtkTrayIcons();
    ~GtkTrayIcons();
    GtkTrayIcons(const GtkTrayIcons&) = delete;
    GtkTrayIcons& operator=(const GtkTrayIcons&) = delete;

    // Fails for an id already in use, an image whose size does not match its pixels, or an
    // image that cannot be written.
    std::expected<void, std::string> create(const hub::TrayIconSpec& spec, std::function<void()> on_activate);
    [[nodiscard]] bool has(std::string_view id) const;
    std::expected<void, std::string> set_visible(std::string_view id, bool visible);

private:
    struct Icon;
    std::expected<std::filesystem::path, std::string> write_image(std::string_view id, const hub::RgbaImage& image);

    std::map<std::string, std::unique_ptr<Icon>, std::less<>> icons_;
    std::filesystem::path folder_;
};

}  // namespace zelvo::webview
