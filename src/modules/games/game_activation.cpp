/*
 * Installs a managed game in two stages and can return to the version kept before it.
 * prepare_game_install fetches the verified catalogue, downloads and unpacks the payload into a
 * staging folder and checks the entrypoint's publisher; activate_staged_release then moves that
 * folder to its final name and writes the game's current document. That document decides which
 * version is active, so it is written after the release folder is in place. rollback_game_version
 * changes the document alone and moves no folders. The controller supplies the paths and the
 * cancel flag, while InstallRun reports phases and failures.
 */
#include "modules/games/game_activation.hpp"

#include <algorithm>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/documents.hpp"
#include "core/file_ops.hpp"
#include "core/text.hpp"
#include "modules/games/game_catalog_check.hpp"
#include "modules/games/game_records.hpp"
#include "modules/games/payload_archive.hpp"
#include "modules/games/payload_download.hpp"
#include "modules/updates/updates.hpp"

namespace zelvo::games {
namespace {

namespace fs = std::filesystem;
using Kind = GameInstallError::Kind;

// The error is dropped because this is cleanup, mostly on the way to reporting another failure,
// which a folder left behind should not replace.
void remove_folder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

bool is_directory_followed(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

// Follows links, so a dangling one counts as absent, and so does a path that cannot be examined.
bool exists_followed(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// Gives the admitted entrypoint the mode of a program, 0755, whatever its entry carried.
std::expected<void, GameInstallError> make_runnable(const fs::path& entrypoint) {
    // The mode is set through the open descriptor, so it lands on the very file that was opened,
    // and O_NOFOLLOW keeps a link in the last place from being followed.
    auto file = file_ops::open_regular(AT_FDCWD, entrypoint, O_NOFOLLOW);
    if (!file || ::fchmod(file->fd.get(), 0755) != 0)
        return std::unexpected(state_io("the entrypoint could not be made runnable"));
    return {};
}

bool is_pinned(const GameRelease& release, const std::vector<std::string>& subjects) {
    // A blank publisher fails even if the list holds a blank subject. The match is exact: letter
    // case and spaces count.
    return !trim_unicode_whitespace(release.expected_publisher).empty() &&
           std::ranges::find(subjects, release.expected_publisher) != subjects.end();
}

// The steps of one install run, which records each failure as it is met.
struct InstallRun {
    // The run holds references and a view, not copies, so it must not outlive the arguments of the
    // function that made it.
    const GameInstallController& controller;
    std::string_view game_id;
    const GameChangeNotifier& notify;
    // Empty until the catalogue has named a release; from then on, the states and failures written
    // through the run carry this version.
    std::optional<std::string> staged_version{};

    // Returning std::unexpected rather than a full result lets functions with different value
    // types all write "return run.recorded(...)". The error is recorded first and moved out after.
    std::unexpected<GameInstallError> recorded(GameInstallError error) const {
        record_failure(controller, notify, game_id, error, staged_version);
        return std::unexpected(std::move(error));
    }
    void write(GamePhase phase, std::optional<std::string> code = std::nullopt) const {
        write_game_op_state(controller, game_id, phase, staged_version, std::move(code));
    }

    // Whatever fails here has already been written to the game's state, so the caller passes the
    // error on without recording it again.
    std::expected<fs::path, GameInstallError> download(const GameRelease& release) const {
        auto folder = controller.download_dir(game_id, release.version);
        if (!folder) return recorded(std::move(folder).error());
        auto url = payload_url_for(controller.hub().base_url, release);
        if (!url) return recorded(std::move(url).error());
        auto client = controller.hub().make_client();
        if (!client) return recorded(download_failed("the HTTPS client could not be prepared: " + client.error()));
        const TransferHooks hooks{.progress =
                                      [this](std::uint64_t so_far, std::uint64_t total) {
                                          notify(GameInstallChangedEvent{.game_id = std::string(game_id),
                                                                         .phase = GamePhase::Downloading,
                                                                         .downloaded_bytes = so_far,
                                                                         .total_bytes = total});
                                      },
                                  .is_cancelled = [this] { return controller.is_cancel_requested(game_id); }};
        auto archive = download_game_payload(*client, release, *folder, *url, hooks);
        if (!archive) {
            // A cancelled download is not a failure: the phase goes back to Idle without an error
            // code.
            if (archive.error().kind == Kind::Cancelled) write(GamePhase::Idle);
            else write(GamePhase::Failed, std::string(archive.error().code()));
        }
        return archive;
    }
};

}  // namespace

std::string release_dir_name(const GameRelease& release) {
    // Version "1.4.0" with a digest starting "0123456789abcdef" gives "1.4.0-0123456789abcdef", so
    // two payloads published under one version normally get separate folders.
    return release.version + "-" + release.payload_sha256.substr(0, 16);
}

std::expected<TrustLevel, GameInstallError> check_entrypoint_publisher(const GameInstallController& controller,
                                                                       const fs::path& folder,
                                                                       const GameRelease& release,
                                                                       const std::vector<std::string>& subjects) {
    std::string relative = release.entrypoint;
    // A backslash is an ordinary character in a POSIX file name: without this, "bin\game.exe"
    // would be sought as one file instead of "game.exe" inside "bin".
    std::ranges::replace(relative, '\\', '/');
    const fs::path entrypoint = folder / relative;
    // An absolute entrypoint would replace folder in the join above, and ".." could climb out of
    // it, so the joined path is tested before the file is looked at.
    if (!lies_below(folder, entrypoint)) return std::unexpected(archive_refused("entrypoint escapes the payload"));
    std::error_code error;
    const fs::file_status own = fs::symlink_status(entrypoint, error);
    if (error || !fs::exists(own)) return std::unexpected(archive_refused("bundled entrypoint is missing"));
    if (fs::is_directory(own) || fs::is_symlink(own))
        return std::unexpected(archive_refused("bundled entrypoint is not a regular file"));
    // With no subjects or no signature checker nothing can be proved, so the release is refused
    // rather than let through unchecked.
    if (subjects.empty() || !controller.hub().authenticode)
        return std::unexpected(GameInstallError{Kind::NotVerifiable});
    if (std::ranges::find(subjects, release.expected_publisher) == subjects.end())
        return std::unexpected(GameInstallError{Kind::PublisherNotPinned});
    auto signer = updates::verify_installer_publisher(*controller.hub().authenticode, entrypoint, subjects);
    if (!signer)
        return std::unexpected(
            GameInstallError{Kind::PublisherRejected, signer.error().code + ": " + signer.error().detail});
    // The call above is given the whole list of subjects; this narrows it to the one the release
    // names. If A and B are both listed and the release expects A, a file signed by B is refused.
    if (*signer != release.expected_publisher)
        return std::unexpected(GameInstallError{
            Kind::PublisherRejected,
            "observed publisher '" + *signer + "' does not equal the pinned '" + release.expected_publisher + "'"});
    // Comes last, so a payload refused above is not given the execute bit here.
    if (auto made = make_runnable(entrypoint); !made) return std::unexpected(std::move(made).error());
    return TrustLevel::VerifiedRelease;
}

std::expected<StagedGameRelease, GameInstallError> prepare_game_install(const GameInstallController& controller,
                                                                        std::string_view game_id,
                                                                        std::string_view channel,
                                                                        const GameChangeNotifier& notify) {
    if (!is_managed_game_id(game_id)) return std::unexpected(GameInstallError{Kind::UnknownGameId});
    if (auto url = channel_document_url(controller.hub().base_url, channel); !url)
        return std::unexpected(std::move(url).error());
    // Without this, a cancel request left from an earlier run would stop the new one at its first
    // poll.
    controller.clear_cancel(game_id);
    InstallRun run{controller, game_id, notify};
    if (!updates::hub_verification_configured(controller.hub().trust))
        return run.recorded(GameInstallError{Kind::NotVerifiable});
    run.write(GamePhase::Checking);
    auto catalog = fetch_verified_manifest(controller, game_id, channel);
    if (!catalog) return run.recorded(std::move(catalog).error());
    const GameRelease& release = release_of(*catalog, game_id);
    run.staged_version = release.version;
    const std::vector<std::string> subjects = updates::expected_authenticode_subjects(controller.hub().trust);
    // Tested before the download, so no payload is fetched for a release that the publisher check
    // would refuse anyway.
    if (!is_pinned(release, subjects)) return run.recorded(GameInstallError{Kind::PublisherNotPinned});
    run.write(GamePhase::Downloading);
    auto archive = run.download(release);
    if (!archive) return std::unexpected(std::move(archive).error());
    run.write(GamePhase::Extracting);
    auto versions = controller.versions_dir(game_id);
    if (!versions) return run.recorded(std::move(versions).error());
    // The staging folder is made under versions_dir, where the final folder will also stand, so
    // activation can rename it instead of copying.
    auto staging = extract_payload_archive(*archive, *versions, staging_folder_name(release.version), ArchiveLimits{},
                                           controller, game_id);
    if (!staging) return run.recorded(std::move(staging).error());
    auto trust = check_entrypoint_publisher(controller, *staging, release, subjects);
    if (!trust) {
        // Until this function succeeds the staging folder is its own to remove; after that it
        // passes to the caller inside StagedGameRelease, and activate_staged_release moves or
        // removes it.
        remove_folder(*staging);
        return run.recorded(std::move(trust).error());
    }
    return StagedGameRelease{release, std::move(*staging), catalog->channel, *trust};
}

std::expected<GameInstallStatus, GameInstallError> activate_staged_release(const GameInstallController& controller,
                                                                           std::string_view game_id,
                                                                           const StagedGameRelease& staged,
                                                                           bool running,
                                                                           const GameChangeNotifier& notify) {
    const GameRelease& release = staged.release;
    InstallRun run{controller, game_id, notify, release.version};
    // When the game is running and a cancel is also pending, the running game decides the answer:
    // Failed with its code rather than Idle.
    if (running || controller.is_cancel_requested(game_id)) {
        remove_folder(staged.staging_dir);
        if (running) {
            run.write(GamePhase::Failed, std::string(game_install_error_code(Kind::GameRunning)));
            return std::unexpected(GameInstallError{Kind::GameRunning});
        }
        run.write(GamePhase::Idle);
        return std::unexpected(GameInstallError{Kind::Cancelled});
    }
    run.write(GamePhase::Activating);
    // Shared exit for failures from here on. Once the rename below has happened, the staging path
    // no longer exists, so the removal does nothing and the release folder stays.
    const auto failed = [&](GameInstallError error) {
        remove_folder(staged.staging_dir);
        return run.recorded(std::move(error));
    };
    const std::vector<std::string> subjects = updates::expected_authenticode_subjects(controller.hub().trust);
    // Version and digest make up the folder name, so both are checked before any path is built
    // from them.
    if (!updates::is_version_segment(release.version)) return failed(GameInstallError{Kind::BadVersionSegment});
    if (!is_hex_digest(release.payload_sha256)) return failed(GameInstallError{Kind::BadPayloadHash});
    auto versions = controller.versions_dir(game_id);
    if (!versions) return failed(std::move(versions).error());
    if (auto made = file_ops::create_folders(*versions); !made) return failed(state_io(made.error().message()));
    const std::string folder_name = release_dir_name(release);
    const fs::path release_folder = *versions / folder_name;
    if (exists_followed(release_folder)) {
        // The folder of an earlier install is kept, but it may have changed on disk since, so its
        // entrypoint goes through the full publisher check again before the fresh copy is dropped.
        auto kept = check_entrypoint_publisher(controller, release_folder, release, subjects);
        if (!kept) return failed(std::move(kept).error());
        if (*kept != staged.trust) return failed(state_io("the retained version disagrees with the staged trust"));
        remove_folder(staged.staging_dir);
    } else if (auto moved = file_ops::rename_replacing(staged.staging_dir, release_folder); !moved) {
        return failed(state_io(moved.error().message()));
    }
    auto userdata = controller.userdata_dir(game_id);
    if (!userdata) return failed(std::move(userdata).error());
    if (!is_directory_followed(*userdata))
        if (auto made = file_ops::create_folders(*userdata); !made) return failed(state_io(made.error().message()));

    auto path = controller.current_path(game_id);
    if (!path) return failed(std::move(path).error());
    std::optional<InstalledRef> previous;
    // A current document that is missing or unreadable does not stop the install; there is just no
    // version to go back to. The digest test keeps a reinstall of the active payload from naming
    // itself as previous.
    if (auto bytes = read_limited(*path, std::numeric_limits<std::uint64_t>::max() - 1))
        if (auto old = parse_current_doc_plain(*bytes);
            old && old->active && old->active->payload_sha256 != release.payload_sha256)
            previous = old->active;
    const GameCurrentDoc document{
        .game_id = std::string(game_id),
        .active = InstalledRef{release.version, folder_name, release.payload_sha256, release.entrypoint, staged.trust},
        .previous = std::move(previous)};
    // This write is the switch: until it succeeds, the document on disk still names the earlier
    // version.
    if (auto written = write_game_current_doc(*path, document); !written)
        return failed(state_io(written.error().message()));
    // Nothing is staged any more, so the Ready state is written without a version.
    run.staged_version.reset();
    run.write(GamePhase::Ready);
    notify(GameInstallChangedEvent{.game_id = std::string(game_id), .phase = GamePhase::Ready});
    GameInstallStatus status = read_game_install_status(controller, game_id, false);
    status.catalogue = verified_standing(staged.channel);
    status.channel = staged.channel;
    return status;
}

std::expected<GameInstallStatus, GameInstallError> rollback_game_version(const GameInstallController& controller,
                                                                         std::string_view game_id) {
    if (!is_managed_game_id(game_id)) return std::unexpected(GameInstallError{Kind::UnknownGameId});
    // Held to the end of the function, so the document is read, changed and written within one
    // operation.
    auto guard = controller.begin_operation(game_id);
    if (!guard) return std::unexpected(std::move(guard).error());
    auto current = read_current_install(controller, game_id);
    if (!current) return std::unexpected(std::move(current).error());
    // Two layers: a failed read was returned above, while an empty value here means that nothing
    // is installed.
    if (!*current) return std::unexpected(state_io("no installed version to roll back from"));
    GameCurrentDoc document = std::move(**current);
    if (!document.previous) return std::unexpected(state_io("no previous version retained"));
    auto versions = controller.versions_dir(game_id);
    if (!versions) return std::unexpected(std::move(versions).error());
    // Tested before the document changes, so a rollback is not written for a folder that is gone.
    if (!is_directory_followed(*versions / document.previous->release_dir_name))
        return std::unexpected(state_io("retained previous version is gone"));
    auto path = controller.current_path(game_id);
    if (!path) return std::unexpected(state_io(path.error().message()));
    document.active = std::move(document.previous);
    // A moved-from optional still holds a value, so it has to be cleared. With 2.0 active and 1.0
    // previous, the result is 1.0 active and no previous, and a second rollback is refused.
    document.previous.reset();
    if (auto written = write_game_current_doc(*path, document); !written)
        return std::unexpected(state_io(written.error().message()));
    write_game_op_state(controller, game_id, GamePhase::Idle);
    return read_game_install_status(controller, game_id, false);
}

}  // namespace zelvo::games
