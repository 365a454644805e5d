// Snippets and their placeholders: finding placeholders, filling them (the built-in date and
// time in the local zone, the order of the replacements), the limits of a save at each
// boundary, ids, records that do not read kept in place, and export and import of the store.
#include <ctime>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clipboard_fixture.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::clipboard {
namespace {

using testing::ClipboardStateTest;
using testing::refusal;
using testing::ZoneGuard;

// ---- finding placeholders ----

TEST(Placeholders, AreFoundOncePerNameInOrderOfFirstAppearance) {
    using K = PlaceholderKind;
    // A name runs from the first two opening braces to the next two closing ones, which is why
    // "{{{a}}" gives "{a" and the single brace in "{{a}b}}" closes nothing. Blank names and
    // openings that never close give no placeholder. Space around a name is cut, the no-break
    // space and U+2003 included, while the space inside "nome completo" stays. The built-in names
    // are matched by case: "data" is a Date, "Data" a plain Field.
    const struct {
        std::string body;
        std::vector<Placeholder> found;
    } cases[] = {
        {"", {}},
        {"{{}} {{ \t }} and {{a never closed", {}},
        {"{{{a}}", {{"{a", K::Field}}},
        {"{{ a }} then {{a}} again", {{"a", K::Field}}},
        {"{{ nome completo }}", {{"nome completo", K::Field}}},
        {"{{a}b}} {{\u00A0x\u2003}}", {{"a}b", K::Field}, {"x", K::Field}}},
        {"{{Data}} {{data}} {{hora}} {{data_hora}}",
         {{"Data", K::Field}, {"data", K::Date}, {"hora", K::Time}, {"data_hora", K::DateTime}}},
        {"{{z}} {{a}} {{z}} {{b", {{"z", K::Field}, {"a", K::Field}}},
        {"ação {{é}}", {{"é", K::Field}}},
    };
    // Comparing whole vectors checks order and kind as well as the names, so a second "{{z}}" must
    // neither add an entry nor move the first one.
    for (const auto& [body, found] : cases) EXPECT_EQ(parse_placeholders(body), found) << body;
}

// ---- filling ----

// Local wall-clock milliseconds of that date and time.
std::int64_t local_at(int year, int month, int day, int hour, int minute) {
    // The braces zero every field, so seconds and the daylight saving flag start at 0 instead of
    // holding garbage.
    std::tm time{};
    // std::tm counts years from 1900 and months from 0: 5 March 2026 is stored as year 126, month
    // 2, day 5.
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    // timegm reads the fields as UTC, so the result is the same in whatever zone the test runs.
    // The 42.123 seconds added on top catch any rounding up: 09:07:42.123 must still print as
    // 09:07.
    return static_cast<std::int64_t>(::timegm(&time)) * 1000 + 42'123;  // seconds are never shown
}

// The filling cases depend on the body alone; id and title are there only to make a complete
// snippet.
Snippet with_body(std::string body) { return Snippet{.id = 1, .title = "t", .body = std::move(body)}; }

// With one field missing nothing is filled at all: the outcome is then the list of missing names,
// in order of first appearance and each once.
TEST(Filling, ReplacesEveryPlaceholderOrNamesTheFieldsMissing) {
    const std::int64_t march = local_at(2026, 3, 5, 9, 7);
    // A value of blanks counts as missing, but one with text goes in untrimmed, as " Ana  Maria "
    // shows. A value given for "data" is ignored because the clock supplies it, and a value for a
    // name the body lacks does no harm. In the last two rows "a" is replaced before "b": an
    // "{{b}}" brought in by "a" is still filled, while an "{{ a }}" brought in by "b" comes too
    // late and stays as text.
    const struct {
        std::string body;
        std::map<std::string, std::string> values;
        // Already shifted to local time, so fill_placeholders is expected to print it without
        // applying a zone.
        std::int64_t now;
        FillOutcome outcome;
    } cases[] = {
        {"{{nome}} e {{ nome }} em {{data}}", {{"nome", "Ana"}}, march, FillReady{"Ana e Ana em 2026-03-05"}},
        {"{{nome}} e {{ nome }} em {{data}}", {}, march, FillMissing{{"nome"}}},
        {"{{z}} {{a}} {{z}} {{b}}", {{"b", "B"}}, march, FillMissing{{"z", "a"}}},
        {"[{{a}}] [{{b}}]", {{"a", "  "}, {"b", " Ana  Maria "}}, march, FillMissing{{"a"}}},
        {"[{{b}}]", {{"b", " Ana  Maria "}}, march, FillReady{"[ Ana  Maria ]"}},
        {"{{data}} {{Data}}",
         {{"data", "ignored"}, {"Data", "field"}, {"other", "x"}},
         march,
         FillReady{"2026-03-05 field"}},
        {"{{hora}}|{{data_hora}}", {}, local_at(2026, 2, 1, 0, 5), FillReady{"00:05|2026-02-01 00:05"}},
        {"{{hora}}", {}, local_at(2026, 2, 1, 23, 59), FillReady{"23:59"}},
        // Far in the past the year keeps four digits behind its sign.
        {"{{data_hora}}", {}, -62'167'272'780'000, FillReady{"-0001-12-31 09:07"}},
        {"{{data}}", {}, -62'167'219'200'000, FillReady{"0000-01-01"}},
        {"{{}} {{  }} {{x", {}, march, FillReady{"{{}} {{  }} {{x"}},
        // Names go in byte order, each replacement over the text the earlier ones left.
        {"{{a}} {{b}}", {{"a", "{{b}}"}, {"b", "B"}}, march, FillReady{"B B"}},
        {"{{a}} {{b}}", {{"a", "A"}, {"b", "{{ a }}"}}, march, FillReady{"A {{ a }}"}},
    };
    // Each row passes its own time, so no result depends on the day the test runs.
    for (const auto& [body, values, now, outcome] : cases)
        EXPECT_EQ(fill_placeholders(with_body(body), values, now), outcome) << body;
}

TEST(Filling, TakesTheLocalDateWhereUtcIsAlreadyTheNextDay) {
    // In a POSIX zone string a positive offset lies west of Greenwich, so the 3 here means UTC
    // minus three hours. The guard has to be in place before local_time_ms is called below.
    const ZoneGuard zone("<-03>3");
    // 2027-01-01 01:30 UTC is 22:30 on 31 December three hours behind.
    const std::int64_t unix_ms = local_at(2027, 1, 1, 1, 30) - 42'123;
    // The 42.123 seconds that local_at adds were taken off again to give the exact minute. The
    // shift by local_time_ms moves day, month and year at once, so a date taken from UTC would
    // show 2027.
    EXPECT_EQ(fill_placeholders(with_body("{{data_hora}}"), {}, local_time_ms(unix_ms)),
              FillOutcome(FillReady{"2026-12-31 22:30"}));
}

// ---- saving, deleting, ids ----

class SnippetsTest : public ClipboardStateTest {
protected:
    // The fixture's base class is built before this member and destroyed after it, so the folder,
    // work port and clipboard passed here exist for the whole life of the state.
    ClipboardState state{data.path(), work, platform::clipboard_ports(sim), local_clock()};

    // Puts records straight into the store, past the checks of save_snippet and save_folder. This
    // is how tests get full collections, extreme ids and records that do not read. It replaces the
    // whole collection rather than adding to it.
    void store(std::string_view collection, std::vector<json::Value> records) {
        // The save below has to name a revision, so the current one is read first; that lets a
        // test call this helper several times on one collection.
        const auto stored = state.store().load_collection(collection);
        ASSERT_TRUE(stored.has_value());
        ASSERT_TRUE(state.store().save_collection(collection, stored->revision, std::move(records)).has_value());
    }
    // Fills the collection with ids 1 to count, alike in everything but the id. A count of 0
    // stores an empty list.
    void store_snippets(std::uint64_t count) {
        std::vector<json::Value> records;
        for (std::uint64_t id = 1; id <= count; ++id)
            records.push_back(json::Value{{"id", id},
                                          {"folderId", nullptr},
                                          {"title", "s"},
                                          {"body", "b"},
                                          {"tags", json::Value::array()},
                                          {"createdMs", 1},
                                          {"updatedMs", 1}});
        store("snippets", std::move(records));
    }
    // The ids are taken as given, gaps included, so a test can set the largest one freely.
    void store_folders(const std::vector<std::uint64_t>& ids) {
        std::vector<json::Value> records;
        for (const std::uint64_t id : ids) records.push_back(json::Value{{"id", id}, {"name", "f"}});
        store("folders", std::move(records));
    }
    // Returns the raw records, including those the snippets view leaves out, so a test can tell a
    // hidden record from a deleted one.
    std::vector<json::Value> stored(std::string_view collection) {
        auto envelope = state.store().load_collection(collection);
        // An ASSERT would not compile in a function that returns a value, so a failed load is
        // reported here and answered with an empty list.
        EXPECT_TRUE(envelope.has_value());
        return envelope ? envelope->records : std::vector<json::Value>{};
    }
    // The ids as the state shows them, in stored order. Unlike stored(), this leaves out records
    // that do not read.
    std::vector<std::uint64_t> snippet_ids() {
        std::vector<std::uint64_t> ids;
        const auto view = state.snippets();
        EXPECT_TRUE(view.has_value()) << refusal(view);
        if (view)
            for (const Snippet& snippet : view->snippets) ids.push_back(snippet.id);
        return ids;
    }
};

// Gives count different names and one repeat: placeholders(2) is "{{f0}}{{f1}}{{f0}}". The body
// for 32 therefore holds 33 written placeholders and still has to pass.
std::string placeholders(std::size_t count) {
    std::string body;
    for (std::size_t at = 0; at < count; ++at) body += "{{f" + std::to_string(at) + "}}";
    return body + "{{f0}}";  // a name written twice counts once
}

// Repeats whole pieces, which keeps a character of several bytes intact.
std::string times(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t at = 0; at < count; ++at) text += piece;
    return text;
}

// One save and its expected answer. The name becomes part of the test's name, so it keeps to
// letters, digits and underscores.
struct SnippetLimitCase {
    std::string name;
    std::uint64_t stored;  // snippets 1 to this, and folder 1, before the save
    // An id of 0 asks for a new snippet; another id names the snippet to write.
    SaveSnippetRequest request;
    // The text "(ok)" stands for a save that went through.
    std::string refusal;
};

class SnippetLimitTest : public SnippetsTest, public ::testing::WithParamInterface<SnippetLimitCase> {};

// Where a request breaks two rules, the answer shows which is checked first: a blank title with an
// empty body is refused for the title.
TEST_P(SnippetLimitTest, RefusesTheFirstLimitReached) {
    const SnippetLimitCase& limit = GetParam();
    store_snippets(limit.stored);
    // Folder 1 is present in every case, so the one asking for folder 2 fails because that folder
    // is absent, not because there are none.
    store_folders({1});
    const auto saved = state.save_snippet(limit.request);
    EXPECT_EQ(refusal(saved), limit.refusal);
    // The collection grows by one only when the save succeeded and asked for a new id. A refused
    // save or an update must leave the count as it was, as with the update of snippet 1999 among
    // 2000.
    EXPECT_EQ(stored("snippets").size(), limit.stored + (saved && limit.request.id == 0 ? 1 : 0));
}

// With no id given it asks for a new snippet, and it leaves the folder unset.
SaveSnippetRequest snippet(std::string title, std::string body, std::uint64_t id = 0) {
    return SaveSnippetRequest{.id = id, .title = std::move(title), .body = std::move(body)};
}

// Titles are measured in characters and bodies in bytes. 120 times "é" is 240 bytes in UTF-8 and
// still fits, while 21845 times "€" is 65535 bytes, so one more letter reaches the limit of 65536
// and two pass it. The limit of 2000 holds back new snippets only.
INSTANTIATE_TEST_SUITE_P(
    Limits, SnippetLimitTest,
    ::testing::Values(
        SnippetLimitCase{"title_of_120", 0, snippet(times("é", 120), "b"), "(ok)"},
        SnippetLimitCase{"title_of_121", 0, snippet(times("é", 121), "b"),
                         "The title has a maximum of 120 characters."},
        SnippetLimitCase{"blank_title_before_empty_body", 0, snippet(" \t", ""), "Give the snippet a title."},
        SnippetLimitCase{"blank_body", 0, snippet("t", "\n "), "An empty snippet is of no use."},
        SnippetLimitCase{"body_of_65536_bytes", 0, snippet("t", times("€", 21'845) + "a"), "(ok)"},
        SnippetLimitCase{"body_of_65537_bytes", 0, snippet("t", times("€", 21'845) + "ab"),
                         "A snippet has a maximum of 65536 bytes."},
        SnippetLimitCase{"32_placeholders", 0, snippet("t", placeholders(32)), "(ok)"},
        SnippetLimitCase{"33_placeholders", 0, snippet("t", placeholders(33)),
                         "A snippet has a maximum of 32 fields to fill."},
        SnippetLimitCase{"2000_snippets_and_a_new_one", 2000, snippet("t", "b"),
                         "Zelvo saves a maximum of 2000 snippets."},
        SnippetLimitCase{"2000_snippets_and_an_update", 2000, snippet("t", "b", 1999), "(ok)"},
        SnippetLimitCase{"a_folder_that_is_not_there", 0, SaveSnippetRequest{.folder_id = 2, .title = "t", .body = "b"},
                         "This snippets folder no longer exists."},
        SnippetLimitCase{"a_folder_that_is_there", 0, SaveSnippetRequest{.folder_id = 1, .title = "t", .body = "b"},
                         "(ok)"}),
    [](const auto& test) { return test.param.name; });

TEST_F(SnippetsTest, FoldersAreNamedRenamedAndLimited) {
    EXPECT_EQ(refusal(state.save_folder({.id = 0, .name = " \t"})), "Name the folder.");
    // The blank check does not change what is stored: the spaces around the name are kept.
    EXPECT_EQ(state.save_folder({.id = 0, .name = " Work "}), (SnippetFolder{1, " Work "}));
    // An unknown id is refused for a folder, whereas save_snippet appends a snippet under the
    // unknown id it is given.
    EXPECT_EQ(refusal(state.save_folder({.id = 7, .name = "x"})), "This folder no longer exists.");
    store_folders({1, 2, 5});
    // The next id is the largest plus one: after 1, 2 and 5 comes 6, not the free 3 or the count
    // plus one.
    EXPECT_EQ(state.save_folder({.id = 0, .name = "next"})->id, 6U);

    std::vector<std::uint64_t> full;
    for (std::uint64_t id = 1; id <= max_folders; ++id) full.push_back(id);
    store_folders(full);
    EXPECT_EQ(refusal(state.save_folder({.id = 0, .name = "one more"})),
              "Zelvo saves a maximum of 200 snippet folders.");
    // Renaming adds no folder, so it has to work even when the collection is full.
    EXPECT_EQ(state.save_folder({.id = 3, .name = "renamed"}), (SnippetFolder{3, "renamed"}));
    // Ids start at 1 and positions at 0, so folder 3 sits at position 2; finding it there shows
    // that renaming keeps the place.
    EXPECT_EQ(state.snippets()->folders.at(2).name, "renamed");
    EXPECT_EQ(state.snippets()->folders.size(), max_folders);
}

TEST_F(SnippetsTest, IdsFollowTheLargestStoredOne) {
    EXPECT_EQ(state.save_snippet(snippet("a", "1"))->id, 1U);
    EXPECT_EQ(state.save_snippet(snippet("b", "2"))->id, 2U);
    // A deletion answers with the number of snippets left, here snippet 1 alone.
    EXPECT_EQ(state.delete_snippet(2), 1U);
    EXPECT_EQ(refusal(state.delete_snippet(2)), "This snippet no longer exists.");
    // Id 2 is given out again, since after the deletion the largest stored id is 1. An id is
    // therefore unique among the stored snippets but not over time.
    EXPECT_EQ(state.save_snippet(snippet("c", "3"))->id, 2U);
    EXPECT_EQ(state.save_snippet(snippet("seven", "7", 7))->id, 7U);  // an unknown id is appended as it is
    EXPECT_EQ(snippet_ids(), (std::vector<std::uint64_t>{1, 2, 7}));

    // Updating keeps the place and the creation time.
    const std::int64_t created = state.snippets()->snippets.at(0).created_ms;
    // Moves the clock between creation and update; without this the two times would be equal and
    // the checks below could not tell them apart.
    unix_clock->advance_ms(60'000);
    const auto updated = state.save_snippet(snippet("a again", "1", 1));
    ASSERT_TRUE(updated.has_value()) << refusal(updated);
    EXPECT_EQ(updated->created_ms, created);
    EXPECT_EQ(updated->updated_ms, created + 60'000);
    EXPECT_EQ(snippet_ids(), (std::vector<std::uint64_t>{1, 2, 7}));
    // What save_snippet returns must equal what a later read gives, creation time included.
    EXPECT_EQ(state.snippets()->snippets.at(0), *updated);
}

TEST_F(SnippetsTest, ASavedSnippetOrFolderIsStoredAsThatChangeAlone) {
    ASSERT_TRUE(state.save_folder({.id = 0, .name = "Work"}).has_value());
    ASSERT_TRUE(state.save_snippet(snippet("a", "1")).has_value());
    // Reads the collection's file itself, because load_collection would give the same records
    // however they were written.
    const auto bytes_of = [&](std::string_view collection) {
        return zelvo::testing::read_text(state.store().collection_path(collection));
    };
    const std::string folders = bytes_of("folders");
    const std::string snippets = bytes_of("snippets");
    // A new snippet, an update, a new folder and a rename: each must be visible afterwards without
    // the collection files being rewritten.
    ASSERT_TRUE(state.save_snippet(snippet("b", "2")).has_value());
    ASSERT_TRUE(state.save_snippet(snippet("a again", "1", 1)).has_value());
    ASSERT_TRUE(state.save_folder({.id = 0, .name = "Home"}).has_value());
    ASSERT_TRUE(state.save_folder({.id = 1, .name = "Office"}).has_value());
    EXPECT_EQ(bytes_of("folders"), folders);
    EXPECT_EQ(bytes_of("snippets"), snippets);
    const auto view = state.snippets();
    ASSERT_TRUE(view.has_value());
    // The view has to join the untouched files with the later changes: the rename shows in place
    // and the new folder follows it.
    EXPECT_EQ(view->folders, (std::vector<SnippetFolder>{{1, "Office"}, {2, "Home"}}));
    ASSERT_EQ(view->snippets.size(), 2U);
    EXPECT_EQ(view->snippets[0].title, "a again");
    EXPECT_EQ(view->snippets[1].title, "b");

    // A deletion is one change too.
    ASSERT_EQ(state.delete_snippet(view->snippets[1].id), 1U);
    // Still compared with the bytes read after the very first save, so neither the updates nor the
    // deletion may have touched the file.
    EXPECT_EQ(bytes_of("snippets"), snippets);
    const auto after = state.snippets();
    ASSERT_TRUE(after.has_value());
    ASSERT_EQ(after->snippets.size(), 1U);
    EXPECT_EQ(after->snippets[0].title, "a again");
}

TEST_F(SnippetsTest, TheLargestIdStoredIsNeverFollowedByAWrappedOne) {
    // One more than this value wraps to 0, the id that asks for a new record, so no next id exists
    // and a new save must be refused.
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    store("snippets", {json::Value{{"body", "b"},
                                   {"createdMs", 1},
                                   {"folderId", nullptr},
                                   {"id", largest},
                                   {"tags", json::Value::array()},
                                   {"title", "t"},
                                   {"updatedMs", 1}}});
    store_folders({largest});
    EXPECT_EQ(refusal(state.save_snippet(snippet("t", "b"))), "It was not possible to save these records.");
    EXPECT_EQ(refusal(state.save_folder({.id = 0, .name = "f"})), "It was not possible to save these records.");
    EXPECT_EQ(stored("snippets").size(), 1U);
    // Updating needs no new id, so the record with the largest one can still be changed.
    EXPECT_EQ(state.save_snippet(snippet("still", "updatable", largest))->title, "still");
}

TEST_F(SnippetsTest, RecordsThatDoNotReadAreLeftOutAndKeptInPlace) {
    // Has the seven keys a snippet is read from. Folder 9 does not exist, which does not make the
    // record unreadable.
    const json::Value readable{
        {"body", "b"},  {"createdMs", 1}, {"folderId", 9}, {"id", 3}, {"tags", json::Value::array()},
        {"title", "t"}, {"updatedMs", 1}};
    // One key too many is enough for a record not to read, and so is one missing, as in the copy
    // further down. Both get larger ids than the readable record, to show whether those ids count.
    json::Value extra_key = readable;
    extra_key["id"] = 8;
    extra_key["x"] = 1;
    json::Value no_created = readable;
    no_created["id"] = 9;
    no_created.erase("createdMs");
    store("snippets", {extra_key, readable, no_created});

    EXPECT_EQ(snippet_ids(), std::vector<std::uint64_t>{3});  // shown with its missing folder
    // The next id follows 3, the largest that reads; the 8 and 9 of the unreadable records are not
    // considered.
    EXPECT_EQ(state.save_snippet(snippet("new", "b"))->id, 4U);
    // The answer counts readable snippets only: snippet 4 is left, although three records remain
    // in the store.
    EXPECT_EQ(state.delete_snippet(3), 1U);
    const std::vector<json::Value> records = stored("snippets");
    ASSERT_EQ(records.size(), 3U);
    // The unreadable records must come back unchanged and in their old order, with the new one
    // behind them.
    EXPECT_EQ(records[0], extra_key);
    EXPECT_EQ(records[1], no_created);
    EXPECT_EQ(records[2]["id"], 4);
    // A saved record must hold exactly these keys, even where the request set no folder or tags,
    // because an extra or missing key would keep it from being read again.
    std::vector<std::string> keys;
    for (const auto& [key, value] : records[2].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"body", "createdMs", "folderId", "id", "tags", "title", "updatedMs"}));
    EXPECT_EQ(refusal(state.fill_snippet(8, {})), "This snippet no longer exists.");
}

TEST_F(SnippetsTest, FillsAStoredSnippetAtTheClocksTime) {
    const auto saved = state.save_snippet(snippet("t", "{{nome}}, {{data}}"));
    ASSERT_TRUE(saved.has_value()) << refusal(saved);
    // The expected date is made with the fixture's own clock and the same filling function, so no
    // date is written into the test.
    const std::string today =
        std::string(std::get<FillReady>(fill_placeholders(with_body("{{data}}"), {}, local_clock()())).text);
    EXPECT_EQ(state.fill_snippet(saved->id, {{"nome", "Ana"}}), FillOutcome(FillReady{"Ana, " + today}));
    EXPECT_EQ(state.delete_snippet(saved->id), 0U);
    EXPECT_EQ(refusal(state.fill_snippet(saved->id, {})), "This snippet no longer exists.");
}

// ---- export and import ----

TEST_F(SnippetsTest, ExportsBothCollectionsAndImportsOnlyThisAppsOwn) {
    const auto empty = state.export_snippets();
    ASSERT_TRUE(empty.has_value());
    ASSERT_EQ(empty->collections.size(), 2U);
    EXPECT_EQ(empty->app_id, "com.zelvo.clipboard");
    for (std::size_t at = 0; at < 2; ++at) {
        EXPECT_EQ(empty->collections[at].collection, at == 0 ? "snippets" : "folders");
        // A collection nothing was saved to is exported with revision 0 and no records rather than
        // left out.
        EXPECT_EQ(empty->collections[at].revision, 0U);
        EXPECT_TRUE(empty->collections[at].records.empty());
    }
    EXPECT_TRUE(empty->excluded_collections.empty());

    // Only the app id differs from a valid export, so the refusal can have no other cause.
    StoreSnapshot foreign = *empty;
    foreign.app_id = "com.zelvo.focus";
    EXPECT_EQ(refusal(state.import_snippets(foreign)), "This data belongs to another Zelvo app and was not loaded.");
    // The refusal has to come before any write: no collection file may appear.
    EXPECT_FALSE(std::filesystem::exists(state.store().collection_path("snippets")));

    ASSERT_TRUE(state.save_snippet(snippet("kept", "b")).has_value());
    ASSERT_TRUE(state.save_folder({.id = 0, .name = "replaced"}).has_value());
    // The envelope's own app id "x" and revision 99 do not stop the import; the app id that
    // decides is the snapshot's.
    StoreSnapshot folders_only{.app_id = "com.zelvo.clipboard",
                               .collections = {RecordEnvelope{.app_id = "x",
                                                              .collection = "folders",
                                                              .revision = 99,
                                                              .records = {json::Value{{"id", 4}, {"name", "a"}},
                                                                          json::Value{{"id", 5}, {"name", "b"}}}}}};
    // The answer lists the collections that were loaded. Folders are replaced, not merged, so the
    // folder saved above is gone, while snippets, absent from the snapshot, stay.
    EXPECT_EQ(state.import_snippets(folders_only), std::vector<std::string>{"folders"});
    const auto view = state.snippets();
    EXPECT_EQ(view->folders, (std::vector<SnippetFolder>{{4, "a"}, {5, "b"}}));
    EXPECT_EQ(view->snippets.at(0).title, "kept");
}

TEST_F(SnippetsTest, DeletingAnIdTwoRecordsShareRemovesBoth) {
    store_snippets(2);
    std::vector<json::Value> records = stored("snippets");
    // Two records with one id can only be made through the store, as save_snippet would update the
    // first instead.
    records[1]["id"] = 1;
    store("snippets", records);
    // Removing only the first match would leave 1 here, and the deleted id would still be found.
    EXPECT_EQ(state.delete_snippet(1), 0U);
}

}  // namespace
}  // namespace zelvo::apps::clipboard
