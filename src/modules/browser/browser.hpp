#pragma once
// The browser module's face: what the hub knows of it, and what a page engine (webview/)
// uses of it: the address parser, the engine's side of downloads and the hand-over of an
// address to the default browser.
#include <expected>
#include <string_view>

#include "hub/module.hpp"
#include "modules/browser/url.hpp"
#include "modules/browser/web_view_downloads.hpp"
#include "platform/browser_surface.hpp"
#include "platform/process_launcher.hpp"

namespace zelvo::browser {

// The browser's store on the data folder's "browser" folder; its part of the set-up step
// builds the runtime on the host's page engine (or none) and restores the last session.
// The shell snapshot reports its figures, and a refused close of the main window hides its
// web views.
extern const hub::ModuleDescriptor browser_descriptor;

// Hands an http or https address to the default browser ("xdg-open") in its parsed form; no
// other address reaches it. Fails with the detail "invalid url", "blocked scheme" or why the
// launch failed.
[[nodiscard]] std::expected<void, platform::SurfaceError> open_url_externally(platform::ProcessLauncher& launcher,
                                                                              std::string_view address);

}  // namespace zelvo::browser
