#include "platform/browser_surface.hpp"

namespace zelvo::platform {

namespace {

std::unexpected<SurfaceError> engine_missing() {
    return std::unexpected(SurfaceError{SurfaceError::Kind::WebView2Missing});
}

class UnsupportedSurface final : public BrowserSurface {
public:
    [[nodiscard]] std::string debug_text() const override { return "UnsupportedSurface"; }
    [[nodiscard]] bool is_supported() const override { return false; }
    [[nodiscard]] EngineCapabilities capabilities() const override { return {}; }
    [[nodiscard]] std::expected<std::string, SurfaceError> create_tab_view(const SurfaceCreateRequest&) override {
        return engine_missing();
    }
    std::expected<void, SurfaceError> navigate(std::string_view, std::string_view) override { return engine_missing(); }
    std::expected<void, SurfaceError> go_back(std::string_view) override { return engine_missing(); }
    std::expected<void, SurfaceError> go_forward(std::string_view) override { return engine_missing(); }
    std::expected<void, SurfaceError> stop(std::string_view) override { return engine_missing(); }
    std::expected<void, SurfaceError> reload(std::string_view) override { return engine_missing(); }
    std::expected<void, SurfaceError> set_bounds(std::string_view, SurfaceBounds) override { return engine_missing(); }
    std::expected<void, SurfaceError> show(std::string_view) override { return engine_missing(); }
    std::expected<void, SurfaceError> hide(std::string_view) override { return engine_missing(); }
    std::expected<void, SurfaceError> focus(std::string_view) override { return engine_missing(); }
    [[nodiscard]] std::expected<SuspendOutcome, SurfaceError> suspend(std::string_view) override {
        return SuspendOutcome::NotSuspended;
    }
    std::expected<void, SurfaceError> resume(std::string_view) override { return engine_missing(); }
    std::expected<void, SurfaceError> set_zoom(std::string_view, double) override { return engine_missing(); }
    [[nodiscard]] std::expected<FindOutcome, SurfaceError> find_in_page(std::string_view, std::string_view,
                                                                        FindStep) override {
        return FindOutcome{};
    }
    [[nodiscard]] std::expected<PrintOutcome, SurfaceError> print(std::string_view) override {
        return PrintOutcome::Unsupported;
    }
    std::expected<void, SurfaceError> set_tracking_prevention(std::string_view, TrackingPrevention) override {
        return engine_missing();
    }
    std::expected<void, SurfaceError> close(std::string_view) override { return {}; }
    std::expected<void, SurfaceError> cancel_download(std::string_view) override { return {}; }
    std::expected<void, SurfaceError> pause_download(std::string_view) override { return engine_missing(); }
    std::expected<void, SurfaceError> resume_download(std::string_view) override { return engine_missing(); }
    std::expected<void, SurfaceError> open_externally(std::string_view) override { return engine_missing(); }
    void set_download_directory(const std::filesystem::path&) override {}
};

}  // namespace

std::shared_ptr<BrowserSurface> make_unsupported_surface() { return std::make_shared<UnsupportedSurface>(); }

}  // namespace zelvo::platform
