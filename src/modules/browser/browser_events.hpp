#pragma once
// The browser's event sink: what the page engine reports reaches the runtime here, and the
// new state reaches every page as zelvo://browser-state-changed, followed by
// zelvo://browser-compatibility-notice with the oldest notice held while any is. Shortcut
// and find reports are sent on as zelvo://browser-shortcut and zelvo://browser-find-matches
// without touching the state.
//
// The sink exists before the runtime (the engine's surface is made with it) and is given
// the runtime once; reports that come before, shortcut and find reports included, are
// dropped. A report that fails to apply
// (a poisoned lock, a file that could not be written) sends nothing.
#include <memory>
#include <mutex>

#include "core/json.hpp"
#include "hub/app_handle.hpp"
#include "platform/browser_surface.hpp"

namespace zelvo::browser {

class BrowserRuntime;
struct BrowserSnapshot;

inline constexpr std::string_view browser_state_event = "zelvo://browser-state-changed";
inline constexpr std::string_view browser_notice_event = "zelvo://browser-compatibility-notice";
inline constexpr std::string_view browser_shortcut_event = "zelvo://browser-shortcut";
inline constexpr std::string_view browser_find_matches_event = "zelvo://browser-find-matches";

// Sends the state event and, while notices are held, the notice event with the last one.
void emit_browser_state(const hub::AppHandle& app, const BrowserSnapshot& snapshot);

class WindowBrowserEventSink final : public platform::BrowserEventSink {
public:
    explicit WindowBrowserEventSink(hub::AppHandle app) : app_(app) {}

    // Fills the runtime's slot; later reports are applied.
    void install(const std::shared_ptr<BrowserRuntime>& runtime);
    [[nodiscard]] bool runtime_installed() const;

    // A new-window report is applied on the runtime's blocking pool, since it may make a web
    // view; every other report on the calling thread.
    void handle_event(platform::BrowserPlatformEvent event) override;

private:
    [[nodiscard]] std::shared_ptr<BrowserRuntime> runtime() const;

    hub::AppHandle app_;
    mutable std::mutex mutex_;
    std::weak_ptr<BrowserRuntime> runtime_;  // weak: the runtime holds the sink
    bool installed_ = false;
};

}  // namespace zelvo::browser
