#pragma once
// layering: test face
// A scripted page engine for tests: it records every call, creates web views as scripted
// (success unless told otherwise), keeps the set of live surface ids, and sends events to
// the sink it was given as the engine would.
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/browser_surface.hpp"

namespace zelvo::platform {

// One call as the surface received it: the operation's name ("create_tab_view", "show",
// "set_bounds", ...), the surface or download id it named, and its other arguments as text
// ("0 0 800 600" for bounds, the address for navigate, "strict" for tracking prevention).
struct SurfaceCall {
    std::string operation;
    std::string id;
    std::string argument{};
    friend bool operator==(const SurfaceCall&, const SurfaceCall&) = default;
};

class SimBrowserSurface final : public BrowserSurface {
public:
    // ---- The test face ----
    void set_supported(bool supported);
    void set_capabilities(EngineCapabilities capabilities);
    // The next creations fail with these errors, in order; the others succeed.
    void fail_next_creation(SurfaceError error);
    // Runs inside every creation, before it answers, with no lock of the surface held.
    void on_create(std::function<void(const SurfaceCreateRequest&)> hook);
    // Runs inside every suspension, before it answers, with no lock of the surface held.
    void on_suspend(std::function<void(std::string_view surface_id)> hook);
    // The next suspensions answer this, in order; the others answer Requested.
    void script_suspend(std::expected<SuspendOutcome, SurfaceError> outcome);
    // Where emit() sends events.
    void attach_sink(std::shared_ptr<BrowserEventSink> sink);
    void emit(BrowserPlatformEvent event);

    [[nodiscard]] std::vector<SurfaceCall> calls() const;
    // The calls of one operation only.
    [[nodiscard]] std::vector<SurfaceCall> calls_of(std::string_view operation) const;
    void clear_calls();
    [[nodiscard]] std::vector<SurfaceCreateRequest> creations() const;
    [[nodiscard]] std::set<std::string> live_surfaces() const;

    // ---- BrowserSurface ----
    [[nodiscard]] std::string debug_text() const override { return "SimBrowserSurface"; }
    [[nodiscard]] bool is_supported() const override;
    [[nodiscard]] EngineCapabilities capabilities() const override;
    [[nodiscard]] std::expected<std::string, SurfaceError> create_tab_view(
        const SurfaceCreateRequest& request) override;
    std::expected<void, SurfaceError> navigate(std::string_view surface_id, std::string_view address) override;
    std::expected<void, SurfaceError> go_back(std::string_view surface_id) override;
    std::expected<void, SurfaceError> go_forward(std::string_view surface_id) override;
    std::expected<void, SurfaceError> stop(std::string_view surface_id) override;
    std::expected<void, SurfaceError> reload(std::string_view surface_id) override;
    std::expected<void, SurfaceError> set_bounds(std::string_view surface_id, SurfaceBounds bounds) override;
    std::expected<void, SurfaceError> show(std::string_view surface_id) override;
    std::expected<void, SurfaceError> hide(std::string_view surface_id) override;
    std::expected<void, SurfaceError> focus(std::string_view surface_id) override;
    [[nodiscard]] std::expected<SuspendOutcome, SurfaceError> suspend(std::string_view surface_id) override;
    std::expected<void, SurfaceError> resume(std::string_view surface_id) override;
    std::expected<void, SurfaceError> set_zoom(std::string_view surface_id, double factor) override;
    [[nodiscard]] std::expected<FindOutcome, SurfaceError> find_in_page(std::string_view surface_id,
                                                                        std::string_view term, FindStep step) override;
    [[nodiscard]] std::expected<PrintOutcome, SurfaceError> print(std::string_view surface_id) override;
    std::expected<void, SurfaceError> set_tracking_prevention(std::string_view surface_id,
                                                              TrackingPrevention level) override;
    std::expected<void, SurfaceError> close(std::string_view surface_id) override;
    std::expected<void, SurfaceError> cancel_download(std::string_view download_id) override;
    std::expected<void, SurfaceError> pause_download(std::string_view download_id) override;
    std::expected<void, SurfaceError> resume_download(std::string_view download_id) override;
    std::expected<void, SurfaceError> open_externally(std::string_view address) override;
    void set_download_directory(const std::filesystem::path& folder) override;

private:
    // Records the call; TabGone when it names no live surface.
    std::expected<void, SurfaceError> on_live(std::string_view operation, std::string_view surface_id,
                                              std::string argument = {});
    void record(std::string_view operation, std::string_view id, std::string argument = {});

    mutable std::mutex mutex_;
    bool supported_ = true;
    EngineCapabilities capabilities_{true, true, true, true, true, true};
    std::deque<SurfaceError> creation_failures_;
    std::function<void(const SurfaceCreateRequest&)> create_hook_;
    std::function<void(std::string_view)> suspend_hook_;
    std::deque<std::expected<SuspendOutcome, SurfaceError>> suspensions_;
    std::shared_ptr<BrowserEventSink> sink_;
    std::vector<SurfaceCall> calls_;
    std::vector<SurfaceCreateRequest> creations_;
    std::set<std::string, std::less<>> live_;
};

}  // namespace zelvo::platform
