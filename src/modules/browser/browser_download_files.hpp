#pragma once
// A completed download's file handed to the desktop, and the download folder chosen in the
// system's folder dialog. A file that could run is only ever shown in its folder: by the
// download's own flag, an execute bit, or a content type (from its name and first bytes) of
// a program, a script or a desktop entry. Every launch is an argument list, never a shell.
#include <filesystem>
#include <functional>
#include <string_view>

#include "hub/handler_kit.hpp"
#include "modules/browser/browser_requests.hpp"
#include "modules/browser/browser_runtime.hpp"
#include "platform/browser_surface.hpp"
#include "platform/process_launcher.hpp"

namespace zelvo::browser {

// Whether the file is a program, a script or a desktop entry, or has an execute bit.
[[nodiscard]] bool could_run(const std::filesystem::path& file);

// Opens the file with its default application ("xdg-open").
[[nodiscard]] hub::Outcome<void> open_with_system(platform::ProcessLauncher& launcher,
                                                  const std::filesystem::path& file);

// Hands an http or https address to the default browser ("xdg-open") in its parsed form; no
// other address reaches it. Fails with the detail "invalid url", "blocked scheme" or why the
// launch failed.
[[nodiscard]] std::expected<void, platform::SurfaceError> open_url_externally(platform::ProcessLauncher& launcher,
                                                                              std::string_view address);

// Asks the file manager to show the file selected; true when it took the request.
using ShowInFileManager = std::function<bool(const std::filesystem::path& file)>;
// Over the session bus (org.freedesktop.FileManager1.ShowItems).
[[nodiscard]] bool show_in_file_manager(const std::filesystem::path& file);

// Shows the file selected in the file manager, else opens its folder.
[[nodiscard]] hub::Outcome<void> reveal_in_folder(platform::ProcessLauncher& launcher, const ShowInFileManager& show,
                                                  const std::filesystem::path& file);

// The commands.
hub::Outcome<void> open_download(hub::Call& call, BrowserRuntime& runtime, const DownloadIdRequest& request);
hub::Outcome<void> reveal_download(hub::Call& call, BrowserRuntime& runtime, const DownloadIdRequest& request);
hub::Outcome<BrowserSnapshot> pick_download_directory(hub::Call& call, BrowserRuntime& runtime);

}  // namespace zelvo::browser
