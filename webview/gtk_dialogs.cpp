/*
 * Shows native file and folder choosers and turns the user's answer into local paths or URLs. Each
 * request becomes a setup that show() hands to a heap-allocated dialog on the main thread; that
 * object deletes itself as it answers through its callback. A worker thread waits on a future
 * which the callback fills, while a call on the main thread turns a nested loop which the callback
 * stops. Dialogs on screen are kept in a shared set, touched on the main thread only, so that
 * close_all() can answer them with an error.
 */
#include "webview/gtk_dialogs.hpp"

#include <future>

#include <gtk/gtk.h>

#include "webview/gobject_ref.hpp"
#include "webview/main_queue.hpp"

namespace zelvo::webview {

// What a dialog shows, whichever operation asked for it.
struct DialogSetup {
    // The defaults describe an open dialog for one file, so open_file() has nothing to set but its
    // filter.
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    bool several = false;
    std::string title{};
    std::vector<platform::DialogFilter> filters{};
    std::optional<std::filesystem::path> starting_folder{};
    std::string suggested_name{};  // save dialogs only
};

namespace {

// Patterns are case-sensitive; "*.[pP][nN][gG]" matches either case.
std::string either_case_pattern(const std::string& extension) {
    // The extension comes without its dot. Characters that have no case are copied as they are, so
    // "mp3" gives "*.[mM][pP]3"; bytes outside ASCII pass unchanged too.
    std::string pattern = "*.";
    for (const char c : extension) {
        const auto lower = static_cast<char>(g_ascii_tolower(c));
        const auto upper = static_cast<char>(g_ascii_toupper(c));
        if (lower == upper) pattern += c;
        else pattern += std::string{'[', lower, upper, ']'};
    }
    return pattern;
}

}  // namespace

// One dialog on the main thread, answering through `done` when the user closes it. It owns
// itself from show() to its answer.
class OpenDialog {
public:
    OpenDialog(const DialogSetup& setup, GtkWindow* parent, std::shared_ptr<std::set<OpenDialog*>> open,
               std::function<void(platform::DialogAnswer)> done)
        : open_(std::move(open)), done_(std::move(done)) {
        dialog_ = GObjectRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
            setup.title.empty() ? nullptr : setup.title.c_str(), parent, setup.action, nullptr, nullptr));
        auto* chooser = GTK_FILE_CHOOSER(dialog_.get());
        gtk_file_chooser_set_select_multiple(chooser, setup.several ? TRUE : FALSE);
        // Files without a local path may be chosen as well, which is why finish() has to fall back
        // on URIs.
        gtk_file_chooser_set_local_only(chooser, FALSE);
        for (const auto& filter : setup.filters) {
            GtkFileFilter* gtk_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
            for (const auto& extension : filter.extensions)
                gtk_file_filter_add_pattern(gtk_filter, either_case_pattern(extension).c_str());
            // The chooser takes over the new filter's floating reference, so there is no unref
            // here.
            gtk_file_chooser_add_filter(chooser, gtk_filter);
        }
        if (setup.starting_folder) gtk_file_chooser_set_current_folder(chooser, setup.starting_folder->c_str());
        if (setup.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (!setup.suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, setup.suggested_name.c_str());
        }
        g_signal_connect(dialog_.get(), "response", G_CALLBACK(+[](GtkNativeDialog*, gint response, gpointer self) {
                             static_cast<OpenDialog*>(self)->finish(response);
                         }),
                         this);
    }
    // Called from inside the dialog's own signals: let it go once they are over.
    ~OpenDialog() {
        // release() hands our reference to the idle source: its callback destroys the native
        // dialog, and g_object_unref drops the reference when the source is removed.
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer dialog) {
                gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
                return G_SOURCE_REMOVE;
            },
            dialog_.release(), g_object_unref);
    }
    OpenDialog(const OpenDialog&) = delete;
    OpenDialog& operator=(const OpenDialog&) = delete;

    void show() {
        open_->insert(this);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog_.get()));
    }

    void cancel(std::string why) {
        // Disconnected first, so that no late response reaches finish() on an object which done()
        // is about to delete.
        g_signal_handlers_disconnect_matched(dialog_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        gtk_native_dialog_hide(GTK_NATIVE_DIALOG(dialog_.get()));
        done(std::unexpected(std::move(why)));
    }

private:
    // The common end of finish() and cancel(). The callback is moved into a local because `delete
    // this` destroys the member, and no member may be used after that. It is called last, since it
    // may wake the waiting thread or stop the nested loop.
    void done(platform::DialogAnswer answer) {
        open_->erase(this);
        auto done = std::move(done_);
        delete this;
        done(std::move(answer));
    }

    void finish(gint response) {
        g_signal_handlers_disconnect_matched(dialog_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        // An empty optional means that the user dismissed the dialog, which is not an error; only
        // cancel() answers with one.
        platform::DialogAnswer answer = std::optional<std::vector<platform::DialogEntry>>();
        if (response == GTK_RESPONSE_ACCEPT) {
            std::vector<platform::DialogEntry> entries;
            GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog_.get()));
            for (GSList* item = files; item != nullptr; item = item->next) {
                auto* file = static_cast<GFile*>(item->data);
                // g_file_get_path() returns null for a file that has no local path; its URI is
                // passed on instead. Both strings are ours to free.
                if (char* path = g_file_get_path(file)) {
                    entries.emplace_back(std::filesystem::path(path));
                    g_free(path);
                } else {
                    char* uri = g_file_get_uri(file);
                    entries.emplace_back(platform::DialogUrl{uri != nullptr ? uri : ""});
                    g_free(uri);
                }
            }
            // The list and the reference on each file in it belong to the caller.
            g_slist_free_full(files, g_object_unref);
            answer = std::optional(std::move(entries));
        }
        done(std::move(answer));
    }

    GObjectRef<GtkFileChooserNative> dialog_;
    std::shared_ptr<std::set<OpenDialog*>> open_;
    std::function<void(platform::DialogAnswer)> done_;
};

GtkDialogs::GtkDialogs(std::shared_ptr<MainQueue> queue, std::function<GtkWindow*()> parent)
    : queue_(std::move(queue)), parent_(std::move(parent)), open_(std::make_shared<std::set<OpenDialog*>>()) {}

void GtkDialogs::close_all() {
    // Iterates over a copy: cancel() ends in done(), which erases the dialog from the shared set
    // and would invalidate an iterator into it.
    const auto open = *open_;
    for (auto* dialog : open) dialog->cancel(std::string(MainQueue::loop_ended_text));
}

platform::DialogAnswer GtkDialogs::choose_files(const platform::OpenDialogRequest& request) {
    return show({.several = true,
                 .title = request.title,
                 .filters = request.filters,
                 .starting_folder = request.starting_folder});
}

platform::DialogAnswer GtkDialogs::choose_folders(const platform::OpenDialogRequest& request) {
    // Folder choosers take no filters.
    return show({.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                 .several = true,
                 .title = request.title,
                 .starting_folder = request.starting_folder});
}

platform::FileDialogAnswer GtkDialogs::open_file(const platform::OpenFileRequest& request) {
    return platform::first_entry(show({.filters = {request.filter}}));
}

platform::FileDialogAnswer GtkDialogs::save_file(const platform::SaveFileRequest& request) {
    return platform::first_entry(show({.action = GTK_FILE_CHOOSER_ACTION_SAVE,
                                       .filters = {request.filter},
                                       .suggested_name = request.suggested_name}));
}

platform::DialogAnswer GtkDialogs::show(const DialogSetup& setup) {
    if (queue_->on_main()) {
        // Nobody else can run the dialog's loop: run it nested.
        platform::DialogAnswer answer = std::unexpected(std::string("the dialog did not answer"));
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        (new OpenDialog(setup, parent_(), open_, [&](platform::DialogAnswer a) {
            // Capturing the locals by reference works because this frame stays in
            // g_main_loop_run() until the callback has stopped the loop.
            answer = std::move(a);
            g_main_loop_quit(loop);
        }))->show();
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
        return answer;
    }
    // Shared because the callback is stored in a std::function, which needs a copyable callable,
    // and a promise can only be moved.
    auto answered = std::make_shared<std::promise<platform::DialogAnswer>>();
    auto result = answered->get_future();
    // The parent window is asked for inside the posted work, so that the question is put on the
    // main thread.
    const bool posted = queue_->post([parent = parent_, open = open_, setup, answered] {
        (new OpenDialog(setup, parent(), open, [answered](platform::DialogAnswer a) {
            answered->set_value(std::move(a));
        }))->show();
    });
    if (!posted) return std::unexpected(std::string(MainQueue::loop_ended_text));
    return result.get();
}

}  // namespace zelvo::webview
