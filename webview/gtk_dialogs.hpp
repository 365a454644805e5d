#pragma once
// The system's file and folder dialogs (GtkFileChooserNative: the desktop portal's dialog
// where there is one, GTK's own otherwise), placed over the window the host names.
//
// A call waits for the user's answer: the dialog runs on the GTK main thread while the
// calling thread (a blocking-pool thread) waits. Called on the main thread itself, it runs
// the dialog in a nested loop. When the host's loop has ended, a call fails at once.
#include <functional>
#include <memory>
#include <set>

#include "platform/dialogs.hpp"

typedef struct _GtkWindow GtkWindow;

namespace zelvo::webview {

class MainQueue;
class OpenDialog;
struct DialogSetup;

class GtkDialogs final : public platform::Dialogs {
public:
    // `parent` is asked on the main thread for the window to place a dialog over (or null).
    GtkDialogs(std::shared_ptr<MainQueue> queue, std::function<GtkWindow*()> parent);

    [[nodiscard]] platform::DialogAnswer choose_files(const platform::OpenDialogRequest& request) override;
    [[nodiscard]] platform::DialogAnswer choose_folders(const platform::OpenDialogRequest& request) override;
    [[nodiscard]] platform::FileDialogAnswer open_file(const platform::OpenFileRequest& request) override;
    [[nodiscard]] platform::FileDialogAnswer save_file(const platform::SaveFileRequest& request) override;

    // Main thread, when the loop ends: every open dialog goes, its caller answered with an
    // error.
    void close_all();

private:
    [[nodiscard]] platform::DialogAnswer show(const DialogSetup& setup);

    std::shared_ptr<MainQueue> queue_;
    std::function<GtkWindow*()> parent_;
    std::shared_ptr<std::set<OpenDialog*>> open_;  // main thread only
};

}  // namespace zelvo::webview
