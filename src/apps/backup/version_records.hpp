#pragma once
// The records of one backup version folder: the manifest ("manifest.json"), what a copy kept
// and left out; the verification record ("verification.json"), how far the version was
// checked since; and the summary and view the version list shows of them.
//
// Readers accept exactly the listed fields, each once, or an array of the values in field
// order; nothing but white space may follow the value, and nesting stops at 128 levels.
// Enumerations read from their name or from {"name": null}.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/backup/backup_error.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::backup {

// The manifest format this program writes; a manifest of a higher one was written by a newer
// program. 2 added the modes and the paths' bytes; a manifest of 1 reads without them.
inline constexpr std::uint32_t manifest_schema_version = 2;
// Deepest nesting of a manifest or verification record, the outer value counted as 1.
inline constexpr std::size_t max_version_record_depth = 128;

// Why a file the copy met is not stored in the version.
enum class FileOutcome : std::uint8_t {
    Copied,
    Excluded,
    CloudPlaceholder,
    Link,
    Locked,
    Refused,
    ChangedWhileReading,
    Failed,
    Cancelled
};
constexpr auto json_enum(json::For<FileOutcome>) {
    using enum FileOutcome;
    return json::enum_names<FileOutcome>({{Copied, "copied"},
                                          {Excluded, "excluded"},
                                          {CloudPlaceholder, "cloud_placeholder"},
                                          {Link, "link"},
                                          {Locked, "locked"},
                                          {Refused, "refused"},
                                          {ChangedWhileReading, "changed_while_reading"},
                                          {Failed, "failed"},
                                          {Cancelled, "cancelled"}});
}

// One stored file, below the version's "files" folder at its "/"-separated path.
//
// A path is written as text when it is UTF-8 and read as it was; a name of other bytes (a
// Linux file system holds any) is written as its text with U+FFFD in place of what is not
// UTF-8, and its bytes in "relativePathBytes" as hexadecimal digits, which the reader takes
// instead. `mode` holds the permission bits of the source file; manifests written before it
// was kept have none.
struct ManifestEntry {
    std::string relative_path;  // the name's bytes
    std::uint64_t bytes = 0;
    std::string sha256{};  // 64 lowercase hexadecimal digits
    std::uint64_t modified_ms = 0;
    std::optional<std::uint32_t> mode{};
    std::optional<std::string> relative_path_bytes{};  // only in the written form
    friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};
constexpr auto json_record(json::For<ManifestEntry>) {
    using json::field;
    using E = ManifestEntry;
    return json::record(
               "ManifestEntry", field("relativePath", &E::relative_path), field("bytes", &E::bytes),
               field("sha256", &E::sha256), field("modifiedMs", &E::modified_ms),
               field("mode", &E::mode, json::IfAbsent::Omit, json::IfMissing::KeepDefault),
               field("relativePathBytes", &E::relative_path_bytes, json::IfAbsent::Omit, json::IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

// One folder the copy stored, with the permission bits of its source folder; its path in the
// entries' form.
struct ManifestFolder {
    std::string relative_path;
    std::uint32_t mode = 0;
    std::optional<std::string> relative_path_bytes{};  // only in the written form
    friend bool operator==(const ManifestFolder&, const ManifestFolder&) = default;
};
constexpr auto json_record(json::For<ManifestFolder>) {
    using json::field;
    using F = ManifestFolder;
    return json::record(
               "ManifestFolder", field("relativePath", &F::relative_path), field("mode", &F::mode),
               field("relativePathBytes", &F::relative_path_bytes, json::IfAbsent::Omit, json::IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

// One file the copy met and did not store; its path is not checked when read.
struct SkippedEntry {
    std::string relative_path;
    FileOutcome outcome = FileOutcome::Failed;
    std::string message;  // the sentence shown for it, already in words
    friend bool operator==(const SkippedEntry&, const SkippedEntry&) = default;
};
constexpr auto json_record(json::For<SkippedEntry>) {
    using json::field;
    using S = SkippedEntry;
    return json::record("SkippedEntry", field("relativePath", &S::relative_path), field("outcome", &S::outcome),
                        field("message", &S::message))
        .with(json::ArrayForm::Accept);
}

// What every version keeps of a file and what it does not, in fixed Portuguese texts (also the
// pt-PT texts of their catalogue keys); the manifest, the plan summary and the capability
// report carry them in this order.
inline constexpr std::array<std::string_view, 3> preserved_metadata_texts{"conteúdo do ficheiro", "data de modificação",
                                                                          "permissões de leitura, escrita e execução"};
inline constexpr std::array<std::string_view, 5> not_preserved_metadata_texts{
    "dono e grupo do ficheiro", "atributos estendidos e permissões dadas a pessoas em particular",
    "ligações simbólicas (ficam anotadas, não copiadas)", "ligações fixas (cada nome fica uma cópia à parte)",
    "data de último acesso"};
template <std::size_t N>
[[nodiscard]] std::vector<std::string> metadata_texts(const std::array<std::string_view, N>& texts) {
    return {texts.begin(), texts.end()};
}
// One of the module's fixed Portuguese texts in the active locale, as the answers show it
// (the manifest and the stored records keep the Portuguese).
[[nodiscard]] std::string shown_text(std::string_view text);
template <std::size_t N>
[[nodiscard]] std::vector<std::string> shown_metadata_texts(const std::array<std::string_view, N>& texts) {
    std::vector<std::string> shown;
    for (const auto text : texts) shown.push_back(shown_text(text));
    return shown;
}

struct VersionManifest {
    std::uint32_t schema_version = manifest_schema_version;
    std::string version_id;  // the name of its folder
    std::string plan_id;
    std::uint64_t created_at_ms = 0;
    bool complete = false;
    std::vector<ManifestEntry> entries{};  // in the order stored, paths distinct
    std::vector<SkippedEntry> skipped{};
    std::uint64_t total_bytes = 0;
    std::vector<std::string> preserved_metadata{};
    std::vector<std::string> not_preserved_metadata{};
    std::vector<ManifestFolder> folders{};  // none in manifests written before folders were kept
    friend bool operator==(const VersionManifest&, const VersionManifest&) = default;
};
constexpr auto json_record(json::For<VersionManifest>) {
    using json::field;
    using M = VersionManifest;
    return json::record("VersionManifest", field("schemaVersion", &M::schema_version),
                        field("versionId", &M::version_id), field("planId", &M::plan_id),
                        field("createdAtMs", &M::created_at_ms), field("complete", &M::complete),
                        field("entries", &M::entries), field("skipped", &M::skipped),
                        field("totalBytes", &M::total_bytes), field("preservedMetadata", &M::preserved_metadata),
                        field("notPreservedMetadata", &M::not_preserved_metadata),
                        field("folders", &M::folders, json::IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

// How far a version was checked, in increasing order.
enum class VerificationLevel : std::uint8_t { Copied, IntegrityVerified, RecoveryRehearsed };
constexpr auto json_enum(json::For<VerificationLevel>) {
    using enum VerificationLevel;
    return json::enum_names<VerificationLevel>(
        {{Copied, "copied"}, {IntegrityVerified, "integrity_verified"}, {RecoveryRehearsed, "recovery_rehearsed"}});
}
// The level's fixed Portuguese label and sentence.
[[nodiscard]] std::string_view level_label(VerificationLevel level);
[[nodiscard]] std::string_view level_sentence(VerificationLevel level);

struct StoredVerification {
    VerificationLevel level = VerificationLevel::Copied;
    std::uint64_t checked_at_ms = 0;
    bool intact = false;  // false when the last check found damage or missing files
    friend bool operator==(const StoredVerification&, const StoredVerification&) = default;
};
constexpr auto json_record(json::For<StoredVerification>) {
    using json::field;
    using V = StoredVerification;
    return json::record("StoredVerification", field("level", &V::level), field("checkedAtMs", &V::checked_at_ms),
                        field("intact", &V::intact))
        .with(json::ArrayForm::Accept);
}

// A manifest read with every path as its bytes, and written back in its stored form.
[[nodiscard]] std::expected<VersionManifest, json::ReadError> parse_version_manifest(std::string_view bytes);
[[nodiscard]] json::Value manifest_value(const VersionManifest& manifest);
[[nodiscard]] std::expected<StoredVerification, json::ReadError> parse_stored_verification(std::string_view bytes);

// The manifest of a version folder, checked: VersionIncomplete (no manifest.json, or it
// cannot be examined), CannotReadVersion (unreadable or unparsable), VersionFromNewerRelease
// (schemaVersion 2 or more), then per entry in order UnsafeManifestPath or
// DuplicateManifestPath (a path equal byte for byte to an earlier one).
[[nodiscard]] std::expected<VersionManifest, BackupError> read_version_manifest(
    const std::filesystem::path& version_folder);

// The level a version counts at: the stored one when verification.json reads and says
// intact, else Copied. Never fails.
[[nodiscard]] VerificationLevel read_verification_level(const std::filesystem::path& version_folder);

// One entry of the version list; every number 0 and complete false when the manifest did not
// read (unfinished).
struct VersionSummary {
    std::string version_id;  // the folder's name as text
    std::uint64_t created_at_ms = 0;
    bool complete = false;
    std::uint64_t entry_count = 0;
    std::uint64_t skipped_count = 0;
    std::uint64_t total_bytes = 0;
    bool unfinished = true;

    [[nodiscard]] static VersionSummary of(std::string version_id,
                                           const std::expected<VersionManifest, BackupError>& manifest);
    friend bool operator==(const VersionSummary&, const VersionSummary&) = default;
};
constexpr auto json_record(json::For<VersionSummary>) {
    using json::field;
    using S = VersionSummary;
    return json::record("VersionSummary", field("versionId", &S::version_id), field("createdAtMs", &S::created_at_ms),
                        field("complete", &S::complete), field("entryCount", &S::entry_count),
                        field("skippedCount", &S::skipped_count), field("totalBytes", &S::total_bytes),
                        field("unfinished", &S::unfinished));
}

// A summary with the version's effective verification level, its label and sentence: the
// summary's seven fields, then level, levelLabel and levelSentence.
struct VersionView {
    VersionSummary summary;
    VerificationLevel level = VerificationLevel::Copied;
    friend bool operator==(const VersionView&, const VersionView&) = default;
};
constexpr auto json_record(json::For<VersionView>) {
    using json::computed;
    using V = VersionView;
    return json::record("VersionView", computed<V>("versionId", [](const V& v) { return v.summary.version_id; }),
                        computed<V>("createdAtMs", [](const V& v) { return v.summary.created_at_ms; }),
                        computed<V>("complete", [](const V& v) { return v.summary.complete; }),
                        computed<V>("entryCount", [](const V& v) { return v.summary.entry_count; }),
                        computed<V>("skippedCount", [](const V& v) { return v.summary.skipped_count; }),
                        computed<V>("totalBytes", [](const V& v) { return v.summary.total_bytes; }),
                        computed<V>("unfinished", [](const V& v) { return v.summary.unfinished; }),
                        computed<V>("level", [](const V& v) { return v.level; }),
                        computed<V>("levelLabel", [](const V& v) { return shown_text(level_label(v.level)); }),
                        computed<V>("levelSentence", [](const V& v) { return shown_text(level_sentence(v.level)); }));
}

}  // namespace zelvo::apps::backup
