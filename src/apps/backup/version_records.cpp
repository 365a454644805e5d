/*
 * Reads and writes the JSON records of a version folder and derives from them what the version
 * list shows. In memory a path is its raw bytes; the hexadecimal form exists only in the written
 * manifest, so parsing and writing convert in opposite directions. Reading a manifest from disk
 * goes through parsing, then the format number, then the entry paths, and the first failure is
 * returned. Reading the verification level instead turns every failure into the lowest level.
 */
#include "apps/backup/version_records.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "apps/backup/version_paths.hpp"
#include "core/documents.hpp"
#include "core/encoding.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/text.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::backup {

namespace {

using Code = BackupError::Code;

constexpr json::ParseLimits version_record_limits{.max_depth = max_version_record_depth};
// Version records have no size limit of their own.
constexpr std::uint64_t any_size = std::numeric_limits<std::uint64_t>::max() - 1;

// Both views point at string literals, so level_label and level_sentence can return them after the
// struct itself is gone.
struct LevelWords {
    std::string_view label;
    std::string_view sentence;
};

// Copied takes the return after the switch, as would a value outside the enumeration. shown_text
// translates starting from the Portuguese text itself, so the wording here is also its input.
LevelWords words_of(VerificationLevel level) {
    switch (level) {
        case VerificationLevel::Copied: break;
        case VerificationLevel::IntegrityVerified:
            return {"Integridade verificada",
                    "Todos os ficheiros desta versão foram lidos de novo agora e continuam iguais ao que o manifesto "
                    "declara."};
        case VerificationLevel::RecoveryRehearsed:
            return {"Recuperação ensaiada",
                    "Esta versão foi mesmo recuperada para uma pasta de ensaio e comparada byte a byte. A pasta de "
                    "ensaio foi apagada a seguir."};
    }
    return {"Copiado",
            "Os ficheiros foram escritos e relidos no momento da cópia. Ainda não foram verificados depois disso."};
}

std::expected<void, BackupError> check_entry_paths(const VersionManifest& manifest) {
    // The set holds views into the manifest's own strings, so the entries must not change while it
    // is in use. Names compare as bytes: "A" and "a" are two paths.
    std::unordered_set<std::string_view> seen;
    seen.reserve(manifest.entries.size());
    for (const ManifestEntry& entry : manifest.entries) {
        if (auto valid = validate_manifest_path(entry.relative_path); !valid)
            return std::unexpected(std::move(valid).error());
        if (!seen.insert(entry.relative_path).second)
            return std::unexpected(BackupError::of(Code::DuplicateManifestPath, entry.relative_path));
    }
    return {};
}

}  // namespace

std::string_view level_label(VerificationLevel level) { return words_of(level).label; }
std::string shown_text(std::string_view text) { return i18n::translate_source_text(text); }
std::string_view level_sentence(VerificationLevel level) { return words_of(level).sentence; }

std::expected<VersionManifest, json::ReadError> parse_version_manifest(std::string_view bytes) {
    auto manifest = json::read_text<VersionManifest>(bytes, version_record_limits);
    if (!manifest) return manifest;
    // Replaces the readable text with the decoded bytes, so "636166e9" becomes "caf" and the byte
    // E9. Clearing the optional afterwards leaves one form of the path in memory. An item without
    // the field keeps its text.
    const auto take_bytes = [](auto& item) {
        if (!item.relative_path_bytes) return true;
        const auto decoded = decode_hex(*item.relative_path_bytes);
        if (!decoded) return false;
        item.relative_path.assign(decoded->begin(), decoded->end());
        item.relative_path_bytes.reset();
        return true;
    };
    // One generic lambda serves entries and folders. A failure part way leaves some items
    // converted, but that manifest is dropped and only the error is returned.
    if (!std::ranges::all_of(manifest->entries, take_bytes) || !std::ranges::all_of(manifest->folders, take_bytes))
        return std::unexpected(
            json::ReadError{.message = "relativePathBytes: not hexadecimal digits", .position = std::nullopt});
    return manifest;
}

json::Value manifest_value(const VersionManifest& manifest) {
    // Works on a copy, because the caller's manifest has to keep its raw paths.
    VersionManifest stored = manifest;
    const auto give_bytes = [](auto& item) {
        if (is_valid_utf8(item.relative_path)) return;
        // The hexadecimal digits must be taken before the next statement overwrites the path: the
        // replacement characters no longer tell which bytes stood there.
        item.relative_path_bytes =
            hex_lower({reinterpret_cast<const std::uint8_t*>(item.relative_path.data()), item.relative_path.size()});
        item.relative_path = utf8_lossy(item.relative_path);
    };
    std::ranges::for_each(stored.entries, give_bytes);
    std::ranges::for_each(stored.folders, give_bytes);
    return json::to_value(stored);
}

std::expected<StoredVerification, json::ReadError> parse_stored_verification(std::string_view bytes) {
    return json::read_text<StoredVerification>(bytes, version_record_limits);
}

std::expected<VersionManifest, BackupError> read_version_manifest(const std::filesystem::path& version_folder) {
    const auto file = version_folder / "manifest.json";
    std::error_code unexaminable;
    // A missing manifest is told apart from an unreadable one: the first is VersionIncomplete,
    // while a file that exists but fails to read or parse is CannotReadVersion.
    if (!std::filesystem::exists(file, unexaminable) || unexaminable)
        return std::unexpected(BackupError::of(Code::VersionIncomplete));
    const auto bytes = read_limited(file, any_size);
    if (!bytes) return std::unexpected(BackupError::of(Code::CannotReadVersion));
    auto manifest = parse_version_manifest(*bytes);
    if (!manifest) return std::unexpected(BackupError::of(Code::CannotReadVersion));
    // Formats 1 and 2 go on and 3 is refused. This comes before the path check, so a newer
    // manifest is reported as newer even when its paths would also fail.
    if (manifest->schema_version > manifest_schema_version)
        return std::unexpected(BackupError::with_number(Code::VersionFromNewerRelease, manifest->schema_version));
    if (auto paths = check_entry_paths(*manifest); !paths) return std::unexpected(std::move(paths).error());
    return std::move(*manifest);
}

VerificationLevel read_verification_level(const std::filesystem::path& version_folder) {
    const auto bytes = read_limited(version_folder / "verification.json", any_size);
    if (!bytes) return VerificationLevel::Copied;
    const auto stored = parse_stored_verification(*bytes);
    // A record of a rehearsal with intact false counts as Copied, not as the level it names.
    return stored && stored->intact ? stored->level : VerificationLevel::Copied;
}

VersionSummary VersionSummary::of(std::string version_id, const std::expected<VersionManifest, BackupError>& manifest) {
    // The defaults are the answer here: all counts 0 and unfinished true. The reason the manifest
    // failed is not kept.
    if (!manifest) return VersionSummary{.version_id = std::move(version_id)};
    // The id is the caller's, not the one in the manifest. unfinished says only that the manifest
    // read, while complete repeats what it declares, so both can be false at once.
    return VersionSummary{.version_id = std::move(version_id),
                          .created_at_ms = manifest->created_at_ms,
                          .complete = manifest->complete,
                          .entry_count = manifest->entries.size(),
                          .skipped_count = manifest->skipped.size(),
                          .total_bytes = manifest->total_bytes,
                          .unfinished = false};
}

}  // namespace zelvo::apps::backup
