#include "platform/clipboard.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <future>
#include <system_error>
#include <utility>

#include "core/text.hpp"
#include "core/threads.hpp"
#include "platform/window_system.hpp"

namespace zelvo::platform {

// What a listener thread and its handle share: the changes handed over and not yet taken,
// and whether the listener is still wanted.
struct ClipboardListeners::Channel {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t pending = 0;
    bool busy = false;  // a handler call is under way
    std::atomic<bool> running = true;
};

namespace {

using Channel = ClipboardListeners::Channel;

class ListenerHandle final : public ClipboardWatchHandle {
public:
    explicit ListenerHandle(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    [[nodiscard]] std::string describe() const override { return "ClipboardListener"; }
    void stop() override {
        {
            std::scoped_lock lock(channel_->mutex);
            channel_->running = false;
        }
        channel_->changed.notify_all();
    }
    [[nodiscard]] bool is_running() const override { return channel_->running; }

private:
    std::shared_ptr<Channel> channel_;
};

// One handler call per change handed over, until stopped. A handler that throws loses that
// one change; the listener goes on.
void listen(const std::shared_ptr<Channel>& channel, const ClipboardChangeHandler& handler) {
    std::unique_lock lock(channel->mutex);
    for (;;) {
        channel->changed.wait(lock, [&] { return channel->pending > 0 || !channel->running; });
        if (!channel->running) return;
        --channel->pending;
        channel->busy = true;
        lock.unlock();
        try {
            (*handler)();
        } catch (...) {}
        lock.lock();
        channel->busy = false;
        channel->changed.notify_all();
    }
}

class AbsentClipboard final : public SystemClipboard {
public:
    [[nodiscard]] std::string describe() const override { return "AbsentClipboard"; }
    [[nodiscard]] std::uint64_t sequence_number() override { return 0; }
    [[nodiscard]] std::optional<std::string> read_text() override { return std::nullopt; }
    [[nodiscard]] bool has_format(std::string_view) override { return false; }
    [[nodiscard]] std::optional<std::uint32_t> read_format_dword(std::string_view) override { return std::nullopt; }
    [[nodiscard]] std::optional<std::string> source_application() override { return std::nullopt; }
    [[nodiscard]] std::expected<void, ClipboardFault> write_text(std::string_view) override {
        return std::unexpected(ClipboardFault{.kind = ClipboardFault::Kind::OpenRefused});
    }
    [[nodiscard]] std::expected<std::unique_ptr<ClipboardWatchHandle>, ClipboardFault> start(
        ClipboardChangeHandler) override {
        return std::unexpected(ClipboardFault{.kind = ClipboardFault::Kind::OpenRefused});
    }
    [[nodiscard]] std::expected<std::optional<ForegroundTarget>, std::string> foreground_target() override {
        return std::nullopt;
    }
};

}  // namespace

ClipboardPorts clipboard_ports(std::shared_ptr<SystemClipboard> clipboard) {
    if (!clipboard) clipboard = absent_clipboard();
    return ClipboardPorts{
        .reader = clipboard, .writer = clipboard, .watcher = clipboard, .targets = clipboard, .wayland_session = {}};
}

std::optional<std::string> ClipboardPorts::session_keeping_windows_apart() const {
    if (!wayland_session || (windows && !windows->session_without_windows())) return std::nullopt;
    return wayland_session;
}

std::shared_ptr<SystemClipboard> absent_clipboard() { return std::make_shared<AbsentClipboard>(); }

std::expected<std::unique_ptr<ClipboardWatchHandle>, ClipboardFault> ClipboardListeners::start(
    ClipboardChangeHandler handler) {
    auto channel = std::make_shared<Channel>();
    std::promise<void> listening;
    auto reported = listening.get_future();
    try {
        start_named_thread("clipboard", "listener",
                           [channel, handler = std::move(handler), listening = std::move(listening)] mutable {
                               listening.set_value();
                               listen(channel, handler);
                           })
            .detach();
    } catch (const std::system_error&) {
        return std::unexpected(ClipboardFault{.kind = ClipboardFault::Kind::ListenerNotStarted});
    }
    try {
        reported.get();
    } catch (const std::future_error&) {
        return std::unexpected(ClipboardFault{.kind = ClipboardFault::Kind::ListenerEnded});
    }
    {
        std::scoped_lock lock(mutex_);
        std::erase_if(channels_, [](const std::weak_ptr<Channel>& held) { return held.expired(); });
        channels_.push_back(channel);
    }
    return std::make_unique<ListenerHandle>(std::move(channel));
}

void ClipboardListeners::notify() {
    std::scoped_lock lock(mutex_);
    for (const auto& held : channels_) {
        const auto channel = held.lock();
        if (!channel || !channel->running) continue;
        {
            std::scoped_lock pending(channel->mutex);
            ++channel->pending;
        }
        channel->changed.notify_one();
    }
}

bool ClipboardListeners::wait_until_handled(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::shared_ptr<Channel>> running;
    {
        std::scoped_lock lock(mutex_);
        for (const auto& held : channels_)
            if (auto channel = held.lock()) running.push_back(std::move(channel));
    }
    return std::ranges::all_of(running, [&](const std::shared_ptr<Channel>& channel) {
        std::unique_lock lock(channel->mutex);
        return channel->changed.wait_until(
            lock, deadline, [&] { return !channel->running || (channel->pending == 0 && !channel->busy); });
    });
}

std::string clipboard_text_of(std::string_view bytes, std::size_t max_units) {
    std::string text = utf8_lossy(bytes);
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte & 0xC0U) == 0x80U) continue;  // inside a character
        units += byte >= 0xF0U ? 2 : 1;
        if (units > max_units) {
            text.resize(at);
            break;
        }
    }
    return text;
}

}  // namespace zelvo::platform
