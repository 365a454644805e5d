#pragma once
// The system's dialogs for files and folders: open dialogs for several files or folders,
// and dialogs for one file to open or to save. The apps let the user choose files and
// folders only through them; what comes back is checked by the shared pickers (or the
// calling module) before an app keeps it.
//
// Showing a dialog blocks until the user answers, so callers run it on the runtime's
// blocking pool. Each calling app configures its own dialog (title, filters, starting
// folder); the back-end places it over the main window.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zelvo::platform {

struct DialogFilter {
    std::string name;                     // "Images"
    std::vector<std::string> extensions;  // without the dot: "png", "jpg"
    friend bool operator==(const DialogFilter&, const DialogFilter&) = default;
};

struct OpenDialogRequest {
    std::string title;
    std::vector<DialogFilter> filters;  // file dialogs only; none shows every file
    std::optional<std::filesystem::path> starting_folder;
    friend bool operator==(const OpenDialogRequest&, const OpenDialogRequest&) = default;
};

// An entry the dialog reports in URL form because it has no file-system path (a network
// location, a virtual folder).
struct DialogUrl {
    std::string text;
    friend bool operator==(const DialogUrl&, const DialogUrl&) = default;
};
using DialogEntry = std::variant<std::filesystem::path, DialogUrl>;

// What one dialog ended with: the chosen entries in the dialog's order, or nothing when the
// user cancelled. A failure of the dialog itself is the error text (for logs).
using DialogAnswer = std::expected<std::optional<std::vector<DialogEntry>>, std::string>;

// One file to open, among those the filter shows. The dialog has the platform's own title
// and starts where the platform chooses.
struct OpenFileRequest {
    DialogFilter filter;
    friend bool operator==(const OpenFileRequest&, const OpenFileRequest&) = default;
};

// One file to save, of the filter's kind, with a name to start from ("Documento.zdoc").
// Whether the dialog adds the extension to a name typed without one is the platform's.
struct SaveFileRequest {
    DialogFilter filter;
    std::string suggested_name;
    friend bool operator==(const SaveFileRequest&, const SaveFileRequest&) = default;
};

// What a one-file dialog ended with: the chosen entry, or nothing when the user cancelled.
// A failure of the dialog itself is the error text (for logs).
using FileDialogAnswer = std::expected<std::optional<DialogEntry>, std::string>;

// A one-file dialog's answer from a dialog's list of entries: the first one, nothing when
// there is none.
[[nodiscard]] inline FileDialogAnswer first_entry(DialogAnswer answer) {
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!answer->has_value() || (*answer)->empty()) return std::optional<DialogEntry>();
    return std::optional(std::move((*answer)->front()));
}

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Several files may be chosen.
    [[nodiscard]] virtual DialogAnswer choose_files(const OpenDialogRequest& request) = 0;
    // Several folders may be chosen.
    [[nodiscard]] virtual DialogAnswer choose_folders(const OpenDialogRequest& request) = 0;
    // One existing file.
    [[nodiscard]] virtual FileDialogAnswer open_file(const OpenFileRequest& request) = 0;
    // One file to write; choosing an existing one is the user's consent to replace it.
    [[nodiscard]] virtual FileDialogAnswer save_file(const SaveFileRequest& request) = 0;
};

}  // namespace zelvo::platform
