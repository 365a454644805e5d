// The companion files: each record's reader, the file reading and replacing rules, and the
// byte-for-byte round trip of what is written.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "companions_fixtures.hpp"
#include "modules/companions/bridge_records.hpp"
#include "modules/companions/consent_record.hpp"
#include "modules/companions/store_files.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::companions {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// "" when the text reads, else the reader's message.
template <class T>
std::string read_fault(std::string_view text) {
    auto read = json::read_text<T>(text, companion_parse_limits);
    return read ? "" : read.error().text();
}

struct Case {
    std::string text;
    std::string fault;  // a part of the message; "" when the text must read
};

// The record type cannot be deduced from the cases, so the caller names it. A fault is matched as
// a part of the message, which leaves positions and other details in it free to change.
template <class T>
void expect_faults(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An empty fault needs its own branch: HasSubstr with an empty string matches any message,
        // so a text that wrongly failed would pass.
        if (c.fault.empty()) EXPECT_EQ(read_fault<T>(c.text), "");
        else EXPECT_THAT(read_fault<T>(c.text), HasSubstr(c.fault));
    }
}

const std::string projection_text = testing::compact_of(testing::valid_projection());

// Both arguments are pasted in as raw JSON, so a case can put a wrong type in either place. The
// fixed revision 3 differs from the default 0, which lets a test tell a document that was read
// from one that was merely defaulted.
std::string document_with(std::string_view creatures, std::string_view selection = "{}") {
    return std::string(R"({"schemaVersion":1,"revision":3,"creatures":)") + std::string(creatures) +
           R"(,"selection":)" + std::string(selection) + "}";
}

// The source is raw JSON and must bring its own quotes, which is what allows null or an object
// there. Text in extra must start with its comma, because it follows the source directly.
std::string stored_with(std::string_view source, std::string_view extra = "") {
    return R"({"projection":)" + projection_text + R"(,"observedAtUtc":"2026-01-01T00:00:00Z","source":)" +
           std::string(source) + std::string(extra) + "}";
}

// The reader judges form and not meaning: schema version 7 and the creature key "A" both read.
TEST(StoreDocumentReader, RefusesWhatTheRecordDoesNotHold) {
    const std::string one = std::string(R"({"A":)") + stored_with(R"("file")") + "}";
    // The positional form needs all four values here. Whole-number fields refuse -1, and also 1.0
    // although its value is whole. Variant names depend on case, so "Bridge" is unknown. Unknown
    // keys are refused at each level tried: the document, a stored creature and the selection.
    expect_faults<StoreDocument>({
        {document_with(one), ""},
        {R"({"schemaVersion":7,"revision":0,"creatures":{},"selection":{}})", ""},
        {R"([1,0,{},{}])", ""},
        {R"([1,0,{}])", "invalid length 3, expected struct StoreDocument with 4 elements"},
        {R"({"schemaVersion":1,"creatures":{},"selection":{}})", "missing field `revision`"},
        {R"({"schemaVersion":1,"revision":0,"creatures":{},"selection":{},"x":1})", "unknown field `x`"},
        {R"({"schemaVersion":1,"revision":-1,"creatures":{},"selection":{}})", "expected u64"},
        {R"({"schemaVersion":1.0,"revision":0,"creatures":{},"selection":{}})", "expected u32"},
        {R"({"schemaVersion":1,"schemaVersion":1,"revision":0,"creatures":{},"selection":{}})",
         "duplicate field `schemaVersion`"},
        {R"({"schemaVersion":1,"revision":0,"creatures":{},"selection":null})", "expected struct Selection"},
        {R"({"schemaVersion":1,"revision":0,"creatures":[],"selection":{}})", "expected a map"},
        {R"("store")", "expected struct StoreDocument"},
        {document_with(std::string(R"({"A":)") + stored_with(R"("file")", R"(,"note":1)") + "}"),
         "unknown field `note`"},
        {document_with(std::string(R"({"A":)") + stored_with(R"("Bridge")") + "}"), "unknown variant `Bridge`"},
        {document_with(std::string(R"({"A":)") + stored_with(R"(null)") + "}"), "invalid type: null"},
        {document_with("{}", R"({"principal":"A","extra":[]})"), "unknown field `extra`"},
    });
}

// A repeated key is an error for a record's own fields but not among the creatures, where the last
// entry replaces the earlier one.
TEST(StoreDocumentReader, ReadsEnumerationFormsAndKeepsTheLaterOfARepeatedCreature) {
    // Revision 9 marks the second entry, so the check below can tell which of the two was kept.
    // That entry also writes its source as an object with a null value, the longer form of
    // "bridge", and its time "later" shows that the reader does not check timestamps.
    auto later = testing::valid_projection(testing::creature_a, 9);
    const std::string creatures = std::string(R"({"A":)") + stored_with(R"("file")") + R"(,"A":{"projection":)" +
                                  testing::compact_of(later) + R"(,"observedAtUtc":"later","source":{"bridge":null}}})";
    const auto store = json::read_text<StoreDocument>(document_with(creatures), companion_parse_limits);
    // The lines below look inside the result, so the test must stop here if the read failed.
    ASSERT_TRUE(store.has_value()) << store.error().text();
    ASSERT_EQ(store->creatures.size(), 1u);
    EXPECT_EQ(store->creatures.at("A").projection.revision, 9u);
    EXPECT_EQ(store->creatures.at("A").source, ProjectionSource::Bridge);
}

// Missing keys take their defaults, and the positional form may stop early, unlike that of the
// store document. Three companions and repeated favourites are read as they stand; the cap of two
// is applied by prune_selection, not by the reader.
TEST(SelectionReader, EveryKeyMayBeMissingAndNothingElseMayBeThere) {
    const struct {
        std::string_view text;
        Selection selection;
    } reads[] = {
        {"{}", {}},
        {"[]", {}},
        {R"({"principal":null})", {}},
        {R"(["A"])", {.principal = "A"}},
        {R"({"favourites":["X","X"],"principal":"A"})", {.principal = "A", .favourites = {"X", "X"}}},
        {R"(["A",["B","C","D"],["E"]])", {.principal = "A", .companions = {"B", "C", "D"}, .favourites = {"E"}}},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(json::read_text<Selection>(r.text, companion_parse_limits), r.selection);
    }
    // Null is accepted for the principal, which may be absent, but not for a list. A surplus
    // fourth value is reported as trailing characters, since a position has no name that could be
    // called unknown.
    expect_faults<Selection>({
        {R"(["A",[],[],1])", "trailing characters"},
        {R"({"companions":null})", "expected a sequence"},
        {R"({"companions":[1]})", "expected a string"},
        {R"({"principal":"A","principal":"B"})", "duplicate field `principal`"},
        {R"({"pick":"A"})", "unknown field `pick`, expected one of `principal`, `companions`, `favourites`"},
        {"null", "expected struct Selection"},
    });
}

TEST(ProjectionReader, TakesAnyKeyOrderAndThePositionalForm) {
    const auto value = json::to_value(testing::valid_projection());
    // Inserting the members from last to first gives the reversed text only as long as the JSON
    // value keeps insertion order.
    json::Value reversed = json::Value::object();
    std::vector<std::pair<std::string, json::Value>> members;
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), it.value());
    for (auto it = members.rbegin(); it != members.rend(); ++it) reversed[it->first] = it->second;
    // The positional form carries no keys, so it depends on to_value listing the members in the
    // order in which the reader takes them.
    json::Value positional = json::Value::array();
    for (const auto& [key, member] : members) positional.push_back(member);
    for (const auto& form : {reversed, positional}) {
        EXPECT_EQ(json::read_text<CompanionProjection>(testing::compact(form), companion_parse_limits),
                  testing::valid_projection());
    }
    json::Value short_form = positional;
    // Dropping the last value leaves twelve of the thirteen, which must fail instead of defaulting
    // the final field.
    short_form.erase(short_form.size() - 1);
    json::Value no_expression = value;
    no_expression["visual"].erase("baseExpression");
    json::Value fraction = value;
    // Assigns a floating-point number, so the text carries a fraction and is refused even though
    // the value is whole.
    fraction["revision"] = 1.0;
    json::Value extra = value;
    // Even a null value does not excuse an unknown key.
    extra["extra"] = nullptr;
    expect_faults<CompanionProjection>({
        {testing::compact(short_form), "expected struct CompanionProjection with 13 elements"},
        {testing::compact(no_expression), "missing field `baseExpression`"},
        {testing::compact(fraction), "expected u64"},
        {testing::compact(extra), "unknown field `extra`"},
        {projection_text + " {}", "trailing characters"},
    });
}

// Consents that are not named stay false, while the four keys of the record itself have no default
// and must be present.
TEST(ConsentRecordReader, ConsentsMayBeMissingTheRecordsKeysMayNot) {
    const auto read = [](std::string_view text) {
        return json::read_text<ConsentRecord>(text, companion_parse_limits);
    };
    // Comparing the whole record shows that an empty consents object grants nothing. The helpStyle
    // uses the object form with a null value.
    EXPECT_EQ(
        read(R"({"schemaVersion":7,"consents":{},"invitation":"later","helpStyle":{"direct":null}})"),
        (ConsentRecord{.schema_version = 7, .invitation = InvitationState::Later, .help_style = HelpStyle::Direct}));
    EXPECT_EQ(read(R"([1,{"desktopPresence":true},"neverShow","discreet"])"),
              (ConsentRecord{.consents = {.desktop_presence = true},
                             .invitation = InvitationState::NeverShow,
                             .help_style = HelpStyle::Discreet}));
    // Positions stand for consents in order: true, false, true grants the first and the third, and
    // the ones after the end stay false.
    EXPECT_EQ(read(R"({"schemaVersion":1,"consents":[true,false,true],"invitation":"activated",)"
                   R"("helpStyle":"explanatory"})")
                  ->consents,
              (ConsentState{.hub_presence = true, .external_context = true}));
    // A consent must be a real boolean: neither null nor 1 is taken for one. A byte-order mark
    // before the record is refused as well, because it is no JSON blank.
    expect_faults<ConsentRecord>({
        {R"({"schemaVersion":1,"consents":{},"invitation":"notAnswered"})", "missing field `helpStyle`"},
        {R"({"schemaVersion":1,"consents":{"telepathy":true},"invitation":"notAnswered","helpStyle":"direct"})",
         "unknown field `telepathy`"},
        {R"({"schemaVersion":1,"consents":{},"invitation":"notAnswered","helpStyle":"direct","x":0})",
         "unknown field `x`"},
        {R"({"schemaVersion":1,"consents":{"sound":null},"invitation":"notAnswered","helpStyle":"direct"})",
         "expected a boolean"},
        {R"({"schemaVersion":1,"consents":{"sound":1},"invitation":"notAnswered","helpStyle":"direct"})",
         "expected a boolean"},
        {R"({"schemaVersion":1,"consents":{"sound":true,"sound":true},"invitation":"later","helpStyle":"direct"})",
         "duplicate field `sound`"},
        {R"({"schemaVersion":1,"consents":{},"invitation":"maybe","helpStyle":"direct"})", "unknown variant `maybe`"},
        {R"([1,{},"later"])", "expected struct ConsentRecord with 4 elements"},
        {"\xEF\xBB\xBF{}", "expected value"},
    });
}

// A null sessionToken reads the same as a missing one, but a null hubInstanceId is refused, so the
// two optional keys are not interchangeable. One positional value fills hub_instance_id.
TEST(BridgeRecordReader, BothKeysOptionalNoOtherKey) {
    const auto read = [](std::string_view text) { return json::read_text<BridgeRecord>(text, companion_parse_limits); };
    EXPECT_EQ(read("{}"), BridgeRecord{});
    EXPECT_EQ(read(R"({"sessionToken":null})"), BridgeRecord{});
    EXPECT_EQ(read(R"(["hub-1"])"), BridgeRecord{.hub_instance_id = "hub-1"});
    expect_faults<BridgeRecord>({
        {R"({"hubInstanceId":"h","sessionToken":"t","paired":true})", "unknown field `paired`"},
        {R"({"hubInstanceId":null})", "expected a string"},
        {R"({"sessionToken":"a","sessionToken":"b"})", "duplicate field `sessionToken`"},
    });
}

// File errors arrive as a Message and not as text, so they are put into English before they are
// compared. As with read_fault, "" stands for success.
std::string english_fault(const std::expected<StoreDocument, Message>& read) {
    return read ? "" : zelvo::testing::english(read.error());
}

TEST(StoreFiles, ReadsOnlyOneWholeJsonValueFromARegularFileUnderTheLimit) {
    zelvo::testing::TempDir folder;
    const auto path = folder / "projections.json";
    // Reads the path anew at each call, so the result follows whatever the test has just placed
    // there.
    const auto read = [&] { return read_store_file<StoreDocument>(path); };
    // A missing file is not an error, even when its folder is missing too: it gives the default
    // document.
    EXPECT_EQ(read_store_file<StoreDocument>(folder / "absent/projections.json"), StoreDocument{});

    const std::string valid = document_with("{}");
    const std::string not_recognised = "the local companion registry was not recognized: ";
    // The padding keeps the content valid and varies only the size. One blank beyond
    // store_read_limit is refused, although the same document one byte shorter reads. Faults in
    // the content are wrapped in the registry's own sentence, with the reader's message and
    // position after it.
    const struct {
        std::string name;
        std::string text;
        std::string fault;
    } files[] = {
        {"followed by blank lines", valid + "\n\n \t\r\n", ""},
        {"exactly the limit", valid + std::string(store_read_limit - valid.size(), ' '), ""},
        {"one byte over the limit", valid + std::string(store_read_limit - valid.size() + 1, ' '),
         "the local companion registry is larger than the read limit."},
        {"empty", "", not_recognised + "EOF while parsing a value at line 1 column 0"},
        {"blanks only", "  \n", not_recognised + "EOF while parsing a value"},
        {"a byte-order mark", "\xEF\xBB\xBF" + valid, not_recognised + "expected value at line 1 column 1"},
        {"a second value", valid + "\n{}", not_recognised + "trailing characters at line 2 column 1"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        zelvo::testing::write_text(path, f.text);
        if (f.fault.empty()) EXPECT_TRUE(read().has_value()) << english_fault(read());
        else EXPECT_THAT(english_fault(read()), StartsWith(f.fault));
    }

    zelvo::testing::write_text(folder / "elsewhere.json", valid);
    // The old entry has to go first, since create_symlink fails when something already exists at
    // the path.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(folder / "elsewhere.json", path);
    // Revision 3 proves that the target was read; a link treated as missing would give the default
    // revision 0.
    EXPECT_EQ(read()->revision, 3u) << "links are followed";
    std::filesystem::remove(path);
    std::filesystem::create_symlink(folder / "nowhere.json", path);
    EXPECT_EQ(read(), StoreDocument{}) << "a dangling link is a missing file";
    std::filesystem::remove(path);
    // A folder at the path is an error, not a missing file, so it is not mistaken for an empty
    // registry.
    std::filesystem::create_directory(path);
    EXPECT_EQ(english_fault(read()), "the local companion registry is not a file.");
}

TEST(StoreFiles, WritesPrettyWithTwoSpacesAndReadsBackByteForByte) {
    zelvo::testing::TempDir folder;
    // The companions folder does not exist yet, so the first write has to create it.
    const auto path = folder / "companions/projections.json";
    ASSERT_TRUE(write_store_file(path, StoreDocument{}).has_value());
    // Fixes the exact bytes: empty containers stay on one line, an absent principal is written as
    // null, and no line break follows the last brace.
    EXPECT_EQ(zelvo::testing::read_text(path),
              "{\n  \"schemaVersion\": 1,\n  \"revision\": 0,\n  \"creatures\": {},\n  \"selection\": {\n"
              "    \"principal\": null,\n    \"companions\": [],\n    \"favourites\": []\n  }\n}");

    // The creatures are given with B first, so finding A first in the file shows that the order
    // comes from the identifiers and not from insertion.
    StoreDocument store = testing::store_with({testing::creature_b, testing::creature_a});
    // An unfamiliar schema version must survive the round trip instead of being reset to 1.
    store.schema_version = 7;
    // This is the largest 64-bit value. Passing it through a double would round it up to
    // 18446744073709551616, so the equality below would catch that loss.
    store.revision = 18446744073709551615u;
    store.selection = {.principal = std::string(testing::creature_b), .favourites = {std::string(testing::creature_a)}};
    ASSERT_TRUE(write_store_file(path, store).has_value());
    const std::string written = zelvo::testing::read_text(path);
    EXPECT_LT(written.find(testing::creature_a), written.find(testing::creature_b)) << "creatures by their bytes";
    const auto read = read_store_file<StoreDocument>(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, store);
    // Writing what was just read must give the same bytes, so loading and saving without a change
    // leaves the file content alone.
    ASSERT_TRUE(write_store_file(path, *read).has_value());
    EXPECT_EQ(zelvo::testing::read_text(path), written);

    const ConsentRecord consents{
        .schema_version = 7, .consents = {.voice = true}, .invitation = InvitationState::Later};
    ASSERT_TRUE(write_store_file(folder / "consents.json", consents).has_value());
    EXPECT_EQ(read_store_file<ConsentRecord>(folder / "consents.json"), consents);
}

// The failures come from three steps: finding the parent folder, preparing it, and putting the
// file in place.
TEST(StoreFiles, WriteFailuresLeaveTheFileAsItWas) {
    zelvo::testing::TempDir folder;
    zelvo::testing::write_text(folder / "plain-file", "x");
    // A folder with something inside cannot be replaced by a file, which makes the last step of
    // the write fail.
    std::filesystem::create_directories(folder / "taken.json/inside");
    const auto fault = [](const std::expected<void, Message>& written) {
        return written ? "" : zelvo::testing::english(written.error());
    };
    // A bare file name has no parent part, and this is refused instead of writing into the current
    // folder.
    EXPECT_EQ(fault(write_store_file("projections.json", StoreDocument{})),
              "the local companion registry has no folder.");
    // A plain file stands where the folder would have to be, so the folder cannot be created.
    EXPECT_THAT(fault(write_store_file(folder / "plain-file/projections.json", StoreDocument{})),
                StartsWith("could not prepare the companion folder: "));
    EXPECT_THAT(fault(write_store_file(folder / "taken.json", StoreDocument{})),
                StartsWith("could not write the local registry: "));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken.json/inside"));
}

// Identifiers are checked against the creatures in the store, so short keys such as "A" will do
// here.
TEST(StoreDocument, PruningDropsUnknownIdentifiersAndKeepsTwoCompanions) {
    StoreDocument store = testing::store_with({"A", "B", "C", "D"});
    store.revision = 5;
    // Unknown identifiers go before the cap is applied: B, X, C, D becomes B, C, D and then B, C.
    // Cutting to two first would keep B and X and end with B alone.
    store.selection = {.principal = "A", .companions = {"B", "X", "C", "D"}, .favourites = {"X", "B"}};
    prune_selection(store);
    EXPECT_EQ(store.selection, (Selection{.principal = "A", .companions = {"B", "C"}, .favourites = {"B"}}));
    // Pruning leaves the revision alone, so a caller that wants the change counted must raise it
    // itself.
    EXPECT_EQ(store.revision, 5u);
    // An unknown principal is cleared, and no companion moves up to take its place.
    store.selection = {.principal = "X", .companions = {"B", "B"}};
    prune_selection(store);
    EXPECT_EQ(store.selection, (Selection{.companions = {"B", "B"}})) << "repeats stay";
}

}  // namespace
}  // namespace zelvo::companions
