/*
 * Feeds JSON documents to the module catalogue parser and checks which ones load, which are
 * refused and with what text. Most cases copy one valid two-row document, change it, write it back
 * to text and parse that text, so reader and rules are exercised together; faults a JSON value
 * cannot hold are made by editing the text itself. A second group of tests pins the compiled-in
 * catalogue: its header, its 19 tools followed by 96 games, its entry keys and the list of
 * released ids drawn from it. The last test fixes the JSON that a game's status is written as. The
 * expected counts, orders and messages are exact, so a change to the catalogue or to a wording has
 * to be made here too.
 */
#include "services/modules/module_catalogue.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json_write.hpp"
#include "core/text.hpp"
#include "module_fixtures.hpp"

namespace zelvo {
namespace {

using testing::catalogue_document;
using testing::catalogue_text;
using testing::embedded_catalogue;
using testing::game_row;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::tool_row;

// Two valid rows; each case below breaks one rule in a copy.
json::Value valid_document() {
    // The order matters: the tool at index 0 and the game at index 1 are what first() and second()
    // reach. Their sort orders, 60 and 100, differ, so a case can cause a clash by setting the
    // second to 60.
    return catalogue_document(
        {tool_row("com.zelvo.files", "files", 60), game_row("com.zelvo.classics.chess", "classics_chess", 100)});
}

// Returns a reference into the document, so an assignment through it edits the caller's copy in
// place. It needs a modules array that still holds the row, so a case that replaces the array
// cannot use it afterwards.
json::Value& first(json::Value& document) { return document["modules"][0]; }
json::Value& second(json::Value& document) { return document["modules"][1]; }

// One way to break the valid document. The change is applied to a fresh copy, so a case states
// just its difference from the valid rows and cannot affect the next case.
struct Refusal {
    std::string name;
    std::function<void(json::Value&)> change;
    std::string expected;  // the whole text, or for the reader's faults the start of its description
    // Chooses how the error is compared: a reader fault by its kind and the start of its text,
    // because a position follows the description, and a rule fault by its full text.
    bool reader_fault = false;
};

// Builds the start of a reader error. The parser puts a position such as " at line " after the
// description, so the result is meant for a prefix match and not for equality.
std::string json_fault(std::string_view description) {
    return "the embedded Zelvo registry is not valid JSON: " + std::string(description);
}

// Builds the complete text of a broken integration rule. The id is the one the faulty row carries
// in the document, so tool cases pass the files id and game cases the chess id.
std::string integration(std::string_view id, std::string_view reason) {
    return "module " + std::string(id) + " has an invalid integration declaration: " + std::string(reason);
}

// One text covers several fields: a blank name, short name or summary and an empty capability list
// give the same reason, though the short name is not mentioned in it.
constexpr std::string_view required = "name, summary, version, and capabilities are required";
constexpr std::string_view on_demand = "every initial module must use on-demand loading";
constexpr std::string_view games_only = "standalone delivery and runtime are reserved for games";
constexpr std::string_view games_rule = "games must be standalone launch entries without an engine inside Zelvo";
// The next three texts belong to the three integration statuses. Which one is reported depends on
// the row's status, so a case that changes the status must expect the text of the new one.
constexpr std::string_view ready_rule = "ready modules require a workspace and integrated engine without a blocker";
constexpr std::string_view migration_rule = "migration modules require a workspace and an exact blocker";
constexpr std::string_view blocked_rule = "blocked modules require no workspace and an exact blocker";

// Where a case breaks two rules at once, the expected text shows which check runs first. The order
// seen is reader, catalogue schema, other header fields, module schema, module id, uniqueness,
// then integration rules.
TEST(ModuleRegistry, RefusesEveryBrokenRuleWithItsText) {
    const std::string files = "com.zelvo.files";
    const std::string chess = "com.zelvo.classics.chess";
    const std::vector<Refusal> cases = {
        // The reader: strict schema.
        {"unknown top-level key", [](json::Value& d) { d["signature"] = "x"; }, json_fault("unknown field `signature`"),
         true},
        {"missing channel", [](json::Value& d) { d.erase("channel"); }, json_fault("missing field `channel`"), true},
        {"unknown module key", [](json::Value& d) { first(d)["description"] = "x"; },
         json_fault("unknown field `description`"), true},
        {"missing module key", [](json::Value& d) { first(d).erase("releaseStatus"); },
         json_fault("missing field `releaseStatus`"), true},
        {"capitalised enumeration", [](json::Value& d) { first(d)["category"] = "Utility"; },
         json_fault("unknown variant `Utility`"), true},
        {"unknown entry key", [](json::Value& d) { first(d)["entryKey"] = "spreadsheet"; },
         json_fault("unknown variant `spreadsheet`"), true},
        {"entry key in CamelCase", [](json::Value& d) { first(d)["entryKey"] = "PcDiagnostics"; },
         json_fault("unknown variant `PcDiagnostics`"), true},
        {"negative sort order", [](json::Value& d) { first(d)["sortOrder"] = -1; },
         json_fault("invalid value: integer `-1`, expected u32"), true},
        {"text where a flag goes", [](json::Value& d) { first(d)["engineIntegrated"] = "true"; },
         json_fault("invalid type: string \"true\""), true},
        {"modules not a list", [](json::Value& d) { d["modules"] = json::Value::object(); },
         json_fault("invalid type: map, expected a sequence"), true},
        // Header.
        {"catalogue schema 3", [](json::Value& d) { d["schemaVersion"] = 3; }, "unsupported Zelvo registry schema 3"},
        {"generatedAt without T", [](json::Value& d) { d["generatedAt"] = "2026-08-30 02:43:12Z"; },
         "invalid Zelvo registry metadata: generatedAt must be a UTC timestamp"},
        {"generatedAt without Z", [](json::Value& d) { d["generatedAt"] = "2026-08-30T02:43:12+00:00"; },
         "invalid Zelvo registry metadata: generatedAt must be a UTC timestamp"},
        {"capitalised channel", [](json::Value& d) { d["channel"] = "Beta"; },
         "invalid Zelvo registry metadata: channel must be development, beta, or stable"},
        {"schema before metadata",
         [](json::Value& d) {
             // Both header fields are wrong here. The schema text must win, since the other fields
             // are judged only once the schema number is known to be supported.
             d["schemaVersion"] = 1;
             d["channel"] = "nightly";
         },
         "unsupported Zelvo registry schema 1"},
        // Modules, in the order they are checked.
        {"module schema 1", [](json::Value& d) { second(d)["schemaVersion"] = 1; },
         "module com.zelvo.classics.chess uses an unsupported schema"},
        {"schema before id",
         [](json::Value& d) {
             // The id has a capital letter and is invalid as well, yet the schema is reported, and
             // the message quotes the id as written even though it has not passed its own check.
             first(d)["schemaVersion"] = 3;
             first(d)["id"] = "com.zelvo.Files";
         },
         "module com.zelvo.Files uses an unsupported schema"},
        {"invalid id", [](json::Value& d) { first(d)["id"] = "com.zelvo.files_2"; },
         "invalid module id com.zelvo.files_2"},
        {"duplicate id",
         [](json::Value& d) {
             // Besides the repeated id, the row is now a utility that still has a game's
             // standalone delivery, which the integration rules refuse. The duplicate id is
             // reported because uniqueness is checked before those rules.
             second(d)["id"] = "com.zelvo.files";
             second(d)["category"] = "utility";
         },
         "duplicate module id com.zelvo.files"},
        {"duplicate entry key",
         [](json::Value& d) {
             // The document spells the key in snake case, pc_diagnostics, while the message names
             // it in CamelCase, PcDiagnostics. The two forms are pinned by the ModuleIds test
             // below.
             first(d)["entryKey"] = "pc_diagnostics";
             second(d)["entryKey"] = "pc_diagnostics";
         },
         "duplicate module entry key PcDiagnostics"},
        {"duplicate sort order", [](json::Value& d) { second(d)["sortOrder"] = 60; }, "duplicate module sort order 60"},
        {"uniqueness before rules",
         [](json::Value& d) {
             // The row breaks the on-demand loading rule too, so the expected text proves that a
             // clash of sort orders is found before the integration rules are applied.
             second(d)["sortOrder"] = 60;
             second(d)["loadPolicy"] = "background_opt_in";
         },
         "duplicate module sort order 60"},
        // Integration rules.
        {"blank name", [](json::Value& d) { first(d)["name"] = " \t"; }, integration(files, required)},
        {"name of Unicode blanks", [](json::Value& d) { first(d)["name"] = "\u00a0\u3000"; },
         integration(files, required)},
        {"blank short name", [](json::Value& d) { first(d)["shortName"] = ""; }, integration(files, required)},
        {"blank summary", [](json::Value& d) { first(d)["summary"] = "\n"; }, integration(files, required)},
        {"blank version", [](json::Value& d) { first(d)["version"] = " "; }, integration(files, required)},
        {"no capabilities", [](json::Value& d) { first(d)["capabilities"] = json::Value::array(); },
         integration(files, required)},
        {"background loading", [](json::Value& d) { first(d)["loadPolicy"] = "background_opt_in"; },
         integration(files, on_demand)},
        {"tool delivered standalone", [](json::Value& d) { first(d)["delivery"] = "standalone"; },
         integration(files, games_only)},
        {"tool run as a game", [](json::Value& d) { first(d)["runtimeKind"] = "standalone_game"; },
         integration(files, games_only)},
        {"game built in", [](json::Value& d) { second(d)["delivery"] = "built_in"; }, integration(chess, games_rule)},
        {"game run in process", [](json::Value& d) { second(d)["runtimeKind"] = "native_in_process"; },
         integration(chess, games_rule)},
        {"game with an engine", [](json::Value& d) { second(d)["engineIntegrated"] = true; },
         integration(chess, games_rule)},
        {"ready with a blocker",
         [](json::Value& d) {
             // The valid tool row is a migration with a blocker and no engine. Turning the engine
             // on leaves the blocker as the one thing that stops the row from being ready.
             first(d)["integrationStatus"] = "ready";
             first(d)["engineIntegrated"] = true;
         },
         integration(files, ready_rule)},
        {"ready without an engine",
         [](json::Value& d) {
             // The blocker is removed and the engine flag stays false as the fixture wrote it, so
             // the missing engine is what breaks the rule.
             first(d)["integrationStatus"] = "ready";
             first(d).erase("blocker");
         },
         integration(files, ready_rule)},
        {"ready without a workspace",
         [](json::Value& d) {
             // Status, engine and blocker all meet the ready rule here, the null counting as no
             // blocker, so the refusal comes from the workspace flag alone.
             first(d)["integrationStatus"] = "ready";
             first(d)["engineIntegrated"] = true;
             first(d)["blocker"] = nullptr;
             first(d)["workspaceAvailable"] = false;
         },
         integration(files, ready_rule)},
        {"migration without a blocker", [](json::Value& d) { first(d).erase("blocker"); },
         integration(files, migration_rule)},
        {"migration with a null blocker", [](json::Value& d) { first(d)["blocker"] = nullptr; },
         integration(files, migration_rule)},
        {"migration without a workspace", [](json::Value& d) { first(d)["workspaceAvailable"] = false; },
         integration(files, migration_rule)},
        {"blocked with a workspace", [](json::Value& d) { first(d)["integrationStatus"] = "blocked"; },
         integration(files, blocked_rule)},
        {"blocked without a blocker",
         [](json::Value& d) {
             // A blocked row must have no workspace, so the flag is cleared first; otherwise the
             // case would fail for that reason and would not test the absent blocker.
             first(d)["integrationStatus"] = "blocked";
             first(d)["workspaceAvailable"] = false;
             first(d).erase("blocker");
         },
         integration(files, blocked_rule)},
        // Exact blockers.
        {"empty blocker", [](json::Value& d) { first(d)["blocker"] = ""; }, integration(files, migration_rule)},
        {"blocker of 321 bytes", [](json::Value& d) { first(d)["blocker"] = std::string(321, 'x'); },
         integration(files, migration_rule)},
        {"blocker of 161 two-byte characters",
         [](json::Value& d) {
             // The blocker limit counts UTF-8 bytes, not characters: 161 characters of two bytes
             // each make 322 bytes, over the limit of 320, although 161 characters would be well
             // under it.
             std::string b;
             for (int i = 0; i < 161; ++i) b += "\u00e7";
             first(d)["blocker"] = b;
         },
         integration(files, migration_rule)},
        {"blocker with a line feed", [](json::Value& d) { first(d)["blocker"] = "Falta\nprovar."; },
         integration(files, migration_rule)},
        {"blocker with a carriage return", [](json::Value& d) { first(d)["blocker"] = "Falta\rprovar."; },
         integration(files, migration_rule)},
        {"blocker with a NUL", [](json::Value& d) { first(d)["blocker"] = std::string("Falta\0provar.", 13); },
         integration(files, migration_rule)},
        {"blocker with a leading space", [](json::Value& d) { first(d)["blocker"] = " Falta provar."; },
         integration(files, migration_rule)},
        {"blocker with a trailing no-break space", [](json::Value& d) { first(d)["blocker"] = "Falta provar.\u00a0"; },
         integration(files, migration_rule)},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for this pass, because the change edits it in place and a leftover fault
        // from an earlier case could hide the one being tested.
        json::Value document = valid_document();
        c.change(document);
        // The changed value goes back through text, so the parser sees what it would read from a
        // catalogue and not an already built JSON tree.
        const auto catalogue = modules::parse_module_registry(catalogue_text(document));
        // This has to be an assertion that stops the test, since error() may be read only when
        // there is no value. A document that is wrongly accepted therefore ends the loop and the
        // later cases do not run.
        ASSERT_FALSE(catalogue.has_value());
        if (c.reader_fault) {
            EXPECT_EQ(catalogue.error().kind, modules::RegistryError::Kind::Json);
            EXPECT_THAT(catalogue.error().text(), StartsWith(c.expected));
            // The position is checked for presence only. Its numbers depend on how the fixture
            // lays out the text, so they are left out of the expectation.
            EXPECT_THAT(catalogue.error().text(), HasSubstr(" at line "));
        } else {
            // Rule faults are compared in full, so nothing may follow the expected text, not even
            // a position.
            EXPECT_EQ(catalogue.error().text(), c.expected);
        }
    }
}

// A JSON value holds one entry per key and one document, so repeated keys, text after the end and
// input that is not JSON cannot be made by changing a value. These cases are built as strings.
TEST(ModuleRegistry, RefusesFaultsOnlyTheTextShows) {
    const std::string valid = catalogue_text(valid_document());
    // Takes the valid text after its opening brace and puts a new opening with the schema key
    // written twice in front of it. The repeated values are equal, which shows that a repeat is
    // refused even when the two agree.
    const std::string duplicate_key =
        "{\"schemaVersion\": 2, \"schemaVersion\": 2, " + valid.substr(valid.find('{') + 1);
    const struct {
        std::string name;
        std::string text;
        std::string fault;
    } cases[] = {
        {"trailing characters", valid + " x", "trailing characters"},
        {"a second document", valid + "{}", "trailing characters"},
        {"repeated key", duplicate_key, "duplicate field `schemaVersion`"},
        {"not JSON", "modules: []", "expected value"},
        {"empty text", "", "EOF while parsing a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto catalogue = modules::parse_module_registry(c.text);
        ASSERT_FALSE(catalogue.has_value());
        // The prefix match leaves room for the position after the description. The empty text is
        // reported as an end of input, not as an empty catalogue.
        EXPECT_THAT(catalogue.error().text(), StartsWith(json_fault(c.fault)));
    }
}

// The counterpart of the refusals: values on the permitted side of each limit. A blocker of 320
// bytes loads where 321 is refused, and a tab inside one is accepted where a line feed, carriage
// return or NUL is not.
TEST(ModuleRegistry, AcceptsWhatTheRulesAllow) {
    const struct {
        std::string name;
        std::function<void(json::Value&)> change;
    } cases[] = {
        {"no modules", [](json::Value& d) { d["modules"] = json::Value::array(); }},
        {"beta channel", [](json::Value& d) { d["channel"] = "beta"; }},
        {"stable channel", [](json::Value& d) { d["channel"] = "stable"; }},
        {"blocker of 320 bytes", [](json::Value& d) { first(d)["blocker"] = std::string(320, 'x'); }},
        {"blocker with a tab inside", [](json::Value& d) { first(d)["blocker"] = "Falta\tprovar."; }},
        {"ready without a blocker key",
         [](json::Value& d) {
             // Here the blocker key is absent and in the next case it is null. Both must count as
             // no blocker, or a ready row could be written in just one of the two ways.
             first(d)["integrationStatus"] = "ready";
             first(d)["engineIntegrated"] = true;
             first(d).erase("blocker");
         }},
        {"ready with a null blocker",
         [](json::Value& d) {
             first(d)["integrationStatus"] = "ready";
             first(d)["engineIntegrated"] = true;
             first(d)["blocker"] = nullptr;
         }},
        {"blocked without a workspace",
         [](json::Value& d) {
             // The blocker of the fixture row stays in place, so clearing the workspace is enough
             // to turn a valid migration row into a valid blocked one.
             first(d)["integrationStatus"] = "blocked";
             first(d)["workspaceAvailable"] = false;
         }},
        {"id without a group", [](json::Value& d) { first(d)["id"] = "com.zelvo.classics"; }},
        {"sort orders out of order", [](json::Value& d) { first(d)["sortOrder"] = 500; }},
        {"short name with a blank inside", [](json::Value& d) { first(d)["shortName"] = "Copiar & Colar"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json::Value document = valid_document();
        c.change(document);
        // An expectation that lets the loop go on, since no value or error is read afterwards. The
        // case with sort orders 500 and then 100 passes here: the parser asks for distinct orders,
        // not ascending ones.
        EXPECT_TRUE(modules::parse_module_registry(catalogue_text(document)).has_value());
    }
}

// An id is the com.zelvo prefix and one name, or the prefix, one of the groups classics and
// corvex, and one name. Thus com.zelvo.classics.chess passes, while com.zelvo.other.chess has an
// unknown group and com.zelvo.classics.chess.pro one part too many. Names may hold lower-case
// letters, digits and hyphens; capitals, underscores and blanks are refused.
TEST(ModuleRegistry, ChecksModuleIdsByTheirGroup) {
    const struct {
        std::string_view id;
        bool valid;
    } cases[] = {
        {"com.zelvo.cam", true},
        {"com.zelvo.eye-tracker", true},
        {"com.zelvo.osprey-2d", true},
        {"com.zelvo.classics", true},  // no group: the name is "classics"
        {"com.zelvo.corvex", true},
        {"com.zelvo.classics.tic-tac-toe", true},
        {"com.zelvo.classics.2048", true},
        {"com.zelvo.corvex.mare-negra", true},
        {"com.zelvo.", false},
        {"com.zelvo.classics.", false},
        {"com.zelvo.corvex.", false},
        {"com.zelvo.Cam", false},
        {"com.zelvo.my_tool", false},
        {"com.zelvo.classics.chess.pro", false},
        {"com.zelvo.other.chess", false},
        {"com.zelvo.cam ", false},
        {"org.zelvo.cam", false},
        {"com.zelvocam", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Calls the id check directly, without a document, so a wrong answer cannot come from the
        // reader or from another rule.
        EXPECT_EQ(modules::is_valid_module_id(c.id), c.valid);
    }
}

TEST(ModuleRegistry, KeepsTheCatalogueAsRead) {
    json::Value document = valid_document();
    first(document)["blocker"] = "  Falta provar.";  // not exact, so refused: validation never trims
    EXPECT_FALSE(modules::parse_module_registry(catalogue_text(document)).has_value());

    // Starts from a new valid document, because the one above now holds the blocker that was
    // refused.
    const modules::Catalogue catalogue = testing::parsed(valid_document());
    // Stops the test unless both rows are there, as the lines below index them.
    ASSERT_EQ(catalogue.modules.size(), 2u);
    const modules::ModuleDefinition& files = catalogue.modules[0];
    EXPECT_EQ(files.entry_key, modules::ModuleId::Files);
    EXPECT_EQ(files.blocker, "Falta provar a vigilância de pastas.");
    EXPECT_EQ(files.capabilities, std::vector<std::string>{"Explorar pastas"});
    // The lookup must return the address of the row inside the catalogue and not of a copy, so the
    // pointer is good only while the catalogue and its rows stay in place.
    EXPECT_EQ(catalogue.find("com.zelvo.classics.chess"), &catalogue.modules[1]);
    // The lookup compares letter case: Files with a capital does not find files. An id that is not
    // in the catalogue gives a null pointer, which callers have to test for.
    EXPECT_EQ(catalogue.find("com.zelvo.Files"), nullptr);
}

// The rows are chosen for the spellings that are easy to get wrong. Osprey2d is written osprey2d
// with no underscore before the digit, whereas Classics2048 becomes classics_2048 with one.
TEST(ModuleIds, HaveSnakeAndCamelForms) {
    const struct {
        modules::ModuleId key;
        std::string_view text;
        std::string_view diagnostic;
    } cases[] = {
        {modules::ModuleId::Camera, "camera", "Camera"},
        {modules::ModuleId::PcDiagnostics, "pc_diagnostics", "PcDiagnostics"},
        {modules::ModuleId::EyeTracker, "eye_tracker", "EyeTracker"},
        {modules::ModuleId::Osprey2d, "osprey2d", "Osprey2d"},
        {modules::ModuleId::ClassicsTicTacToe, "classics_tic_tac_toe", "ClassicsTicTacToe"},
        {modules::ModuleId::Classics2048, "classics_2048", "Classics2048"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The snake form is the one read from the document, so changing it would make existing
        // catalogues unreadable. The CamelCase form below is used in messages and is refused as
        // input.
        EXPECT_EQ(json::name_of(c.key), c.text);
        EXPECT_EQ(modules::diagnostic_name(c.key), c.diagnostic);
    }
}

// A value is its name as a string or as the one key of an object whose value is null; both
// forms know the same names, and nothing near them is taken.
TEST(ModuleValueSets, ReadTheirNamesInBothFormsAndNothingElse) {
    const struct {
        std::string name;
        std::string field;
        // Kept as raw text so that a case can control blanks, the object form and faulty values
        // exactly; it is pasted into the document without quoting.
        std::string written;  // the field's raw JSON text
        std::string fault;    // empty when the catalogue loads
    } cases[] = {
        {"string", "entryKey", R"("files")", ""},
        {"object with null", "entryKey", R"({"files": null})", ""},
        {"object with blanks", "entryKey", "{ \"files\"\t:\n null }", ""},
        {"capital letter", "entryKey", R"("Files")", "unknown variant `Files`"},
        {"trailing blank", "entryKey", R"("files ")", "unknown variant `files `"},
        {"object with a capital letter", "entryKey", R"({"Files": null})", "unknown variant `Files`"},
        {"object with a value", "entryKey", R"({"files": 1})", "invalid type: integer `1`"},
        {"object with a second key", "entryKey", R"({"files": null, "media": null})", "expected value"},
        {"empty object", "entryKey", "{}", "expected value"},
        {"number", "entryKey", "7", "invalid type: integer `7`"},
        {"accent as object", "accent", R"({"blue": null})", ""},
        {"delivery as object", "delivery", R"({"built_in": null})", ""},
        {"delivery in CamelCase", "delivery", R"("BuiltIn")", "unknown variant `BuiltIn`"},
    };
    // Written once and copied for each case, as the replacement below changes the copy.
    const std::string valid = catalogue_text(valid_document());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = valid;
        // The search text includes the colon and one space, so it relies on the fixture writing
        // its keys in that layout.
        const std::string key = "\"" + c.field + "\": ";
        // Finds the first occurrence, which belongs to the first row. That is why the results
        // below are read from modules[0].
        const std::size_t at = text.find(key);
        // A field that is not found would give npos, and the arithmetic below would then work on a
        // meaningless position.
        ASSERT_NE(at, std::string::npos);
        // The old value runs up to the next comma, or to the line's end if the field is the last
        // in its row. This works because the replaced values are short names that contain neither.
        const std::size_t end = text.find_first_of(",\n", at);
        // Replaces the value and keeps the key. For accent, the key text has 10 characters; if it
        // starts at 100 and the comma is at 116, then 116 - 100 - 10 = 6 characters are replaced,
        // the length of "blue" with its quotes.
        text.replace(at + key.size(), end - at - key.size(), c.written);
        const auto catalogue = modules::parse_module_registry(text);
        if (c.fault.empty()) {
            ASSERT_TRUE(catalogue.has_value()) << catalogue.error().text();
            // All three fields are compared in each accepted case. The written values name what
            // the valid row already has, so the object form must give the same result as the plain
            // string.
            EXPECT_EQ(catalogue->modules[0].entry_key, modules::ModuleId::Files);
            EXPECT_EQ(catalogue->modules[0].accent, modules::Accent::Blue);
            EXPECT_EQ(catalogue->modules[0].delivery, modules::Delivery::BuiltIn);
        } else {
            ASSERT_FALSE(catalogue.has_value());
            EXPECT_THAT(catalogue.error().text(), StartsWith(json_fault(c.fault)));
        }
    }
}

// The document may end in blank lines; a 128th level of nesting is refused.
TEST(ModuleRegistry, AllowsTrailingBlankLinesAndLimitsNesting) {
    const std::string valid = catalogue_text(valid_document());
    EXPECT_TRUE(modules::parse_module_registry(valid + "\n\n \t\r\n").has_value());

    // Replaces the channel's value with empty arrays nested to the given depth; three levels give
    // [[[]]]. An array is no valid channel, so parsing fails at any depth, and the two checks
    // below differ only in which error they see.
    const auto nested = [&](std::size_t levels) {
        std::string deep = std::string(levels, '[') + std::string(levels, ']');
        std::string text = valid;
        const std::string key = "\"channel\": ";
        const std::size_t at = text.find(key) + key.size();
        // The old value ends at the next comma, so the channel must not be the last field of the
        // document's object.
        text.replace(at, text.find(',', at) - at, deep);
        return modules::parse_module_registry(text);
    };
    // The document's own object is the first level.
    EXPECT_THAT(nested(126).error().text(), Not(HasSubstr("recursion limit exceeded")));
    // With the outer object, 127 arrays reach level 128 and are refused for depth. The 126 arrays
    // above reach level 127, so they fail for another reason.
    EXPECT_THAT(nested(127).error().text(), StartsWith(json_fault("recursion limit exceeded")));
}

// ---- The compiled-in catalogue ----

TEST(EmbeddedCatalogue, PassesEveryCheckAndIsParsedOnce) {
    // Bound by reference, because the address is compared with that of a second call. A copy would
    // have its own address.
    const auto& catalogue = modules::load_module_registry();
    ASSERT_TRUE(catalogue.has_value()) << catalogue.error().text();
    // Equal addresses show that both calls return the same stored result, so other code may keep
    // references into it.
    EXPECT_EQ(&modules::load_module_registry(), &catalogue);
    EXPECT_EQ(catalogue->schema_version, 2u);
    EXPECT_EQ(catalogue->generated_at, "2026-08-30T02:43:12.145Z");
    EXPECT_EQ(catalogue->channel, "development");
    // The 115 rows are the 19 tools and 96 games that the tests below check separately. Adding a
    // module changes this count and the one for its group.
    EXPECT_EQ(catalogue->modules.size(), 115u);
    EXPECT_TRUE(modules::embedded_module_registry().ends_with("}\n"));
    EXPECT_TRUE(is_valid_utf8(modules::embedded_module_registry()));
}

// The tools are compared by position, so a tool inserted in the middle shifts the rows after it
// and needs its entry at the same place in this table. Gaps in the sort orders, such as 50 to 55,
// are allowed.
TEST(EmbeddedCatalogue, ListsTheToolsInDisplayOrder) {
    const struct {
        std::string_view id;
        modules::ModuleId key;
        std::uint32_t sort_order;
        modules::IntegrationStatus status;
        modules::Delivery delivery;
        bool engine;
        modules::ReleaseStatus release;
    } tools[] = {
        {"com.zelvo.cam", modules::ModuleId::Camera, 10, modules::IntegrationStatus::Migration,
         modules::Delivery::FeaturePack, true, modules::ReleaseStatus::Released},
        {"com.zelvo.audio", modules::ModuleId::Audio, 20, modules::IntegrationStatus::Migration,
         modules::Delivery::BuiltIn, true, modules::ReleaseStatus::Released},
        {"com.zelvo.voice", modules::ModuleId::Voice, 30, modules::IntegrationStatus::Migration,
         modules::Delivery::FeaturePack, false, modules::ReleaseStatus::Released},
        {"com.zelvo.stream", modules::ModuleId::Stream, 40, modules::IntegrationStatus::Migration,
         modules::Delivery::FeaturePack, false, modules::ReleaseStatus::Released},
        {"com.zelvo.eye-tracker", modules::ModuleId::EyeTracker, 50, modules::IntegrationStatus::Migration,
         modules::Delivery::FeaturePack, false, modules::ReleaseStatus::Soon},
        {"com.zelvo.pc-diagnostics", modules::ModuleId::PcDiagnostics, 55, modules::IntegrationStatus::Migration,
         modules::Delivery::BuiltIn, false, modules::ReleaseStatus::Released},
        {"com.zelvo.browser", modules::ModuleId::Browser, 56, modules::IntegrationStatus::Migration,
         modules::Delivery::BuiltIn, true, modules::ReleaseStatus::Released},
        {"com.zelvo.duplicates", modules::ModuleId::Duplicates, 58, modules::IntegrationStatus::Ready,
         modules::Delivery::BuiltIn, true, modules::ReleaseStatus::Released},
        {"com.zelvo.editor", modules::ModuleId::Editor, 59, modules::IntegrationStatus::Migration,
         modules::Delivery::BuiltIn, false, modules::ReleaseStatus::Released},
        {"com.zelvo.files", modules::ModuleId::Files, 60, modules::IntegrationStatus::Migration,
         modules::Delivery::BuiltIn, false, modules::ReleaseStatus::Released},
        {"com.zelvo.media", modules::ModuleId::Media, 61, modules::IntegrationStatus::Migration,
         modules::Delivery::BuiltIn, false, modules::ReleaseStatus::Released},
        {"com.zelvo.desktop", modules::ModuleId::Desktop, 62, modules::IntegrationStatus::Migration,
         modules::Delivery::BuiltIn, false, modules::ReleaseStatus::Released},
        {"com.zelvo.link", modules::ModuleId::Link, 63, modules::IntegrationStatus::Migration,
         modules::Delivery::BuiltIn, false, modules::ReleaseStatus::Released},
        {"com.zelvo.clipboard", modules::ModuleId::Clipboard, 64, modules::IntegrationStatus::Migration,
         modules::Delivery::BuiltIn, false, modules::ReleaseStatus::Released},
        {"com.zelvo.focus", modules::ModuleId::Focus, 65, modules::IntegrationStatus::Migration,
         modules::Delivery::BuiltIn, false, modules::ReleaseStatus::Released},
        {"com.zelvo.backup", modules::ModuleId::Backup, 66, modules::IntegrationStatus::Migration,
         modules::Delivery::BuiltIn, false, modules::ReleaseStatus::Released},
        {"com.zelvo.house", modules::ModuleId::House, 67, modules::IntegrationStatus::Migration,
         modules::Delivery::BuiltIn, false, modules::ReleaseStatus::Released},
        {"com.zelvo.agenda", modules::ModuleId::Agenda, 68, modules::IntegrationStatus::Migration,
         modules::Delivery::BuiltIn, false, modules::ReleaseStatus::Released},
        {"com.zelvo.companions", modules::ModuleId::Companion, 69, modules::IntegrationStatus::Migration,
         modules::Delivery::BuiltIn, false, modules::ReleaseStatus::Released},
    };
    const modules::Catalogue& catalogue = embedded_catalogue();
    // Guards the indexing below. The catalogue is longer than the table because the games follow
    // the tools.
    ASSERT_GE(catalogue.modules.size(), std::size(tools));
    for (std::size_t i = 0; i < std::size(tools); ++i) {
        const auto& expected = tools[i];
        const modules::ModuleDefinition& row = catalogue.modules[i];
        SCOPED_TRACE(expected.id);
        EXPECT_EQ(row.id, expected.id);
        EXPECT_EQ(row.entry_key, expected.key);
        EXPECT_EQ(row.sort_order, expected.sort_order);
        EXPECT_EQ(row.category, modules::ModuleCategory::Utility);
        EXPECT_EQ(row.integration_status, expected.status);
        EXPECT_EQ(row.delivery, expected.delivery);
        EXPECT_EQ(row.engine_integrated, expected.engine);
        EXPECT_EQ(row.release_status, expected.release);
        EXPECT_TRUE(row.default_selected);
        EXPECT_TRUE(row.workspace_available);
        // Ties the two facts in both directions: a ready row has no blocker, and a row of another
        // status has one. Of the tools, duplicates is the one that is ready.
        EXPECT_EQ(row.blocker.has_value(), row.integration_status != modules::IntegrationStatus::Ready);
        if (row.blocker) {
            // These bounds count characters, while the parser's limit of 320 counts bytes.
            // Accented text takes more bytes than characters, so a blocker can be near the
            // parser's limit before it reaches 306 characters.
            EXPECT_GE(count_characters(*row.blocker), 64u);
            EXPECT_LE(count_characters(*row.blocker), 306u);
        }
    }
}

TEST(EmbeddedCatalogue, ListsTheGamesWithinTheirShape) {
    const modules::Catalogue& catalogue = embedded_catalogue();
    // Must hold before the span is formed, because moving 19 places into a shorter list would run
    // past its end.
    ASSERT_EQ(catalogue.modules.size(), 115u);
    // The first 19 rows are the tools, so the games start at index 19 and 115 - 19 = 96 remain. A
    // new tool means changing this offset.
    const std::span<const modules::ModuleDefinition> games(catalogue.modules.begin() + 19, catalogue.modules.end());
    std::size_t classics = 0;
    std::size_t series = 0;
    std::size_t soon = 0;
    std::size_t karaoke_icons = 0;
    for (const modules::ModuleDefinition& game : games) {
        SCOPED_TRACE(game.id);
        // The prefix ends in a dot, so only ids inside the group are counted; a plain
        // com.zelvo.classics would not be.
        classics += game.id.starts_with("com.zelvo.classics.") ? 1 : 0;
        series += game.id.starts_with("com.zelvo.corvex.") ? 1 : 0;
        soon += game.release_status == modules::ReleaseStatus::Soon ? 1 : 0;
        karaoke_icons += game.icon == modules::ModuleIcon::Karaoke ? 1 : 0;
        EXPECT_EQ(game.category, modules::ModuleCategory::Game);
        EXPECT_EQ(game.resource_class, modules::ResourceClass::Balanced);
        EXPECT_EQ(game.integration_status, modules::IntegrationStatus::Migration);
        EXPECT_FALSE(game.default_selected);
        EXPECT_GE(game.capabilities.size(), 3u);
        EXPECT_LE(game.capabilities.size(), 4u);
        // Stops the test when there is no blocker, since the next lines read its content.
        ASSERT_TRUE(game.blocker.has_value());
        EXPECT_GE(count_characters(*game.blocker), 63u);
        EXPECT_LE(count_characters(*game.blocker), 275u);
    }
    EXPECT_EQ(games.size(), 96u);
    EXPECT_EQ(classics, 32u);
    EXPECT_EQ(series, 30u);
    // The games outside both groups are what is left over: 96 - 32 - 30 = 34.
    EXPECT_EQ(games.size() - classics - series, 34u);
    EXPECT_EQ(soon, 18u);
    EXPECT_EQ(karaoke_icons, 1u);
    EXPECT_EQ(games.front().sort_order, 100u);
    EXPECT_EQ(games.back().sort_order, 376u);
    // Compares the whole catalogue by sort order, tools included. The check allows equal
    // neighbours, but the parser has already refused duplicates, so the orders rise strictly.
    EXPECT_TRUE(std::ranges::is_sorted(catalogue.modules, {}, &modules::ModuleDefinition::sort_order));
    // These ids have no group in them, so nothing in the id says that they are games and the
    // category has to. The last one is close to the tool com.zelvo.companions and must stay apart
    // from it.
    for (std::string_view id : {"com.zelvo.karaoke", "com.zelvo.cinderhoof", "com.zelvo.companions-game"}) {
        const modules::ModuleDefinition* game = catalogue.find(id);
        ASSERT_NE(game, nullptr) << id;
        EXPECT_EQ(game->category, modules::ModuleCategory::Game) << id;
    }
    // The lookup is known to succeed because the loop above stops the test on a null result.
    // Together with the count of one, this shows that no other game uses the icon.
    EXPECT_EQ(catalogue.find("com.zelvo.karaoke")->icon, modules::ModuleIcon::Karaoke);
}

// A set drops repeats, so 115 distinct keys for 115 rows means that no two rows share one.
TEST(EmbeddedCatalogue, NamesEveryEntryKeyOnce) {
    std::set<modules::ModuleId> keys;
    for (const modules::ModuleDefinition& module : embedded_catalogue().modules) keys.insert(module.entry_key);
    EXPECT_EQ(keys.size(), 115u);
    // Takes the last key's value plus one as the number of keys, which holds while the values run
    // from 0 without gaps and Riverlight stays last. A key added after it has to replace it here.
    EXPECT_EQ(static_cast<std::size_t>(modules::ModuleId::Riverlight) + 1, 115u) << "a key no row names";
}

TEST(ReleasedModuleIds, AreTheReleasedRowsInCatalogueOrder) {
    const std::vector<std::string>& ids = modules::released_module_ids();
    // The list is built once and shared, so both calls must return the same vector.
    EXPECT_EQ(&modules::released_module_ids(), &ids);
    EXPECT_EQ(ids, modules::released_ids(modules::load_module_registry()));
    // Of the 19 tools one is still to come, which leaves 18, and of the 96 games 18 are, which
    // leaves 78: together 96. That this equals the number of games is a coincidence.
    EXPECT_EQ(ids.size(), 96u);
    EXPECT_EQ(ids.front(), "com.zelvo.cam");
    EXPECT_EQ(std::ranges::count(ids, "com.zelvo.eye-tracker"), 0);
    // Rebuilds the list from the rows themselves, so the comparison tests both the choice of rows
    // and their order.
    std::vector<std::string> released;
    for (const modules::ModuleDefinition& module : embedded_catalogue().modules) {
        if (module.release_status == modules::ReleaseStatus::Released) released.push_back(module.id);
    }
    EXPECT_EQ(ids, released);
}

TEST(ReleasedModuleIds, AreEmptyWhenTheCatalogueDoesNotLoad) {
    json::Value document = valid_document();
    document["schemaVersion"] = 3;
    // The failed parse result is passed on as it is. A catalogue that does not load gives an empty
    // list instead of an error, so a caller cannot tell it from a catalogue with nothing released.
    EXPECT_TRUE(modules::released_ids(modules::parse_module_registry(catalogue_text(document))).empty());
    EXPECT_EQ(modules::released_ids(testing::parsed(valid_document())),
              (std::vector<std::string>{"com.zelvo.files", "com.zelvo.classics.chess"}));
}

// The output is compared as text and not as a JSON value, because a comparison of values might
// overlook a change in key order.
TEST(StandaloneGameStatus, WritesItsKeysInOrder) {
    // The members are filled by position, so reordering them in the struct would change the
    // meaning of these values. Four flags are given but three appear as booleans; the provider is
    // written as "local" here and as null in the second case.
    modules::StandaloneGameStatus status{"com.zelvo.classics.chess",
                                         "Xadrez",
                                         modules::StandaloneGameState::Running,
                                         true,
                                         true,
                                         true,
                                         true,
                                         4242,
                                         "A correr."};
    EXPECT_EQ(json::write_compact(json::to_value(status)).value(),
              R"({"moduleId":"com.zelvo.classics.chess","displayName":"Xadrez","state":"running","provider":"local",)"
              R"("installed":true,"launchable":true,"startedByZelvo":true,"processId":4242,"message":"A correr."})");
    // The case with nothing installed: an absent process id and provider are written as null and
    // not left out, and an empty message stays an empty string. A reader of this JSON can
    // therefore count on the same keys in both cases.
    status = {"com.zelvo.karaoke",
              "Zelvo Karaoke",
              modules::StandaloneGameState::NotInstalled,
              false,
              false,
              false,
              false,
              std::nullopt,
              ""};
    EXPECT_EQ(json::write_compact(json::to_value(status)).value(),
              R"({"moduleId":"com.zelvo.karaoke","displayName":"Zelvo Karaoke","state":"not_installed",)"
              R"("provider":null,"installed":false,"launchable":false,"startedByZelvo":false,"processId":null,)"
              R"("message":""})");
}

}  // namespace
}  // namespace zelvo
