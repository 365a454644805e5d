#include "modules/camera/host_indicator_windows.hpp"

#include <map>
#include <mutex>

#include "hub/host.hpp"
#include "platform/capture_exclusion.hpp"

namespace zelvo::camera {
namespace {

hub::SideWindowRequest side_request(IndicatorRequest request) {
    switch (request) {
        case IndicatorRequest::IgnoreCursor: return hub::SideWindowRequest::IgnoreCursor;
        case IndicatorRequest::NotFocusable: return hub::SideWindowRequest::NotFocusable;
        case IndicatorRequest::NotClosable: return hub::SideWindowRequest::NotClosable;
        case IndicatorRequest::SkipTaskbar: return hub::SideWindowRequest::SkipTaskbar;
        case IndicatorRequest::AlwaysOnTop: return hub::SideWindowRequest::AlwaysOnTop;
        case IndicatorRequest::Show: break;
    }
    return hub::SideWindowRequest::Show;
}

class HostIndicatorWindows final : public IndicatorWindows {
public:
    HostIndicatorWindows(hub::Host* host, std::shared_ptr<platform::CaptureExclusion> exclusion)
        : host_(host), exclusion_(std::move(exclusion)) {}

    bool keeps_windows_above() override { return host_ == nullptr || host_->offers_overlays(); }
    bool has_main_window() override { return host_ != nullptr && host_->has_window(hub::main_window_label); }
    std::optional<Monitor> main_window_monitor() override {
        if (host_ == nullptr) return std::nullopt;
        const auto area = host_->window_monitor(hub::main_window_label);
        if (!area) return std::nullopt;
        return Monitor{area->x, area->y, area->width, area->height, area->scale};
    }
    std::expected<IndicatorWindowId, std::string> build(const IndicatorWindowSpec& spec) override {
        if (host_ == nullptr) return std::unexpected(std::string("no window host"));
        auto handle = host_->build_side_window({.label = spec.label,
                                                .page = spec.page,
                                                .title = spec.title,
                                                .width = spec.width,
                                                .height = spec.height,
                                                .position = spec.position});
        if (!handle) return std::unexpected(std::move(handle).error());
        std::lock_guard lock(mutex_);
        labels_[*handle] = spec.label;
        return *handle;
    }
    std::expected<void, std::string> native_handle(IndicatorWindowId window) override {
        if (label_of(window).empty()) return std::unexpected(std::string("unknown window"));
        return {};
    }
    std::expected<void, std::string> exclude_from_capture(IndicatorWindowId window) override {
        return exclusion_->exclude(window);
    }
    std::expected<std::uint32_t, std::string> capture_affinity(IndicatorWindowId window) override {
        return exclusion_->affinity(window);
    }
    std::expected<void, std::string> request(IndicatorWindowId window, IndicatorRequest request) override {
        return host_->side_window_request(label_of(window), side_request(request));
    }
    std::expected<bool, std::string> is_visible(IndicatorWindowId window) override {
        return host_->window_visible(label_of(window));
    }
    bool request_close(IndicatorWindowId window) override {
        const bool delivered = host_->close_window(label_of(window));
        if (delivered) forget(window);
        return delivered;
    }
    void hide(IndicatorWindowId window) override { (void)host_->set_window_visible(label_of(window), false); }
    void destroy(IndicatorWindowId window) override {
        host_->destroy_window(label_of(window));
        forget(window);
    }

private:
    std::string label_of(IndicatorWindowId window) {
        std::lock_guard lock(mutex_);
        const auto found = labels_.find(window);
        return found == labels_.end() ? std::string() : found->second;
    }
    void forget(IndicatorWindowId window) {
        std::lock_guard lock(mutex_);
        labels_.erase(window);
    }

    hub::Host* host_;
    std::shared_ptr<platform::CaptureExclusion> exclusion_;
    std::mutex mutex_;
    std::map<IndicatorWindowId, std::string> labels_;
};

}  // namespace

std::shared_ptr<IndicatorWindows> host_indicator_windows(hub::Host* host,
                                                         std::shared_ptr<platform::CaptureExclusion> exclusion) {
    return std::make_shared<HostIndicatorWindows>(host, std::move(exclusion));
}

}  // namespace zelvo::camera
