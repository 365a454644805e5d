// What the user does to the downloads: pause, resume, cancel, and clearing the finished ones.
#include <system_error>
#include <utility>

#include "core/message.hpp"
#include "core/result.hpp"
#include "modules/browser/browser_runtime.hpp"
#include "modules/browser/download_names.hpp"

namespace zelvo::browser {

// Tests the capability before looking up the id, so without pause support even an unknown id gets
// the surface error.
auto BrowserRuntime::pause_download(const DownloadId& id) -> Result<BrowserSnapshot> {
    if (!surface_->capabilities().download_pause_resume)
        return std::unexpected(BrowserRuntimeError::Surface{
            SurfaceError{.kind = SurfaceError::Kind::NavigationFailed, .detail = "pause unsupported"}});
    {
        // The lock covers only this block. The record pointer leads into the shared state and must
        // not be used after the block ends.
        auto state = TRY(lock());
        DownloadRecord* record = state->find_download(id.text());
        if (record == nullptr) return std::unexpected(BrowserRuntimeError::DownloadNotFound{});
        // A finished download is no error: the caller gets the current snapshot, and the revision
        // stays as it was.
        if (!is_unfinished(record->state)) return snapshot_of(*state);
        record->state = DownloadState::Paused;
        ++state->revision;
    }
    (void)surface_->pause_download(id.text());
    // Taken after the surface call, so it can include changes made since the lock was released.
    return snapshot();
}

auto BrowserRuntime::resume_download(const DownloadId& id) -> Result<BrowserSnapshot> {
    {
        auto state = TRY(lock());
        DownloadRecord* record = state->find_download(id.text());
        if (record == nullptr) return std::unexpected(BrowserRuntimeError::DownloadNotFound{});
        // Only a paused download goes on to Running; in any other state the call changes nothing,
        // so a repeated resume is harmless.
        if (record->state != DownloadState::Paused) return snapshot_of(*state);
        record->state = DownloadState::Running;
        ++state->revision;
    }
    (void)surface_->resume_download(id.text());
    return snapshot();
}

// Changes the record under the lock, then calls the surface, releases the work and writes the file
// without holding it. The copy and the ticket carry what those later steps need out of the locked
// block.
auto BrowserRuntime::cancel_download(const DownloadId& id) -> Result<BrowserSnapshot> {
    FileCopy<std::vector<DownloadRecord>> copy;
    std::optional<std::uint64_t> ticket;
    {
        auto state = TRY(lock());
        DownloadRecord* record = state->find_download(id.text());
        if (record == nullptr) return std::unexpected(BrowserRuntimeError::DownloadNotFound{});
        if (!is_unfinished(record->state)) return snapshot_of(*state);
        record->state = DownloadState::Cancelled;
        record->completed_at_unix_ms = now_ms();
        // Stays empty if the download had no owner to release; release_work receives the optional
        // either way.
        ticket = state->release_download_owner(id);
        ++state->revision;
        // Taken after the state, time and revision are set, so the list written to disk includes
        // the cancellation.
        copy = state->copy_downloads();
    }
    (void)surface_->cancel_download(id.text());
    release_work(ticket);
    TRY_VOID(discard_idle_surfaces());
    TRY_VOID(write_downloads(copy));
    return snapshot();
}

auto BrowserRuntime::clear_download_history() -> Result<BrowserSnapshot> {
    FileCopy<std::vector<DownloadRecord>> copy;
    {
        auto state = TRY(lock());
        // Unfinished downloads keep their records, so they can still be found by id and paused,
        // resumed or cancelled. Only the list changes here; no file is deleted.
        std::erase_if(state->downloads, [](const DownloadRecord& record) { return !is_unfinished(record.state); });
        ++state->revision;
        copy = state->copy_downloads();
    }
    TRY_VOID(write_downloads(copy));
    return snapshot();
}

// Returns the flag stored in the record without looking at the file on disk.
auto BrowserRuntime::download_is_executable(const DownloadId& id) -> Result<bool> {
    auto state = TRY(lock());
    const DownloadRecord* record = state->find_download(id.text());
    if (record == nullptr) return std::unexpected(BrowserRuntimeError::DownloadNotFound{});
    return record->executable;
}

auto BrowserRuntime::download_directory() -> Result<std::filesystem::path> {
    auto state = TRY(lock());
    return download_folder(state->settings);
}

auto BrowserRuntime::set_download_directory(const std::filesystem::path& folder) -> Result<BrowserSnapshot> {
    // Runs before the lock is taken, so folder work does not hold up other users of the state. On
    // failure the old setting stays.
    const auto canonical = prepare_download_folder(folder);
    if (!canonical) return std::unexpected(BrowserRuntimeError::Storage{"the downloads folder could not be prepared"});
    FileCopy<BrowserSettings> copy;
    {
        auto state = TRY(lock());
        // Stores the path returned by the preparation, which may be spelled differently from the
        // one passed in.
        state->settings.download_directory = canonical->string();
        ++state->revision;
        copy = state->copy_settings();
    }
    TRY_VOID(write_settings(copy));
    // Reached only once the settings were written. download_directory takes the lock itself, so it
    // has to be called after the block above has released it.
    surface_->set_download_directory(TRY(download_directory()));
    return snapshot();
}

// Returns rendered text instead of a BrowserRuntimeError, so the file commands can pass the error
// straight on.
std::expected<std::filesystem::path, std::string> BrowserRuntime::completed_download_path(const DownloadId& id) {
    const auto text = [](std::string_view key) { return render(Message::key(std::string(key))); };
    std::filesystem::path path;
    {
        auto state = lock();
        if (!state) return std::unexpected(state.error().to_message());
        const DownloadRecord* record = (*state)->find_download(id.text());
        if (record == nullptr) return std::unexpected(text("backend.browser.integration.thisTransferIsNo"));
        if (record->state != DownloadState::Completed)
            return std::unexpected(text("backend.browser.integration.thisTransferHasNot"));
        // Joins the folder from the current settings with the recorded name: /home/me/Downloads
        // and report.pdf give /home/me/Downloads/report.pdf.
        path = download_folder((*state)->settings) / record->file_name;
    }
    std::error_code error;
    // Looks at the disk after the lock is gone. With the error_code overload, an unreadable path
    // counts as missing instead of throwing.
    if (!std::filesystem::is_regular_file(path, error))
        return std::unexpected(text("backend.browser.integration.fileIsNoLonger"));
    return path;
}

}  // namespace zelvo::browser
