#pragma once
// A completed download's file handed to the desktop, and the download folder chosen in the
// system's folder dialog. A file that could run is only ever shown in its folder: by the
// download's own flag, an execute bit, or a content type (from its name and first bytes) of
// a program, a script or a desktop entry. Every launch is an argument list, never a shell.
#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/unique_fd.hpp"
#include "hub/handler_kit.hpp"
#include "modules/browser/browser.hpp"
#include "modules/browser/browser_requests.hpp"
#include "modules/browser/browser_runtime.hpp"
#include "platform/browser_surface.hpp"
#include "platform/process_launcher.hpp"

namespace zelvo::browser {

// A finished download's file as it stands in its folder, opened without following a link at
// its name or on the way beneath the folder: what is handed on is the file that was checked,
// by the name its descriptor gives.
struct CheckedFile {
    UniqueFd descriptor{};
    struct stat status {};
    std::filesystem::path path{};
};
// The regular file `file` so opened; the text that it is no longer in the folder otherwise.
[[nodiscard]] std::expected<CheckedFile, std::string> check_finished_file(const std::filesystem::path& file);

// Whether the file is a program, a script or a desktop entry, or has an execute bit.
[[nodiscard]] bool could_run(const CheckedFile& file);

// Whether the checked file's name still leads, with no link on the way, to the very file that
// was checked; the text that it is no longer in the folder otherwise. What stands at the name
// is looked at again just before a program is handed the name.
[[nodiscard]] std::expected<void, std::string> still_names_checked(const CheckedFile& file);

// Opens the file by its name with its default application ("xdg-open"), unless the name no
// longer is the checked file.
[[nodiscard]] hub::Outcome<void> open_with_system(platform::ProcessLauncher& launcher, const CheckedFile& file);

// Asks the file manager to show the file selected; true when it took the request.
using ShowInFileManager = std::function<bool(const std::filesystem::path& file)>;
// Over the session bus (org.freedesktop.FileManager1.ShowItems).
[[nodiscard]] bool show_in_file_manager(const std::filesystem::path& file);

// Shows the file selected in the file manager, else opens its folder, unless the name no longer
// is the checked file.
[[nodiscard]] hub::Outcome<void> reveal_in_folder(platform::ProcessLauncher& launcher, const ShowInFileManager& show,
                                                  const CheckedFile& file);

// Checks `file` and shows it in its folder; or opens it, when asked to and it could not run.
[[nodiscard]] hub::Outcome<void> hand_finished_file_over(platform::ProcessLauncher& launcher,
                                                         const ShowInFileManager& show,
                                                         const std::filesystem::path& file,
                                                         bool open_unless_it_could_run);

// The commands.
hub::Outcome<void> open_download(hub::Call& call, BrowserRuntime& runtime, const DownloadIdRequest& request);
hub::Outcome<void> reveal_download(hub::Call& call, BrowserRuntime& runtime, const DownloadIdRequest& request);
hub::Outcome<BrowserSnapshot> pick_download_directory(hub::Call& call, BrowserRuntime& runtime);

}  // namespace zelvo::browser
