#include "apps/shared/record_store.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/shared/record_journal.hpp"
#include "core/file_ops.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/logging.hpp"
#include "core/poisonable.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"

namespace zelvo {

namespace detail {
// The collection files this process last checked or wrote, by their bytes, so that a save
// need not parse again a file of up to 8 MiB that it has already seen whole.
struct CheckedFiles {
    // What stat gives of a file: another inode, size or time is another file.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modified_ns = 0;
        std::int64_t changed_ns = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    struct Checked {
        std::size_t size = 0;
        std::size_t hash = 0;
        std::uint32_t schema_version = 0;
        std::uint64_t revision = 0;  // the collection's: the file's, or its journal's last change
        // The journal extending the file: its bytes (0 for none), their digest (none after an
        // append, which knows the journal by its identity), and how many of them are whole
        // lines (where the next change goes).
        std::uint64_t journal_size = 0;
        std::optional<std::size_t> journal_hash{};
        std::uint64_t journal_lines = 0;
        std::optional<std::size_t> count{};  // records, when the read or write that saw them built them
        // The file's identity when this process wrote it, or when its digest last matched if
        // it was last changed well before that: a file whose identity is still that has not
        // been written since (a write by another hand within the file system's clock step of
        // the check could keep the times, so a file changed lately by another is read again).
        std::optional<Identity> settled{};
        std::optional<Identity> journal_settled{};  // the same of the journal
    };
    std::map<std::string, Checked, std::less<>> by_collection;
};

struct StoreLock {
    Poisonable<CheckedFiles> guard;
};
}  // namespace detail

namespace {

namespace fs = std::filesystem;

using Collections = std::span<const std::string_view>;

constexpr std::array<std::string_view, 4> files_collections = {"history", "tags", "rules", "savedSearches"};
constexpr std::array<std::string_view, 2> media_collections = {"presets", "recent_profiles"};
constexpr std::array<std::string_view, 3> desktop_collections = {"profiles", "shortcuts", "zones"};
constexpr std::array<std::string_view, 2> link_collections = {"trusted", "coverage"};
constexpr std::array<std::string_view, 2> clipboard_collections = {"snippets", "folders"};
constexpr std::array<std::string_view, 3> focus_collections = {"preparations", "sessions", "alerts"};
constexpr std::array<std::string_view, 2> backup_collections = {"plans", "authorisations"};
constexpr std::array<std::string_view, 8> house_collections = {
    "items", "attachments", "maintenance-tasks", "maintenance-history", "repairs", "contacts", "loans", "moving-lists",
};
constexpr std::array<std::string_view, 4> agenda_collections = {"events", "meetings", "reminder-ledger", "preferences"};

// What a journal may hold beyond half its file, so that a small collection is not written
// whole at almost every change.
constexpr std::uint64_t journal_slack_bytes = 4096;

// Records sit inside the envelope object and its "records" array, so a record may nest two
// levels less than the file.
constexpr std::size_t max_record_depth = max_collection_depth - 2;

// ---- the JSON forms ----

// A stored file is checked field by field like any envelope, but its records are only
// checked to be a list here and then moved out of the parsed document rather than copied.
struct RecordList {};

std::expected<RecordList, json::ReadError> json_read(json::For<RecordList>, const json::Node& node) {
    if (node.kind() != json::Kind::Array) return std::unexpected(node.invalid_type("a sequence"));
    return RecordList{};
}

struct StoredEnvelope {
    std::uint32_t schema_version = 0;
    std::string app_id;
    std::string collection;
    std::uint64_t revision = 0;
    RecordList records;
};

constexpr auto json_record(json::For<StoredEnvelope>) {
    using json::field;
    return json::record("RecordEnvelope", field("schemaVersion", &StoredEnvelope::schema_version),
                        field("appId", &StoredEnvelope::app_id), field("collection", &StoredEnvelope::collection),
                        field("revision", &StoredEnvelope::revision), field("records", &StoredEnvelope::records))
        .with(json::ArrayForm::Accept);
}

// The records of a document that read as a StoredEnvelope, taken out of it.
std::vector<json::Value> take_records(json::Document document) {
    json::Value value = std::move(document).take_value();
    json::Value& list = value.is_object() ? value["records"] : value[4];
    std::vector<json::Value> records = std::move(list.get_ref<json::Value::array_t&>());
    for (json::Value& record : records) json::sort_object_members(record);
    return records;
}

// True when value nests arrays and objects more than `levels` deep (a scalar is 0 deep).
// Stops descending at the limit, so a value deeper than the stack allows is still safe.
bool nested_deeper_than(const json::Value& value, std::size_t levels) {
    if (!value.is_array() && !value.is_object()) return false;
    if (levels == 0) return true;
    return std::ranges::any_of(value, [&](const json::Value& child) { return nested_deeper_than(child, levels - 1); });
}

// A digest of a file's bytes, to tell the file a store last checked or wrote from any other:
// each block as read_limited_blocks hands it over hashed on its own, the hashes mixed in order.
struct Digest {
    std::uint64_t bytes = 0;
    std::size_t value = 0;
    void add(std::string_view block) {
        bytes += block.size();
        value = value * 0x9E37'79B9'7F4A'7C15 ^ std::hash<std::string_view>{}(block);
    }
};

std::size_t digest_of(std::string_view bytes) {
    Digest digest;
    for (std::size_t at = 0; at < bytes.size(); at += document_block_size)
        digest.add(bytes.substr(at, document_block_size));
    return digest.value;
}

// Whether a file is at `path`; one that cannot be looked at counts as there, for its read to
// report why.
bool file_exists(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return error ? error != std::errc::no_such_file_or_directory : status.type() != fs::file_type::not_found;
}

// The digest of the file at `path` block by block, so no copy of the whole file is made; none
// when it cannot be read.
std::optional<Digest> digest_file(const fs::path& path, std::uint64_t max_bytes) {
    Digest digest;
    if (!read_limited_blocks(path, max_bytes, [&](std::string_view block) { digest.add(block); })) return std::nullopt;
    return digest;
}

// How long before a check a file must have last changed for its identity to stand for its bytes.
constexpr std::int64_t settled_after_ns = 2'000'000'000;

std::optional<detail::CheckedFiles::Identity> identity_of(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return detail::CheckedFiles::Identity{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
                                          nanoseconds(status.st_ctim)};
}

std::int64_t wall_clock_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// How a file is known: always by its digest, or by its settled identity while it has one (the
// check of a single change, which must not cost the whole file).
enum class KnownBy { Digest, SettledIdentity };

// Whether the file at `path` still has `size` bytes of digest `hash`: by its identity while it
// is the settled one (when `by` allows, or no digest is known: a journal as this process last
// appended to it), else by its digest, after which a settled identity is kept.
bool same_file(const fs::path& path, std::uint64_t size, std::optional<std::size_t> hash,
               std::optional<detail::CheckedFiles::Identity>& settled, std::uint64_t max_bytes, KnownBy by) {
    const auto identity = identity_of(path);
    if (identity && settled == identity && (by == KnownBy::SettledIdentity || !hash)) return true;
    if (!hash) return false;
    const auto digest = digest_file(path, max_bytes);
    if (!digest || digest->bytes != size || digest->value != *hash) return false;
    if (identity && identity_of(path) == identity &&
        std::max(identity->modified_ns, identity->changed_ns) + settled_after_ns < wall_clock_ns())
        settled = identity;
    return true;
}

// The settled identity of a file just read whole, whose identity before the read was `before`:
// the one it had settled on before, or its own once it last changed well before now; none when
// it changed while it was read.
std::optional<detail::CheckedFiles::Identity> settled_after_read(
    const fs::path& path, const std::optional<detail::CheckedFiles::Identity>& before,
    const std::optional<detail::CheckedFiles::Identity>& earlier) {
    if (!before || identity_of(path) != before) return std::nullopt;
    if (earlier == before || std::max(before->modified_ns, before->changed_ns) + settled_after_ns < wall_clock_ns())
        return before;
    return std::nullopt;
}

// What the lock's holders last checked or wrote of a collection, while its file at `path` and
// its journal are still that. The files that are need no parse.
std::optional<detail::CheckedFiles::Checked> known_file(detail::CheckedFiles& checked, std::string_view collection,
                                                        const fs::path& path, const fs::path& journal,
                                                        std::uint64_t max_bytes, KnownBy by = KnownBy::Digest) {
    const auto known = checked.by_collection.find(collection);
    if (known == checked.by_collection.end()) return std::nullopt;
    detail::CheckedFiles::Checked& seen = known->second;
    if (!same_file(path, seen.size, seen.hash, seen.settled, max_bytes, by)) return std::nullopt;
    if (seen.journal_size == 0) return file_exists(journal) ? std::nullopt : std::optional(seen);
    if (!same_file(journal, seen.journal_size, seen.journal_hash, seen.journal_settled, max_bytes, by))
        return std::nullopt;
    return seen;
}

// A collection's new text, written into its staged file as it is encoded: once the text
// holds `flush_blocks` whole blocks they go to the file (and into the digest), so a large
// collection is never held whole and its memory is the same few blocks at every save. A text
// that stays under that is written only when published, so a save refused before then
// touches no file. Past the size limit nothing more is written, but the size is counted on.
class StreamedText {
public:
    static constexpr std::size_t flush_blocks = 16;

    StreamedText(fs::path folder, fs::path target, std::uint64_t max_bytes)
        : folder_(std::move(folder)), target_(std::move(target)), max_bytes_(max_bytes) {
        text_.reserve((flush_blocks + 1) * document_block_size);
    }

    // The end of the text not written yet: append to it, then call written_out.
    [[nodiscard]] std::string& text() { return text_; }
    [[nodiscard]] std::uint64_t size() const { return size_ + text_.size(); }
    [[nodiscard]] std::size_t hash() const { return digest_.value; }

    [[nodiscard]] std::expected<void, StoreError> written_out() {
        if (text_.size() < flush_blocks * document_block_size) return {};
        return write_blocks(text_.size() / document_block_size * document_block_size);
    }

    // The rest of the text written, then the file in place of the target.
    [[nodiscard]] std::expected<void, StoreError> publish() {
        TRY_VOID(write_blocks(text_.size()));
        TRY_VOID(staged());
        TRY_VOID_MAP(staged_->publish_replacing(), io_error);
        return {};
    }

private:
    static StoreError io_error(const DocumentError& error) { return StoreError{StoreError::Io{error.code}}; }

    [[nodiscard]] std::expected<void, StoreError> staged() {
        if (!staged_) staged_.emplace(TRY_MAP(StagedFile::create(folder_, target_), io_error));
        return {};
    }

    // The first `length` bytes of the text to the file, block by block into the digest.
    [[nodiscard]] std::expected<void, StoreError> write_blocks(std::size_t length) {
        const std::string_view head = std::string_view(text_).substr(0, length);
        if (size_ + head.size() <= max_bytes_) {
            for (std::size_t at = 0; at < head.size(); at += document_block_size)
                digest_.add(head.substr(at, document_block_size));
            TRY_VOID(staged());
            TRY_VOID_MAP(staged_->append(head), io_error);
        }
        size_ += head.size();
        text_.erase(0, length);
        return {};
    }

    fs::path folder_;
    fs::path target_;
    std::uint64_t max_bytes_;
    std::string text_;
    std::uint64_t size_ = 0;  // written out, or counted past the limit
    Digest digest_;
    std::optional<StagedFile> staged_;
};

// One record as compact JSON at the end of `bytes`, its objects' members sorted in place
// first. A record nested deeper than a stored file may hold, or longer than the limit once
// written, is RecordTooLarge. Apps hand their records over sorted, so the record is first
// written as it is, its order and depth checked on the way; only one that fails that is
// checked, sorted and written again step by step, which also finds its fault.
std::expected<void, StoreError> append_record(std::string& bytes, json::Value& record, const StoreLimits& limits) {
    const StoreError record_too_large{StoreError::RecordTooLarge{limits.max_record_bytes}};
    const std::size_t start = bytes.size();
    if (!json::append_compact_sorted(bytes, record, max_record_depth)) {
        if (nested_deeper_than(record, max_record_depth)) return std::unexpected(record_too_large);
        json::sort_object_members(record);
        if (auto appended = json::append_compact(bytes, record); !appended)
            return std::unexpected(StoreError{StoreError::Encode{std::move(appended).error()}});
    }
    if (bytes.size() - start > limits.max_record_bytes) return std::unexpected(record_too_large);
    return {};
}

// The envelope as compact JSON into `out`: its header (an envelope without records), then
// each of its `count` records as `append(index, text)` writes it straight into the same text.
// Every record is written, so the first fault is the one reported.
template <class Append>
std::expected<void, StoreError> encode_envelope(const RecordEnvelope& header, std::size_t count, StreamedText& out,
                                                Append append) {
    assert(header.records.empty());
    auto written = json::write_compact(json::to_value(header));
    if (!written) return std::unexpected(StoreError{StoreError::Encode{std::move(written).error()}});
    out.text() += std::string_view(*written).substr(0, written->size() - 2);  // the "records" array open
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out.text() += ',';
        TRY_VOID(append(i, out.text()));
        TRY_VOID(out.written_out());
    }
    out.text() += "]}";
    return {};
}

// ---- the lock every store of one app folder shares ----

fs::path lock_key(const fs::path& root) {
    std::error_code error;
    const fs::path absolute = fs::absolute(root, error);
    if (error) return root.lexically_normal();
    fs::path canonical = fs::weakly_canonical(absolute, error);
    if (error) return absolute.lexically_normal();
    return canonical;
}

std::shared_ptr<detail::StoreLock> shared_store_lock(const fs::path& root) {
    static std::mutex mutex;
    static std::map<fs::path, std::weak_ptr<detail::StoreLock>> locks;
    const fs::path key = lock_key(root);
    const std::lock_guard guard(mutex);
    std::erase_if(locks, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<detail::StoreLock>& slot = locks[key];
    if (auto lock = slot.lock()) return lock;
    auto lock = std::make_shared<detail::StoreLock>();
    slot = lock;
    return lock;
}

StoreError internal_state() { return StoreError{StoreError::InternalState{}}; }

// Every record of the envelope read by the reader of its collection, no key twice.
std::expected<void, StoreError> check_imported_records(const RecordEnvelope& envelope, const ImportReader& reader) {
    std::set<std::string, std::less<>> keys;
    for (std::size_t i = 0; i < envelope.records.size(); ++i) {
        auto key = reader.key_of(envelope.records[i]);
        if (!key)
            return std::unexpected(StoreError{StoreError::UnreadableRecord{envelope.collection, i + 1, key.error()}});
        if (*key && !keys.insert(**key).second)
            return std::unexpected(StoreError{StoreError::RepeatedId{envelope.collection, std::move(**key)}});
    }
    return {};
}

// WouldEmpty when the import would leave empty a collection that holds records where its
// reader refuses that.
std::expected<void, StoreError> check_not_emptied(const RecordEnvelope& envelope, const ImportReader& reader,
                                                  const RecordEnvelope& stored) {
    if (reader.emptying == Emptying::Refused && envelope.records.empty() && !stored.records.empty())
        return std::unexpected(StoreError{StoreError::WouldEmpty{envelope.collection, stored.records.size()}});
    return {};
}

}  // namespace

// ---- apps ----

std::string app_module_id(app_work::AppId app) { return fmt::format("com.zelvo.{}", app_work::app_key(app)); }

std::span<const std::string_view> app_collections(app_work::AppId app) {
    switch (app) {
        case app_work::AppId::Files: return files_collections;
        case app_work::AppId::Media: return media_collections;
        case app_work::AppId::Desktop: return desktop_collections;
        case app_work::AppId::Link: return link_collections;
        case app_work::AppId::Clipboard: return clipboard_collections;
        case app_work::AppId::Focus: return focus_collections;
        case app_work::AppId::Backup: return backup_collections;
        case app_work::AppId::House: return house_collections;
        case app_work::AppId::Agenda: return agenda_collections;
    }
    return {};
}

std::vector<std::string> app_collection_names(app_work::AppId app) {
    const Collections names = app_collections(app);
    return {names.begin(), names.end()};
}

// ---- envelopes and snapshots ----

std::expected<RecordEnvelope, json::ReadError> json_read(json::For<RecordEnvelope>, const json::Node& node) {
    auto envelope = json::read_record(node, json_record(json::For<RecordEnvelope>{}));
    if (!envelope) return envelope;
    for (json::Value& record : envelope->records) json::sort_object_members(record);
    return envelope;
}

std::expected<StoreSnapshot, json::ReadError> parse_store_snapshot(std::string_view text) {
    return json::read_text<StoreSnapshot>(text, json::ParseLimits{.max_depth = max_collection_depth});
}

std::expected<StoreSnapshot, json::ReadError> read_store_snapshot(const json::Value& value) {
    return json::read<StoreSnapshot>(value);
}

// ---- errors ----

namespace {

// The catalogue key of each fixed text; a quarantine note written with another text is shown
// as it is.
constexpr std::pair<std::string_view, std::string_view> store_text_keys[] = {
    {store_texts::newer_schema, "backend.text.sharedStore.estesDadosForamGuardados"},
    {store_texts::too_large, "backend.text.sharedStore.oFicheiroDeRegistos"},
    {store_texts::damaged, "backend.text.sharedStore.oFicheiroDeRegistos2"},
    {store_texts::other_app, "backend.text.sharedStore.oFicheiroDeRegistos3"},
    {store_texts::no_revision, "backend.text.sharedStore.oFicheiroDeRegistos4"},
};

Message store_text_message(std::string_view text) {
    for (const auto& [fixed, key] : store_text_keys)
        if (fixed == text) return Message::key(std::string(key));
    return Message::fixed(std::string(text));
}

}  // namespace

Message StoreError::message() const {
    struct Visitor {
        Message operator()(const UnknownCollection&) const {
            return Message::key("backend.shared.store.thisTypeOfRecord");
        }
        Message operator()(const ForeignData&) const { return Message::key("backend.shared.store.thisDataBelongsTo"); }
        Message operator()(const NewerSchema&) const { return store_text_message(store_texts::newer_schema); }
        Message operator()(const RevisionConflict&) const {
            return Message::key("backend.shared.store.thisDataWasChanged");
        }
        Message operator()(const CollectionTooLarge&) const {
            return Message::key("backend.shared.store.thisSetOfRecords");
        }
        Message operator()(const RecordTooLarge&) const { return Message::key("backend.shared.store.oneOfRecordsIs"); }
        Message operator()(const TooManyRecords&) const {
            return Message::key("backend.shared.store.thisSetOfRecords");
        }
        Message operator()(const Quarantined& quarantined) const {
            return store_text_message(quarantined.outcome.message);
        }
        Message operator()(const InternalState&) const {
            return Message::key("backend.shared.store.zelvoSInternalState");
        }
        Message operator()(const Encode&) const { return Message::key("backend.shared.store.couldNotSaveRecords"); }
        Message operator()(const Io&) const { return Message::key("backend.shared.store.couldNotSaveRecords"); }
        Message operator()(const UnreadableRecord& e) const {
            return Message::key("backend.shared.store.importRecordUnreadable",
                                {{"position", std::to_string(e.position)}, {"collection", e.collection}});
        }
        Message operator()(const RepeatedId& e) const {
            return Message::key("backend.shared.store.importRepeatedId", {{"id", e.id}, {"collection", e.collection}});
        }
        Message operator()(const WouldEmpty& e) const {
            return Message::key("backend.shared.store.importWouldEmpty",
                                {{"collection", e.collection}, {"count", std::to_string(e.stored_records)}});
        }
    };
    return std::visit(Visitor{}, reason);
}

std::string StoreError::describe() const {
    struct Visitor {
        std::string operator()(const UnknownCollection& e) const {
            return fmt::format("UnknownCollection {{ name: \"{}\" }}", e.name);
        }
        std::string operator()(const ForeignData& e) const {
            return fmt::format("ForeignData {{ expected: \"{}\", found: \"{}\" }}", e.expected, e.found);
        }
        std::string operator()(const NewerSchema& e) const {
            return fmt::format("NewerSchema {{ found: {}, supported: {} }}", e.found, e.supported);
        }
        std::string operator()(const RevisionConflict& e) const {
            return fmt::format("RevisionConflict {{ expected: {}, stored: {} }}", e.expected, e.stored);
        }
        std::string operator()(const CollectionTooLarge& e) const {
            return fmt::format("CollectionTooLarge {{ max_bytes: {} }}", e.max_bytes);
        }
        std::string operator()(const RecordTooLarge& e) const {
            return fmt::format("RecordTooLarge {{ max_record_bytes: {} }}", e.max_record_bytes);
        }
        std::string operator()(const TooManyRecords& e) const {
            return fmt::format("TooManyRecords {{ count: {}, max_records: {} }}", e.count, e.max_records);
        }
        std::string operator()(const Quarantined& e) const {
            return fmt::format("Quarantined {{ path: \"{}\", message: \"{}\" }}", e.outcome.path.string(),
                               e.outcome.message);
        }
        std::string operator()(const InternalState&) const { return "InternalState"; }
        std::string operator()(const Encode& e) const { return fmt::format("Encode {{ \"{}\" }}", e.detail); }
        std::string operator()(const Io& e) const { return fmt::format("Io {{ \"{}\" }}", e.code.message()); }
        std::string operator()(const UnreadableRecord& e) const {
            return fmt::format("UnreadableRecord {{ collection: \"{}\", position: {}, detail: \"{}\" }}", e.collection,
                               e.position, e.detail);
        }
        std::string operator()(const RepeatedId& e) const {
            return fmt::format("RepeatedId {{ collection: \"{}\", id: \"{}\" }}", e.collection, e.id);
        }
        std::string operator()(const WouldEmpty& e) const {
            return fmt::format("WouldEmpty {{ collection: \"{}\", stored_records: {} }}", e.collection,
                               e.stored_records);
        }
    };
    return std::visit(Visitor{}, reason);
}

// ---- the store ----

RecordStore::RecordStore(const fs::path& data_folder, app_work::AppId app, std::vector<std::string> collections,
                         StoreLimits limits)
    : app_(app),
      module_id_(app_module_id(app)),
      root_(data_folder / "apps" / std::string(app_work::app_key(app))),
      collections_(std::move(collections)),
      limits_(limits),
      lock_(shared_store_lock(root_)) {}

fs::path RecordStore::collection_path(std::string_view collection) const {
    return root_ / (std::string(collection) + ".json");
}

fs::path RecordStore::journal_path(std::string_view collection) const {
    return root_ / (std::string(collection) + ".journal");
}

bool RecordStore::has_collection(std::string_view collection) const {
    return std::ranges::find(collections_, collection) != collections_.end();
}

RecordEnvelope RecordStore::empty_envelope(std::string_view collection) const {
    return RecordEnvelope{record_schema_version, module_id_, std::string(collection), 0, {}};
}

StoreError RecordStore::quarantine(const fs::path& file, std::string_view text) const {
    QuarantineOutcome outcome = quarantine_file(root_, file, std::string(text));
    if (outcome.path == file)
        log_warn("record store: could not move the damaged file {} into quarantine", file.string());
    else log_warn("record store: moved the damaged file {} to {}", file.string(), outcome.path.string());
    return StoreError{StoreError::Quarantined{std::move(outcome)}};
}

std::expected<RecordEnvelope, StoreError> RecordStore::read_collection_file(std::string_view collection,
                                                                            Records records,
                                                                            detail::CheckedFiles& checked) const {
    if (!has_collection(collection))
        return std::unexpected(StoreError{StoreError::UnknownCollection{std::string(collection)}});
    const fs::path path = collection_path(collection);
    const fs::path journal = journal_path(collection);
    if (records == Records::CheckedOnly) {
        if (const auto known = known_file(checked, collection, path, journal, limits_.max_bytes))
            return RecordEnvelope{known->schema_version, module_id_, std::string(collection), known->revision, {}};
    }
    // A journal's changes apply to the records, so they are built even for a check.
    const bool journaled = file_exists(journal);
    const Records built = journaled ? Records::Taken : records;
    const auto identity = identity_of(path);
    auto bytes = read_limited(path, limits_.max_bytes);
    if (!bytes) {
        switch (bytes.error().kind) {
            // Only a file that is not there is an empty collection: a file we cannot read
            // must not be replaced unread by the next save.
            case DocumentError::Kind::NotFound:
                if (journaled) (void)quarantine(journal, store_texts::damaged);  // it extends no file
                return empty_envelope(collection);
            case DocumentError::Kind::TooLarge: return std::unexpected(quarantine(path, store_texts::too_large));
            case DocumentError::Kind::AlreadyExists:
            case DocumentError::Kind::Io: break;
        }
        return std::unexpected(StoreError{StoreError::Io{bytes.error().code}});
    }
    const std::size_t hash = digest_of(*bytes);
    // The outline keeps the envelope's fields and checks the records as strictly as a
    // full parse, without building them.
    const json::ParseLimits limits{.max_depth = max_collection_depth};
    auto document = built == Records::Taken ? json::parse(*bytes, limits) : json::parse_outline(*bytes, 2, limits);
    if (!document) return std::unexpected(quarantine(path, store_texts::damaged));
    // A newer program may have changed the fields too, so its file is refused before the
    // fields are read rather than taken for damage.
    if (auto version = check_schema_version(document->value(), record_schema_version);
        !version && version.error().kind == SchemaVersionError::Kind::Newer)
        return std::unexpected(StoreError{StoreError::NewerSchema{version.error().found}});
    auto stored = json::read<StoredEnvelope>(*document);
    if (!stored) return std::unexpected(quarantine(path, store_texts::damaged));
    if (stored->schema_version > record_schema_version)  // the array form
        return std::unexpected(StoreError{StoreError::NewerSchema{stored->schema_version}});
    if (stored->app_id != module_id_ || stored->collection != collection)
        return std::unexpected(quarantine(path, store_texts::other_app));
    if (stored->revision == 0) return std::unexpected(quarantine(path, store_texts::no_revision));
    RecordEnvelope envelope{stored->schema_version, std::move(stored->app_id), std::move(stored->collection),
                            stored->revision,
                            built == Records::Taken ? take_records(std::move(*document)) : std::vector<json::Value>{}};
    detail::CheckedFiles::Checked seen{bytes->size(), hash, stored->schema_version, stored->revision};
    if (built == Records::Taken) seen.count = envelope.records.size();
    if (const auto earlier = checked.by_collection.find(collection); earlier != checked.by_collection.end()) {
        seen.settled = earlier->second.settled;
        seen.journal_settled = earlier->second.journal_settled;  // for read_journal to judge
    }
    seen.settled = settled_after_read(path, identity, seen.settled);
    checked.by_collection.insert_or_assign(std::string(collection), seen);
    if (journaled) TRY_VOID(read_journal(collection, envelope, checked));
    if (records == Records::CheckedOnly) envelope.records.clear();
    return envelope;
}

std::expected<void, StoreError> RecordStore::read_journal(std::string_view collection, RecordEnvelope& envelope,
                                                          detail::CheckedFiles& checked) const {
    const fs::path journal = journal_path(collection);
    const auto identity = identity_of(journal);
    auto bytes = read_limited(journal, limits_.max_bytes);
    if (!bytes) {
        switch (bytes.error().kind) {
            case DocumentError::Kind::NotFound: return {};
            case DocumentError::Kind::TooLarge: return std::unexpected(quarantine(journal, store_texts::too_large));
            case DocumentError::Kind::AlreadyExists:
            case DocumentError::Kind::Io: break;
        }
        return std::unexpected(StoreError{StoreError::Io{bytes.error().code}});
    }
    detail::CheckedFiles::Checked& seen = checked.by_collection.find(collection)->second;
    const auto settled = settled_after_read(journal, identity, seen.journal_settled);
    auto parsed = record_journal::parse(*bytes, max_collection_depth);
    if (!parsed) return std::unexpected(quarantine(journal, store_texts::damaged));
    // A journal of another file was left by a whole write that ended before removing it, or
    // by a program that writes the file whole only: its changes are not this file's.
    if (parsed->header != record_journal::Header{envelope.revision, seen.size}) {
        (void)quarantine(journal, store_texts::damaged);
        return {};
    }
    std::vector<json::Value> records = envelope.records;
    if (!record_journal::apply(parsed->changes, envelope.revision, records))
        return std::unexpected(quarantine(journal, store_texts::damaged));
    if (!parsed->changes.empty()) envelope.revision = parsed->changes.back().revision;
    envelope.records = std::move(records);
    seen.revision = envelope.revision;
    seen.count = envelope.records.size();
    seen.journal_size = bytes->size();
    seen.journal_hash = digest_of(*bytes);
    seen.journal_lines = parsed->whole_bytes;
    seen.journal_settled = settled;
    return {};
}

std::expected<RecordEnvelope, StoreError> RecordStore::load_collection(std::string_view collection) const {
    auto held = lock_->guard.lock();
    if (!held) return std::unexpected(internal_state());
    return read_collection_file(collection, Records::Taken, **held);
}

std::expected<RecordEnvelope, StoreError> RecordStore::save_collection(std::string_view collection,
                                                                       std::uint64_t expected_revision,
                                                                       std::vector<json::Value> records) const {
    RecordEnvelope next =
        TRY(save_text(collection, expected_revision, records.size(),
                      [&](std::size_t i, std::string& bytes) { return append_record(bytes, records[i], limits_); }));
    next.records = std::move(records);
    return next;
}

template <class Append>
std::expected<RecordEnvelope, StoreError> RecordStore::save_text(std::string_view collection,
                                                                 std::uint64_t expected_revision, std::size_t count,
                                                                 Append append) const {
    if (!has_collection(collection))
        return std::unexpected(StoreError{StoreError::UnknownCollection{std::string(collection)}});
    if (count > limits_.max_records)
        return std::unexpected(StoreError{StoreError::TooManyRecords{count, limits_.max_records}});
    // The next revision's text is known before the stored one is read: its revision is the
    // one the caller read, plus one.
    // Its text goes into a staged file as it is encoded, outside the lock; the stored file is
    // only replaced once the checks under the lock pass.
    RecordEnvelope next{
        record_schema_version, module_id_, std::string(collection), saturating_add(expected_revision, 1), {}};
    StreamedText text(root_, collection_path(collection), limits_.max_bytes);
    TRY_VOID(encode_envelope(next, count, text, append));

    auto held = lock_->guard.lock();
    if (!held) return std::unexpected(internal_state());
    const std::uint64_t stored = TRY(read_collection_file(collection, Records::CheckedOnly, **held)).revision;
    if (stored != expected_revision)
        return std::unexpected(StoreError{StoreError::RevisionConflict{expected_revision, stored}});
    TRY_VOID(publish_whole(collection, text, next, count, **held));
    return next;
}

template <class Text>
std::expected<void, StoreError> RecordStore::publish_whole(std::string_view collection, Text& text,
                                                           const RecordEnvelope& next, std::size_t count,
                                                           detail::CheckedFiles& checked) const {
    if (text.size() > limits_.max_bytes)
        return std::unexpected(StoreError{StoreError::CollectionTooLarge{limits_.max_bytes}});
    TRY_VOID(text.publish());
    // The journal's changes are in the file now. One left behind extends another file, so a
    // read sets it aside.
    const fs::path journal = journal_path(collection);
    if (file_exists(journal)) {
        if (auto removed = file_ops::remove_file(journal); !removed)
            log_warn("record store: could not remove the journal {}: {}", journal.string(), removed.error().message());
    }
    detail::CheckedFiles::Checked seen{text.size(), text.hash(), next.schema_version, next.revision};
    seen.count = count;
    seen.settled = identity_of(collection_path(collection));
    checked.by_collection.insert_or_assign(std::string(collection), seen);
    return {};
}

std::expected<std::uint64_t, StoreError> RecordStore::save_change(std::string_view collection,
                                                                  std::uint64_t expected_revision, std::size_t at,
                                                                  std::size_t removed,
                                                                  std::span<const json::Value> inserted) const {
    if (!has_collection(collection))
        return std::unexpected(StoreError{StoreError::UnknownCollection{std::string(collection)}});
    std::vector<json::Value> values(inserted.begin(), inserted.end());
    std::vector<std::string> texts(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) TRY_VOID(append_record(texts[i], values[i], limits_));
    const std::uint64_t next = saturating_add(expected_revision, 1);
    const std::string line = record_journal::change_line(next, at, removed, texts);

    auto held = lock_->guard.lock();
    if (!held) return std::unexpected(internal_state());
    const auto known = known_file(**held, collection, collection_path(collection), journal_path(collection),
                                  limits_.max_bytes, KnownBy::SettledIdentity);
    const auto conflict = [&](std::uint64_t stored) {
        return std::unexpected(StoreError{StoreError::RevisionConflict{expected_revision, stored}});
    };
    if (known && known->revision != expected_revision) return conflict(known->revision);
    if (known && known->count) {
        const std::size_t count = *known->count;
        if (at > count || removed > count - at) return conflict(known->revision);
        if (count - removed + values.size() > limits_.max_records)
            return std::unexpected(
                StoreError{StoreError::TooManyRecords{count - removed + values.size(), limits_.max_records}});
        // The journal is the file's changes while it stays within half the file, and the
        // file and its journal within the size limit.
        const std::uint64_t header =
            known->journal_size == 0 ? record_journal::header_line({known->revision, known->size}).size() : 0;
        const std::uint64_t journal_after = known->journal_lines + header + line.size();
        if (next != expected_revision && journal_after <= known->size / 2 + journal_slack_bytes &&
            known->size + journal_after <= limits_.max_bytes) {
            TRY_VOID(append_journal(collection, line, count - removed + values.size(), **held));
            return next;
        }
    }
    // Written whole: the collection as read now, with the change. Without a file it knew, the
    // store takes a change only into a collection that has no file yet.
    RecordEnvelope stored = TRY(read_collection_file(collection, Records::Taken, **held));
    if (stored.revision != expected_revision || (!known && stored.revision != 0)) return conflict(stored.revision);
    std::array<record_journal::Change, 1> change{record_journal::Change{next, at, removed, std::move(values)}};
    if (!record_journal::apply(change, expected_revision, stored.records)) return conflict(stored.revision);
    if (stored.records.size() > limits_.max_records)
        return std::unexpected(StoreError{StoreError::TooManyRecords{stored.records.size(), limits_.max_records}});
    const RecordEnvelope header{record_schema_version, module_id_, std::string(collection), next, {}};
    StreamedText text(root_, collection_path(collection), limits_.max_bytes);
    TRY_VOID(encode_envelope(header, stored.records.size(), text, [&](std::size_t i, std::string& bytes) {
        return append_record(bytes, stored.records[i], limits_);
    }));
    TRY_VOID(publish_whole(collection, text, header, stored.records.size(), **held));
    return next;
}

std::expected<void, StoreError> RecordStore::append_journal(std::string_view collection, std::string_view line,
                                                            std::size_t count, detail::CheckedFiles& checked) const {
    const fs::path journal = journal_path(collection);
    detail::CheckedFiles::Checked& seen = checked.by_collection.find(collection)->second;
    const auto io_error = [](std::error_code code) { return StoreError{StoreError::Io{code}}; };
    if (seen.journal_size == 0) {
        // A new journal appears whole, as a file does.
        const std::string text = record_journal::header_line({seen.revision, seen.size}) + std::string(line);
        TRY_VOID_MAP(write_file_atomically(root_, journal, text),
                     [&](const DocumentError& error) { return io_error(error.code); });
        seen.journal_size = seen.journal_lines = text.size();
    } else {
        // A change that was cut short is no change: the next one takes its place. A journal
        // known to end with a whole line (its size is known, as the check of it found) needs no
        // cut.
        UniqueFd fd = TRY_MAP(file_ops::open_file(journal, O_WRONLY | O_CLOEXEC), io_error);
        const auto lines = static_cast<off_t>(seen.journal_lines);
        const bool cut_short = seen.journal_size != seen.journal_lines;
        if ((cut_short && ::ftruncate(fd.get(), lines) != 0) || ::lseek(fd.get(), lines, SEEK_SET) != lines)
            return std::unexpected(io_error(file_ops::errno_code(errno)));
        seen.journal_size = seen.journal_lines;
        seen.journal_hash.reset();
        auto written = file_ops::write_all(fd.get(), line);
        if (written) written = file_ops::sync(fd.get());
        if (!written) {
            // Cut back to the whole lines, the journal is again the one known; else it is not.
            if (::ftruncate(fd.get(), lines) == 0) seen.journal_settled = identity_of(journal);
            else checked.by_collection.erase(checked.by_collection.find(collection));
            return std::unexpected(io_error(written.error()));
        }
        // Once flushed the change is stored; closing can lose nothing of it.
        seen.journal_size = seen.journal_lines = seen.journal_lines + line.size();
    }
    seen.journal_hash.reset();
    seen.journal_settled = identity_of(journal);
    seen.revision = saturating_add(seen.revision, 1);
    seen.count = count;
    return {};
}

std::expected<std::optional<std::uint64_t>, StoreError> RecordStore::unchanged_revision(
    std::string_view collection) const {
    if (!has_collection(collection))
        return std::unexpected(StoreError{StoreError::UnknownCollection{std::string(collection)}});
    auto held = lock_->guard.lock();
    if (!held) return std::unexpected(internal_state());
    const auto known =
        known_file(**held, collection, collection_path(collection), journal_path(collection), limits_.max_bytes);
    if (!known) return std::nullopt;
    return known->revision;
}

std::expected<StoreSnapshot, StoreError> RecordStore::export_snapshot(std::vector<std::string> leave_out) const {
    auto held = lock_->guard.lock();
    if (!held) return std::unexpected(internal_state());
    StoreSnapshot snapshot{record_schema_version, module_id_, {}, {}};
    for (const std::string& collection : collections_) {
        if (std::ranges::find(leave_out, collection) != leave_out.end()) continue;
        snapshot.collections.push_back(TRY(read_collection_file(collection, Records::Taken, **held)));
    }
    snapshot.excluded_collections = std::move(leave_out);
    return snapshot;
}

std::vector<ImportReader> records_as_stored(std::span<const std::string> collections) {
    std::vector<ImportReader> readers;
    for (const std::string& collection : collections)
        readers.push_back(
            {collection,
             [](const json::Value&) { return std::expected<std::optional<std::string>, std::string>(std::nullopt); },
             Emptying::Allowed});
    return readers;
}

std::expected<std::vector<const ImportReader*>, StoreError> RecordStore::readers_of(
    const StoreSnapshot& snapshot, std::span<const ImportReader> readers) const {
    if (snapshot.app_id != module_id_)
        return std::unexpected(StoreError{StoreError::ForeignData{module_id_, snapshot.app_id}});
    if (snapshot.schema_version > record_schema_version)
        return std::unexpected(StoreError{StoreError::NewerSchema{snapshot.schema_version}});
    std::vector<const ImportReader*> read_by;
    for (const RecordEnvelope& envelope : snapshot.collections) {
        const auto reader = std::ranges::find(readers, envelope.collection, &ImportReader::collection);
        if (!has_collection(envelope.collection) || reader == readers.end())
            return std::unexpected(StoreError{StoreError::UnknownCollection{envelope.collection}});
        read_by.push_back(&*reader);
    }
    return read_by;
}

std::expected<std::vector<std::string>, StoreError> RecordStore::import_snapshot(
    StoreSnapshot snapshot, std::span<const ImportReader> readers) const {
    const std::vector<const ImportReader*> read_by = TRY(readers_of(snapshot, readers));
    for (std::size_t i = 0; i < snapshot.collections.size(); ++i)
        TRY_VOID(check_imported_records(snapshot.collections[i], *read_by[i]));
    // Each collection is read, then saved over the revision read under its own holding of the
    // lock: a writer that comes in between makes this save fail with RevisionConflict rather
    // than be lost.
    std::vector<std::uint64_t> revisions;
    for (std::size_t i = 0; i < snapshot.collections.size(); ++i) {
        const RecordEnvelope stored = TRY(load_collection(snapshot.collections[i].collection));
        TRY_VOID(check_not_emptied(snapshot.collections[i], *read_by[i], stored));
        revisions.push_back(stored.revision);
    }
    std::vector<std::string> written;
    for (std::size_t i = 0; i < snapshot.collections.size(); ++i) {
        RecordEnvelope& envelope = snapshot.collections[i];
        (void)TRY(save_collection(envelope.collection, revisions[i], std::move(envelope.records)));
        written.push_back(std::move(envelope.collection));
    }
    return written;
}

std::expected<void, StoreError> RecordStore::import_collection(RecordEnvelope& envelope,
                                                               const ImportReader& reader) const {
    TRY_VOID(check_imported_records(envelope, reader));
    const RecordEnvelope stored = TRY(load_collection(envelope.collection));
    TRY_VOID(check_not_emptied(envelope, reader, stored));
    (void)TRY(save_collection(envelope.collection, stored.revision, std::move(envelope.records)));
    return {};
}

std::expected<CollectionsImport, StoreError> RecordStore::import_collections(
    StoreSnapshot snapshot, std::span<const ImportReader> readers) const {
    const std::vector<const ImportReader*> read_by = TRY(readers_of(snapshot, readers));
    CollectionsImport done;
    for (std::size_t i = 0; i < snapshot.collections.size(); ++i) {
        RecordEnvelope& envelope = snapshot.collections[i];
        if (auto imported = import_collection(envelope, *read_by[i]); !imported)
            done.refused.emplace_back(std::move(envelope.collection), std::move(imported.error()));
        else done.written.push_back(std::move(envelope.collection));
    }
    return done;
}

void RecordStore::poison_for_test() const { lock_->guard.poison_for_test(); }

}  // namespace zelvo
