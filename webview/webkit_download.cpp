/*
 * Adapts a WebKitDownload to the hub's download interface. The constructor connects three signals,
 * which feed the two listeners given to subscribe. The state leaves InProgress once and then stays
 * fixed, whichever end signals follow.
 */
#include "webview/webkit_download.hpp"

namespace zelvo::webview {

// Holds its own reference to the download, while the signals carry a plain `this` that the
// destructor must disconnect.
WebKitEngineDownload::WebKitEngineDownload(WebKitDownload* download, std::string suggested_name)
    : download_(GObjectRef<WebKitDownload>::retain(download)), suggested_name_(std::move(suggested_name)) {
    g_signal_connect(download, "received-data", G_CALLBACK(+[](WebKitDownload*, guint64, gpointer self) {
                         auto& me = *static_cast<WebKitEngineDownload*>(self);
                         if (me.bytes_received_) me.bytes_received_(me);
                     }),
                     this);
    // A failed download (cancelled included) is reported failed and then finished.
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer self) {
                         static_cast<WebKitEngineDownload*>(self)->change_state(State::Interrupted);
                     }),
                     this);
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer self) {
                         static_cast<WebKitEngineDownload*>(self)->change_state(State::Completed);
                     }),
                     this);
}

WebKitEngineDownload::~WebKitEngineDownload() {
    // Matching on the data pointer removes all three handlers at once. Others may keep the
    // download alive, and its signals would otherwise reach a destroyed object.
    g_signal_handlers_disconnect_matched(download_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
}

void WebKitEngineDownload::save_to(const std::filesystem::path& path) {
    // With overwriting off, a file already at the destination makes the download fail instead of
    // being replaced.
    webkit_download_set_allow_overwrite(download_.get(), FALSE);
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // The conversion fails for a path that is not absolute, for instance. Cancelling then ends the
    // download as interrupted.
    if (uri == nullptr) {
        webkit_download_cancel(download_.get());
        return;
    }
    webkit_download_set_destination(download_.get(), uri);
    g_free(uri);
}

std::optional<std::int64_t> WebKitEngineDownload::total_bytes() const {
    // There is no response until the server has answered, and the size is unknown until then.
    WebKitURIResponse* response = webkit_download_get_response(download_.get());
    const guint64 length = response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
    if (length == 0) return std::nullopt;  // the engine's "unknown"
    return static_cast<std::int64_t>(length);
}

std::optional<std::int64_t> WebKitEngineDownload::received_bytes() const {
    return static_cast<std::int64_t>(webkit_download_get_received_data_length(download_.get()));
}

void WebKitEngineDownload::cancel() { webkit_download_cancel(download_.get()); }

void WebKitEngineDownload::subscribe(Notification bytes_received, Notification state_changed) {
    // Replaces both listeners; an empty one is skipped when its event comes.
    bytes_received_ = std::move(bytes_received);
    state_changed_ = std::move(state_changed);
}

void WebKitEngineDownload::change_state(State state) {
    // After a failure, "failed" sets Interrupted and the "finished" that follows stops here, so it
    // cannot turn the state into Completed.
    if (state_ != State::InProgress) return;  // the end is told once
    state_ = state;
    const auto keep = shared_from_this();  // the listener may let go of the last other holder
    if (state_changed_) state_changed_(*this);
}

}  // namespace zelvo::webview
