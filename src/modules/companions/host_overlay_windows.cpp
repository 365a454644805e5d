#include <algorithm>

#include "hub/host.hpp"
#include "hub/runtime.hpp"
#include "modules/companions/overlay_windows.hpp"

namespace zelvo::companions {
namespace {

std::unexpected<std::string> no_host() { return std::unexpected(std::string("no window host")); }

class HostOverlayWindows final : public OverlayWindows {
public:
    explicit HostOverlayWindows(hub::Host* host) : host_(host) {}

    std::vector<MonitorWorkArea> monitors() override {
        if (host_ == nullptr) return {};
        std::vector<MonitorWorkArea> out;
        for (auto& area : host_->window_work_areas(hub::main_window_label))
            out.push_back({std::move(area.name), area.scale, area.x, area.y, area.width, area.height});
        return out;
    }
    bool offered() override { return host_ == nullptr || host_->offers_overlays(); }
    std::expected<std::uint64_t, std::string> build() override {
        if (host_ == nullptr) return no_host();
        return host_->build_side_window({.label = std::string(overlay_window_label),
                                         .page = std::string(overlay_page),
                                         .title = std::string(overlay_title),
                                         .width = 1,
                                         .height = 1,
                                         .position = std::nullopt,
                                         .closable = true});
    }
    std::expected<void, std::string> set_click_through(bool pass) override {
        return request(pass ? hub::SideWindowRequest::IgnoreCursor : hub::SideWindowRequest::AcceptCursor);
    }
    std::expected<void, std::string> skip_taskbar() override { return request(hub::SideWindowRequest::SkipTaskbar); }
    std::expected<void, std::string> resize(std::uint32_t width, std::uint32_t height) override {
        if (host_ == nullptr) return no_host();
        return host_->resize_side_window(overlay_window_label, width, height);
    }
    std::expected<void, std::string> move(std::int32_t x, std::int32_t y) override {
        if (host_ == nullptr) return no_host();
        return host_->move_side_window(overlay_window_label, x, y);
    }
    std::expected<void, std::string> show() override { return request(hub::SideWindowRequest::Show); }
    std::expected<void, std::string> hide() override {
        if (host_ == nullptr) return no_host();
        return host_->set_window_visible(overlay_window_label, false);
    }
    std::expected<void, std::string> keep_above() override { return request(hub::SideWindowRequest::AlwaysOnTop); }
    std::expected<void, std::string> set_focusable(bool focusable) override {
        return request(focusable ? hub::SideWindowRequest::Focusable : hub::SideWindowRequest::NotFocusable);
    }
    std::expected<void, std::string> focus() override {
        if (host_ == nullptr) return no_host();
        return host_->focus_window(overlay_window_label);
    }
    std::expected<std::uint64_t, std::string> native_handle() override {
        if (host_ == nullptr) return no_host();
        return host_->native_window(overlay_window_label);
    }
    bool request_close() override { return host_ != nullptr && host_->close_window(overlay_window_label); }
    void destroy() override {
        if (host_ != nullptr) host_->destroy_window(overlay_window_label);
    }
    std::optional<PointerPosition> pointer() override {
        if (host_ == nullptr) return std::nullopt;
        const auto point = host_->pointer_position();
        if (!point) return std::nullopt;
        return PointerPosition{point->x, point->y};
    }
    std::optional<std::uint64_t> active_window() override {
        return host_ == nullptr ? std::nullopt : host_->active_window();
    }
    void activate(std::uint64_t window) override {
        if (host_ != nullptr) host_->activate_window(window);
    }

private:
    std::expected<void, std::string> request(hub::SideWindowRequest request) {
        if (host_ == nullptr) return no_host();
        return host_->side_window_request(overlay_window_label, request);
    }

    hub::Host* host_;
};

}  // namespace

std::shared_ptr<OverlayWindows> host_overlay_windows(hub::Host* host) {
    return std::make_shared<HostOverlayWindows>(host);
}

}  // namespace zelvo::companions
