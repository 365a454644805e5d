/*
 * Decides whether a fetched channel document leads to an update offer. evaluate_release_gates runs
 * the gates in order: the clock, the signed manifest, the Windows build, the choice of a release,
 * its publisher and its installer path; the first that fails sets the phase and code. Nothing from
 * the manifest reaches the outcome before verify_update_manifest has accepted it. The high-water
 * functions work out the floor that callers pass in with the inputs, and the registry readers
 * supply the Windows build. The functions keep no state between calls.
 */
#include "modules/updates/release_gates.hpp"

#include <algorithm>
#include <charconv>

#include "core/text.hpp"
#include "modules/updates/signed_envelope.hpp"
#include "modules/updates/trust.hpp"
#include "platform/registry.hpp"
#include "platform/utf16.hpp"

namespace zelvo::updates {
namespace {

using Kind = ManifestError::Kind;

// One day either way, in seconds.
constexpr std::int64_t allowed_clock_skew_seconds = 86'400;
constexpr std::size_t most_releases = 8;
// In bytes, with the terminating NUL counted: at most 2047 UTF-16 units of text.
constexpr std::size_t registry_value_limit = 4096;

// Returns the unexpected part alone, so it converts to whichever std::expected the calling check
// returns.
std::unexpected<ManifestError> body_error(std::string detail) {
    return std::unexpected(ManifestError{Kind::Body, std::move(detail)});
}

// Uppercase is refused because digests are compared as text, for example against the file name in
// installer_url_for.
bool is_lowercase_hex_64(std::string_view text) {
    return text.size() == 64 &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Strict: a version is not newer than an equal one, so the running version is not offered again.
bool newer(const SemanticVersion& a, const SemanticVersion& b) { return compare_versions(a, b) > 0; }

// For endings before the manifest is accepted: dates, revision and release stay empty.
GateOutcome ended(UpdatePhase phase, std::optional<std::string> code) {
    GateOutcome outcome;
    outcome.phase = phase;
    outcome.code = std::move(code);
    return outcome;
}

}  // namespace

// The views point at string literals, so they stay valid after the error is gone.
std::string_view ManifestError::code() const {
    switch (kind) {
        case Kind::Envelope: return "manifest-envelope";
        case Kind::Signature: return "manifest-signature";
        case Kind::Body: return "manifest-body";
        case Kind::Expired: return "manifest-expired";
        case Kind::Window: return "manifest-window";
        case Kind::TooLarge: return "manifest-too-large";
        case Kind::NotVerifiable: return "manifest-not-verifiable";
        case Kind::InstallerPath: return "manifest-installer-path";
        case Kind::PublisherNotPinned: return "manifest-publisher-not-pinned";
    }
    return {};
}

// An expired manifest and a lack of keys have phases of their own; the remaining kinds all mean
// that the channel's content cannot be used.
UpdatePhase ManifestError::phase() const {
    if (kind == Kind::Expired) return UpdatePhase::ChannelExpired;
    if (kind == Kind::NotVerifiable) return UpdatePhase::NotVerifiable;
    return UpdatePhase::ChannelInvalid;
}

// Goes from cheap to costly and from outside to inside: size, presence of keys, envelope and
// signature, fields, then dates. The first failure is the one reported, so a manifest with a bad
// field that has also expired gives "manifest-body".
std::expected<UpdateManifest, ManifestError> verify_update_manifest(std::string_view envelope,
                                                                    const std::vector<std::string>& key_ids,
                                                                    const std::vector<std::vector<std::uint8_t>>& keys,
                                                                    UtcInstant now) {
    if (envelope.size() > channel_size_limit) return std::unexpected(ManifestError{Kind::TooLarge, {}});
    // With no key ids there is nothing to check a signature against, which is told apart from a
    // signature that fails.
    if (key_ids.empty()) return std::unexpected(ManifestError{Kind::NotVerifiable, {}});
    auto manifest = verify_signed_envelope<UpdateManifest>(envelope, key_ids, keys);
    if (!manifest) {
        // A signature that does not verify and a body that does not parse get their own kinds; any
        // other envelope fault becomes Envelope with its text as the detail.
        const EnvelopeError& error = manifest.error();
        if (error.kind == EnvelopeError::Kind::SignatureDoesNotVerify)
            return std::unexpected(ManifestError{Kind::Signature, {}});
        if (error.kind == EnvelopeError::Kind::MalformedBody) return body_error(error.detail);
        return std::unexpected(ManifestError{Kind::Envelope, error.text()});
    }
    if (auto header = check_manifest_header(*manifest); !header) return std::unexpected(std::move(header).error());
    switch (check_manifest_window(manifest->generated_at, manifest->expires_at, channel_window_days, now)) {
        case WindowVerdict::Valid: break;
        case WindowVerdict::Expired: return std::unexpected(ManifestError{Kind::Expired, {}});
        // Window stands for each verdict other than Valid and Expired.
        default: return std::unexpected(ManifestError{Kind::Window, {}});
    }
    return std::move(*manifest);
}

// One bad release refuses the whole manifest, even if the others are sound and the bad one would
// not have been chosen.
std::expected<void, ManifestError> check_manifest_header(const UpdateManifest& manifest) {
    if (manifest.schema_version != 1) return body_error("unsupported schemaVersion");
    if (manifest.product != "zelvo-hub") return body_error("unexpected product");
    if (manifest.channel != "stable") return body_error("unexpected channel");
    if (!is_lowercase_hex_64(manifest.revision)) return body_error("revision is not 64 lowercase hex characters");
    if (manifest.releases.empty()) return body_error("releases is empty");
    if (manifest.releases.size() > most_releases) return body_error("too many releases");
    for (auto release = manifest.releases.begin(); release != manifest.releases.end(); ++release) {
        // Compares with the earlier releases only, so each pair is looked at once; with at most 8
        // releases that is 28 comparisons.
        const bool repeated = std::any_of(manifest.releases.begin(), release, [&](const UpdateRelease& earlier) {
            return earlier.version == release->version;
        });
        if (repeated) return body_error("duplicate release version");
        if (auto fields = check_release_fields(*release); !fields) return fields;
    }
    return {};
}

std::expected<void, ManifestError> check_release_fields(const UpdateRelease& release) {
    if (!parse_semantic_version(release.version)) return body_error("version is not semver");
    if (!parse_semantic_version(release.minimum_installed_version))
        return body_error("minimumInstalledVersion is not semver");
    if (!is_lowercase_hex_64(release.installer_sha256))
        return body_error("installerSha256 is not 64 lowercase hex characters");
    if (release.installer_size_bytes == 0) return body_error("installerSizeBytes is zero");
    if (trim_unicode_whitespace(release.expected_publisher).empty()) return body_error("expectedPublisher is empty");
    // The URL itself is dropped here; the call is made for its check of the path, and its
    // InstallerPath error is passed on instead of a body error.
    if (auto url = installer_url_for(release); !url) return std::unexpected(std::move(url).error());
    return {};
}

// Makes one pass and keeps two candidates: the newest release that can be installed and the newest
// that is ruled out, with its reason. Releases not newer than both the running version and the
// floor are left out of both, so a list of nothing else gives UpToDate.
ReleaseChoice pick_update_release(const UpdateManifest& manifest, const SemanticVersion& running,
                                  const SemanticVersion& floor, std::uint32_t windows_build) {
    // Points into the manifest's list, which is not changed during the loop; the chosen release is
    // copied out on return.
    std::optional<std::pair<SemanticVersion, const UpdateRelease*>> best;
    std::optional<std::pair<SemanticVersion, NotApplicableReason>> noted;
    for (const UpdateRelease& release : manifest.releases) {
        auto version = parse_semantic_version(release.version);
        auto minimum = parse_semantic_version(release.minimum_installed_version);
        if (!version || !minimum) continue;
        // With 0.4.0 running and a floor of 0.5.0, a release 0.5.0 is skipped and 0.6.0 is
        // considered.
        if (!newer(*version, running) || !newer(*version, floor)) continue;
        std::optional<NotApplicableReason> reason;
        // If both conditions fail, the installed version is the reason given.
        if (newer(*minimum, running)) reason = NotApplicableReason::InstalledVersionTooOld;
        else if (windows_build < release.minimum_windows_build) reason = NotApplicableReason::WindowsBuildTooOld;
        if (reason) {
            if (!noted || newer(*version, noted->first)) noted.emplace(*version, *reason);
        } else if (!best || newer(*version, best->first)) {
            best.emplace(*version, &release);
        }
    }
    // An installable release wins over a newer one that is ruled out. With 0.4.0 running, 0.5.0 is
    // offered even if 0.6.0 is listed but needs 0.5.0 first; 0.6.0 can follow after that update.
    if (best) return {.kind = ReleaseChoice::Kind::Available, .release = *best->second};
    if (noted) return {.kind = ReleaseChoice::Kind::NotApplicable, .reason = noted->second};
    return {};
}

// Keeps "nothing recorded" apart from "recorded but not a version", since each leads to a
// different anomaly message.
RecordedMark recorded_mark(const std::optional<std::string>& text) {
    if (!text) return {};
    auto version = parse_semantic_version(*text);
    if (!version) return {.kind = RecordedMark::Kind::Unreadable, .reason = *text + ": " + version.error()};
    return {.kind = RecordedMark::Kind::Version, .version = std::move(*version)};
}

// Works out the floor without storing it; `rewrite` tells the caller that the stored mark should
// be replaced. A missing or unreadable mark falls back to the running version and adds an anomaly.
HighWaterResult apply_high_water_mark(const RecordedMark& recorded, const SemanticVersion& running) {
    switch (recorded.kind) {
        case RecordedMark::Kind::Absent: return {{"the high-water mark was missing and was re-seeded"}, running, true};
        case RecordedMark::Kind::Unreadable:
            return {{"the recorded high-water mark is unreadable and was treated as absent: " + recorded.reason},
                    running,
                    true};
        case RecordedMark::Kind::Version: break;
    }
    // The floor is the higher of the two. Recorded 0.4.0 with 0.5.0 running gives 0.5.0 and a
    // rewrite; recorded 0.6.0 with 0.5.0 running keeps 0.6.0 and writes nothing.
    const bool older = compare_versions(recorded.version, running) < 0;
    return {{}, older ? running : recorded.version, older};
}

std::optional<std::string> read_hklm_string(const platform::Registry& registry, std::u16string_view key_path,
                                            std::u16string_view value_name) {
    platform::RegistryValue value;
    const platform::RegistryKey key{platform::RegistryRoot::LocalMachine, platform::RegistryView::Bits64,
                                    std::u16string(key_path)};
    if (registry.query_value(key, value_name, value) != platform::win32::ERROR_SUCCESS) return std::nullopt;
    if (value.type != platform::REG_SZ) return std::nullopt;
    // The data is UTF-16 with the low byte first, so the bytes 0x31 0x00 become "1". An odd last
    // byte is dropped by the division.
    std::u16string units(value.data.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(value.data[2 * i] | (value.data[2 * i + 1] << 8));
    // The size the system reports counts a terminating NUL, added when the data lacks one.
    const std::size_t size = value.data.size() + (units.empty() || units.back() != u'\0' ? 2 : 0);
    if (size < 1 || size > registry_value_limit) return std::nullopt;
    // Cuts at the first NUL; without one, find gives npos and the minimum keeps the full length.
    units.resize(std::min(units.find(u'\0'), units.size()));
    auto text = std::string(trim_unicode_whitespace(platform::utf8_lossy(units)));
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::uint32_t> read_windows_build(const platform::Registry& registry) {
    auto text = read_hklm_string(registry, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentBuildNumber");
    if (!text) return std::nullopt;
    std::string_view digits = trim_unicode_whitespace(*text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // Refuses a second sign or any other text before parsing, so "+19045" is read as 19045 but
    // "++19045" is not read at all.
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t build = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), build);
    // Digits alone may still not fit: 4294967296 is out of range for 32 bits and gives nothing
    // rather than a wrapped number.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return build;
}

// The checks run in order and the first hit is the verdict, so "c:/../x" is Absolute and not
// ParentReference.
HubPathVerdict is_safe_hub_relative_path(std::string_view path) {
    if (path.empty()) return HubPathVerdict::Empty;
    // The colon rules out drive letters as well as URLs with a scheme.
    if (path.starts_with('/') || path.find(':') != std::string_view::npos) return HubPathVerdict::Absolute;
    // Looks for the two dots anywhere, so a harmless name such as "a..b" is refused too.
    if (path.find("..") != std::string_view::npos) return HubPathVerdict::ParentReference;
    // The length 4 is given because the set ends in a NUL, which a view made from the bare literal
    // would leave out.
    if (path.find_first_of(std::string_view("#?\\\0", 4)) != std::string_view::npos)
        return HubPathVerdict::ForbiddenCharacter;
    return HubPathVerdict::Safe;
}

std::expected<std::string, ManifestError> installer_url_for(const UpdateRelease& release) {
    const std::string& path = release.installer_path;
    // For version 0.5.0 the path must begin with "v1/updates/hub/0.5.0/" and end with the digest
    // and "-setup.exe". This ties the path to the same version and digest that the manifest's
    // release states.
    const std::string folder = "v1/updates/hub/" + release.version + "/";
    const std::string file = release.installer_sha256 + "-setup.exe";
    if (is_safe_hub_relative_path(path) != HubPathVerdict::Safe || !path.starts_with(folder) || !path.ends_with(file))
        return std::unexpected(ManifestError{Kind::InstallerPath, {}});
    return hub_base_url() + "/" + path;
}

GateOutcome evaluate_release_gates(const ChannelDocument& document, const GateInputs& inputs) {
    // A Date that is absent or cannot be parsed skips this gate. A difference of exactly 86,400
    // seconds passes; one second more, in either direction, ends in ClockSkew. It comes first
    // because a wrong local clock would also distort the manifest's window check.
    if (document.date)
        if (auto served = parse_date_header(*document.date)) {
            if (*served > plus_seconds(inputs.now, allowed_clock_skew_seconds) ||
                *served < plus_seconds(inputs.now, -allowed_clock_skew_seconds))
                return ended(UpdatePhase::ClockSkew, "clock-skew");
        }
    auto manifest = verify_update_manifest(document.body, inputs.key_ids, inputs.keys, inputs.now);
    if (!manifest) return ended(manifest.error().phase(), std::string(manifest.error().code()));
    GateOutcome outcome;
    // Filled in before the remaining gates, so later refusals still tell which manifest they were
    // based on.
    outcome.generated_at = manifest->generated_at;
    outcome.expires_at = manifest->expires_at;
    outcome.revision = manifest->revision;
    // Returns a copy of the outcome as filled so far, with phase and code added.
    const auto finish = [&outcome](UpdatePhase phase, std::optional<std::string> code) {
        outcome.phase = phase;
        outcome.code = std::move(code);
        return outcome;
    };
    // Without the build number no release's minimum can be judged, so none is chosen.
    if (!inputs.windows_build) return finish(UpdatePhase::UpdateNotApplicable, "windows-build-unknown");
    ReleaseChoice choice = pick_update_release(*manifest, inputs.running, inputs.floor, *inputs.windows_build);
    switch (choice.kind) {
        case ReleaseChoice::Kind::UpToDate: return finish(UpdatePhase::UpToDate, std::nullopt);
        case ReleaseChoice::Kind::NotApplicable:
            return finish(UpdatePhase::UpdateNotApplicable, choice.reason == NotApplicableReason::InstalledVersionTooOld
                                                                ? "installed-version-too-old"
                                                                : "windows-build-too-old");
        case ReleaseChoice::Kind::Available: break;
    }
    // Exact text comparison, made for the chosen release alone: another release in the list may
    // name a publisher that is not pinned without blocking this one.
    if (std::ranges::find(inputs.expected_subjects, choice.release->expected_publisher) ==
        inputs.expected_subjects.end())
        return finish(UpdatePhase::ChannelInvalid, "manifest-publisher-not-pinned");
    if (!installer_url_for(*choice.release)) return finish(UpdatePhase::ChannelInvalid, "manifest-installer-path");
    // Set after the last gate, so an outcome carries a release only together with the phase
    // UpdateAvailable.
    outcome.release = std::move(choice.release);
    return finish(UpdatePhase::UpdateAvailable, std::nullopt);
}

// Slashes, backslashes and colons are outside the allowed set, so the name stays a single path
// segment. "." and ".." consist of allowed characters and therefore need their own test.
bool is_version_segment(std::string_view name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
               c == '.';
    });
}

}  // namespace zelvo::updates
