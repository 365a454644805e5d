#pragma once
// The engine's side of downloads, the same for every page engine. Each download the engine
// starts is saved where this layer says: inside the download folder (made when missing),
// under a safe name that no file and no other running download has, never over a file. It is
// given its identifier and followed to its end as DownloadStarting, DownloadProgress and
// DownloadFinished reports to the browser's sink. A completed file keeps no execute bit.
//
// One per engine, shared by all its web views, so the names held cover every tab. Used on
// the engine's thread only, but for set_folder, which the runtime calls from any.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "modules/browser/download_names.hpp"
#include "platform/browser_surface.hpp"
#include "platform/engine_download.hpp"

namespace zelvo::browser {

// The engine's running downloads by identifier, with the file each is saved to.
class DownloadOperationRegistry {
public:
    // An operation already under the id is let go; its file is answered.
    std::optional<std::filesystem::path> insert(const std::string& id,
                                                std::shared_ptr<platform::EngineDownload> download,
                                                std::filesystem::path file);
    // The file of the download taken out; none for an id that is not here.
    std::optional<std::filesystem::path> remove(std::string_view id);
    [[nodiscard]] bool contains(std::string_view id) const { return operations_.contains(id); }

    // Requests to the engine; an id that is not here does nothing, and what happens is learnt
    // from the download's state changes.
    void pause(std::string_view id);
    void resume(std::string_view id);
    void cancel(std::string_view id);

private:
    struct Operation {
        std::shared_ptr<platform::EngineDownload> download;
        std::filesystem::path file;
    };
    platform::EngineDownload* find(std::string_view id);

    std::map<std::string, Operation, std::less<>> operations_;
};

class WebViewDownloads : public std::enable_shared_from_this<WebViewDownloads> {
public:
    [[nodiscard]] static std::shared_ptr<WebViewDownloads> create(std::shared_ptr<platform::BrowserEventSink> sink);

    // Where the next downloads go; running ones keep their files.
    void set_folder(std::filesystem::path folder);

    // A download the engine starts in the web view of `tab_id`. When no path can be chosen
    // (the folder cannot be made, the name is no single component, a thousand names are
    // taken) the engine is told to cancel it, and nothing is reported.
    void on_download_starting(std::string_view tab_id, const std::shared_ptr<platform::EngineDownload>& download);

    // Pause, resume and cancel by identifier.
    [[nodiscard]] DownloadOperationRegistry& operations() { return operations_; }

private:
    explicit WebViewDownloads(std::shared_ptr<platform::BrowserEventSink> sink) : sink_(std::move(sink)) {}

    void on_bytes_received(const std::string& id, const platform::EngineDownload& download);
    void on_state_changed(const std::string& id, const platform::EngineDownload& download);
    [[nodiscard]] std::filesystem::path folder() const;

    std::shared_ptr<platform::BrowserEventSink> sink_;
    mutable std::mutex folder_mutex_;
    std::filesystem::path folder_;
    DownloadNameReservations names_;
    DownloadOperationRegistry operations_;
};

}  // namespace zelvo::browser
