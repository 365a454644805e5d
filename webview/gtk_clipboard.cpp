/*
 * Runs clipboard reads, writes and foreground lookups as closures on the main queue, then folds
 * the closure's result and a failed queue call into one answer. Contents come through GTK's
 * waiting calls, while the copying program and the active window come from X11 properties. The
 * first successful `start` connects a single signal handler whose state sits in a shared `Changes`
 * block; until then the sequence number stays at 0. Written text becomes a heap string that GTK
 * holds until the selection is replaced.
 */
#include "webview/gtk_clipboard.hpp"

#include <atomic>
#include <filesystem>
#include <string>
#include <utility>

#include <gtk/gtk.h>

#include "platform/process_identity.hpp"
#include "webview/main_queue.hpp"

// Last: X11's macros (None, Status, ...) must not reach the headers above.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace zelvo::webview {

// Shared with the signal handler, so it can outlive the clipboard object. The sequence and
// `own_window_only` are atomic because they are read without going through the main queue.
struct GtkSystemClipboard::Changes {
    std::atomic<std::uint64_t> sequence = 0;
    platform::ClipboardListeners listeners;
    bool connected = false;  // main thread only
    std::atomic<bool> own_window_only = false;
};

namespace {

using platform::ClipboardFault;

constexpr std::string_view text_target = "UTF8_STRING";

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// GDK needs a null-terminated name, which a view does not promise, hence the copy. FALSE creates
// the atom if it does not exist yet.
GdkAtom atom(std::string_view name) { return gdk_atom_intern(std::string(name).c_str(), FALSE); }

// A target's bytes; nothing when the owner does not offer it or the transfer failed.
std::optional<std::string> contents_of(std::string_view target) {
    // Waits by running the main loop, so other events and queued work can be dispatched before
    // this returns.
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard(), atom(target));
    if (data == nullptr) return std::nullopt;
    std::optional<std::string> bytes;
    // GTK marks a failed transfer with a negative length. Zero is a valid, empty content and comes
    // back as an empty string, not as nothing.
    if (const gint length = gtk_selection_data_get_length(data); length >= 0)
        bytes.emplace(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                      static_cast<std::size_t>(length));
    gtk_selection_data_free(data);
    return bytes;
}

// Asks the owner for its target list and compares names, without transferring the content itself.
// Both the list and each atom name are allocated for the caller and freed here.
bool offers(std::string_view target) {
    GdkAtom* targets = nullptr;
    gint count = 0;
    if (!gtk_clipboard_wait_for_targets(clipboard(), &targets, &count)) return false;
    bool found = false;
    for (gint at = 0; at < count && !found; ++at) {
        gchar* name = gdk_atom_name(targets[at]);
        found = name != nullptr && target == name;
        g_free(name);
    }
    g_free(targets);
    return found;
}

Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// The first 32-bit item of a window's property of that type; nothing when it has none (or the
// window has gone).
std::optional<std::uint32_t> first_item(Display* x, Window window, const char* property, Atom type) {
    GdkDisplay* display = gdk_display_get_default();
    // The window belongs to another program and can vanish at any moment. Without the trap, the
    // resulting X error would reach GDK's default handler, which ends the process.
    gdk_x11_display_error_trap_push(display);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<std::uint32_t> value;
    // Asks for one 32-bit unit from offset 0. Xlib hands format 32 items over as unsigned longs, 8
    // bytes each on 64-bit Linux, so the value is read at that width and then narrowed.
    if (XGetWindowProperty(x, window, XInternAtom(x, property, False), 0, 1, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && actual == type && format == 32 && count >= 1)
        value = static_cast<std::uint32_t>(*reinterpret_cast<const unsigned long*>(data));
    if (data != nullptr) XFree(data);
    gdk_x11_display_error_trap_pop_ignored(display);
    return value;
}

// The executable file name of the process the window names; empty when it names none or the
// process cannot be read.
std::string process_name_of(Display* x, Window window) {
    const auto pid = first_item(x, window, "_NET_WM_PID", XA_CARDINAL);
    if (!pid) return {};
    const auto image = platform::process_image_path(*pid);
    return image ? std::filesystem::path(*image).filename().string() : std::string();
}

// Raises the number before waking the listeners, so a handler that asks for the sequence number
// already sees the new one.
void hand_over(GtkClipboard*, GdkEvent*, gpointer data) {
    auto& changes = **static_cast<std::shared_ptr<GtkSystemClipboard::Changes>*>(data);
    changes.sequence.fetch_add(1);
    changes.listeners.notify();
}

// Called whenever a program asks for the text, possibly many times for one write, so the string is
// only read here. It is deleted in `text_released`.
void text_asked(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
    const auto& text = *static_cast<const std::string*>(data);
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
}

void text_released(GtkClipboard*, gpointer data) { delete static_cast<std::string*>(data); }

}  // namespace

GtkSystemClipboard::GtkSystemClipboard(std::shared_ptr<MainQueue> queue)
    : queue_(std::move(queue)), changes_(std::make_shared<Changes>()) {}

std::uint64_t GtkSystemClipboard::sequence_number() { return changes_->sequence.load(); }

std::optional<std::string> GtkSystemClipboard::read_text() {
    auto text = queue_->call([]() -> std::expected<std::optional<std::string>, std::string> {
        auto bytes = contents_of(text_target);
        if (!bytes) return std::nullopt;
        return platform::clipboard_text_of(*bytes);
    });
    // Flattens two layers: a queue call that failed and a clipboard without text both come back as
    // nothing.
    return text.value_or(std::nullopt);
}

bool GtkSystemClipboard::has_format(std::string_view name) {
    // The view can be captured as it is, because the caller waits here and its text stays alive
    // meanwhile.
    auto found = queue_->call([name]() -> std::expected<bool, std::string> {
        if (offers(name)) return true;
        return name == platform::exclude_from_monitoring_format &&
               contents_of(password_hint_target) == password_hint_secret;
    });
    return found.value_or(false);
}

std::optional<std::uint32_t> GtkSystemClipboard::read_format_dword(std::string_view name) {
    auto value = queue_->call([name]() -> std::expected<std::optional<std::uint32_t>, std::string> {
        const auto bytes = contents_of(name);
        if (!bytes || bytes->size() < 4) return std::nullopt;
        std::uint32_t word = 0;
        // Goes from the highest byte down: 10 27 00 00 gives 0, 0, 0x27 and then 0x2710, which is
        // 10000. The unsigned cast keeps bytes from 0x80 up from being sign-extended.
        for (int at = 3; at >= 0; --at) word = (word << 8U) | static_cast<unsigned char>((*bytes)[at]);
        return word;
    });
    return value.value_or(std::nullopt);
}

std::optional<std::string> GtkSystemClipboard::source_application() {
    auto name = queue_->call([]() -> std::expected<std::optional<std::string>, std::string> {
        Display* x = x_display();
        if (x == nullptr) return std::nullopt;
        const Window owner = XGetSelectionOwner(x, XInternAtom(x, "CLIPBOARD", False));
        if (owner == None) return std::nullopt;
        std::string process = process_name_of(x, owner);
        if (process.empty()) return std::nullopt;
        return process;
    });
    return name.value_or(std::nullopt);
}

std::expected<void, ClipboardFault> GtkSystemClipboard::write_text(std::string_view text) {
    // The closure owns a copy of the text and moves it to the heap, where it must live as long as
    // GTK may be asked for it. Its error means the call never ran; false means that GTK refused
    // the selection.
    auto written = queue_->call([held = std::string(text)]() mutable -> std::expected<bool, std::string> {
        static const GtkTargetEntry targets[] = {{const_cast<gchar*>(text_target.data()), 0, 0}};
        auto* owned = new std::string(std::move(held));
        if (gtk_clipboard_set_with_data(clipboard(), targets, 1, text_asked, text_released, owned)) return true;
        delete owned;  // GTK keeps nothing of a refused set
        return false;
    });
    if (!written)
        return std::unexpected(
            ClipboardFault{.kind = ClipboardFault::Kind::OpenRefused, .system_text = std::move(written).error()});
    if (!*written) return std::unexpected(ClipboardFault{.kind = ClipboardFault::Kind::DataRefused});
    return {};
}

std::expected<std::unique_ptr<platform::ClipboardWatchHandle>, ClipboardFault> GtkSystemClipboard::start(
    platform::ClipboardChangeHandler handler) {
    // Connecting happens once however many listeners start. If it fails, `connected` stays false
    // and the next start tries again.
    auto connected = queue_->call([changes = changes_]() -> std::expected<void, std::string> {
        if (changes->connected) return {};
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return std::unexpected(std::string("no display"));
        // An X server reports owner changes through XFIXES; a Wayland compositor sends the focused
        // client each new selection itself, which GDK hands on as the same signal.
        const bool x11 = GDK_IS_X11_DISPLAY(display);
        if (x11 && !gdk_display_supports_selection_notification(display))
            return std::unexpected(std::string("the display does not report clipboard changes (XFIXES)"));
        // The handler gets its own heap-held share of `Changes`, deleted by the closure's destroy
        // function, so a late signal never meets freed state.
        g_signal_connect_data(
            clipboard(), "owner-change", G_CALLBACK(hand_over), new std::shared_ptr<Changes>(changes),
            [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Changes>*>(data); }, GConnectFlags(0));
        changes->connected = true;
        changes->own_window_only = !x11;
        return {};
    });
    if (!connected)
        return std::unexpected(
            ClipboardFault{.kind = ClipboardFault::Kind::ListenerRefused, .system_text = std::move(connected).error()});
    return changes_->listeners.start(std::move(handler));
}

bool GtkSystemClipboard::hears_only_own_window() const { return changes_->own_window_only.load(); }

std::optional<std::uint64_t> x11_active_window() {
    Display* x = x_display();
    if (x == nullptr) return std::nullopt;
    const auto active = first_item(x, DefaultRootWindow(x), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // The root window may carry the property with the value 0 when nothing is active; that counts
    // as no window.
    if (!active || *active == 0) return std::nullopt;
    return *active;
}

std::expected<std::optional<platform::ForegroundTarget>, std::string> GtkSystemClipboard::foreground_target() {
    auto target = queue_->call([]() -> std::expected<std::optional<platform::ForegroundTarget>, std::string> {
        if (GdkDisplay* display = gdk_display_get_default(); display != nullptr && !GDK_IS_X11_DISPLAY(display))
            return std::unexpected(std::string(platform::foreground_not_offered));
        const auto active = x11_active_window();
        if (!active) return std::nullopt;
        return platform::ForegroundTarget{.process_name = process_name_of(x_display(), static_cast<Window>(*active)),
                                          .protection = std::nullopt,
                                          .handle = *active};
    });
    // Only the Wayland refusal is passed on as an error, so a caller can tell "never offered here"
    // from "no active window now".
    if (!target && target.error() == platform::foreground_not_offered) return target;
    return target.value_or(std::nullopt);  // the loop has ended: no window of ours has the focus
}

}  // namespace zelvo::webview
