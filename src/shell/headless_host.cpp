#include "shell/headless_host.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include "core/logging.hpp"

namespace zelvo::shell {
namespace {

// A 16 x 16 square of one colour: the icon of a hub that has no configuration to take one from.
hub::RgbaImage plain_icon() {
    constexpr std::uint32_t side = 16;
    hub::RgbaImage icon{{}, side, side};
    icon.rgba.reserve(side * side * 4);
    for (std::uint32_t pixel = 0; pixel < side * side; ++pixel)
        icon.rgba.insert(icon.rgba.end(), {0x2e, 0x7d, 0x32, 0xff});
    return icon;
}

std::string no_window(std::string_view label) { return "there is no window labelled " + std::string(label); }
std::string no_tray_icon(std::string_view id) { return "there is no tray icon " + std::string(id); }

}  // namespace

HeadlessHost::HeadlessHost(hub::EventSink* events) : HeadlessHost(events, plain_icon()) {}

HeadlessHost::HeadlessHost(hub::EventSink* events, std::optional<hub::RgbaImage> window_icon)
    : events_(events), window_icon_(std::move(window_icon)) {}

HeadlessHost::HeadlessHost(hub::EventSink* events, std::shared_ptr<platform::Dialogs> dialogs) : HeadlessHost(events) {
    dialogs_ = std::move(dialogs);
}

int HeadlessHost::run(Handlers handlers) {
    handlers_ = std::move(handlers);
    {
        std::scoped_lock lock(mutex_);
        loop_thread_ = std::this_thread::get_id();
        windows_.insert_or_assign(std::string(hub::main_window_label), WindowState{true, false, true});
    }
    int code = 101;
    if (auto ready = handlers_.setup ? handlers_.setup() : std::expected<void, std::string>(); !ready) {
        std::fprintf(stderr, "failed to set up Zelvo: %s\n", ready.error().c_str());
    } else {
        if (handlers_.run_event) handlers_.run_event(hub::RunEvent::Ready);
        for (;;) {
            MainWork next;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !work_.empty() || exit_code_; });
                if (exit_code_) {
                    code = *exit_code_;
                    break;
                }
                next = std::move(work_.front());
                work_.pop_front();
            }
            next();
        }
        log_info("the event loop ended with code {}", code);
        if (handlers_.run_event) handlers_.run_event(hub::RunEvent::Exit);
    }
    std::scoped_lock lock(mutex_);
    ended_ = true;
    work_.clear();
    return code;
}

void HeadlessHost::request_exit(int code) {
    std::scoped_lock lock(mutex_);
    if (!exit_code_) exit_code_ = code;
    wake_.notify_all();
}

bool HeadlessHost::on_loop_thread() const { return !ended_ && loop_thread_ == std::this_thread::get_id(); }

void HeadlessHost::run_on_main(MainWork work) {
    {
        std::scoped_lock lock(mutex_);
        if (ended_) return;  // the loop is gone, and the process with it
        if (!on_loop_thread()) {
            work_.push_back(std::move(work));
            wake_.notify_all();
            return;
        }
    }
    work();
}

bool HeadlessHost::has_window(std::string_view label) {
    std::scoped_lock lock(mutex_);
    return windows_.contains(label);
}

std::expected<void, std::string> HeadlessHost::change_window(std::string_view label,
                                                             const std::function<void(WindowState&)>& change) {
    std::scoped_lock lock(mutex_);
    const auto found = windows_.find(label);
    if (found == windows_.end()) return std::unexpected(no_window(label));
    change(found->second);
    return {};
}

std::expected<void, std::string> HeadlessHost::set_window_visible(std::string_view label, bool visible) {
    return change_window(label, [visible](WindowState& state) {
        state.visible = visible;
        if (!visible) state.focused = false;
    });
}

std::expected<void, std::string> HeadlessHost::unminimize_window(std::string_view label) {
    return change_window(label, [](WindowState& state) { state.minimized = false; });
}

std::expected<void, std::string> HeadlessHost::focus_window(std::string_view label) {
    return change_window(label, [](WindowState& state) { state.focused = true; });
}

std::expected<void, std::string> HeadlessHost::create_tray_icon(const hub::TrayIconSpec& spec,
                                                                std::function<void()> on_left_click) {
    std::scoped_lock lock(mutex_);
    if (trays_.contains(spec.id)) return std::unexpected("a tray icon " + spec.id + " already exists");
    trays_.emplace(spec.id, Tray{TrayState{spec.tooltip, spec.image, spec.visible}, std::move(on_left_click)});
    return {};
}

bool HeadlessHost::has_tray_icon(std::string_view id) {
    std::scoped_lock lock(mutex_);
    return trays_.contains(id);
}

std::expected<void, std::string> HeadlessHost::set_tray_icon_visible(std::string_view id, bool visible) {
    std::scoped_lock lock(mutex_);
    const auto tray = trays_.find(id);
    if (tray == trays_.end()) return std::unexpected(no_tray_icon(id));
    tray->second.state.visible = visible;
    return {};
}

void HeadlessHost::emit(std::string_view event, const json::Value& payload) {
    if (events_ != nullptr) events_->emit(event, payload);
    else log_debug("event {}", event);
}

void HeadlessHost::call(hub::Invocation invocation) {
    run_on_main([this, invocation = std::move(invocation)] mutable {
        if (handlers_.command) handlers_.command(std::move(invocation));
    });
}

void HeadlessHost::request_close(std::string label) {
    run_on_main([this, label = std::move(label)] { close_window(label); });
}

void HeadlessHost::close_window(const std::string& label) {
    if (!has_window(label)) return;
    hub::CloseControl control;
    if (handlers_.window_event) handlers_.window_event({hub::WindowEvent::Kind::CloseRequested, label}, control);
    if (control.close_prevented()) return;
    bool last = false;
    {
        std::scoped_lock lock(mutex_);
        windows_.erase(label);
        last = windows_.empty();
    }
    hub::CloseControl after;  // a destroyed window cannot be kept
    if (handlers_.window_event) handlers_.window_event({hub::WindowEvent::Kind::Destroyed, label}, after);
    if (last) request_exit(0);
}

void HeadlessHost::click_tray_icon(std::string id) {
    run_on_main([this, id = std::move(id)] {
        std::function<void()> on_left_click;
        {
            std::scoped_lock lock(mutex_);
            const auto tray = trays_.find(id);
            if (tray == trays_.end()) return;
            on_left_click = tray->second.on_left_click;
        }
        if (on_left_click) on_left_click();
    });
}

void HeadlessHost::minimize_window(std::string label) {
    run_on_main([this, label = std::move(label)] {
        (void)change_window(label, [](WindowState& state) {
            state.minimized = true;
            state.focused = false;
        });
    });
}

std::optional<HeadlessHost::WindowState> HeadlessHost::window(std::string_view label) {
    std::scoped_lock lock(mutex_);
    const auto found = windows_.find(label);
    if (found == windows_.end()) return std::nullopt;
    return found->second;
}

std::optional<HeadlessHost::TrayState> HeadlessHost::tray_icon(std::string_view id) {
    std::scoped_lock lock(mutex_);
    const auto found = trays_.find(id);
    if (found == trays_.end()) return std::nullopt;
    return found->second.state;
}

}  // namespace zelvo::shell
