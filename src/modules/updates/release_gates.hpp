#pragma once
// The update channel's signed manifest and the gates a channel document passes before a
// release is offered: the clock against the hub's Date, the signature and every field, the
// release choice against the running version, the highest version this machine ever ran
// and the Windows build, the publisher pin and the installer's path on the hub.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_table.hpp"
#include "modules/updates/update_state.hpp"
#include "modules/updates/utc_time.hpp"
#include "modules/updates/versions.hpp"

namespace zelvo::platform {
class Registry;
}

namespace zelvo::updates {

inline constexpr std::string_view channel_path = "v1/updates/hub/stable.json";
inline constexpr std::uint64_t channel_size_limit = 2 * 1024 * 1024;
inline constexpr std::int64_t channel_window_days = 90;

struct UpdateRelease {
    std::string version{};
    std::string release_id{};
    std::string minimum_installed_version{};
    std::uint32_t minimum_windows_build = 0;
    bool requires_web_view2 = false;
    std::string installer_path{};
    std::uint64_t installer_size_bytes = 0;
    std::string installer_sha256{};
    std::string expected_publisher{};
    bool mandatory = false;
    std::string notes_key{};
    friend bool operator==(const UpdateRelease&, const UpdateRelease&) = default;
};

constexpr auto json_record(json::For<UpdateRelease>) {
    using json::field;
    using R = UpdateRelease;
    return json::record(
        "UpdateRelease", field("version", &R::version), field("releaseId", &R::release_id),
        field("minimumInstalledVersion", &R::minimum_installed_version),
        field("minimumWindowsBuild", &R::minimum_windows_build), field("requiresWebView2", &R::requires_web_view2),
        field("installerPath", &R::installer_path), field("installerSizeBytes", &R::installer_size_bytes),
        field("installerSha256", &R::installer_sha256), field("expectedPublisher", &R::expected_publisher),
        field("mandatory", &R::mandatory), field("notesKey", &R::notes_key));
}

struct UpdateManifest {
    std::uint32_t schema_version = 0;
    std::string product{};
    std::string channel{};
    std::string revision{};
    std::string generated_at{};
    std::string expires_at{};
    std::vector<UpdateRelease> releases{};
};

constexpr auto json_record(json::For<UpdateManifest>) {
    using json::field;
    using M = UpdateManifest;
    return json::record("UpdateManifest", field("schemaVersion", &M::schema_version), field("product", &M::product),
                        field("channel", &M::channel), field("revision", &M::revision),
                        field("generatedAt", &M::generated_at), field("expiresAt", &M::expires_at),
                        field("releases", &M::releases));
}

struct ManifestError {
    enum class Kind {
        Envelope,
        Signature,
        Body,
        Expired,
        Window,
        TooLarge,
        NotVerifiable,
        InstallerPath,
        PublisherNotPinned
    };
    Kind kind;
    std::string detail{};  // Envelope and Body: why; it goes no further than the gates
    [[nodiscard]] std::string_view code() const;
    [[nodiscard]] UpdatePhase phase() const;
    friend bool operator==(const ManifestError&, const ManifestError&) = default;
};

struct ChannelDocument {
    std::string body{};
    std::optional<std::string> date{};  // the response's Date header
};

struct GateInputs {
    std::optional<std::uint32_t> windows_build{};
    UtcInstant now;
    SemanticVersion running;
    SemanticVersion floor;
    std::vector<std::string> key_ids{};
    std::vector<std::vector<std::uint8_t>> keys{};
    std::vector<std::string> expected_subjects{};
};

struct GateOutcome {
    std::optional<std::string> code{};
    std::optional<std::string> generated_at{};
    std::optional<std::string> expires_at{};
    std::optional<std::string> revision{};
    std::optional<UpdateRelease> release{};
    UpdatePhase phase = UpdatePhase::UpToDate;
    friend bool operator==(const GateOutcome&, const GateOutcome&) = default;
};

[[nodiscard]] GateOutcome evaluate_release_gates(const ChannelDocument& document, const GateInputs& inputs);

[[nodiscard]] std::expected<UpdateManifest, ManifestError> verify_update_manifest(
    std::string_view envelope, const std::vector<std::string>& key_ids,
    const std::vector<std::vector<std::uint8_t>>& keys, UtcInstant now);
[[nodiscard]] std::expected<void, ManifestError> check_manifest_header(const UpdateManifest& manifest);
[[nodiscard]] std::expected<void, ManifestError> check_release_fields(const UpdateRelease& release);

enum class NotApplicableReason { InstalledVersionTooOld, WindowsBuildTooOld };
struct ReleaseChoice {
    enum class Kind { UpToDate, NotApplicable, Available };
    Kind kind = Kind::UpToDate;
    NotApplicableReason reason = NotApplicableReason::InstalledVersionTooOld;  // NotApplicable
    std::optional<UpdateRelease> release{};                                    // Available
    friend bool operator==(const ReleaseChoice&, const ReleaseChoice&) = default;
};
[[nodiscard]] ReleaseChoice pick_update_release(const UpdateManifest& manifest, const SemanticVersion& running,
                                                const SemanticVersion& floor, std::uint32_t windows_build);

// The recorded high-water mark: none, a text that is no version (with the reason), or one.
struct RecordedMark {
    enum class Kind { Absent, Unreadable, Version };
    Kind kind = Kind::Absent;
    std::string reason{};       // Unreadable
    SemanticVersion version{};  // Version
};
// A caller's recorded text as a mark: unreadable with "<text>: <parser's reason>".
[[nodiscard]] RecordedMark recorded_mark(const std::optional<std::string>& text);

struct HighWaterResult {
    std::vector<std::string> anomalies{};
    SemanticVersion floor;
    bool rewrite = false;
};
[[nodiscard]] HighWaterResult apply_high_water_mark(const RecordedMark& recorded, const SemanticVersion& running);

// A string value under HKEY_LOCAL_MACHINE (64-bit view): nothing when missing, of another
// type, empty or above 4096 bytes, or blank; else trimmed, unpaired surrogates as U+FFFD.
[[nodiscard]] std::optional<std::string> read_hklm_string(const platform::Registry& registry,
                                                          std::u16string_view key_path, std::u16string_view value_name);
[[nodiscard]] std::optional<std::uint32_t> read_windows_build(const platform::Registry& registry);

enum class HubPathVerdict { Empty, Absolute, ParentReference, ForbiddenCharacter, Safe };
[[nodiscard]] HubPathVerdict is_safe_hub_relative_path(std::string_view path);

// A version that may name a folder: 1 to 64 ASCII letters, digits, "+", "-" or ".", and
// neither "." nor "..". The updater's version folders and the games' share it.
[[nodiscard]] bool is_version_segment(std::string_view name);

// "<hub base URL>/<installerPath>" when the path is safe, lies in the release's own version
// folder and names the release's digest; InstallerPath otherwise.
[[nodiscard]] std::expected<std::string, ManifestError> installer_url_for(const UpdateRelease& release);

}  // namespace zelvo::updates
