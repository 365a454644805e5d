#pragma once
// The system's open dialogs for files and folders. The apps let the user choose files and
// folders only through them; what comes back is checked by the shared pickers before an
// app keeps it.
//
// Showing a dialog blocks until the user answers, so callers run it on the runtime's
// blocking pool. Each calling app configures its own dialog (title, filters, starting
// folder); the back-end places it over the main window.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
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

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Several files may be chosen.
    [[nodiscard]] virtual DialogAnswer choose_files(const OpenDialogRequest& request) = 0;
    // Several folders may be chosen.
    [[nodiscard]] virtual DialogAnswer choose_folders(const OpenDialogRequest& request) = 0;
};

}  // namespace zelvo::platform
