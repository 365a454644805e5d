/*
 * Writes autosaved document content as JSON envelopes in a recovery folder, and lists, reads,
 * discards and prunes them. A copy's file name carries its document id and revision, and the
 * parser of that name is the gate that listing, lookup and pruning all pass through, so other
 * files in the folder are ignored. Saving writes the copy, then a per-document index in a second
 * folder, then prunes, and only then records the autosave with the authority. No state is held
 * here between calls; what persists is in the two folders.
 */
#include "modules/editor/recovery_copies.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include <fmt/format.h>

#include "core/civil_time.hpp"
#include "core/file_ops.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "modules/editor/file_primitives.hpp"
#include "modules/editor/native_container.hpp"

namespace zelvo::editor {
namespace {

using std::chrono::system_clock;

constexpr std::uint32_t recovery_schema_version = 1;
constexpr auto max_age = std::chrono::seconds(1209600);  // 14 days
constexpr std::size_t copies_per_document = 3;
constexpr std::size_t documents_kept = 24;
constexpr std::string_view json_suffix = ".json";

// Stored once per document as the document id plus ".json", so each autosave replaces the previous
// index, while the copies themselves accumulate by revision until pruned.
struct RecoverySessionIndex {
    std::uint32_t schema_version = 1;
    std::string document_id;
    EditorKind kind = EditorKind::Document;
    std::uint64_t latest_revision = 0;
    std::string updated_at_utc;
};
constexpr auto json_record(json::For<RecoverySessionIndex>) {
    using json::field;
    using I = RecoverySessionIndex;
    return json::record("RecoverySessionIndex", field("schemaVersion", &I::schema_version),
                        field("documentId", &I::document_id), field("kind", &I::kind),
                        field("latestRevision", &I::latest_revision), field("updatedAtUtc", &I::updated_at_utc));
}

std::filesystem::path recovery_folder(const EditorFileAuthority& authority) {
    return authority.editor_folder() / "recovery";
}
std::filesystem::path sessions_folder(const EditorFileAuthority& authority) {
    return authority.editor_folder() / "sessions";
}

std::unexpected<EditorFileError> refuse(FileRefusal refusal) { return std::unexpected(EditorFileError(refusal)); }

std::expected<RecoveryEnvelope, EditorFileError> read_copy(const std::filesystem::path& path) {
    const std::string bytes = TRY(read_file_capped(path, max_recovery_file_bytes));
    auto envelope = json::read_text<RecoveryEnvelope>(bytes);
    // The digest is recomputed over the content, so a copy whose text no longer matches what was
    // saved is refused even though its JSON still parses.
    if (!envelope || envelope->schema_version != recovery_schema_version ||
        sha256_hex(envelope->content) != envelope->content_sha256)
        return refuse(FileRefusal::LocalDataDamaged);
    return std::move(*envelope);
}

RecoveryEntry entry_of(const RecoveryEnvelope& envelope) {
    // The id is the copy's file name without ".json", the form locate_copy() takes back. Both must
    // use the same 20-digit padding, or a listed copy could not be found again.
    return {fmt::format("{}-{:020}", envelope.document_id, envelope.revision),
            envelope.kind,
            envelope.revision,
            envelope.saved_at_utc,
            envelope.origin_file_name,
            envelope.content.size()};
}

std::expected<std::filesystem::path, EditorFileError> locate_copy(const EditorFileAuthority& authority,
                                                                  std::string_view recovery_id) {
    std::string name = std::string(recovery_id) + std::string(json_suffix);
    // Anything up to the last slash or backslash is dropped, leaving a bare file name to parse.
    if (const auto separator = name.find_last_of("/\\"); separator != std::string::npos) name.erase(0, separator + 1);
    const auto parsed = parse_recovery_file_name(name);
    if (!parsed) return refuse(FileRefusal::RecoveryCopyMissing);
    // The name is rebuilt from the parsed digest and number instead of reusing the caller's text,
    // so the path is always a direct child of the recovery folder.
    const auto path = recovery_folder(authority) / recovery_file_name(parsed->first, parsed->second);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return refuse(FileRefusal::RecoveryCopyMissing);
    return path;
}

// The names in a folder, or nothing when it cannot be listed whole.
std::optional<std::vector<std::string>> names_in(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator walk(folder, error);
    if (error) return std::nullopt;
    std::vector<std::string> names;
    for (const std::filesystem::directory_iterator end; walk != end; walk.increment(error)) {
        if (error) return std::nullopt;
        names.push_back(walk->path().filename().string());
    }
    // A failed increment makes the iterator equal to the end, which stops the loop before its own
    // check runs. Without this test a listing cut short would pass for a complete one.
    if (error) return std::nullopt;
    return names;
}

bool folder_exists(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder, error);
}

// An RFC 3339 time the system clock can hold.
std::optional<system_clock::time_point> parse_time(std::string_view text) {
    const auto instant = parse_rfc3339(text);
    return instant ? system_time(*instant) : std::nullopt;
}

struct KeptCopy {
    std::filesystem::path path;
    std::uint64_t revision = 0;
    system_clock::time_point time;
};

void remove_quietly(const std::filesystem::path& path) { (void)file_ops::remove_file(path); }

}  // namespace

std::string recovery_file_name(std::string_view document_id, std::uint64_t revision) {
    // Zero padding to 20 digits fits the largest 64-bit revision and makes names of one document
    // sort in revision order: revision 7 ends in "-00000000000000000007.json".
    return fmt::format("{}-{:020}.json", document_id, revision);
}

std::optional<std::pair<std::string, std::uint64_t>> parse_recovery_file_name(std::string_view name) {
    if (!is_valid_utf8(name) || !name.ends_with(json_suffix)) return std::nullopt;
    const std::string_view stem = name.substr(0, name.size() - json_suffix.size());
    const auto dash = stem.find('-');
    // The first dash must stand right after 64 digest characters. A stem without a dash gives
    // npos, which also differs from 64, so the substr(65) below never starts past the end.
    if (dash != 64 || !is_lower_hex_digest(stem.substr(0, 64))) return std::nullopt;
    const std::string_view digits = stem.substr(65);
    if (digits.size() != 20 || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t revision = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), revision);
    // Twenty digits can exceed 64 bits: 18446744073709551615 is accepted, while
    // 18446744073709551616 is out of range and makes the name invalid.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return std::pair(std::string(stem.substr(0, 64)), revision);
}

std::expected<EditorSessionView, EditorFileError> write_recovery_copy(EditorFileAuthority& authority,
                                                                      std::string_view token, EditorKind kind,
                                                                      std::uint64_t expected_revision,
                                                                      const std::string& content) {
    using Code = NativeFormatError::Code;
    // The raw content is measured first, before any session lookup or hashing. The finished JSON
    // is measured again below, because escaping and the other fields make it larger: a quote in
    // the content takes two bytes.
    if (content.size() > max_content_bytes) return std::unexpected(NativeFormatError{Code::ContentTooLarge});
    const std::string document_id = TRY(authority.recovery_source(token, kind, expected_revision));
    const EditorSessionView view = TRY(authority.describe_session(token));
    // Only an id of the copy-name form is ever joined into a path: an opened file's own id
    // could otherwise steer where the copy and its index are written.
    if (!is_lower_hex_digest(document_id)) return refuse(FileRefusal::InvalidContent);
    // One time text serves both the copy and the index, so the two agree on when this revision was
    // saved.
    const std::string now = authority.now_utc_text();
    const RecoveryEnvelope envelope{recovery_schema_version, document_id,         kind,   expected_revision, now,
                                    view.file_name,          sha256_hex(content), content};
    const auto copy = json::write_compact(json::to_value(envelope));
    if (!copy) return refuse(FileRefusal::InvalidContent);
    // Never a copy its own reader would refuse, and that would then never age out.
    if (copy->size() > max_recovery_file_bytes) return std::unexpected(NativeFormatError{Code::ContentTooLarge});
    if (!file_ops::create_folders(recovery_folder(authority)) || !file_ops::create_folders(sessions_folder(authority)))
        return refuse(FileRefusal::DataFolderUnavailable);
    // The name depends only on document and revision, so saving the same revision again replaces
    // its copy instead of adding one.
    TRY_VOID(replace_file_atomically(recovery_folder(authority) / recovery_file_name(document_id, expected_revision),
                                     *copy));
    const auto index = json::write_compact(
        json::to_value(RecoverySessionIndex{recovery_schema_version, document_id, kind, expected_revision, now}));
    if (!index) return refuse(FileRefusal::InvalidContent);
    TRY_VOID(replace_file_atomically(sessions_folder(authority) / (document_id + std::string(json_suffix)), *index));
    // Pruning comes after the new copy is in place, so the limits count it too. An error here
    // returns before the autosave is recorded, although the copy is already on disk.
    TRY_VOID(prune_recovery_copies(authority, authority.now()));
    return authority.record_autosave(token, expected_revision);
}

std::expected<std::vector<RecoveryEntry>, EditorFileError> list_recovery_copies(const EditorFileAuthority& authority) {
    const auto folder = recovery_folder(authority);
    if (!folder_exists(folder)) return std::vector<RecoveryEntry>{};
    const auto names = names_in(folder);
    if (!names) return refuse(FileRefusal::DataFolderUnavailable);
    std::vector<RecoveryEntry> entries;
    for (const auto& name : *names) {
        if (!parse_recovery_file_name(name)) continue;
        // A damaged copy is left out of the list rather than failing it, so the readable ones stay
        // available.
        if (auto envelope = read_copy(folder / name)) entries.push_back(entry_of(*envelope));
    }
    std::ranges::stable_sort(entries, [](const RecoveryEntry& a, const RecoveryEntry& b) {
        // The times are compared as text, which gives newest first as long as they are all written
        // in the same UTC form. Equal times fall back to the higher revision.
        if (a.saved_at_utc != b.saved_at_utc) return a.saved_at_utc > b.saved_at_utc;
        return a.revision > b.revision;
    });
    return entries;
}

std::expected<RecoverySnapshot, EditorFileError> read_recovery_snapshot(const EditorFileAuthority& authority,
                                                                        std::string_view recovery_id) {
    const auto path = TRY(locate_copy(authority, recovery_id));
    RecoveryEnvelope envelope = TRY(read_copy(path));
    // The entry must be built before the content is moved out, since it takes its size from that
    // content.
    RecoveryEntry entry = entry_of(envelope);
    return RecoverySnapshot{std::move(entry), std::move(envelope.content)};
}

std::expected<void, EditorFileError> discard_recovery_copy(const EditorFileAuthority& authority,
                                                           std::string_view recovery_id) {
    const auto path = TRY(locate_copy(authority, recovery_id));
    if (!file_ops::remove_file(path)) return refuse(FileRefusal::DataFolderUnavailable);
    return {};
}

// Applies three limits in turn: age, copies per document, then number of documents. Each works on
// what the previous one left, so a document whose copies have all aged out takes none of the 24
// places. Files that cannot be deleted are passed over and do not fail the call.
std::expected<void, EditorFileError> prune_recovery_copies(const EditorFileAuthority& authority,
                                                           system_clock::time_point now) {
    const auto folder = recovery_folder(authority);
    if (!folder_exists(folder)) return {};
    const auto names = names_in(folder);
    if (!names) return refuse(FileRefusal::DataFolderUnavailable);
    std::map<std::string, std::vector<KeptCopy>> documents;
    for (const auto& name : *names) {
        const auto parsed = parse_recovery_file_name(name);
        if (!parsed) continue;
        const auto path = folder / name;
        system_clock::time_point time = now;  // a copy that cannot be read never ages out
        if (auto envelope = read_copy(path))
            if (auto saved = parse_time(envelope->saved_at_utc)) time = *saved;
        // A copy exactly 14 days old stays; one past that goes. A time later than `now` gives a
        // negative age and is kept.
        if (now - time > max_age) {
            remove_quietly(path);
            continue;
        }
        documents[parsed->first].push_back({path, parsed->second, time});
    }
    for (auto& [id, copies] : documents) {
        std::ranges::stable_sort(copies, std::ranges::greater{}, &KeptCopy::revision);
        // Revision decides here, not time: of revisions 5, 6, 7 and 8, the first three after
        // sorting are 8, 7 and 6, and 5 is removed. The files go before the list is shortened,
        // while their paths are still known.
        for (std::size_t i = copies_per_document; i < copies.size(); ++i) remove_quietly(copies[i].path);
        if (copies.size() > copies_per_document) copies.resize(copies_per_document);
    }
    if (documents.size() <= documents_kept) return {};
    struct Ranked {
        std::string id;
        system_clock::time_point newest;
    };
    std::vector<Ranked> ranked;
    // Documents are ranked by their most recent remaining copy. A list is created only when a copy
    // is added to it and is never cut below one, so max() always has an element.
    for (const auto& [id, copies] : documents)
        ranked.push_back({id, std::ranges::max(copies, {}, &KeptCopy::time).time});
    std::ranges::stable_sort(ranked, std::ranges::greater{}, &Ranked::newest);
    for (std::size_t i = documents_kept; i < ranked.size(); ++i) {
        for (const auto& copy : documents[ranked[i].id]) remove_quietly(copy.path);
        // The index goes with the last copies of a dropped document, so it does not outlive them.
        remove_quietly(sessions_folder(authority) / (ranked[i].id + std::string(json_suffix)));
    }
    return {};
}

}  // namespace zelvo::editor
