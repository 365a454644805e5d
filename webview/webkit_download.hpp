#pragma once
// One WebKitGTK download as the browser's download layer sees it: the engine's suggested
// name, the file it is told to save to (created new, never over a file), the bytes as they
// arrive and the end. WebKitGTK can neither pause nor resume a download: those requests do
// nothing. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/engine_download.hpp"
#include "webview/gobject_ref.hpp"

namespace zelvo::webview {

class WebKitEngineDownload final : public platform::EngineDownload,
                                   public std::enable_shared_from_this<WebKitEngineDownload> {
public:
    WebKitEngineDownload(WebKitDownload* download, std::string suggested_name);
    ~WebKitEngineDownload() override;
    WebKitEngineDownload(const WebKitEngineDownload&) = delete;
    WebKitEngineDownload& operator=(const WebKitEngineDownload&) = delete;

    [[nodiscard]] std::string proposed_path() const override { return suggested_name_; }
    void save_to(const std::filesystem::path& path) override;
    [[nodiscard]] std::optional<std::int64_t> total_bytes() const override;
    [[nodiscard]] std::optional<std::int64_t> received_bytes() const override;
    [[nodiscard]] State state() const override { return state_; }
    void pause() override {}
    void resume() override {}
    void cancel() override;
    void subscribe(Notification bytes_received, Notification state_changed) override;

private:
    void change_state(State state);

    GObjectRef<WebKitDownload> download_;
    std::string suggested_name_;
    State state_ = State::InProgress;
    Notification bytes_received_;
    Notification state_changed_;
};

}  // namespace zelvo::webview
