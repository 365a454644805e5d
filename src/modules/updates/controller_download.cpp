// The controller's installer download: the offered release's installer into its version
// folder, verified, with its progress written and announced as it goes.
#include <chrono>

#include "core/file_ops.hpp"
#include "core/paths.hpp"
#include "modules/updates/hub_client.hpp"
#include "modules/updates/trust.hpp"
#include "modules/updates/update_controller.hpp"

namespace zelvo::updates {
namespace {

// The shortest time between two progress reports, as each one rewrites the state and announces a
// view.
constexpr auto progress_interval = std::chrono::milliseconds(250);

// Written only after the installer has passed verification. The byte counts all take the size from
// the release, which the verification was given as the expected size, so progress ends at exactly
// the total.
void record_download(UpdateStateDocument& document, const UpdateRelease& release, const VerifiedInstaller& installer,
                     UtcInstant now) {
    document.phase = UpdatePhase::ReadyToInstall;
    document.downloaded_version = release.version;
    document.downloaded_sha256 = installer.sha256;
    document.downloaded_size_bytes = release.installer_size_bytes;
    document.downloaded_bytes = release.installer_size_bytes;
    document.total_bytes = release.installer_size_bytes;
    document.downloaded_at_unix = unix_seconds(now);
    document.downloaded_at_utc = format_rfc3339_utc(now);
    document.publisher_verified = true;
    document.observed_publisher = installer.publisher;
    document.last_error_code.reset();
}

}  // namespace

std::expected<std::filesystem::path, DownloadError> UpdateController::ensure_subfolder(std::string_view name) const {
    // The name becomes a path component, so it is checked before it is joined to folder_ or
    // anything is created.
    if (!is_version_segment(name)) return std::unexpected(DownloadError{"download-version-segment"});
    const std::filesystem::path folder = folder_ / name;
    if (!file_ops::create_folders(folder_) || !file_ops::create_folders(folder))
        return std::unexpected(DownloadError{"download-directory"});
    // Done after the creation, when each component exists and can be inspected: a folder that was
    // already there may be a link leading elsewhere.
    auto walked = has_reparse_point_between(folder_, folder);
    if (!walked) return std::unexpected(DownloadError{"download-directory"});
    if (*walked) return std::unexpected(DownloadError{"download-reparse-point"});
    return folder;
}

UpdateStatusView UpdateController::announce_current(const ViewAnnouncer& announce) {
    // The view is taken and announced under one lock, so two callers here cannot announce an older
    // view after a newer one.
    const std::lock_guard lock(announcing_);
    UpdateStatusView view = status_view();
    announce(view);
    return view;
}

UpdateStatusView UpdateController::cancel_download(const ViewAnnouncer& announce) {
    // Only raises a request. A running download sees it through its cancelled hook and writes the
    // outcome itself, so the view returned here may still show it as downloading.
    request_cancel();
    return announce_current(announce);
}

UpdateStatusView UpdateController::download(const ViewAnnouncer& announce) {
    if (!hub_verification_configured()) return announce_current(announce);
    if (!offered_release()) {
        // With no release on offer, a check is made first, and the download goes on only if that
        // check finds an update.
        if (check(true).phase != UpdatePhase::UpdateAvailable) return announce_current(announce);
    }
    bool idle = false;
    // Claims the single download slot. A second caller finds it taken and just gets the current
    // view; from here on, each return has to give the slot back.
    if (!download_running_.compare_exchange_strong(idle, true)) return announce_current(announce);
    // Cleared only once the slot is held, so a request left over from an earlier download does not
    // stop this one, and a refused second caller cannot erase a request meant for the running one.
    cancel_requested_.store(false);
    // Read again because the offer may have changed before the slot was claimed. The local copy
    // keeps the release unchanged for the whole download.
    const std::optional<UpdateRelease> offered = offered_release();
    if (!offered) {
        download_running_.store(false);
        return announce_current(announce);
    }
    const UpdateRelease& release = *offered;
    const std::uint64_t size = release.installer_size_bytes;
    edit_state([size](UpdateStateDocument& document) {
        document.phase = UpdatePhase::Downloading;
        document.last_error_code.reset();
        document.downloaded_bytes = 0;
        document.total_bytes = size;
    });
    announce(status_view());

    std::optional<std::chrono::steady_clock::time_point> last_report;
    const ProgressHooks hooks{
        .report =
            [&](std::uint64_t received, std::uint64_t total) {
                const auto now = std::chrono::steady_clock::now();
                // The first report always passes, as last_report is still empty. With reports at
                // 0, 100 and 260 ms, those at 0 and 260 are written and the one at 100 is dropped.
                if (last_report && now - *last_report < progress_interval) return;
                last_report = now;
                edit_state([&](UpdateStateDocument& document) {
                    document.downloaded_bytes = received;
                    document.total_bytes = total;
                });
                announce(status_view());
            },
        .cancelled = [this] { return cancel_requested_.load(); },
    };
    // The steps run in their own lambda so that a failure returned from any of them still reaches
    // the state edit and the release of the slot below.
    const auto outcome = [&]() -> std::expected<VerifiedInstaller, DownloadError> {
        const auto folder = TRY(ensure_subfolder(release.version));
        auto url = installer_url_for(release);
        if (!url) return std::unexpected(DownloadError{"installer-path"});
        auto client = build_hub_http_client();
        if (!client) return std::unexpected(DownloadError{"download-failed"});
        auto file = download_installer_file(*client, *url, folder, release.installer_sha256, size, hooks);
        if (!file) return std::unexpected(download_error_of(file.error()));
        return verify_downloaded_installer(*ports_.authenticode, *file, release.installer_sha256, size,
                                           expected_authenticode_subjects());
    }();
    edit_state([&](UpdateStateDocument& document) {
        if (outcome) {
            record_download(document, release, *outcome, ports_.clock->now());
            return;
        }
        const DownloadError& error = outcome.error();
        document.phase = error.phase();
        // A cancellation is no error: it leaves no code behind and keeps the publisher fields as
        // they were.
        if (error.code == "download-cancelled") {
            document.last_error_code.reset();
            return;
        }
        document.last_error_code = error.code;
        document.publisher_verified.reset();
        document.observed_publisher.reset();
        // For these errors the files are not kept, so the fields describing them go too; otherwise
        // install() would find a recorded version with no folder behind it.
        if (error.removes_folder()) {
            (void)remove_subfolder(release.version);
            document.downloaded_version.reset();
            document.downloaded_sha256.reset();
            document.downloaded_size_bytes.reset();
        }
    });
    // Released after the outcome is written, so that a following download cannot have its state
    // overwritten by this one.
    download_running_.store(false);
    return announce_current(announce);
}

}  // namespace zelvo::updates
