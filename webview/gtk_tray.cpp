/*
 * Shows tray icons through the app indicator library, keeping one record per id in a map. Creating
 * an icon first writes its RGBA pixels out as a PNG, because the library is handed a file path,
 * then builds a menu whose single entry calls the caller's callback. Showing or hiding an icon
 * later only changes the indicator's status, so its image and menu stay as they were. The image
 * folder is made for the first icon and deleted with the whole set.
 */
#include "webview/gtk_tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <fmt/format.h>

#include "webview/gobject_ref.hpp"

namespace zelvo::webview {
namespace {

// The one entry of an icon's menu.
constexpr const char* activate_label = "Abrir o Zelvo";

}  // namespace

// What one icon owns. The menu signal keeps a raw pointer to this record, so it lives behind a
// unique_ptr: moving that pointer into the map leaves the record's address unchanged.
struct GtkTrayIcons::Icon {
    GObjectRef<AppIndicator> indicator;
    GObjectRef<GtkWidget> menu;
    std::function<void()> on_activate;

    ~Icon() {
        // The indicator goes first, letting go of the menu it shows.
        if (indicator) app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
        indicator.reset();
        if (menu) gtk_widget_destroy(menu.get());
    }
};

GtkTrayIcons::GtkTrayIcons() = default;

GtkTrayIcons::~GtkTrayIcons() {
    // The indicators are dropped before the folder, so none still refers to a PNG that is being
    // deleted.
    icons_.clear();
    if (!folder_.empty()) {
        // Taking an error_code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::expected<std::filesystem::path, std::string> GtkTrayIcons::write_image(std::string_view id,
                                                                            const hub::RgbaImage& image) {
    // The byte count must match exactly, since GdkPixbuf later reads width * 4 bytes for each row:
    // a 2 x 3 image needs 24 bytes.
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != std::size_t{image.width} * std::size_t{image.height} * 4)
        return std::unexpected(
            fmt::format("the image of tray icon `{}` is not {} x {} RGBA pixels", id, image.width, image.height));
    // An empty path means no folder has been made yet. It is set only on success, so after a
    // failure the next icon tries again.
    if (folder_.empty()) {
        // The user's runtime folder is private to the user; a fresh folder in it for this run.
        auto pattern = (std::filesystem::path(g_get_user_runtime_dir()) / "zelvo-tray-XXXXXX").string();
        // Replaces the X characters inside the buffer itself, so `pattern` holds the real folder
        // name afterwards.
        if (g_mkdtemp_full(pattern.data(), 0700) == nullptr)
            return std::unexpected(fmt::format("cannot make a folder for the tray icon images: {}", g_strerror(errno)));
        folder_ = pattern;
    }
    const auto path = folder_ / (std::string(id) + ".png");
    // Copies the pixels, so the pixbuf does not depend on the caller's image. The pixbuf takes its
    // own reference, which is why this one can be released right after.
    GBytes* pixels = g_bytes_new(image.rgba.data(), image.rgba.size());
    const auto pixbuf = GObjectRef<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                  static_cast<int>(image.height), static_cast<int>(image.width * 4)));
    g_bytes_unref(pixels);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &error, nullptr);
    if (!saved) {
        auto text = fmt::format("cannot write the tray icon image: {}", error->message);
        g_error_free(error);
        return std::unexpected(std::move(text));
    }
    return path;
}

std::expected<void, std::string> GtkTrayIcons::create(const hub::TrayIconSpec& spec,
                                                      std::function<void()> on_activate) {
    // Tested before the image is written: the file is named after the id, so a duplicate would
    // overwrite the PNG of the existing icon.
    if (icons_.contains(spec.id)) return std::unexpected(fmt::format("tray icon `{}` already exists", spec.id));
    auto image = write_image(spec.id, spec.image);
    if (!image) return std::unexpected(image.error());

    auto icon = std::make_unique<Icon>();
    icon->on_activate = std::move(on_activate);
    // The image by its full path, not by a name in an icon theme folder: given a folder, the
    // library's fallback for a desktop without a status notifier host reads past the end of
    // the icon theme's search path.
    icon->indicator = GObjectRef<AppIndicator>::adopt(
        app_indicator_new(spec.id.c_str(), image->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (!icon->indicator) return std::unexpected(fmt::format("cannot create tray icon `{}`", spec.id));
    AppIndicator* indicator = icon->indicator.get();
    app_indicator_set_title(indicator, spec.tooltip.c_str());
    app_indicator_set_icon_full(indicator, image->c_str(), spec.tooltip.c_str());

    icon->menu = GObjectRef<GtkWidget>::adopt(gtk_menu_new());
    GtkWidget* item = gtk_menu_item_new_with_label(activate_label);
    // The unary plus turns the captureless lambda into a plain function pointer, as C callbacks
    // need; the record arrives through `data`.
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                         auto* self = static_cast<Icon*>(data);
                         if (self->on_activate) self->on_activate();
                     }),
                     icon.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(icon->menu.get()), item);
    gtk_widget_show_all(icon->menu.get());
    app_indicator_set_menu(indicator, GTK_MENU(icon->menu.get()));
    app_indicator_set_secondary_activate_target(indicator, item);
    app_indicator_set_status(indicator, spec.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    // Stored only once everything has succeeded. On an earlier return the unique_ptr destroys the
    // half-built record.
    icons_.emplace(spec.id, std::move(icon));
    return {};
}

// The map's transparent comparator lets a string_view be looked up without building a string.
bool GtkTrayIcons::has(std::string_view id) const { return icons_.find(id) != icons_.end(); }

std::expected<void, std::string> GtkTrayIcons::set_visible(std::string_view id, bool visible) {
    const auto found = icons_.find(id);
    if (found == icons_.end()) return std::unexpected(fmt::format("no tray icon `{}`", id));
    app_indicator_set_status(found->second->indicator.get(),
                             visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    return {};
}

}  // namespace zelvo::webview
