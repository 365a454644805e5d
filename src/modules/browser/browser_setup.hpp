#pragma once
// The browser's start, its part of the set-up step, its report on the shell snapshot and its
// step of a refused close, as the descriptor names them.
#include <expected>
#include <string>

#include "hub/module.hpp"

namespace zelvo::browser {

// Registers the store on "<data>/browser"; reads nothing yet.
[[nodiscard]] std::expected<void, std::string> start_browser(const hub::StartContext& start);

// The event sink, the host's engine surface for the main window (the unsupported surface
// without one), the runtime with its files loaded, the sink given the runtime, the engine
// told the download folder, the last session restored (a failed restore is not fatal), and
// last the self-check's thread started when its switch is on.
[[nodiscard]] std::expected<void, std::string> set_up_browser(const hub::AppHandle& app);

// The browser's entry: engine loaded while a tab has a web view or a download runs, and the
// runtime's revision.
void describe_browser(const hub::AppHandle& app, hub::ModuleActivity& entry);

// The main window stays open because work runs: its web views are hidden.
void hide_surfaces_on_refused_close(const hub::AppHandle& app, std::vector<std::string>& failures);

// The stop for exit: running downloads are cancelled and every web view closed; a failure is
// reported as "Zelvo Browser: " and its text.
void cancel_downloads_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures);

}  // namespace zelvo::browser
