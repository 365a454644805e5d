/*
 * Follows each engine download from its start to its end and reports it to the event sink.
 * on_download_starting picks a file name, records the download under a new id and subscribes to
 * its changes; the callbacks then send progress until a final state takes the entry out and gives
 * the name back. The registry ties an id to its download and file, so that pause, resume and
 * cancel can work by id alone.
 */
#include "modules/browser/web_view_downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "core/file_ops.hpp"
#include "core/logging.hpp"

namespace zelvo::browser {
namespace {

namespace fs = std::filesystem;
namespace event = platform::browser_event;
using platform::EngineDownload;

// A size the engine reports counts only when above 0.
std::optional<std::uint64_t> known_total(const EngineDownload& download) {
    const auto total = download.total_bytes();
    if (!total || *total <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(*total);
}

std::uint64_t received_of(const EngineDownload& download) {
    // An unknown or negative count becomes 0; a negative one cast directly would turn into a huge
    // unsigned number.
    const auto received = download.received_bytes().value_or(0);
    return received > 0 ? static_cast<std::uint64_t>(received) : 0;
}

// A downloaded file never runs by a double click: its execute bits go, on the file itself,
// never through a link that took its name.
void remove_execute_bits(const fs::path& file) {
    auto opened = file_ops::open_regular(AT_FDCWD, file, O_NOFOLLOW);
    // Failure here is only logged: the caller still releases the name and reports the download as
    // completed.
    if (!opened) {
        log_warn("downloaded file {} could not be opened to clear its execute bits: {}", file.string(),
                 opened.error().message());
        return;
    }
    // Clears the three execute bits and keeps the rest, so 0755 becomes 0644. A file at 0600 needs
    // no change and fchmod is skipped.
    const mode_t kept = opened->mode & 07777 & ~static_cast<mode_t>(S_IXUSR | S_IXGRP | S_IXOTH);
    if (kept != (opened->mode & 07777) && ::fchmod(opened->fd.get(), kept) != 0)
        log_warn("downloaded file {} kept its execute bits", file.string());
}

}  // namespace

// Returns the file of an entry that had the same id, so that the caller can release its name; none
// when the id is new.
std::optional<fs::path> DownloadOperationRegistry::insert(const std::string& id,
                                                          std::shared_ptr<EngineDownload> download, fs::path file) {
    Operation added{std::move(download), std::move(file)};
    if (auto found = operations_.find(id); found != operations_.end())
        return std::exchange(found->second, std::move(added)).file;
    operations_.emplace(id, std::move(added));
    return std::nullopt;
}

std::optional<fs::path> DownloadOperationRegistry::remove(std::string_view id) {
    const auto found = operations_.find(id);
    if (found == operations_.end()) return std::nullopt;
    // The path is moved out first, because erasing destroys the entry, along with its share in the
    // download.
    fs::path file = std::move(found->second.file);
    operations_.erase(found);
    return file;
}

// The pointer is borrowed from the registry's entry, so it should not be kept past a remove or a
// replacing insert.
EngineDownload* DownloadOperationRegistry::find(std::string_view id) {
    const auto found = operations_.find(id);
    return found == operations_.end() ? nullptr : found->second.download.get();
}

void DownloadOperationRegistry::pause(std::string_view id) {
    if (EngineDownload* download = find(id)) download->pause();
}

void DownloadOperationRegistry::resume(std::string_view id) {
    if (EngineDownload* download = find(id)) download->resume();
}

// The entry stays after this call; it goes when on_state_changed sees a state other than
// InProgress. An unknown id does nothing.
void DownloadOperationRegistry::cancel(std::string_view id) {
    if (EngineDownload* download = find(id)) download->cancel();
}

// Ownership by a shared_ptr is required: weak_from_this would otherwise be empty and the download
// callbacks would do nothing.
std::shared_ptr<WebViewDownloads> WebViewDownloads::create(std::shared_ptr<platform::BrowserEventSink> sink) {
    return std::shared_ptr<WebViewDownloads>(new WebViewDownloads(std::move(sink)));
}

void WebViewDownloads::set_folder(fs::path folder) {
    const std::scoped_lock lock(folder_mutex_);
    folder_ = std::move(folder);
}

// Returns a copy made under the lock, so a set_folder on another thread cannot change the path
// while a caller uses it.
fs::path WebViewDownloads::folder() const {
    const std::scoped_lock lock(folder_mutex_);
    return folder_;
}

void WebViewDownloads::on_download_starting(std::string_view tab_id, const std::shared_ptr<EngineDownload>& download) {
    const auto path = names_.choose(folder(), download->proposed_path());
    // Without a usable name the download is cancelled before it has an id, so the sink hears
    // nothing of it.
    if (!path) {
        download->cancel();
        return;
    }
    download->save_to(*path);
    const std::string id = new_download_id();
    if (auto replaced = operations_.insert(id, download, *path)) names_.release(*replaced);
    // Sent before subscribing, so the sink learns of the id before these callbacks can report on
    // it.
    sink_->handle_event(
        event::DownloadStarting{id, std::string(tab_id), path->filename().string(), known_total(*download)});
    // The registry shares ownership of the download; a strong pointer in callbacks the download
    // holds would close a ring and keep both alive. Once this object is gone, lock() fails and the
    // change is ignored.
    const std::weak_ptr<WebViewDownloads> self = weak_from_this();
    download->subscribe(
        [self, id](const EngineDownload& changed) {
            if (auto downloads = self.lock()) downloads->on_bytes_received(id, changed);
        },
        [self, id](const EngineDownload& changed) {
            if (auto downloads = self.lock()) downloads->on_state_changed(id, changed);
        });
}

void WebViewDownloads::on_bytes_received(const std::string& id, const EngineDownload& download) {
    sink_->handle_event(event::DownloadProgress{id, received_of(download), known_total(download)});
}

void WebViewDownloads::on_state_changed(const std::string& id, const EngineDownload& download) {
    const EngineDownload::State state = download.state();
    if (state == EngineDownload::State::InProgress) return;
    if (const auto file = operations_.remove(id)) {
        // Done while the name is still reserved and before DownloadFinished goes out, so a
        // listener hears of the file after its bits were dealt with.
        if (state == EngineDownload::State::Completed) remove_execute_bits(*file);
        names_.release(*file);  // a completed file now holds its name on the disk
    }
    // Sends the last byte count ahead of the finish; a download that received nothing skips it.
    if (const std::uint64_t received = received_of(download); received > 0)
        sink_->handle_event(event::DownloadProgress{id, received, known_total(download)});
    // Any final state other than Completed is reported as false, with no word on which one it was.
    sink_->handle_event(event::DownloadFinished{id, state == EngineDownload::State::Completed});
}

}  // namespace zelvo::browser
