/*
 * Carries a pack from the hub's catalogue to an active release on disk, and answers which release
 * is active and whether one of its files is intact. A download takes the single transfer slot,
 * fetches the catalogue again, stores and verifies the archive, unpacks it into a release folder
 * and last of all replaces current.json. That record alone decides which release is active, so a
 * release must be complete before the record names it. Lookups start from the same record and read
 * the disk at each call, with no cached state. The slot is the only member that changes after
 * construction.
 */
#include "modules/feature_packs/pack_manager.hpp"

#include <algorithm>
#include <chrono>
#include <ranges>

#include <fcntl.h>
#include <unistd.h>

#include "core/file_ops.hpp"
#include "modules/feature_packs/pack_catalogue.hpp"
#include "modules/feature_packs/pack_hub.hpp"
#include "modules/feature_packs/pack_release.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::feature_packs {
namespace {

using Kind = FeaturePackError::Kind;
namespace fs = std::filesystem;

constexpr std::size_t max_release_name_bytes = 128;

// File system failures while activating share the kind Activation, with the system's message as
// detail; those while downloading use Download.
FeaturePackError activation_error(const std::error_code& error) {
    return FeaturePackError{Kind::Activation, error.message()};
}

// Names read from the record and the manifest become parts of a path, so they are checked before
// use. A name of 128 bytes can pass and one of 129 cannot.
bool is_release_name(std::string_view name) { return name.size() <= max_release_name_bytes && is_plain_name(name); }

// A folder, following links, whose own entry is no link.
bool is_unlinked_folder(const fs::path& path) {
    std::error_code error;
    // symlink_status looks at the entry itself, so a link that points to a folder is refused.
    const fs::file_status own = fs::symlink_status(path, error);
    return !error && fs::is_directory(own);
}

std::expected<void, FeaturePackError> remove_tree(const fs::path& path) {
    std::error_code error;
    // A path that does not exist is no error for remove_all, so callers need not test for it
    // first.
    fs::remove_all(path, error);
    if (error) return std::unexpected(activation_error(error));
    return {};
}

// The temporary record written new, flushed and closed.
std::expected<void, FeaturePackError> write_new_record(const fs::path& path, std::string_view bytes) {
    auto file = file_ops::open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!file) return std::unexpected(activation_error(file.error()));
    auto written = file_ops::write_all(file->get(), bytes);
    // Each step runs only if the one before succeeded, so the error returned is the first one. The
    // flush has to come before the caller's rename, or a crash could leave the final name on
    // incomplete content.
    if (written) written = file_ops::sync(file->get());
    if (written) written = file_ops::close_file(*file);
    if (!written) return std::unexpected(activation_error(written.error()));
    return {};
}

// Moves source onto target in one step and flushes the folder, so that after a crash the
// target is the old or the new file whole.
std::expected<void, FeaturePackError> replace_file_write_through(const fs::path& source, const fs::path& target) {
    auto moved = file_ops::rename_replacing(source, target);
    // The rename itself lives in the folder, so the folder is flushed too; otherwise a crash could
    // undo a change already reported as done.
    if (moved) moved = file_ops::sync_folder(target.parent_path());
    if (!moved) return std::unexpected(activation_error(moved.error()));
    return {};
}

}  // namespace

std::uint64_t system_unix_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 would turn into a huge unsigned number, so it gives 0.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::string release_folder_name(const RemotePack& pack) {
    // Version 1.2.0 with a hash starting 0123456789abcdef gives 1.2.0-0123456789abcdef. Archives
    // of one version whose hashes differ in those 16 characters get separate folders.
    return pack.version + "-" + pack.archive_sha256.substr(0, 16);
}

TransferSlot::~TransferSlot() {
    // A slot that was moved from has no manager, so only the last holder frees the transfer. The
    // pointer is not owning: the manager must outlive the slot.
    if (manager_ == nullptr) return;
    if (auto slot = manager_->active_transfer_.lock()) (*slot)->reset();
}

// Without a client the manager still answers for installed packs and can activate a local archive;
// only work that needs the catalogue fails.
FeaturePackManager::FeaturePackManager(fs::path root, UnixSeconds clock, std::optional<updates::HubHttpClient> client,
                                       HubSettings hub)
    : root_(std::move(root)), clock_(std::move(clock)), client_(std::move(client)), hub_(std::move(hub)) {}

std::expected<std::shared_ptr<FeaturePackManager>, std::string> FeaturePackManager::for_hub(fs::path root) {
    auto client = updates::HubHttpClient::build(std::string(pack_user_agent), std::chrono::seconds(15),
                                                std::chrono::seconds(1800));
    if (!client)
        return std::unexpected(
            i18n::translate_with("backend.featurePacks.couldNotPrepareZelvo", {{"error", client.error()}}));
    return std::make_shared<FeaturePackManager>(std::move(root), system_unix_seconds, std::move(*client),
                                                HubSettings{updates::hub_base_url(), catalogue_key_text()});
}

std::expected<RemoteCatalogue, FeaturePackError> FeaturePackManager::checked_catalogue() const {
    if (!client_) return std::unexpected(FeaturePackError{Kind::Download, "the HTTPS client could not be prepared"});
    auto catalogue = fetch_catalogue(*client_, hub_.base_url, hub_.key_text);
    if (!catalogue) return catalogue;
    // Validity is judged by the system clock, not by clock_, which supplies only the activation
    // time. Replacing clock_ therefore does not move the catalogue's dates.
    const updates::UtcInstant now = updates::utc_instant(std::chrono::system_clock::now());
    if (auto valid = validate_catalogue(*catalogue, now, hub_.base_url); !valid) return std::unexpected(valid.error());
    return catalogue;
}

std::expected<FeaturePackCatalogueView, FeaturePackError> FeaturePackManager::refresh_catalogue() const {
    auto catalogue = checked_catalogue();
    if (!catalogue) return std::unexpected(std::move(catalogue).error());
    FeaturePackCatalogueView view{catalogue->revision, catalogue->generated_at, catalogue->expires_at, {}};
    for (const RemotePack& pack : catalogue->packs) {
        auto installed = installed_pack_version(pack.id);
        // Any difference counts as an update, older versions included: 1.3.0 installed and 1.2.0
        // in the catalogue gives true. It is worked out before the installed version is moved into
        // the view.
        const bool update = installed && *installed != pack.version;
        view.packs.push_back({pack.id, pack.version, pack.archive_size_bytes, std::move(installed), update});
    }
    return view;
}

std::expected<FeaturePackDownloadResult, FeaturePackError> FeaturePackManager::download_and_activate(
    std::string_view module_id, std::string_view expected_revision, const ProgressSink& progress) {
    // Taken before any network or disk work and held by this local until the function returns, so
    // every early return below frees it as well.
    auto slot = take_transfer_slot(module_id);
    if (!slot) return std::unexpected(std::move(slot).error());
    auto catalogue = checked_catalogue();
    if (!catalogue) return std::unexpected(std::move(catalogue).error());
    // The user chose from a certain revision. If the hub has published another since, the version
    // or size may differ from what was shown, so the interface has to refresh first.
    if (catalogue->revision != expected_revision)
        return std::unexpected(
            pack_error_keyed(Kind::InvalidCatalogue, "backend.featurePacks.catalogHasChangedUpdate"));
    const auto built_in = built_in_pack(module_id);
    const auto found = std::ranges::find(catalogue->packs, module_id, &RemotePack::id);
    // The pack must be in both the built-in table and the catalogue; being in only one is not
    // enough.
    if (!built_in || found == catalogue->packs.end()) return std::unexpected(FeaturePackError{Kind::UnknownPack});
    // A reference into the catalogue, which must stay alive and unchanged until the end of the
    // function.
    const RemotePack& pack = *found;
    if (auto declared = check_pack_declaration(pack, *built_in, hub_.base_url); !declared)
        return std::unexpected(declared.error());

    const std::string id(module_id);
    const auto report = [&](std::string_view phase, std::uint64_t bytes) {
        progress(FeaturePackProgress{id, std::string(phase), bytes, pack.archive_size_bytes});
    };
    report("preparing", 0);
    const fs::path downloads = root_ / "downloads";
    const auto download_error = [](const std::error_code& error) {
        return std::unexpected(FeaturePackError{Kind::Download, error.message()});
    };
    if (auto made = file_ops::create_folders(downloads); !made) return download_error(made.error());
    const fs::path partial = downloads / (pack.archive_sha256 + ".partial");
    const fs::path archive = downloads / (pack.archive_sha256 + ".zelvopack");
    std::error_code error;
    // Clears what a broken transfer left behind, since download_archive insists on creating the
    // file. A file that is not there is no error.
    if (fs::remove(partial, error); error) return download_error(error);
    if (auto fetched = download_archive(*client_, pack, hub_.base_url, partial,
                                        [&](std::uint64_t received) { report("downloading", received); });
        !fetched)
        return std::unexpected(fetched.error());
    // The hash is checked while the file still has its partial name, so the .zelvopack name is
    // given only to an archive that has passed.
    if (auto verified = verify_pack_file(partial, pack.archive_sha256, pack.archive_size_bytes); !verified)
        return std::unexpected(verified.error());
    if (fs::remove(archive, error); error) return download_error(error);
    if (auto renamed = file_ops::rename_replacing(partial, archive); !renamed) return download_error(renamed.error());
    // Sent after the archive's own check and before activation, so this phase covers the unpacking
    // or the check of an existing release.
    report("verifying", pack.archive_size_bytes);
    auto version = activate_release(pack, archive);
    if (!version) return std::unexpected(version.error());
    report("ready", pack.archive_size_bytes);
    return FeaturePackDownloadResult{
        true, i18n::translate_with("backend.featurePacks.isNowAvailableIn", {{"moduleId", pack_display_name(id)}}), id,
        std::move(*version)};
}

std::optional<fs::path> FeaturePackManager::pack_folder(std::string_view module_id) const {
    const auto pack = built_in_pack(module_id);
    if (!pack) return std::nullopt;
    // The folder comes from the table's key, never from the caller's text, so an unknown id cannot
    // form a path.
    return root_ / "packs" / std::string(pack->entry_key);
}

std::optional<ActivationState> FeaturePackManager::read_activation_state(std::string_view module_id) const {
    const auto folder = pack_folder(module_id);
    if (!folder) return std::nullopt;
    auto bytes = read_pack_document(*folder / "current.json");
    if (!bytes) return std::nullopt;
    auto state = parse_activation_state(*bytes);
    // A record copied from another pack's folder names the wrong id and counts as not installed.
    if (!state || state->schema_version != 2 || state->pack_id != module_id) return std::nullopt;
    return std::move(*state);
}

std::optional<std::string> FeaturePackManager::installed_pack_version(std::string_view module_id) const {
    auto state = read_activation_state(module_id);
    // This rests on the record alone; whether the release's files are present is tested only by
    // resolve_pack_entry.
    if (!state) return std::nullopt;
    return std::move(state->version);
}

// Takes no transfer slot itself; download_and_activate holds it around this call. An error before
// the last step leaves the earlier record, and so the earlier release, active.
std::expected<std::string, FeaturePackError> FeaturePackManager::activate_release(const RemotePack& pack,
                                                                                  const fs::path& archive) const {
    const auto folder = pack_folder(pack.id);
    if (!folder) return std::unexpected(FeaturePackError{Kind::UnknownPack});
    const fs::path releases = *folder / "releases";
    if (auto made = file_ops::create_folders(releases); !made) return std::unexpected(activation_error(made.error()));

    const std::string release_name = release_folder_name(pack);
    const fs::path release = releases / release_name;
    std::error_code error;
    // The entry itself is tested, so even a dangling link counts as present and goes to
    // verify_release instead of being unpacked over.
    if (fs::exists(fs::symlink_status(release, error))) {
        if (auto verified = verify_release(release, pack); !verified) return std::unexpected(verified.error());
    } else {
        // Staging sits beside the final folder so that the rename stays on one file system. The
        // process id keeps two processes apart, and a leftover under the same name is removed
        // first.
        const fs::path staging = releases / ("." + release_name + ".staging-" + std::to_string(::getpid()));
        if (auto cleared = remove_tree(staging); !cleared) return std::unexpected(cleared.error());
        if (auto made = file_ops::create_folder(staging, 0700); !made)
            return std::unexpected(activation_error(made.error()));
        if (auto extracted = extract_pack_archive(archive, staging, pack); !extracted) {
            (void)remove_tree(staging);
            return std::unexpected(extracted.error());
        }
        // If the release folder has appeared in the meantime, this fails instead of replacing it.
        if (auto renamed = file_ops::rename_no_replace(staging, release); !renamed)
            return std::unexpected(activation_error(renamed.error()));
    }

    // Has to be read before current.json is replaced, as it is the only source for the previous
    // release.
    const auto previous = read_activation_state(pack.id);
    ActivationState record{
        .schema_version = 2,
        .pack_id = pack.id,
        .version = pack.version,
        .current_release = release_name,
        .previous_release = previous && previous->current_release != release_name
                                ? std::optional(previous->current_release)
                                : std::nullopt,
        .archive_sha256 = pack.archive_sha256,
        .activated_at_unix = clock_(),
    };
    if (auto made = file_ops::create_folders(*folder); !made) return std::unexpected(activation_error(made.error()));
    // In the same folder as current.json, because the replacing rename must not cross file
    // systems.
    const fs::path temporary = *folder / (".current-" + std::to_string(::getpid()) + ".tmp");
    if (auto written = write_new_record(temporary, activation_state_json(record)); !written)
        return std::unexpected(written.error());
    if (auto replaced = replace_file_write_through(temporary, *folder / "current.json"); !replaced)
        return std::unexpected(replaced.error());
    return pack.version;
}

std::optional<fs::path> FeaturePackManager::resolve_pack_entry(std::string_view module_id,
                                                               std::string_view entry_path) const {
    const auto pack = built_in_pack(module_id);
    if (!pack || !check_pack_relative_path(entry_path)) return std::nullopt;
    std::string entry_text(entry_path);
    // Manifest paths are looked up with forward slashes, so a\b is searched for as a/b. This
    // follows the path check, which sees the caller's text unchanged.
    std::ranges::replace(entry_text, '\\', '/');

    const auto state = read_activation_state(module_id);
    if (!state || !is_release_name(state->current_release)) return std::nullopt;
    const fs::path release = root_ / "packs" / std::string(pack->entry_key) / "releases" / state->current_release;
    if (!is_unlinked_folder(release)) return std::nullopt;

    const auto bytes = read_pack_document(release / manifest_name);
    if (!bytes) return std::nullopt;
    const auto manifest = parse_archive_manifest(*bytes);
    // The manifest must agree with the table and the activation record on id, folder key and
    // version, so a release folder swapped for another pack's or version's is not used.
    if (!manifest || manifest->schema_version != 1 || manifest->pack_id != module_id ||
        manifest->entry_key != pack->entry_key || manifest->version != state->version ||
        !is_release_name(manifest->source_release_id))
        return std::nullopt;

    // With source release r1 and entry bin/tool the key is payload/r1/bin/tool. It serves both as
    // the name in the manifest and as the path below the release.
    const std::string key = "payload/" + manifest->source_release_id + "/" + entry_text;
    const auto listed = std::ranges::find(manifest->files, key, &ArchiveFile::path);
    if (listed == manifest->files.end()) return std::nullopt;
    const fs::path file = release / key;
    std::error_code error;
    const fs::file_status own = fs::symlink_status(file, error);
    // The type and size are cheap to test and come before the hash. The second look at error
    // catches a failure of file_size itself.
    if (error || !fs::is_regular_file(own) || fs::file_size(file, error) != listed->size_bytes || error)
        return std::nullopt;
    // Reads the whole file at each call, so the cost grows with its size.
    if (!verify_pack_file(file, listed->sha256, listed->size_bytes)) return std::nullopt;
    // Gives the folder, not the entry. This call has checked only the requested entry, so each
    // further file needs its own call.
    return release / "payload" / manifest->source_release_id;
}

std::expected<TransferSlot, FeaturePackError> FeaturePackManager::take_transfer_slot(std::string_view module_id) {
    auto slot = active_transfer_.lock();
    if (!slot) return std::unexpected(pack_error_keyed(Kind::Busy, "backend.featurePacks.statusUnavailable"));
    // Refers to the value behind the lock and is valid only while slot lives. Test and assignment
    // happen under one lock, so two callers cannot both find it empty.
    std::optional<std::string>& running = **slot;
    if (running) return std::unexpected(FeaturePackError{Kind::Busy, *running});
    running = std::string(module_id);
    // The lock ends with this function, but the id stays set until the TransferSlot is destroyed.
    // Others are thus told Busy at once instead of waiting for the transfer.
    return TransferSlot(this);
}

}  // namespace zelvo::feature_packs
