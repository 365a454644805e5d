#include "apps/shared/record_store.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <latch>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/documents.hpp"
#include "core/faults.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "record_store_printers.hpp"
#include "support/test_support.hpp"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using faults::FsOp;
using json::Value;
using testing::HasValue;
using testing::HoldsError;
using testing::HoldsValue;
using testing::names_in;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr std::uint64_t eight_mib = 8 * 1024 * 1024;

RecordStore house_store(const TempDir& dir) {
    return RecordStore(dir.path(), app_work::AppId::House, app_collection_names(app_work::AppId::House));
}

fs::path house_root(const TempDir& dir) { return dir / "apps" / "house"; }
fs::path items_file(const TempDir& dir) { return house_root(dir) / "items.json"; }

std::string envelope_text(std::string_view app_id, std::string_view collection, std::uint64_t revision,
                          std::string_view records = "[]", std::string_view schema = "1") {
    return fmt::format(R"({{"schemaVersion":{},"appId":"{}","collection":"{}","revision":{},"records":{}}})", schema,
                       app_id, collection, revision, records);
}

std::string items_text(std::uint64_t revision, std::string_view records = "[]") {
    return envelope_text("com.zelvo.house", "items", revision, records);
}

// n nested arrays: "[[...]]", n levels deep.
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

Value nested_value(std::size_t levels) {
    Value value = Value::array();
    for (std::size_t i = 1; i < levels; ++i) value = Value::array({std::move(value)});
    return value;
}

Value parsed(std::string_view text) { return json::parse(text).value().take_value(); }

std::vector<Value> values(std::initializer_list<std::string_view> texts) {
    std::vector<Value> out;
    for (std::string_view text : texts) out.push_back(parsed(text));
    return out;
}

StoreError quarantined_at(const fs::path& path, std::string_view text) {
    return StoreError{StoreError::Quarantined{QuarantineOutcome{path, std::string(text)}}};
}

template <class Case, class T>
bool fails_with(const std::expected<T, StoreError>& result) {
    return !result.has_value() && result.error().template is<Case>();
}

// `count` string records whose encodings, joined by commas, are exactly `bytes` long.
std::vector<Value> records_totalling(std::size_t count, std::size_t bytes) {
    const std::size_t content = bytes - (count - 1);
    std::vector<Value> records;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = content / count + (i < content % count ? 1 : 0);
        records.emplace_back(std::string(size - 2, 'x'));
    }
    return records;
}

// ---- ids and forms ----

TEST(AppIdJson, ReadsTheNineKeysInBothFormsAndRefusesOthers) {
    for (app_work::AppId app : app_work::all_app_ids) {
        SCOPED_TRACE(app_work::app_key(app));
        const std::string key(app_work::app_key(app));
        EXPECT_THAT(json::read<app_work::AppId>(Value(key)), HoldsValue(app));
        EXPECT_THAT(json::read<app_work::AppId>(Value::object({{key, nullptr}})), HoldsValue(app));
        EXPECT_EQ(app_module_id(app), "com.zelvo." + key);
    }
    for (std::string_view text : {R"("editor")", R"("House")", R"({"house":1})", "3", "null"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(json::read_text<app_work::AppId>(text).has_value());
    }
    const auto refused = json::read_text<app_work::AppId>(R"("editor")");
    ASSERT_FALSE(refused.has_value());
    EXPECT_THAT(refused.error().message,
                ::testing::HasSubstr("unknown variant `editor`, expected one of `files`, `media`, `desktop`, `link`, "
                                     "`clipboard`, `focus`, `backup`, `house`, `agenda`"));
}

TEST(RecordEnvelopeJson, WritesCompactlyInFieldOrderAndReadsBothForms) {
    const RecordEnvelope envelope{1, "com.zelvo.house", "items", 3, values({R"({"a":1})", "2"})};
    EXPECT_EQ(json::write_compact(json::to_value(envelope)).value(), items_text(3, R"([{"a":1},2])"));
    EXPECT_THAT(json::read_text<RecordEnvelope>(items_text(3, R"([{"a":1},2])")), HoldsValue(envelope));
    EXPECT_THAT(json::read_text<RecordEnvelope>(R"([1,"com.zelvo.house","items",3,[{"a":1},2]])"),
                HoldsValue(envelope));
}

TEST(StoreSnapshotJson, RefusesAnythingButTheFourFieldsOrTheirArray) {
    const std::string envelope = items_text(2, "[1]");
    const struct {
        std::string text;
        std::string_view fault;  // empty: reads
    } cases[] = {
        {fmt::format(
             R"({{"schemaVersion":1,"appId":"com.zelvo.house","collections":[{}],"excludedCollections":["repairs"]}})",
             envelope),
         ""},
        {fmt::format(R"([1,"com.zelvo.house",[{}],["repairs"]])", envelope), ""},
        {R"({"schemaVersion":1,"appId":"com.zelvo.house","collections":[]})", "missing field `excludedCollections`"},
        {R"({"schemaVersion":1,"appId":"a","collections":[],"excludedCollections":[],"x":1})", "unknown field `x`"},
        {R"({"schemaVersion":1,"schemaVersion":1,"appId":"a","collections":[],"excludedCollections":[]})",
         "duplicate field `schemaVersion`"},
        {R"("snapshot")", "expected struct StoreSnapshot"},
        {R"([1,"a",[]])", "expected struct StoreSnapshot with 4 elements"},
        {R"({"schemaVersion":1,"appId":"a","collections":["x"],"excludedCollections":[]})",
         "expected struct RecordEnvelope"},
        {R"({"schemaVersion":1,"appId":"a","collections":[{"schemaVersion":1}],"excludedCollections":[]})",
         "missing field `appId`"},
    };
    const StoreSnapshot expected{
        1, "com.zelvo.house", {RecordEnvelope{1, "com.zelvo.house", "items", 2, values({"1"})}}, {"repairs"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto from_text = parse_store_snapshot(c.text);
        if (c.fault.empty()) {
            EXPECT_THAT(from_text, HoldsValue(expected));
        } else {
            ASSERT_FALSE(from_text.has_value());
            EXPECT_THAT(from_text.error().message, ::testing::HasSubstr(c.fault));
        }
        // The same rules for a value already parsed (a repeated key never gets that far).
        auto document = json::parse(c.text);
        if (!document) continue;
        const auto from_value = read_store_snapshot(document->value());
        if (c.fault.empty()) {
            EXPECT_THAT(from_value, HoldsValue(expected));
        } else {
            ASSERT_FALSE(from_value.has_value());
            EXPECT_THAT(from_value.error().message, ::testing::HasSubstr(c.fault));
        }
    }
}

// ---- load and save ----

TEST(RecordStore, MissingCollectionIsEmptyUntilTheFirstSaveWritesRevisionOne) {
    const TempDir dir;
    const RecordStore store = house_store(dir);
    EXPECT_THAT(store.load_collection("items"), HoldsValue(RecordEnvelope{1, "com.zelvo.house", "items", 0, {}}));
    EXPECT_THAT(store.save_collection("items", 1, values({"1"})),
                HoldsError(StoreError{StoreError::RevisionConflict{1, 0}}));
    EXPECT_FALSE(fs::exists(house_root(dir)));

    const RecordEnvelope first{1, "com.zelvo.house", "items", 1, values({R"({"name":"lamp"})", "2"})};
    EXPECT_THAT(store.save_collection("items", 0, values({R"({"name":"lamp"})", "2"})), HoldsValue(first));
    EXPECT_EQ(read_text(items_file(dir)), items_text(1, R"([{"name":"lamp"},2])"));
    EXPECT_THAT(store.load_collection("items"), HoldsValue(first));

    EXPECT_THAT(store.save_collection("items", 1, values({"3"})), HasValue());
    EXPECT_THAT(store.save_collection("items", 1, values({"4"})),
                HoldsError(StoreError{StoreError::RevisionConflict{1, 2}}));
    EXPECT_THAT(store.load_collection("items"),
                HoldsValue(RecordEnvelope{1, "com.zelvo.house", "items", 2, values({"3"})}));
    // Only the collection files are left: no temporary file stays behind.
    EXPECT_EQ(names_in(house_root(dir)), std::vector<std::string>{"items.json"});
}

TEST(RecordStore, RefusesCollectionsTheAppDoesNotHaveWithoutTouchingFiles) {
    const TempDir dir;
    const RecordStore store = house_store(dir);
    write_text(house_root(dir) / "notes.json", items_text(1));
    const StoreError unknown{StoreError::UnknownCollection{"notes"}};
    EXPECT_THAT(store.load_collection("notes"), HoldsError(unknown));
    EXPECT_THAT(store.save_collection("notes", 1, {}), HoldsError(unknown));
    EXPECT_THAT(store.load_collection("Items"), HoldsError(StoreError{StoreError::UnknownCollection{"Items"}}));
    EXPECT_EQ(read_text(house_root(dir) / "notes.json"), items_text(1));
}

TEST(RecordStore, KeepsEveryObjectInARecordInKeyOrder) {
    const TempDir dir;
    const RecordStore store = house_store(dir);
    const auto saved = store.save_collection(
        "items", 0, values({R"({"b":1,"a":{"é":1,"z":[{"y":2,"x":1}],"B":0},"A":null})", R"(["b","a"])"}));
    ASSERT_THAT(saved, HasValue());
    const std::string sorted = R"([{"A":null,"a":{"B":0,"z":[{"x":1,"y":2}],"é":1},"b":1},["b","a"]])";
    EXPECT_EQ(read_text(items_file(dir)), items_text(1, sorted));
    EXPECT_EQ(json::write_compact(Value(saved->records)).value(), sorted);

    // A file written by another hand is read in the same order.
    write_text(items_file(dir), items_text(4, R"([{"b":1,"a":{"d":1,"c":2}}])"));
    const auto loaded = store.load_collection("items");
    ASSERT_THAT(loaded, HasValue());
    EXPECT_EQ(json::write_compact(Value(loaded->records)).value(), R"([{"a":{"c":2,"d":1},"b":1}])");
}

TEST(RecordStore, SaveChecksCountAndRecordSizeBeforeTheLockAndTheFile) {
    const TempDir dir;
    const RecordStore store = house_store(dir);
    const std::size_t max_record = 262'144;
    EXPECT_THAT(store.save_collection("items", 0, std::vector<Value>(20'000, Value(0))), HasValue());
    EXPECT_THAT(store.save_collection("items", 1, {Value(std::string(max_record - 2, 'x'))}), HasValue());
    EXPECT_THAT(store.save_collection("items", 2, {Value(std::string(max_record - 1, 'x'))}),
                HoldsError(StoreError{StoreError::RecordTooLarge{max_record}}));
    // A record the reader would refuse as too deeply nested is refused before it is written.
    EXPECT_THAT(store.save_collection("items", 2, {nested_value(125)}), HasValue());
    EXPECT_THAT(store.save_collection("items", 3, {nested_value(126)}),
                HoldsError(StoreError{StoreError::RecordTooLarge{max_record}}));
    EXPECT_THAT(store.load_collection("items"), HasValue());

    // With the lock poisoned and the stored revision not matching, these checks still
    // answer first: they neither take the lock nor read the file.
    store.poison_for_test();
    EXPECT_THAT(store.save_collection("items", 99, std::vector<Value>(20'001, Value(0))),
                HoldsError(StoreError{StoreError::TooManyRecords{20'001, 20'000}}));
    EXPECT_THAT(store.save_collection("items", 99, {Value(std::string(max_record - 1, 'x'))}),
                HoldsError(StoreError{StoreError::RecordTooLarge{max_record}}));
    EXPECT_TRUE(fails_with<StoreError::Encode>(store.save_collection("items", 99, {Value("\xff")})));
}

TEST(RecordStore, WritesAnEnvelopeOfExactlyTheLimitAndRefusesOneByteMore) {
    const TempDir dir;
    const RecordStore store = house_store(dir);
    ASSERT_THAT(store.save_collection("items", 0, values({"1"})), HasValue());
    const auto room_at = [](std::uint64_t revision) { return eight_mib - items_text(revision).size(); };

    ASSERT_THAT(store.save_collection("items", 1, records_totalling(42, room_at(2))), HasValue());
    EXPECT_EQ(fs::file_size(items_file(dir)), eight_mib);
    const std::string stored = read_text(items_file(dir));

    EXPECT_THAT(store.save_collection("items", 2, records_totalling(42, room_at(3) + 1)),
                HoldsError(StoreError{StoreError::CollectionTooLarge{eight_mib}}));
    EXPECT_EQ(read_text(items_file(dir)), stored);
    // A valid file of exactly the limit loads.
    const auto loaded = store.load_collection("items");
    ASSERT_THAT(loaded, HasValue());
    EXPECT_EQ(loaded->revision, 2u);
    EXPECT_EQ(loaded->records.size(), 42u);
}

TEST(RecordStore, ReadingChecksNeitherRecordCountNorRecordSize) {
    const TempDir dir;
    const RecordStore store = house_store(dir);
    std::string many = "[0";
    for (int i = 0; i < 20'000; ++i) many += ",0";
    many += "]";
    write_text(items_file(dir), items_text(7, many));
    write_text(house_root(dir) / "loans.json",
               envelope_text("com.zelvo.house", "loans", 1, fmt::format(R"(["{}"])", std::string(300'000, 'x'))));
    const auto items = store.load_collection("items");
    ASSERT_THAT(items, HasValue());
    EXPECT_EQ(items->records.size(), 20'001u);
    EXPECT_THAT(store.load_collection("loans"), HasValue());
}

TEST(RecordStore, RevisionSaturatesAtTheMaximum) {
    const TempDir dir;
    const RecordStore store = house_store(dir);
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    write_text(items_file(dir), items_text(max));
    const auto saved = store.save_collection("items", max, values({"1"}));
    ASSERT_THAT(saved, HasValue());
    EXPECT_EQ(saved->revision, max);
    EXPECT_EQ(read_text(items_file(dir)), items_text(max, "[1]"));
}

// What a caller keeping records in memory relies on: a revision only for the very bytes a
// store of the folder last read or wrote, never for a file changed or gone since.
TEST(RecordStore, GivesTheRevisionOfAFileOnlyWhileItIsTheOneItKnows) {
    const TempDir dir;
    const RecordStore store = house_store(dir);
    const RecordStore other = house_store(dir);
    EXPECT_THAT(store.unchanged_revision("items"), HoldsValue(std::nullopt));
    ASSERT_THAT(store.save_collection("items", 0, values({"1"})), HasValue());
    EXPECT_THAT(store.unchanged_revision("items"), HoldsValue(std::optional<std::uint64_t>(1)));
    EXPECT_THAT(other.unchanged_revision("items"), HoldsValue(std::optional<std::uint64_t>(1)));

    write_text(items_file(dir), items_text(1, "[2]"));  // the same size, by another hand
    EXPECT_THAT(store.unchanged_revision("items"), HoldsValue(std::nullopt));
    ASSERT_THAT(other.load_collection("items"), HasValue());
    EXPECT_THAT(store.unchanged_revision("items"), HoldsValue(std::optional<std::uint64_t>(1)));
    fs::remove(items_file(dir));
    EXPECT_THAT(store.unchanged_revision("items"), HoldsValue(std::nullopt));
    EXPECT_THAT(store.unchanged_revision("notes"), HoldsError(StoreError{StoreError::UnknownCollection{"notes"}}));
    store.poison_for_test();
    EXPECT_THAT(store.unchanged_revision("items"), HoldsError(StoreError{StoreError::InternalState{}}));
}

// The file is known by a digest of its blocks, not read again whole: a single byte changed
// anywhere, in a whole block or in the short one at the end, still makes it another file.
TEST(RecordStore, NoticesOneByteChangedAnywhereInAFileItKnows) {
    const TempDir dir;
    const RecordStore store = house_store(dir);
    std::vector<Value> records;
    for (int i = 0; i < 2500; ++i) records.emplace_back(std::string(100, 'x'));  // three blocks and most of a fourth
    ASSERT_THAT(store.save_collection("items", 0, records), HasValue());
    const std::string stored = read_text(items_file(dir));
    const std::size_t first = stored.find('x');
    const std::size_t last = stored.rfind('x');
    ASSERT_GT(last, 3 * document_block_size);
    for (const std::size_t near : {first, first + 1, first + 40, document_block_size - 1, document_block_size,
                                   2 * document_block_size + 17, last - 31, last - 8, last - 3, last}) {
        const std::size_t at = stored.find('x', near);  // a byte of a record's text, so the file still reads
        SCOPED_TRACE(at);
        std::string changed = stored;
        changed[at] = 'y';
        write_text(items_file(dir), changed);
        EXPECT_THAT(store.unchanged_revision("items"), HoldsValue(std::nullopt));
        write_text(items_file(dir), stored);
        EXPECT_THAT(store.unchanged_revision("items"), HoldsValue(std::optional<std::uint64_t>(1)));
    }
}

// ---- damaged files ----

struct DamagedCase {
    std::string_view name;
    std::string text;
    std::string_view message;
};

std::vector<DamagedCase> damaged_cases() {
    std::string too_large = items_text(1);
    too_large.resize(eight_mib + 1, ' ');  // valid JSON, one byte over the limit
    return {
        {"too large", too_large, store_texts::too_large},
        {"broken JSON", R"({"schemaVersion":1,"appId":"com.zelvo.house",)", store_texts::damaged},
        {"empty file", "", store_texts::damaged},
        {"trailing bytes", items_text(1) + " x", store_texts::damaged},
        {"depth 128", items_text(1, "[" + nested_arrays(126) + "]"), store_texts::damaged},
        {"missing field", R"({"schemaVersion":1,"appId":"com.zelvo.house","collection":"items","records":[]})",
         store_texts::damaged},
        {"extra field",
         R"({"schemaVersion":1,"appId":"com.zelvo.house","collection":"items","revision":1,"records":[],"note":1})",
         store_texts::damaged},
        {"duplicated field",
         R"({"schemaVersion":1,"appId":"com.zelvo.house","collection":"items","revision":1,"revision":2,"records":[]})",
         store_texts::damaged},
        {"records not a list", items_text(1, "{}"), store_texts::damaged},
        {"not an object", R"("items")", store_texts::damaged},
        {"schema version not a number", envelope_text("com.zelvo.house", "items", 1, "[]", R"("1")"),
         store_texts::damaged},
        {"invalid UTF-8", items_text(1, "[\"\xc3\x28\"]"), store_texts::damaged},
        {"repeated key in a record", items_text(1, R"([{"a":[{"b":1,"b":2}]}])"), store_texts::damaged},
        {"other app", envelope_text("com.zelvo.agenda", "items", 1), store_texts::other_app},
        {"other collection", envelope_text("com.zelvo.house", "loans", 1), store_texts::other_app},
        {"revision 0", items_text(0, "[1]"), store_texts::no_revision},
    };
}

// Where the quarantined file went: one new file in the quarantine folder, named
// "<20 digits>-items.json", holding the damaged bytes.
void expect_quarantined(const TempDir& dir, const std::expected<RecordEnvelope, StoreError>& result,
                        const std::string& bytes, std::string_view message) {
    const fs::path quarantine = house_root(dir) / "quarantine";
    const std::vector<std::string> moved = names_in(quarantine);
    ASSERT_EQ(moved.size(), 1u);
    const std::string& name = moved[0];
    EXPECT_TRUE(name.size() == 31 && name.ends_with("-items.json") &&
                std::all_of(name.begin(), name.begin() + 20, [](char c) { return c >= '0' && c <= '9'; }))
        << name;
    EXPECT_EQ(read_text(quarantine / name), bytes);
    EXPECT_FALSE(fs::exists(items_file(dir)));
    EXPECT_THAT(result, HoldsError(quarantined_at(quarantine / name, message)));
}

TEST(RecordStoreQuarantine, DamagedFilesAreSetAsideAndTheCollectionStartsAgain) {
    for (const DamagedCase& c : damaged_cases()) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const RecordStore store = house_store(dir);
        write_text(items_file(dir), c.text);
        expect_quarantined(dir, store.load_collection("items"), c.text, c.message);
        EXPECT_THAT(store.load_collection("items"), HoldsValue(RecordEnvelope{1, "com.zelvo.house", "items", 0, {}}));
        const auto saved = store.save_collection("items", 0, values({"1"}));
        ASSERT_THAT(saved, HasValue());
        EXPECT_EQ(saved->revision, 1u);
        EXPECT_EQ(read_text(items_file(dir)), items_text(1, "[1]"));
    }
}

TEST(RecordStoreQuarantine, SaveAndExportQuarantineAsLoadDoes) {
    // A save checks the stored file without building its records, and must still find
    // every fault a load finds.
    for (const DamagedCase& c : damaged_cases()) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        write_text(items_file(dir), c.text);
        expect_quarantined(dir, house_store(dir).save_collection("items", 0, values({"1"})), c.text, c.message);
    }
    const std::string damaged = items_text(0);
    {
        const TempDir dir;
        write_text(items_file(dir), damaged);
        const auto exported = house_store(dir).export_snapshot({});
        ASSERT_FALSE(exported.has_value());
        const std::expected<RecordEnvelope, StoreError> as_load = std::unexpected(exported.error());
        expect_quarantined(dir, as_load, damaged, store_texts::no_revision);
    }
}

TEST(RecordStoreQuarantine, ASaveChecksAFileChangedSinceItsLastSaveOrLoad) {
    // A save skips the check only for the very bytes it last checked or wrote: a file
    // rewritten in place, same size, at once, is checked again.
    const TempDir dir;
    const RecordStore store = house_store(dir);
    ASSERT_THAT(store.save_collection("items", 0, values({"1"})), HasValue());
    write_text(items_file(dir), items_text(5, "[1]"));
    EXPECT_THAT(store.save_collection("items", 1, values({"2"})),
                HoldsError(StoreError{StoreError::RevisionConflict{1, 5}}));
    ASSERT_THAT(store.load_collection("items"), HasValue());
    const std::string damaged = items_text(5, "[1}");
    write_text(items_file(dir), damaged);
    expect_quarantined(dir, store.save_collection("items", 5, values({"2"})), damaged, store_texts::damaged);
}

TEST(RecordStoreQuarantine, NeverReplacesAnEarlierQuarantinedFile) {
    const TempDir dir;
    const RecordStore store = house_store(dir);
    // Names the next counter values would give, taken by an earlier run's files.
    const std::uint64_t next = next_file_counter() + 1;
    for (std::uint64_t n = next; n < next + 3; ++n)
        write_text(house_root(dir) / "quarantine" / fmt::format("{:020}-items.json", n), "earlier");
    write_text(items_file(dir), "broken");
    const auto loaded = store.load_collection("items");
    ASSERT_FALSE(loaded.has_value());
    const auto* quarantined = std::get_if<StoreError::Quarantined>(&loaded.error().reason);
    ASSERT_NE(quarantined, nullptr);
    EXPECT_EQ(read_text(quarantined->outcome.path), "broken");
    const fs::path quarantine = house_root(dir) / "quarantine";
    EXPECT_EQ(names_in(quarantine).size(), 4u);
    for (const std::string& name : names_in(quarantine)) {
        const fs::path file = quarantine / name;
        if (file != quarantined->outcome.path) {
            EXPECT_EQ(read_text(file), "earlier");
        }
    }
}

TEST(RecordStoreQuarantine, AFailedMoveLeavesTheFileWhereItWas) {
    const faults::Scope planted;
    const TempDir dir;
    const RecordStore store = house_store(dir);
    write_text(items_file(dir), "broken");
    faults::fail_next(FsOp::Rename, EXDEV);
    EXPECT_THAT(store.load_collection("items"), HoldsError(quarantined_at(items_file(dir), store_texts::damaged)));
    EXPECT_EQ(read_text(items_file(dir)), "broken");
    // Still damaged, so the next save does not replace it either.
    faults::fail_next(FsOp::Rename, EXDEV);
    EXPECT_THAT(store.save_collection("items", 0, values({"1"})),
                HoldsError(quarantined_at(items_file(dir), store_texts::damaged)));
    EXPECT_EQ(read_text(items_file(dir)), "broken");
}

TEST(RecordStore, NewerSchemaIsRefusedAndLeftInPlace) {
    const struct {
        std::string_view name;
        std::string text;
        std::uint64_t found;
    } cases[] = {
        {"object", envelope_text("com.zelvo.house", "items", 3, "[1]", "2"), 2},
        {"object with a field of its own",
         R"({"schemaVersion":7,"appId":"com.zelvo.house","collection":"items","revision":3,"records":[],"shards":4})",
         7},
        {"other app's newer file", envelope_text("com.zelvo.agenda", "items", 0, "[]", "2"), 2},
        {"array form", R"([2,"com.zelvo.house","items",3,[]])", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const RecordStore store = house_store(dir);
        write_text(items_file(dir), c.text);
        const StoreError newer{StoreError::NewerSchema{c.found, 1}};
        EXPECT_THAT(store.load_collection("items"), HoldsError(newer));
        EXPECT_THAT(store.save_collection("items", 3, values({"1"})), HoldsError(newer));
        const auto exported = store.export_snapshot({});
        ASSERT_FALSE(exported.has_value());
        EXPECT_EQ(exported.error(), newer);
        EXPECT_EQ(read_text(items_file(dir)), c.text);
        EXPECT_FALSE(fs::exists(house_root(dir) / "quarantine"));
    }
}

// ---- file-system failures ----

TEST(RecordStore, AnUnreadableCollectionIsAnErrorNeverAnEmptyCollection) {
    const struct {
        std::string_view name;
        FsOp op;
        int error_number;
    } cases[] = {
        {"open refused", FsOp::Open, EACCES},
        {"open failed", FsOp::Open, EIO},
        {"read failed", FsOp::Read, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const faults::Scope planted;
        const TempDir dir;
        const RecordStore store = house_store(dir);
        write_text(items_file(dir), items_text(5, "[1]"));
        const StoreError io{StoreError::Io{std::error_code(c.error_number, std::generic_category())}};
        faults::fail_next(c.op, c.error_number);
        EXPECT_THAT(store.load_collection("items"), HoldsError(io));
        faults::fail_next(c.op, c.error_number);
        EXPECT_THAT(store.save_collection("items", 0, values({"2"})), HoldsError(io));
        EXPECT_EQ(read_text(items_file(dir)), items_text(5, "[1]"));
        EXPECT_FALSE(fs::exists(house_root(dir) / "quarantine"));
    }
}

TEST(RecordStore, AFileWhereTheCollectionOrTheStoreFolderShouldBeIsAnError) {
    {
        const TempDir dir;
        fs::create_directories(items_file(dir));  // the collection's name is taken by a folder
        EXPECT_TRUE(fails_with<StoreError::Io>(house_store(dir).load_collection("items")));
        EXPECT_TRUE(fs::is_directory(items_file(dir)));
    }
    {
        const TempDir dir;
        write_text(dir / "apps" / "house", "not a folder");
        EXPECT_THAT(house_store(dir).save_collection("items", 0, values({"1"})),
                    HoldsError(StoreError{StoreError::Io{std::make_error_code(std::errc::not_a_directory)}}));
        EXPECT_EQ(read_text(dir / "apps" / "house"), "not a folder");
    }
}

TEST(RecordStore, AFailedWriteLeavesThePreviousFileWhole) {
    const struct {
        std::string_view name;
        FsOp op;
        int error_number;
        bool after_the_read;  // the save's read of the stored file opens it first
    } cases[] = {
        {"folder creation", FsOp::Mkdir, EACCES, false},
        {"temporary file creation", FsOp::Open, EMFILE, true},
        {"write", FsOp::Write, ENOSPC, false},
        {"flush", FsOp::Fsync, EIO, false},
        {"rename", FsOp::Rename, EIO, false},
    };
    // A collection of over a mebibyte goes into its temporary file while it is encoded,
    // before the stored file is read; a small one only once the checks passed.
    std::vector<json::Value> large;
    for (int i = 0; i < 10'000; ++i) large.emplace_back(std::string(128, 'x'));
    for (const auto& c : cases) {
        for (const bool is_large : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (is_large ? ", large" : ", small"));
            const faults::Scope planted;
            const TempDir dir;
            const RecordStore store = house_store(dir);
            const std::vector<json::Value> next = is_large ? large : values({"2"});
            ASSERT_THAT(store.save_collection("items", 0, values({"1"})), HasValue());
            if (c.after_the_read && !is_large) faults::pass_next(c.op);
            faults::fail_next(c.op, c.error_number);
            EXPECT_THAT(
                store.save_collection("items", 1, next),
                HoldsError(StoreError{StoreError::Io{std::error_code(c.error_number, std::generic_category())}}));
            EXPECT_EQ(read_text(items_file(dir)), items_text(1, "[1]"));
            EXPECT_EQ(names_in(house_root(dir)), std::vector<std::string>{"items.json"});
            EXPECT_THAT(store.save_collection("items", 1, next), HasValue());
            const auto loaded = store.load_collection("items");
            ASSERT_THAT(loaded, HasValue());
            EXPECT_EQ(loaded->records, next);
        }
    }
}

// ---- the journal of changes ----

fs::path items_journal(const TempDir& dir) { return house_root(dir) / "items.journal"; }

// The collection as its files hold it.
std::expected<RecordEnvelope, StoreError> load_items(const TempDir& dir) {
    return house_store(dir).load_collection("items");
}

std::vector<Value> records_of(const std::expected<RecordEnvelope, StoreError>& envelope) {
    return envelope ? envelope->records : std::vector<Value>{};
}

TEST(RecordStoreJournal, ChangesGoBesideTheFileAndEveryReadAppliesThem) {
    const TempDir dir;
    {
        const RecordStore store = house_store(dir);
        ASSERT_THAT(store.save_collection("items", 0, values({R"("a")", R"("b")", R"("c")"})), HasValue());
        const std::string file = read_text(items_file(dir));
        const struct {
            std::size_t at;
            std::size_t removed;
            std::vector<Value> inserted;
            std::vector<Value> after;
        } changes[] = {
            {1, 1, values({R"({"b":2,"a":1})"}), values({R"("a")", R"({"a":1,"b":2})", R"("c")"})},
            {3, 0, values({R"("d")"}), values({R"("a")", R"({"a":1,"b":2})", R"("c")", R"("d")"})},
            {0, 1, {}, values({R"({"a":1,"b":2})", R"("c")", R"("d")"})},
            {1, 2, values({R"("x")", R"("y")", R"("z")"}), values({R"({"a":1,"b":2})", R"("x")", R"("y")", R"("z")"})},
        };
        std::uint64_t revision = 1;
        for (const auto& c : changes) {
            SCOPED_TRACE(revision);
            EXPECT_THAT(store.save_change("items", revision, c.at, c.removed, c.inserted), HoldsValue(revision + 1));
            ++revision;
            EXPECT_EQ(read_text(items_file(dir)), file);  // the file is not written again
            const auto loaded = store.load_collection("items");
            ASSERT_THAT(loaded, HasValue());
            EXPECT_EQ(loaded->revision, revision);
            EXPECT_EQ(loaded->records, c.after);
        }
        EXPECT_THAT(store.unchanged_revision("items"), HoldsValue(std::optional<std::uint64_t>(5)));
    }
    const auto fresh = load_items(dir);
    ASSERT_THAT(fresh, HasValue());
    EXPECT_EQ(fresh->revision, 5u);
    EXPECT_EQ(fresh->records, values({R"({"a":1,"b":2})", R"("x")", R"("y")", R"("z")"}));
    const RecordStore store = house_store(dir);
    const auto snapshot = store.export_snapshot({});
    ASSERT_THAT(snapshot, HasValue());
    EXPECT_EQ(snapshot->collections[0], *fresh);

    // A whole save takes the journal's changes into the file and removes it.
    ASSERT_THAT(store.save_collection("items", 5, values({"1"})), HasValue());
    EXPECT_FALSE(fs::exists(items_journal(dir)));
    EXPECT_EQ(read_text(items_file(dir)), items_text(6, "[1]"));
}

TEST(RecordStoreJournal, AJournalPastHalfTheFileIsWrittenIntoIt) {
    const TempDir dir;
    const RecordStore store = house_store(dir);
    std::vector<Value> expected;
    for (int i = 0; i < 40; ++i) expected.emplace_back(fmt::format("{:0>100}", i));
    ASSERT_THAT(store.save_collection("items", 0, expected), HasValue());
    const std::uint64_t file_bytes = fs::file_size(items_file(dir));
    std::uint64_t revision = 1;
    std::size_t whole_writes = 0;
    for (int n = 0; n < 200; ++n) {
        const auto at = static_cast<std::size_t>(n % 40);
        expected[at] = Value(fmt::format("{:x>100}", n));
        ASSERT_THAT(store.save_change("items", revision, at, 1, std::span(&expected[at], 1)), HoldsValue(revision + 1));
        ++revision;
        if (!fs::exists(items_journal(dir))) {
            ++whole_writes;
            EXPECT_EQ(read_text(items_file(dir)), items_text(revision, json::write_compact(Value(expected)).value()));
        } else {
            EXPECT_LE(fs::file_size(items_journal(dir)), file_bytes / 2 + 4096);
        }
    }
    EXPECT_GE(whole_writes, 2u);
    EXPECT_LE(whole_writes, 200u / 20);
    EXPECT_EQ(records_of(load_items(dir)), expected);
}

TEST(RecordStoreJournal, AChangeNeedsTheFilesTheStoreKnows) {
    const TempDir dir;
    const RecordStore store = house_store(dir);
    // A collection without a file takes a change at its start, written whole.
    EXPECT_THAT(store.save_change("items", 0, 0, 0, values({"1"})), HoldsValue(1u));
    EXPECT_EQ(read_text(items_file(dir)), items_text(1, "[1]"));
    ASSERT_THAT(store.save_change("items", 1, 1, 0, values({"2"})), HoldsValue(2u));
    const auto conflict = [](std::uint64_t expected, std::uint64_t stored) {
        return HoldsError(StoreError{StoreError::RevisionConflict{expected, stored}});
    };
    EXPECT_THAT(store.save_change("items", 1, 0, 1, values({"3"})), conflict(1, 2));
    EXPECT_THAT(store.save_change("items", 2, 3, 0, values({"3"})), conflict(2, 2));  // past the end
    EXPECT_THAT(store.save_change("items", 2, 1, 2, {}), conflict(2, 2));
    EXPECT_THAT(store.save_change("notes", 2, 0, 0, {}),
                HoldsError(StoreError{StoreError::UnknownCollection{"notes"}}));
    EXPECT_THAT(store.save_change("items", 2, 0, 0, std::vector<Value>{nested_value(126)}),
                HoldsError(StoreError{StoreError::RecordTooLarge{262'144}}));
    // The same revision written by another hand: the change's place may not be the same.
    write_text(items_file(dir), items_text(2, "[7,8,9]"));
    EXPECT_THAT(store.save_change("items", 2, 0, 1, values({"3"})), conflict(2, 2));
    EXPECT_EQ(read_text(items_file(dir)), items_text(2, "[7,8,9]"));
    ASSERT_THAT(store.load_collection("items"), HasValue());
    EXPECT_THAT(store.save_change("items", 2, 0, 1, values({"3"})), HoldsValue(3u));
    EXPECT_EQ(records_of(store.load_collection("items")), values({"3", "8", "9"}));
}

TEST(RecordStoreJournal, ALastLineCutShortIsNoChangeAndTheNextTakesItsPlace) {
    const TempDir dir;
    {
        const RecordStore store = house_store(dir);
        ASSERT_THAT(store.save_collection("items", 0, values({"1"})), HasValue());
        ASSERT_THAT(store.save_change("items", 1, 1, 0, values({"2"})), HasValue());
    }
    std::uint64_t revision = 2;
    // Cut within the line, and a line whose end reached the disk before its middle did.
    for (const std::string_view cut :
         {R"({"revision":3,"at":2,"removed":0,"records":[3)"sv, "{\"revision\":3,\"at\":2,\0\0\0\0\n"sv}) {
        SCOPED_TRACE(cut);
        const std::string journal = read_text(items_journal(dir));
        write_text(items_journal(dir), journal + std::string(cut));
        const RecordStore store = house_store(dir);
        const auto loaded = store.load_collection("items");
        ASSERT_THAT(loaded, HasValue());
        EXPECT_EQ(loaded->revision, revision);
        EXPECT_EQ(loaded->records, values({"1", "2"}));
        ASSERT_THAT(store.save_change("items", revision, 2, 0, values({"3"})), HoldsValue(revision + 1));
        EXPECT_EQ(records_of(load_items(dir)), values({"1", "2", "3"}));
        ASSERT_THAT(store.save_change("items", revision + 1, 2, 1, {}), HoldsValue(revision + 2));
        revision += 2;
        EXPECT_FALSE(fs::exists(house_root(dir) / "quarantine"));
    }
}

TEST(RecordStoreJournal, AStaleOrDamagedJournalIsSetAside) {
    const std::string header = R"({"baseRevision":1,"baseBytes":93})";
    const std::string one = R"({"revision":2,"at":1,"removed":0,"records":[2]})";
    const struct {
        std::string_view name;
        std::string journal;
        bool refused;  // the read fails as Quarantined, else it reads the file alone
    } cases[] = {
        {"of another file",
         R"({"baseRevision":1,"baseBytes":92})"
         "\n" +
             one + "\n",
         false},
        {"of an earlier revision",
         R"({"baseRevision":0,"baseBytes":93})"
         "\n" +
             one + "\n",
         false},
        {"damaged line before the last", header + "\n{\"revision\":2,\n" + one + "\n", true},
        {"header cut short", R"({"baseRevision":1,)", true},
        {"revision skipped",
         header + "\n" +
             R"({"revision":3,"at":1,"removed":0,"records":[2]})"
             "\n",
         true},
        {"change past the end",
         header + "\n" +
             R"({"revision":2,"at":2,"removed":0,"records":[2]})"
             "\n",
         true},
        {"removes more than there is",
         header + "\n" +
             R"({"revision":2,"at":0,"removed":2,"records":[]})"
             "\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        ASSERT_THAT(house_store(dir).save_collection("items", 0, values({"1"})), HasValue());
        ASSERT_EQ(fs::file_size(items_file(dir)), 93u);
        write_text(items_journal(dir), c.journal);
        const auto loaded = load_items(dir);
        const fs::path quarantine = house_root(dir) / "quarantine";
        const std::vector<std::string> moved = names_in(quarantine);
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_TRUE(moved[0].ends_with("-items.journal")) << moved[0];
        EXPECT_EQ(read_text(quarantine / moved[0]), c.journal);
        if (c.refused) EXPECT_TRUE(fails_with<StoreError::Quarantined>(loaded));
        else EXPECT_THAT(loaded, HoldsValue(RecordEnvelope{1, "com.zelvo.house", "items", 1, values({"1"})}));
        EXPECT_THAT(load_items(dir), HoldsValue(RecordEnvelope{1, "com.zelvo.house", "items", 1, values({"1"})}));
    }
}

TEST(RecordStoreJournal, AFailedChangeLeavesTheCollectionAsItWas) {
    const struct {
        std::string_view name;
        FsOp op;
        int error_number;
        bool journal_exists;  // the change is appended to a journal, else it starts one
    } cases[] = {
        {"new journal written", FsOp::Write, ENOSPC, false}, {"new journal flushed", FsOp::Fsync, EIO, false},
        {"new journal renamed", FsOp::Rename, EIO, false},   {"journal opened", FsOp::Open, EMFILE, true},
        {"change written", FsOp::Write, ENOSPC, true},       {"change flushed", FsOp::Fsync, EIO, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const faults::Scope planted;
        const TempDir dir;
        const RecordStore store = house_store(dir);
        ASSERT_THAT(store.save_collection("items", 0, values({"1"})), HasValue());
        std::uint64_t revision = 1;
        if (c.journal_exists) {
            ASSERT_THAT(store.save_change("items", revision, 1, 0, values({"2"})), HasValue());
            ++revision;
        }
        const std::string file = read_text(items_file(dir));
        const std::string journal = c.journal_exists ? read_text(items_journal(dir)) : "";
        faults::fail_next(c.op, c.error_number);
        EXPECT_THAT(store.save_change("items", revision, 0, 1, values({"9"})),
                    HoldsError(StoreError{StoreError::Io{std::error_code(c.error_number, std::generic_category())}}));
        EXPECT_EQ(read_text(items_file(dir)), file);
        if (c.journal_exists) EXPECT_EQ(read_text(items_journal(dir)), journal);
        else EXPECT_FALSE(fs::exists(items_journal(dir)));
        EXPECT_EQ(names_in(house_root(dir)).size(), c.journal_exists ? 2u : 1u);
        // The store still knows the files, so the change can be made again.
        EXPECT_THAT(store.save_change("items", revision, 0, 1, values({"9"})), HoldsValue(revision + 1));
        EXPECT_EQ(records_of(load_items(dir)).front(), parsed("9"));
    }
}

// ---- the shared lock ----

// An import as the backup's restore makes it: records taken as stored, emptying allowed.
std::expected<std::vector<std::string>, StoreError> import_as_stored(const RecordStore& store, StoreSnapshot snapshot) {
    return store.import_snapshot(std::move(snapshot), records_as_stored(store.collections()));
}

TEST(RecordStoreLock, EveryStoreOfOneAppFolderSharesOneLock) {
    const TempDir dir;
    const TempDir other;
    const RecordStore first = house_store(dir);
    const RecordStore second(dir.path() / "apps" / ".." / ".", app_work::AppId::House, {"items"});
    const RecordStore copy = first;  // NOLINT(performance-unnecessary-copy-initialization)
    const RecordStore agenda(dir.path(), app_work::AppId::Agenda, app_collection_names(app_work::AppId::Agenda));
    const RecordStore elsewhere = house_store(other);
    first.poison_for_test();
    const StoreError internal{StoreError::InternalState{}};
    EXPECT_THAT(copy.load_collection("items"), HoldsError(internal));
    EXPECT_THAT(second.load_collection("items"), HoldsError(internal));
    EXPECT_THAT(second.save_collection("items", 0, {}), HoldsError(internal));
    const auto exported = second.export_snapshot({});
    ASSERT_FALSE(exported.has_value());
    EXPECT_EQ(exported.error(), internal);
    const auto imported = import_as_stored(second, StoreSnapshot{1, "com.zelvo.house", {}, {}});
    EXPECT_THAT(imported, HasValue());  // nothing to write, so the lock is never asked for
    EXPECT_THAT(
        import_as_stored(
            second, StoreSnapshot{1, "com.zelvo.house", {RecordEnvelope{1, "com.zelvo.house", "items", 1, {}}}, {}}),
        HoldsError(internal));
    EXPECT_THAT(agenda.load_collection("events"), HasValue());
    EXPECT_THAT(elsewhere.load_collection("items"), HasValue());
    EXPECT_FALSE(fs::exists(house_root(dir)));
}

TEST(RecordStoreLock, TwoStoresSavingAtOnceNeverBothWin) {
    const TempDir dir;
    const RecordStore first = house_store(dir);
    const RecordStore second = house_store(dir);
    using Result = std::expected<RecordEnvelope, StoreError>;
    for (std::uint64_t round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::latch start(2);
        std::optional<Result> a;
        std::optional<Result> b;
        {
            const auto save = [&](const RecordStore& store, std::optional<Result>& out, int record) {
                start.arrive_and_wait();
                out = store.save_collection("items", round, {Value(record)});
            };
            std::jthread one(save, std::cref(first), std::ref(a), 1);
            std::jthread two(save, std::cref(second), std::ref(b), 2);
        }
        ASSERT_TRUE(a && b);
        ASSERT_NE(a->has_value(), b->has_value()) << "exactly one save wins";
        const Result& lost = a->has_value() ? *b : *a;
        const Result& won = a->has_value() ? *a : *b;
        EXPECT_THAT(lost, HoldsError(StoreError{StoreError::RevisionConflict{round, round + 1}}));
        EXPECT_THAT(first.load_collection("items"), HoldsValue(*won));
    }
}

// ---- export and import ----

RecordStore focus_store(const TempDir& dir) {
    return RecordStore(dir.path(), app_work::AppId::Focus, app_collection_names(app_work::AppId::Focus));
}

TEST(RecordStoreSnapshot, ExportLeavesOutTheNamedCollectionsAndListsThemAsGiven) {
    const TempDir dir;
    const RecordStore store = focus_store(dir);
    ASSERT_THAT(store.save_collection("sessions", 0, values({R"({"b":2,"a":1})"})), HasValue());
    const StoreSnapshot expected{
        1,
        "com.zelvo.focus",
        {RecordEnvelope{1, "com.zelvo.focus", "preparations", 0, {}},
         RecordEnvelope{1, "com.zelvo.focus", "sessions", 1, values({R"({"a":1,"b":2})"})}},
        {"alerts", "nope"},
    };
    EXPECT_THAT(store.export_snapshot({"alerts", "nope"}), HoldsValue(expected));
    const auto all = store.export_snapshot({});
    ASSERT_THAT(all, HasValue());
    EXPECT_EQ(all->collections.size(), 3u);
    EXPECT_TRUE(all->excluded_collections.empty());
}

TEST(RecordStoreSnapshot, ExportReadsBackAndImportsIntoAnotherDataFolder) {
    const TempDir dir;
    const TempDir target_dir;
    const RecordStore source = focus_store(dir);
    ASSERT_THAT(source.save_collection("sessions", 0, values({"1"})), HasValue());
    ASSERT_THAT(source.save_collection("sessions", 1, values({R"({"k":"v"})", "[2]"})), HasValue());
    ASSERT_THAT(source.save_collection("alerts", 0, values({"true"})), HasValue());
    const auto exported = source.export_snapshot({"preparations"});
    ASSERT_THAT(exported, HasValue());
    const auto text = json::write_compact(json::to_value(*exported));
    ASSERT_THAT(text, HasValue());
    EXPECT_THAT(parse_store_snapshot(*text), HoldsValue(*exported));

    const RecordStore target = focus_store(target_dir);
    ASSERT_THAT(target.save_collection("alerts", 0, values({"false"})), HasValue());
    ASSERT_THAT(target.save_collection("alerts", 1, values({"false"})), HasValue());
    EXPECT_THAT(import_as_stored(target, parse_store_snapshot(*text).value()),
                HoldsValue(std::vector<std::string>{"sessions", "alerts"}));
    // Each collection gets the next revision of the target, whatever the snapshot carried.
    EXPECT_THAT(target.load_collection("sessions"),
                HoldsValue(RecordEnvelope{1, "com.zelvo.focus", "sessions", 1, values({R"({"k":"v"})", "[2]"})}));
    EXPECT_THAT(target.load_collection("alerts"),
                HoldsValue(RecordEnvelope{1, "com.zelvo.focus", "alerts", 3, values({"true"})}));
}

TEST(RecordStoreSnapshot, ImportChecksAppSchemaAndNamesBeforeWritingAnything) {
    const RecordEnvelope sessions{1, "com.zelvo.focus", "sessions", 9, values({"1"})};
    const RecordEnvelope unknown{1, "com.zelvo.focus", "notes", 1, {}};
    const struct {
        std::string_view name;
        StoreSnapshot snapshot;
        StoreError error;
    } cases[] = {
        {"other app", StoreSnapshot{1, "com.zelvo.agenda", {sessions}, {}},
         StoreError{StoreError::ForeignData{"com.zelvo.focus", "com.zelvo.agenda"}}},
        {"newer schema", StoreSnapshot{2, "com.zelvo.focus", {sessions}, {}},
         StoreError{StoreError::NewerSchema{2, 1}}},
        {"unknown collection after a good one", StoreSnapshot{1, "com.zelvo.focus", {sessions, unknown}, {}},
         StoreError{StoreError::UnknownCollection{"notes"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        // A damaged file is not even read: nothing is quarantined.
        write_text(dir / "apps" / "focus" / "sessions.json", "broken");
        EXPECT_THAT(import_as_stored(focus_store(dir), c.snapshot), HoldsError(c.error));
        EXPECT_EQ(read_text(dir / "apps" / "focus" / "sessions.json"), "broken");
        EXPECT_FALSE(fs::exists(dir / "apps" / "focus" / "quarantine"));
    }
}

TEST(RecordStoreSnapshot, AFailedImportKeepsTheCollectionsWrittenBeforeIt) {
    const TempDir dir;
    const RecordStore store = focus_store(dir);
    const StoreSnapshot snapshot{
        1,
        "com.zelvo.focus",
        {RecordEnvelope{1, "com.zelvo.focus", "preparations", 5, values({"1"})},
         RecordEnvelope{1, "com.zelvo.focus", "sessions", 5, std::vector<Value>(20'001, Value(0))}},
        {}};
    EXPECT_THAT(import_as_stored(store, snapshot), HoldsError(StoreError{StoreError::TooManyRecords{20'001, 20'000}}));
    EXPECT_THAT(store.load_collection("preparations"),
                HoldsValue(RecordEnvelope{1, "com.zelvo.focus", "preparations", 1, values({"1"})}));
    EXPECT_FALSE(fs::exists(dir / "apps" / "focus" / "sessions.json"));
}

// An import reads every record with its collection's reader, tells them apart by their keys
// and, unless allowed, never empties a collection that holds records; each refusal comes
// before anything is written.
TEST(RecordStoreSnapshot, ImportReadsEveryRecordBeforeWritingAnything) {
    // A record reads when it is an object with a text "id", its key.
    const auto reader = [](std::string collection, Emptying emptying) {
        return ImportReader{std::move(collection),
                            [](const Value& value) {
                                using Key = std::expected<std::optional<std::string>, std::string>;
                                if (!value.is_object() || !value.contains("id") || !value["id"].is_string())
                                    return Key(std::unexpected(std::string("missing field `id`")));
                                return Key(value["id"].get<std::string>());
                            },
                            emptying};
    };
    const auto envelope = [](std::string collection, std::initializer_list<std::string_view> records) {
        return RecordEnvelope{1, "com.zelvo.focus", std::move(collection), 1, values(records)};
    };
    const RecordEnvelope good = envelope("preparations", {R"({"id":"p"})"});
    const struct {
        std::string_view name;
        std::vector<RecordEnvelope> collections;
        Emptying sessions;
        std::optional<StoreError> error;
    } cases[] = {
        {"a record that does not read",
         {good, envelope("sessions", {R"({"id":"a"})", R"({"oops":1})"})},
         Emptying::Allowed,
         StoreError{StoreError::UnreadableRecord{"sessions", 2, "missing field `id`"}}},
        {"a repeated id",
         {good, envelope("sessions", {R"({"id":"a"})", R"({"id":"a","x":1})"})},
         Emptying::Allowed,
         StoreError{StoreError::RepeatedId{"sessions", "a"}}},
        {"a collection without a reader",
         {good, envelope("alerts", {})},
         Emptying::Allowed,
         StoreError{StoreError::UnknownCollection{"alerts"}}},
        {"the stored sessions emptied",
         {good, envelope("sessions", {})},
         Emptying::Refused,
         StoreError{StoreError::WouldEmpty{"sessions", 1}}},
        {"emptied where allowed", {good, envelope("sessions", {})}, Emptying::Allowed, std::nullopt},
        {"an empty collection left empty",
         {envelope("preparations", {}), envelope("sessions", {R"({"id":"b"})"})},
         Emptying::Refused,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const RecordStore store = focus_store(dir);
        ASSERT_THAT(store.save_collection("sessions", 0, values({R"({"id":"s"})"})), HasValue());
        const ImportReader readers[] = {reader("preparations", Emptying::Refused), reader("sessions", c.sessions)};
        const auto imported = store.import_snapshot(StoreSnapshot{1, "com.zelvo.focus", c.collections, {}}, readers);
        if (c.error) {
            EXPECT_THAT(imported, HoldsError(*c.error));
            EXPECT_FALSE(fs::exists(dir / "apps" / "focus" / "preparations.json"));
            EXPECT_THAT(store.load_collection("sessions"),
                        HoldsValue(RecordEnvelope{1, "com.zelvo.focus", "sessions", 1, values({R"({"id":"s"})"})}));
        } else {
            EXPECT_THAT(imported, HasValue());
        }
    }
}

// ---- messages ----

TEST(StoreErrorMessage, EveryTextIsInTheCatalogueFragment) {
    const auto fragment = json::parse(read_text(fs::path(ZELVO_SOURCE_DIR) / "src/apps/shared/store.messages.json"));
    ASSERT_THAT(fragment, HasValue());
    const Value& messages = fragment->value();
    for (std::string_view key :
         {"backend.shared.store.thisTypeOfRecord", "backend.shared.store.thisDataBelongsTo",
          "backend.shared.store.thisDataWasChanged", "backend.shared.store.thisSetOfRecords",
          "backend.shared.store.oneOfRecordsIs", "backend.shared.store.zelvoSInternalState",
          "backend.shared.store.couldNotSaveRecords", "backend.shared.store.importRecordUnreadable",
          "backend.shared.store.importRepeatedId", "backend.shared.store.importWouldEmpty"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(messages.contains(key));
        EXPECT_TRUE(messages[std::string(key)].contains("en-US"));
        EXPECT_TRUE(messages[std::string(key)].contains("pt-PT"));
    }
    // The fixed texts are found again by their Portuguese wording, so it must match exactly.
    const struct {
        std::string_view key;
        std::string_view text;
    } fixed[] = {
        {"backend.text.sharedStore.estesDadosForamGuardados", store_texts::newer_schema},
        {"backend.text.sharedStore.oFicheiroDeRegistos", store_texts::too_large},
        {"backend.text.sharedStore.oFicheiroDeRegistos2", store_texts::damaged},
        {"backend.text.sharedStore.oFicheiroDeRegistos3", store_texts::other_app},
        {"backend.text.sharedStore.oFicheiroDeRegistos4", store_texts::no_revision},
    };
    for (const auto& c : fixed) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(messages.contains(c.key));
        EXPECT_EQ(messages[std::string(c.key)].value("pt-PT", ""), c.text);
        EXPECT_TRUE(messages[std::string(c.key)].contains("en-US"));
    }
}

TEST(StoreErrorMessage, GivesTheKeyOrTheFixedTextOfEachCase) {
    const struct {
        StoreError error;
        Message message;
    } cases[] = {
        {StoreError{StoreError::UnknownCollection{"x"}}, Message::key("backend.shared.store.thisTypeOfRecord")},
        {StoreError{StoreError::ForeignData{"a", "b"}}, Message::key("backend.shared.store.thisDataBelongsTo")},
        {StoreError{StoreError::NewerSchema{2, 1}}, Message::key("backend.text.sharedStore.estesDadosForamGuardados")},
        {StoreError{StoreError::RevisionConflict{1, 2}}, Message::key("backend.shared.store.thisDataWasChanged")},
        {StoreError{StoreError::CollectionTooLarge{1}}, Message::key("backend.shared.store.thisSetOfRecords")},
        {StoreError{StoreError::RecordTooLarge{1}}, Message::key("backend.shared.store.oneOfRecordsIs")},
        {StoreError{StoreError::TooManyRecords{2, 1}}, Message::key("backend.shared.store.thisSetOfRecords")},
        {quarantined_at("/q/1-items.json", store_texts::other_app),
         Message::key("backend.text.sharedStore.oFicheiroDeRegistos3")},
        {quarantined_at("/q/1-items.json", store_texts::damaged),
         Message::key("backend.text.sharedStore.oFicheiroDeRegistos2")},
        {quarantined_at("/q/1-items.json", "a note of another kind"), Message::fixed("a note of another kind")},
        {StoreError{StoreError::InternalState{}}, Message::key("backend.shared.store.zelvoSInternalState")},
        {StoreError{StoreError::Encode{"bad"}}, Message::key("backend.shared.store.couldNotSaveRecords")},
        {StoreError{StoreError::Io{std::make_error_code(std::errc::io_error)}},
         Message::key("backend.shared.store.couldNotSaveRecords")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.describe());
        EXPECT_EQ(c.error.message(), c.message);
    }
}

}  // namespace
}  // namespace zelvo
