#pragma once
// Each app's records: a folder of JSON files under the hub's data folder
// (<data>/apps/<app key>/<collection>.json), one file per collection, each carrying a
// revision. A record is an opaque JSON value; what it holds is the app's business.
//
// Every read checks the whole file: at most 8 MiB, a strict envelope
// {schemaVersion, appId, collection, revision, records}, nesting at most 127 levels, the
// owning app and collection, a revision above 0. A file that fails is moved aside into
// "quarantine" (never deleted, never over an earlier quarantined file) and the collection
// then reads as empty; a file written by a newer program stays where it is and is refused.
// Saves name the revision they last read and replace the file atomically, so the file is
// always its previous version whole or the new one whole. A save of one change may instead
// append it to the collection's journal (<collection>.journal, record_journal.hpp) and flush
// it; a read applies the journal to the file, and the next whole write (made once the journal
// has grown past half the file) replaces the file and removes the journal. A file without a
// journal is read as it always was.
//
// Every RecordStore of one app in this process (found by the store folder's canonical
// path) shares one lock, so two saves of a collection can never both pass the revision
// check. Records are json::Value: include <nlohmann/json.hpp> to use them.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "core/documents.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"
#include "services/app_work/app_id.hpp"

namespace zelvo {

// "com.zelvo.<key>": the app's module id, written as `appId` in its files.
[[nodiscard]] std::string app_module_id(app_work::AppId app);
// The app's collections, in its store's order.
[[nodiscard]] std::span<const std::string_view> app_collections(app_work::AppId app);
// The collection list as a RecordStore takes it.
[[nodiscard]] std::vector<std::string> app_collection_names(app_work::AppId app);

struct StoreLimits {
    std::uint64_t max_bytes = 8 * 1024 * 1024;  // one collection file
    std::uint64_t max_records = 20'000;         // one collection
    std::uint64_t max_record_bytes = 262'144;   // one record as compact JSON
    friend bool operator==(const StoreLimits&, const StoreLimits&) = default;
};

inline constexpr std::uint32_t record_schema_version = 1;
// Deepest nesting of arrays and objects in a stored file, the envelope counted as 1.
inline constexpr std::size_t max_collection_depth = 127;

// One collection, as stored and as exported.
struct RecordEnvelope {
    std::uint32_t schema_version = record_schema_version;
    std::string app_id;          // module id of the owning app
    std::string collection;      // its name
    std::uint64_t revision = 0;  // 0 only for a collection that has never been stored
    // Objects inside every record keep their members in ascending byte order of the keys.
    std::vector<json::Value> records;
    friend bool operator==(const RecordEnvelope&, const RecordEnvelope&) = default;
};

// A whole store's export.
struct StoreSnapshot {
    std::uint32_t schema_version = record_schema_version;
    std::string app_id;
    std::vector<RecordEnvelope> collections{};        // in the store's order
    std::vector<std::string> excluded_collections{};  // as the exporter was asked, in its order
    friend bool operator==(const StoreSnapshot&, const StoreSnapshot&) = default;
};

// The JSON forms, fields in the order above. Read strictly: every field required, none
// repeated or unknown; the array form of the fields in order is read too; a value of
// another type is "expected struct RecordEnvelope" / "expected struct StoreSnapshot".
// Records come back with their objects' members sorted.
constexpr auto json_record(json::For<RecordEnvelope>) {
    using json::field;
    return json::record("RecordEnvelope", field("schemaVersion", &RecordEnvelope::schema_version),
                        field("appId", &RecordEnvelope::app_id), field("collection", &RecordEnvelope::collection),
                        field("revision", &RecordEnvelope::revision), field("records", &RecordEnvelope::records))
        .with(json::ArrayForm::Accept);
}
// Read by the table, then its records' members sorted.
[[nodiscard]] std::expected<RecordEnvelope, json::ReadError> json_read(json::For<RecordEnvelope>,
                                                                       const json::Node& node);
constexpr auto json_record(json::For<StoreSnapshot>) {
    using json::field;
    return json::record("StoreSnapshot", field("schemaVersion", &StoreSnapshot::schema_version),
                        field("appId", &StoreSnapshot::app_id), field("collections", &StoreSnapshot::collections),
                        field("excludedCollections", &StoreSnapshot::excluded_collections))
        .with(json::ArrayForm::Accept);
}
// A snapshot from JSON text (nesting at most 127 levels) or from a parsed value.
[[nodiscard]] std::expected<StoreSnapshot, json::ReadError> parse_store_snapshot(std::string_view text);
[[nodiscard]] std::expected<StoreSnapshot, json::ReadError> read_store_snapshot(const json::Value& value);

// The store's one error; each case carries what its message and the logs need.
struct StoreError {
    struct UnknownCollection {
        std::string name;
        friend bool operator==(const UnknownCollection&, const UnknownCollection&) = default;
    };
    struct ForeignData {
        std::string expected;  // the store's module id
        std::string found;
        friend bool operator==(const ForeignData&, const ForeignData&) = default;
    };
    struct NewerSchema {
        std::uint64_t found = 0;
        std::uint32_t supported = record_schema_version;
        friend bool operator==(const NewerSchema&, const NewerSchema&) = default;
    };
    struct RevisionConflict {
        std::uint64_t expected = 0;
        std::uint64_t stored = 0;
        friend bool operator==(const RevisionConflict&, const RevisionConflict&) = default;
    };
    struct CollectionTooLarge {
        std::uint64_t max_bytes = 0;
        friend bool operator==(const CollectionTooLarge&, const CollectionTooLarge&) = default;
    };
    struct RecordTooLarge {
        std::uint64_t max_record_bytes = 0;
        friend bool operator==(const RecordTooLarge&, const RecordTooLarge&) = default;
    };
    struct TooManyRecords {
        std::uint64_t count = 0;
        std::uint64_t max_records = 0;
        friend bool operator==(const TooManyRecords&, const TooManyRecords&) = default;
    };
    struct Quarantined {
        QuarantineOutcome outcome;
        friend bool operator==(const Quarantined&, const Quarantined&) = default;
    };
    struct InternalState {
        friend bool operator==(const InternalState&, const InternalState&) = default;
    };
    struct Encode {
        std::string detail;  // the JSON writer's message
        friend bool operator==(const Encode&, const Encode&) = default;
    };
    struct Io {
        std::error_code code;
        friend bool operator==(const Io&, const Io&) = default;
    };
    // The refusals of an import, which writes nothing then.
    struct UnreadableRecord {
        std::string collection;
        std::uint64_t position = 0;  // from 1
        std::string detail;          // the reader's
        friend bool operator==(const UnreadableRecord&, const UnreadableRecord&) = default;
    };
    struct RepeatedId {
        std::string collection;
        std::string id;
        friend bool operator==(const RepeatedId&, const RepeatedId&) = default;
    };
    struct WouldEmpty {
        std::string collection;
        std::uint64_t stored_records = 0;
        friend bool operator==(const WouldEmpty&, const WouldEmpty&) = default;
    };

    std::variant<UnknownCollection, ForeignData, NewerSchema, RevisionConflict, CollectionTooLarge, RecordTooLarge,
                 TooManyRecords, Quarantined, InternalState, Encode, Io, UnreadableRecord, RepeatedId, WouldEmpty>
        reason;

    // The user's text: a catalogue key, or for NewerSchema and Quarantined a fixed
    // Portuguese text (a "pt-PT" text of the catalogue, which a caller may translate by
    // its source text).
    [[nodiscard]] Message message() const;
    // For logs and test output: "RevisionConflict { expected: 1, stored: 0 }".
    [[nodiscard]] std::string describe() const;

    template <class Case>
    [[nodiscard]] bool is() const {
        return std::holds_alternative<Case>(reason);
    }
    friend bool operator==(const StoreError&, const StoreError&) = default;
};

// Whether an import may leave a collection that holds records with none: not the person's
// own records, unless they were shown what each collection holds and will hold.
enum class Emptying : std::uint8_t { Refused, Allowed };

// How an import reads the records of one collection: the key that tells a record from the
// others of its collection when the value reads as one of its records (none for a reader
// that tells none apart), or the reader's text; and whether the import may empty it.
struct ImportReader {
    std::string collection;
    std::function<std::expected<std::optional<std::string>, std::string>(const json::Value&)> key_of;
    Emptying emptying = Emptying::Refused;
};
// For an importer that cannot read the app's records (the backup's restore of an app that
// offered no readers): every record taken as stored, none told apart, each collection may be
// emptied.
[[nodiscard]] std::vector<ImportReader> records_as_stored(std::span<const std::string> collections);

// What an import of collection after collection did: the collections written, in the
// snapshot's order, and those it left as stored with why.
struct CollectionsImport {
    std::vector<std::string> written{};
    std::vector<std::pair<std::string, StoreError>> refused{};
    friend bool operator==(const CollectionsImport&, const CollectionsImport&) = default;
};

// The fixed texts of the store, as its quarantine notes write them (each the "pt-PT" text of a
// catalogue key of the area backend.text; its error messages name the key).
namespace store_texts {
inline constexpr std::string_view newer_schema =
    "Estes dados foram guardados por uma versão mais recente do Zelvo. Actualiza o Zelvo para os voltar a abrir; "
    "nada foi apagado.";
inline constexpr std::string_view too_large =
    "O ficheiro de registos ultrapassa o limite desta app e foi posto de parte sem ser apagado.";
inline constexpr std::string_view damaged =
    "O ficheiro de registos estava danificado. Foi guardado em «quarentena» e a app abriu vazia; nada foi apagado.";
inline constexpr std::string_view other_app =
    "O ficheiro de registos pertencia a outra app ou a outro tipo de registo. Foi posto de parte sem ser apagado.";
inline constexpr std::string_view no_revision =
    "O ficheiro de registos não tinha uma revisão válida. Foi posto de parte sem ser apagado.";
}  // namespace store_texts

namespace detail {
struct StoreLock;     // the lock every store of one app folder shares
struct CheckedFiles;  // what that lock's holders last checked or wrote
}  // namespace detail

// A handle on one app's store. Holds no records: every operation goes to the disk. Cheap
// to copy; copies, and every other store of the same app folder, share one lock. Any
// operation that meets the lock poisoned fails with InternalState.
class RecordStore {
public:
    // The store of `app` in <data_folder>/apps/<key>, knowing only `collections`. Touches
    // no file.
    RecordStore(const std::filesystem::path& data_folder, app_work::AppId app, std::vector<std::string> collections,
                StoreLimits limits = {});

    [[nodiscard]] app_work::AppId app() const { return app_; }
    [[nodiscard]] const std::string& module_id() const { return module_id_; }
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] const std::vector<std::string>& collections() const { return collections_; }
    [[nodiscard]] const StoreLimits& limits() const { return limits_; }
    // <root>/<collection>.json
    [[nodiscard]] std::filesystem::path collection_path(std::string_view collection) const;

    // The stored collection, or the empty envelope (revision 0) when it has no file.
    // Refuses a name outside `collections` (UnknownCollection), a newer file
    // (NewerSchema, file left in place) and a failed read (Io: anything but "no such
    // file", so an unreadable file is never taken for a missing one). A damaged file is
    // quarantined (Quarantined), after which the collection reads as empty.
    [[nodiscard]] std::expected<RecordEnvelope, StoreError> load_collection(std::string_view collection) const;

    // Stores `records` as the next revision when expected_revision is the stored one
    // (RevisionConflict otherwise; 0 for a collection without a file). Count and size
    // limits are checked before the lock and the file is read; a record nested deeper than
    // a stored file may hold (125 levels) is RecordTooLarge, since every later read would
    // quarantine the file. Any failure leaves the file as it was, except an Io from the
    // folder flush after the rename: the file then holds the new version, durability
    // unknown. Gives the envelope as written (revision saturates at the 64-bit maximum).
    [[nodiscard]] std::expected<RecordEnvelope, StoreError> save_collection(std::string_view collection,
                                                                            std::uint64_t expected_revision,
                                                                            std::vector<json::Value> records) const;

    // Stores one change, `removed` records from index `at` replaced by `inserted`, over the
    // collection as a store of this app folder last read or wrote it: a file changed since (or
    // never read whole, or of another revision) is a RevisionConflict, since the index came from
    // that read. The change goes to the end of the journal, flushed before this returns; once
    // the journal would pass half the file, the collection is written whole instead. Limits and
    // failures as save_collection's; a failed append leaves the journal as it was. Gives the
    // revision written.
    [[nodiscard]] std::expected<std::uint64_t, StoreError> save_change(std::string_view collection,
                                                                       std::uint64_t expected_revision, std::size_t at,
                                                                       std::size_t removed,
                                                                       std::span<const json::Value> inserted) const;
    // <root>/<collection>.journal
    [[nodiscard]] std::filesystem::path journal_path(std::string_view collection) const;
    // The stored revision when the file is, byte for byte, the one a store of this app folder
    // last read or wrote in this process; none otherwise (changed, missing or unreadable). What
    // a caller keeping the records of that revision in memory asks before using them.
    [[nodiscard]] std::expected<std::optional<std::uint64_t>, StoreError> unchanged_revision(
        std::string_view collection) const;

    // Every collection not named in leave_out, in the store's order, read under one
    // holding of the lock; the first failure ends it. leave_out is copied as given, names
    // this store does not have included.
    [[nodiscard]] std::expected<StoreSnapshot, StoreError> export_snapshot(std::vector<std::string> leave_out) const;

    // Checks the snapshot's app (ForeignData), schema (NewerSchema) and collection names
    // (UnknownCollection; also one without a reader), reads every record with its
    // collection's reader (UnreadableRecord, RepeatedId for a key met twice) and refuses to
    // leave empty a collection that holds records where its reader says Emptying::Refused
    // (WouldEmpty), all before writing anything; then saves each collection over the
    // revision it read, in the snapshot's order. Not a transaction: collections written
    // before a later failure stay written. Gives the names written.
    [[nodiscard]] std::expected<std::vector<std::string>, StoreError> import_snapshot(
        StoreSnapshot snapshot, std::span<const ImportReader> readers) const;
    // import_snapshot collection by collection: the snapshot's app, schema and collection
    // names are checked first, refusing it whole; then each collection is read, checked and
    // saved over the revision it read on its own, and one that fails (UnreadableRecord,
    // RepeatedId, WouldEmpty, or its save's failure) is left as stored and listed with why.
    [[nodiscard]] std::expected<CollectionsImport, StoreError> import_collections(
        StoreSnapshot snapshot, std::span<const ImportReader> readers) const;

    // Test hook: poisons the lock this store shares, as a failed holder would.
    void poison_for_test() const;

private:
    [[nodiscard]] bool has_collection(std::string_view collection) const;
    // The reader of each of the snapshot's collections, once its app, schema and collection
    // names are checked (ForeignData, NewerSchema, UnknownCollection).
    [[nodiscard]] std::expected<std::vector<const ImportReader*>, StoreError> readers_of(
        const StoreSnapshot& snapshot, std::span<const ImportReader> readers) const;
    // One collection of import_collections.
    [[nodiscard]] std::expected<void, StoreError> import_collection(RecordEnvelope& envelope,
                                                                    const ImportReader& reader) const;
    // A save only needs the stored file checked, not its records built.
    enum class Records { Taken, CheckedOnly };
    // A file whose bytes are the ones last checked or written is not checked again.
    [[nodiscard]] std::expected<RecordEnvelope, StoreError> read_collection_file(std::string_view collection,
                                                                                 Records records,
                                                                                 detail::CheckedFiles& checked) const;
    // Encodes `count` records by `append(index, text)` after the envelope of the next revision,
    // then replaces the file when the stored one is at `expected_revision`.
    template <class Append>
    [[nodiscard]] std::expected<RecordEnvelope, StoreError> save_text(std::string_view collection,
                                                                      std::uint64_t expected_revision,
                                                                      std::size_t count, Append append) const;
    // Applies the collection's journal, if it has one extending the file just read, to
    // `envelope` and notes it in `checked`; a stale journal is set aside, a damaged one too
    // (Quarantined).
    [[nodiscard]] std::expected<void, StoreError> read_journal(std::string_view collection, RecordEnvelope& envelope,
                                                               detail::CheckedFiles& checked) const;
    // Writes the staged text over the file, removes the journal and notes the file in `checked`.
    template <class Text>
    [[nodiscard]] std::expected<void, StoreError> publish_whole(std::string_view collection, Text& text,
                                                                const RecordEnvelope& next, std::size_t count,
                                                                detail::CheckedFiles& checked) const;
    // Appends `line` to the known journal (or creates it) and flushes it; the collection then
    // holds `count` records.
    [[nodiscard]] std::expected<void, StoreError> append_journal(std::string_view collection, std::string_view line,
                                                                 std::size_t count,
                                                                 detail::CheckedFiles& checked) const;
    [[nodiscard]] RecordEnvelope empty_envelope(std::string_view collection) const;
    [[nodiscard]] StoreError quarantine(const std::filesystem::path& file, std::string_view text) const;

    app_work::AppId app_;
    std::string module_id_;
    std::filesystem::path root_;
    std::vector<std::string> collections_;
    StoreLimits limits_;
    std::shared_ptr<detail::StoreLock> lock_;
};

}  // namespace zelvo
