#pragma once
// The feature packs' managed state: the data folder every pack path is built from, the one
// pack transfer slot of the process, and the operations on installed packs (the activation
// record, activating a verified archive, looking a pack's file up). Built at start-up
// without touching a file; shared by the pack commands, the shell snapshot and the camera.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/poisonable.hpp"
#include "modules/feature_packs/pack_documents.hpp"
#include "modules/feature_packs/pack_error.hpp"
#include "modules/feature_packs/pack_views.hpp"
#include "modules/updates/updates.hpp"
#include "services/modules/shell_snapshot.hpp"

namespace zelvo::feature_packs {

using ProgressSink = std::function<void(const FeaturePackProgress&)>;

// Whole seconds since 1970 for the activation record; 0 before it.
using UnixSeconds = std::function<std::uint64_t()>;
[[nodiscard]] std::uint64_t system_unix_seconds();

class FeaturePackManager;

// Holds the transfer slot until it goes; a poisoned slot is left as it is.
class TransferSlot {
public:
    TransferSlot(TransferSlot&& other) noexcept : manager_(std::exchange(other.manager_, nullptr)) {}
    TransferSlot(const TransferSlot&) = delete;
    TransferSlot& operator=(const TransferSlot&) = delete;
    TransferSlot& operator=(TransferSlot&&) = delete;
    ~TransferSlot();

private:
    friend class FeaturePackManager;
    explicit TransferSlot(FeaturePackManager* manager) : manager_(manager) {}
    FeaturePackManager* manager_;
};

// Where the manager reaches the hub: its base address and the catalogue key's text.
struct HubSettings {
    std::string base_url{};
    std::string key_text{};
};

class FeaturePackManager final : public modules::InstalledPacks {
public:
    explicit FeaturePackManager(std::filesystem::path root, UnixSeconds clock = system_unix_seconds,
                                std::optional<updates::HubHttpClient> client = std::nullopt, HubSettings hub = {});

    // The manager of the hub: its client ("Zelvo/0.4.0 feature-pack/1", 15 s to connect,
    // 1800 s per request) and the build's hub address and key; the translated
    // couldNotPrepareZelvo text when the client cannot be built.
    [[nodiscard]] static std::expected<std::shared_ptr<FeaturePackManager>, std::string> for_hub(
        std::filesystem::path root);

    // Fetches, verifies and checks the catalogue afresh, with each pack's installed version.
    [[nodiscard]] std::expected<FeaturePackCatalogueView, FeaturePackError> refresh_catalogue() const;

    // Takes the transfer slot, fetches the catalogue again and requires the revision the
    // interface showed, downloads the pack's archive, checks it and activates it.
    [[nodiscard]] std::expected<FeaturePackDownloadResult, FeaturePackError> download_and_activate(
        std::string_view module_id, std::string_view expected_revision, const ProgressSink& progress);

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    // packs/<entryKey> under the root, for a module of the pack table.
    [[nodiscard]] std::optional<std::filesystem::path> pack_folder(std::string_view module_id) const;

    // The pack's activation record when it reads, has schemaVersion 2 and names this very
    // module id; nothing otherwise, without a word.
    [[nodiscard]] std::optional<ActivationState> read_activation_state(std::string_view module_id) const;
    [[nodiscard]] std::optional<std::string> installed_pack_version(std::string_view module_id) const override;

    // Unpacks the verified archive into a staging folder, verifies it, renames it into
    // releases/<version>-<sha16> (or verifies the folder already there), then replaces
    // current.json write-through. Gives the version now active.
    [[nodiscard]] std::expected<std::string, FeaturePackError> activate_release(
        const RemotePack& pack, const std::filesystem::path& archive) const;

    // The active release's payload/<sourceReleaseId> folder, once the entry path is listed
    // in its manifest and the file on disk has the listed size and SHA-256. Checked afresh
    // at every call; nothing when anything is in doubt.
    [[nodiscard]] std::optional<std::filesystem::path> resolve_pack_entry(std::string_view module_id,
                                                                          std::string_view entry_path) const;

    // The process's one pack transfer: Busy with the running module id (or "status
    // unavailable" once the slot is poisoned) while another runs.
    [[nodiscard]] std::expected<TransferSlot, FeaturePackError> take_transfer_slot(std::string_view module_id);

private:
    friend class TransferSlot;
    [[nodiscard]] std::expected<RemoteCatalogue, FeaturePackError> checked_catalogue() const;

    std::filesystem::path root_;
    UnixSeconds clock_;
    std::optional<updates::HubHttpClient> client_;
    HubSettings hub_;
    Poisonable<std::optional<std::string>> active_transfer_;
};

// The name of a release folder: "<version>-<first 16 characters of archiveSha256>".
[[nodiscard]] std::string release_folder_name(const RemotePack& pack);

}  // namespace zelvo::feature_packs
