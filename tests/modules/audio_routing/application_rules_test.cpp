/*
 * Writes complete rule files to disk, loads them with load_application_rules and compares the
 * rules or the error text that comes back. Data runs one way: rules_of makes valid rules,
 * rules_body turns them into JSON, rules_file_text adds a schema version and a digest, and the
 * fixture's write puts the text in the running test's folder. Because the digest is made after an
 * edit to the rules, a bad rule passes the digest check and reaches the validation under test; an
 * edit to the finished text breaks the digest instead. The canonical bytes behind the digest have
 * a test of their own.
 */
#include "modules/audio_routing/application_rules.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "rules_writer.hpp"

namespace zelvo::audio_routing {
namespace {

namespace fs = std::filesystem;
using tools::EnvelopeOptions;
using tools::rules_body;
using tools::rules_file_text;

// Has the form the loader asks of an image identity, 64 hex digits; no image has to hash to it.
const std::string digest_a(64, 'a');

// Builds a rule without a fault, so that a test can change one field and know that the error comes
// from that change. The last two values are the revision and the update time, both non-zero, so a
// load that dropped them would fail a comparison.
ApplicationRoutingRule win32_rule(std::string id, std::string display_name = "Player") {
    return {std::move(id),
            ExecutableIdentity{digest_a, std::move(display_name)},
            EndpointRef{"endpoint_ref_" + std::string(64, 'b'), "Speakers"},
            RuleState::ObservedOnTarget,
            4,
            1700};
}

// Ids run upward from rule-0 and are unique. The cases for duplicate ids and for ids differing in
// case rely on the first one being rule-0.
std::vector<ApplicationRoutingRule> rules_of(std::size_t count) {
    std::vector<ApplicationRoutingRule> rules;
    for (std::size_t i = 0; i < count; ++i) rules.push_back(win32_rule("rule-" + std::to_string(i)));
    return rules;
}

// Goes through the strict reader, which refuses a repeated member; text that has one must go
// through json::Value::parse. The text has to be valid JSON, since value() is called with no test
// first.
json::Value body_of(const std::string& text) { return json::parse(text).value().take_value(); }

// A folder of its own per test, under the test's temporary folder.
class RulesFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(::testing::TempDir()) /
                  ("rules-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The folder name is the same on every run, so a file left by an earlier run could stand
        // where a test expects none.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    fs::path write(const std::string& text, const std::string& name = "rules.json") {
        const fs::path path = folder_ / name;
        // Binary mode keeps line ends as given, which matters because the size limit counts bytes.
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the loader opens the path.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }
    // Folds both outcomes into one string so that a table row can name either: two rules give
    // "loaded 2", a failure gives its display text. A second call in the same test overwrites the
    // first file.
    std::string load_text(const std::string& text) {
        const auto loaded = load_application_rules(write(text));
        if (!loaded) return loaded.error().display();
        return "loaded " + std::to_string(loaded->size());
    }
    fs::path folder_;
};

TEST_F(RulesFile, OnlyAMissingFileOrFolderMeansNoRules) {
    // Nothing has created this folder yet, so the first load meets a missing folder and the
    // second, after create_directories, a missing file in an existing one.
    const fs::path data = folder_ / "data";
    EXPECT_EQ(application_rules_path(data), data / "audio-routing" / "zelvo-audio-application-rules.json");
    EXPECT_EQ(load_application_rules(application_rules_path(data)).value(), std::vector<ApplicationRoutingRule>{});
    fs::create_directories(data / "audio-routing");
    EXPECT_EQ(load_application_rules(application_rules_path(data)).value(), std::vector<ApplicationRoutingRule>{});

    // A link loop is no missing file: a file that cannot be read never looks empty.
    fs::create_symlink(folder_ / "loop-b", folder_ / "loop-a");
    // The links point at each other, so opening loop-a never arrives at a file. Creating the first
    // link works although its target does not exist yet.
    fs::create_symlink(folder_ / "loop-a", folder_ / "loop-b");
    const auto looped = load_application_rules(folder_ / "loop-a");
    ASSERT_FALSE(looped.has_value());
    EXPECT_EQ(looped.error(), (RuleStoreError{RuleStoreError::Kind::Unreadable, "Too many levels of symbolic links"}));
    EXPECT_EQ(looped.error().display(), "rule store unreadable: Too many levels of symbolic links");
    // The path exists but names a folder, which counts as unreadable and not as an empty rule
    // list.
    const auto folder = load_application_rules(data / "audio-routing");
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().display(), "rule store unreadable: Is a directory");
}

TEST_F(RulesFile, SizeEnvelopeAndDigestAreCheckedInOrder) {
    const std::string valid = rules_file_text(rules_body(rules_of(2)));
    const std::string compact = rules_file_text(rules_body(rules_of(2)), {.indent = 0});
    // White space after the JSON value is allowed, so spaces can bring a valid file to an exact
    // byte count. The size asked for must not be below that of the compact text, or the unsigned
    // subtraction would wrap.
    auto padded_to = [&](std::size_t size) { return compact + std::string(size - compact.size(), ' '); };
    auto with_schema = [&](std::uint32_t version) {
        return rules_file_text(rules_body(rules_of(1)), {.schema_version = version});
    };
    std::string changed = valid;
    // Swaps two letters at equal length, so the file is still valid JSON with valid rules, and the
    // digest alone gives the change away.
    changed.replace(changed.find("Player"), 6, "Plyaer");
    std::string wrong_digest_schema_3 = with_schema(3);
    // This file has two faults, schema 3 and a wrong digest. The digest is the one reported, so
    // the version is judged only after the body hash has matched.
    wrong_digest_schema_3.replace(wrong_digest_schema_3.find("Player"), 6, "Other!");
    // Built by hand to put the members in another order, with the body at another indent. The
    // digest comes from the canonical form, so layout in the file makes no difference to it.
    std::string reordered = R"({"body": )" + json::write_pretty(rules_body(rules_of(2)), 7).value() +
                            R"(, "schema_version": 2, "extra": [1, 2], "body_sha256": ")" +
                            body_digest(rules_body(rules_of(2))) + R"("})";
    std::string repeated_member = valid;
    // Position 1 is just behind the opening brace, so the file's own schema_version becomes the
    // second one. The two values agree and the file is still refused.
    repeated_member.insert(1, R"("schema_version": 2,)");
    std::string short_digest = valid;
    // The name has 11 characters, then come a quote, a colon, a space and another quote, so offset
    // 15 is the first digit. With 63 digits left the file fails as a digest mismatch, not as a
    // malformed envelope.
    short_digest.erase(short_digest.find("body_sha256") + 15, 1);
    json::Value empty_identity = rules_body(rules_of(1));
    // Changed before the file text is made, so the digest matches and the fault shows up when the
    // rules are parsed.
    empty_identity[0]["identity"]["win32"] = json::Value::array();

    struct Case {
        std::string label;
        std::string text;
        std::string expected;  // "loaded N", or the error's display text (a prefix for the reader's part)
    };
    // Shared by the rows that fail while the envelope is read, before the digest is compared.
    const std::string envelope = "rule store corrupted: envelope is not valid JSON: ";
    // The first two rows stand on either side of the limit: 1048576 bytes load, 1048577 do not.
    // 4294967296 is 2^32, one more than a 32-bit version can hold, so that row fails in the
    // envelope. An empty array is a valid body with zero rules, unlike an empty file.
    const Case cases[] = {
        {"exactly 1 MiB", padded_to(1048576), "loaded 2"},
        {"one byte more", padded_to(1048577), "rule store corrupted: store exceeded the fixed 1048576-byte limit"},
        {"empty file", "",
         envelope + "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input"},
        {"byte-order mark", "\xEF\xBB\xBF" + valid, envelope},
        {"trailing text", valid + " x", envelope},
        {"trailing white space", valid + " \r\n\t", "loaded 2"},
        {"repeated envelope member", repeated_member, envelope + "duplicate field `schema_version`"},
        {"not an object", "[]", envelope + "invalid type"},
        {"missing digest", R"({"schema_version": 2, "body": []})", envelope + "missing field `body_sha256`"},
        {"version beyond 32 bits", R"({"schema_version": 4294967296, "body_sha256": "", "body": []})", envelope},
        {"reordered and re-indented, unknown envelope member", reordered, "loaded 2"},
        {"lower-case digest", valid, "loaded 2"},
        {"upper-case digest", rules_file_text(rules_body(rules_of(2)), {.upper_case_digest = true}), "loaded 2"},
        {"changed value", changed, "rule store corrupted: body hash does not match the recorded digest"},
        {"digest one digit short", short_digest, "rule store corrupted: body hash does not match the recorded digest"},
        {"schema 3", with_schema(3), "rule store corrupted: unknown schema version 3"},
        {"schema 3, wrong digest", wrong_digest_schema_3,
         "rule store corrupted: body hash does not match the recorded digest"},
        {"empty body", rules_file_text(json::Value::array()), "loaded 0"},
        {"body not an array", rules_file_text(json::Value::object()), "rule store corrupted: v2 rules do not parse: "},
        {"identity without its fields", rules_file_text(empty_identity),
         "rule store corrupted: v2 rules do not parse: invalid type: sequence, expected struct Win32Identity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string actual = load_text(c.text);
        // Fixed messages are compared in full. The other texts hold wording from the JSON reader
        // that may go on past what the row lists, so just the expected length is compared.
        if (c.expected.starts_with("loaded ") || c.expected.ends_with("limit") || c.expected.ends_with("digest") ||
            c.expected.ends_with(" 3")) {
            EXPECT_EQ(actual, c.expected);
        } else {
            EXPECT_EQ(actual.substr(0, c.expected.size()), c.expected) << actual;
        }
    }
}

TEST_F(RulesFile, NestingBeyond127LevelsIsRefused) {
    auto nested = [](std::size_t levels) {  // the envelope is level 1, the body array level 2
        json::Value body = json::Value::array();
        // Wraps the innermost empty array levels - 2 times. For 127 that is 125 wraps, which gives
        // 126 arrays inside the envelope object and 127 levels in total.
        for (std::size_t i = 2; i < levels; ++i) body = json::Value::array({body});
        return rules_file_text(body, {.indent = 0});
    };
    // At 127 levels the envelope is read and the failure comes later, because the body's element
    // is an array and not a rule. One level more is stopped by the reader itself. 44 is the length
    // of the expected prefix.
    EXPECT_EQ(load_text(nested(127)).substr(0, 44), "rule store corrupted: v2 rules do not parse:");
    EXPECT_EQ(load_text(nested(128)), "rule store corrupted: envelope is not valid JSON: recursion limit exceeded");
}

TEST_F(RulesFile, VersionOneRulesAreMigratedOnEveryLoad) {
    // The first rule leaves out state, revision and update time and loads with PendingEndpoint, 0
    // and 0; the second has them, and they must survive the migration. A display name that is null
    // and one that is absent both load as no name.
    const std::string body =
        R"([{"ruleId": "old", "identity": {"win32": {"imagePathSha256": ")" + digest_a +
        R"(", "displayName": "Player"}}, "endpoint": {"opaqueId": "endpoint_ref_1", "displayName": null}},
        {"ruleId": "kept", "state": "diverged", "revision": 7, "identity": {"packaged": {"packageFamilyName": "Contoso.App_x"}},
         "endpoint": {"opaqueId": "endpoint_ref_2"}, "updatedAtUnixMs": 5}])";
    const auto path = write(rules_file_text(body_of(body), {.schema_version = 1}));
    const auto loaded = load_application_rules(path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_EQ(*loaded, (std::vector<ApplicationRoutingRule>{
                           {"old",
                            ExecutableIdentity{digest_a, "Player"},
                            {"endpoint_ref_1", std::nullopt},
                            RuleState::PendingEndpoint,
                            0,
                            0},
                           {"kept",
                            PackagedIdentity{"Contoso.App_x", std::nullopt},
                            {"endpoint_ref_2", std::nullopt},
                            RuleState::Diverged,
                            7,
                            5},
                       }));
    EXPECT_EQ(load_application_rules(path), loaded);  // the file is not rewritten
    // The same body under the default schema version gets no defaults, so the missing state is an
    // error there.
    EXPECT_EQ(load_text(rules_file_text(body_of(body))),
              "rule store corrupted: v2 rules do not parse: missing field `state`");
    // The default for state fills in an absent member, not a null one: a null state stays in place
    // and fails to parse, even in version 1.
    const std::string null_state =
        R"([{"ruleId": "x", "state": null, "identity": {"packaged": {"packageFamilyName": "A"}},
        "endpoint": {"opaqueId": "e"}}])";
    EXPECT_EQ(load_text(rules_file_text(body_of(null_state), {.schema_version = 1})).substr(0, 54),
              "rule store corrupted: migrated v1 rules do not parse: ");
}

TEST_F(RulesFile, RulesAreValidatedInFileOrder) {
    std::string accents;
    // The letter takes two bytes in UTF-8, so 180 of them are 360 bytes. The row that accepts them
    // shows that the name limit counts characters, not bytes.
    for (int i = 0; i < 180; ++i) accents += "\xc3\xa9";
    using Edit = std::function<void(std::vector<ApplicationRoutingRule>&)>;
    // These helpers change rules[1] and leave rules[0] correct, so they need at least two rules.
    // Arguments are captured by value because the Edit runs after the helper has returned.
    auto packaged = [](std::string family, std::optional<std::string> model) {
        return Edit([=](auto& rules) { rules[1].identity = PackagedIdentity{family, model}; });
    };
    auto executable = [](std::string digest, std::string name) {
        return Edit([=](auto& rules) { rules[1].identity = ExecutableIdentity{digest, name}; });
    };
    auto rule_id = [](std::string id) { return Edit([=](auto& rules) { rules[1].rule_id = id; }); };
    std::string mixed_digest = digest_a;
    // An upper-case letter and a decimal digit are hex digits too, so this digest must be
    // accepted.
    mixed_digest[0] = 'F';
    mixed_digest[1] = '9';
    struct Case {
        std::string label;
        std::size_t count;
        Edit edit;
        std::string expected;
    };
    // An empty expected text stands for a file that loads.
    const std::string ok = "";
    // Pairs of rows stand on either side of a limit, such as ids of 96 and 97 characters. An
    // invalid id among 257 rules still reports the count, so the count is checked before the
    // rules. Ids are compared with case, and an endpoint name may be missing but not blank.
    const Case cases[] = {
        {"256 rules", 256, {}, ok},
        {"257 rules", 257, {}, "the rule count 257 exceeded the fixed 256 limit"},
        {"257 rules, one invalid", 257, rule_id(""), "the rule count 257 exceeded the fixed 256 limit"},
        {"id of 96", 2, rule_id(std::string(96, 'r')), ok},
        {"id of 97", 2, rule_id(std::string(97, 'r')), "a rule id was empty, oversized or contained unsafe characters"},
        {"id with a space", 2, rule_id("a b"), "a rule id was empty, oversized or contained unsafe characters"},
        {"id with a non-ASCII letter", 2, rule_id("r\xc3\xa9gle"),
         "a rule id was empty, oversized or contained unsafe characters"},
        {"ids differing in case", 2, rule_id("RULE-0"), ok},
        {"duplicate id", 2, rule_id("rule-0"), "duplicate rule ids are not allowed"},
        {"endpoint reference", 2, [](auto& rules) { rules[1].endpoint.opaque_id = "ref/1"; },
         "an endpoint reference was empty, oversized or contained unsafe characters"},
        {"endpoint name null", 2, [](auto& rules) { rules[1].endpoint.display_name = std::nullopt; }, ok},
        {"endpoint name blank", 2, [](auto& rules) { rules[1].endpoint.display_name = " "; },
         "an endpoint display name exceeded its presentation bound"},
        {"mixed-case digest", 2, executable(mixed_digest, "Player"), ok},
        {"63 digits", 2, executable(std::string(63, 'a'), "Player"), "a Win32 image identity was not a SHA-256 digest"},
        {"a letter after f", 2, executable(std::string(63, 'a') + "g", "Player"),
         "a Win32 image identity was not a SHA-256 digest"},
        {"name of spaces", 2, executable(digest_a, "   "), "a Win32 display name exceeded its presentation bound"},
        {"180 accented letters", 2, executable(digest_a, accents), ok},
        {"181 accented letters", 2, executable(digest_a, accents + "\xc3\xa9"),
         "a Win32 display name exceeded its presentation bound"},
        {"name with a tab", 2, executable(digest_a, "Pla\tyer"),
         "a Win32 display name exceeded its presentation bound"},
        {"name with a C1 control", 2, executable(digest_a, "Pla\xc2\x85yer"),
         "a Win32 display name exceeded its presentation bound"},
        {"package of 256", 2, packaged(std::string(256, 'p'), std::nullopt), ok},
        {"package of 257", 2, packaged(std::string(257, 'p'), std::nullopt), "a package-family identity was invalid"},
        {"model of 512", 2, packaged("Contoso.App_x", std::string(512, 'm')), ok},
        {"model of 513", 2, packaged("Contoso.App_x", std::string(513, 'm')),
         "an application-user-model identity was invalid"},
        {"first failure wins", 2,
         [](auto& rules) {
             // Both changes are faults of the same rule. The duplicate id is reported, so ids are
             // checked before the endpoint reference, although the reference is set first here.
             rules[1].endpoint.opaque_id = "";
             rules[1].rule_id = "rule-0";
         },
         "duplicate rule ids are not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto rules = rules_of(c.count);
        // Rows that test the count alone hold an empty function, and calling one would throw.
        if (c.edit) c.edit(rules);
        const auto loaded = load_application_rules(write(rules_file_text(rules_body(rules), {.indent = 0})));
        if (c.expected.empty()) {
            ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
            // Comparing whole rules shows that nothing was trimmed, cut or lower-cased on the way,
            // the mixed-case digest included.
            EXPECT_EQ(*loaded, rules);
        } else {
            ASSERT_FALSE(loaded.has_value());
            EXPECT_EQ(loaded.error().display(), "rule store corrupted: " + c.expected);
        }
    }
}

TEST(RulesCanonicalBody, WritesSortedCompactBytes) {
    struct Case {
        std::string body;
        std::string canonical;
    };
    // Members sort by their UTF-8 bytes: B (0x42) before a (0x61), and é, which starts with 0xC3,
    // after z. Control characters below 0x20 are escaped, while 0x7F, the slash and é are written
    // raw. 1.0 becomes 1, and 2^64, one beyond the largest unsigned 64-bit integer, keeps its
    // digits.
    const Case cases[] = {
        {R"({ "b": 1, "a": [true, false, null], "B": "x" })", R"({"B":"x","a":[true,false,null],"b":1})"},
        {R"({"k": 1, "k": 2})", R"({"k":2})"},
        {R"({"\u00e9": 1, "z": 2, "\u0001": 3})", "{\"\\u0001\":3,\"z\":2,\"\xc3\xa9\":1}"},
        {R"(["\"\\\/\b\t\n\f\r\u001f\u007f\u00e9"])", "[\"\\\"\\\\/\\b\\t\\n\\f\\r\\u001f\x7f\xc3\xa9\"]"},
        {R"([0, -7, 18446744073709551615, -9223372036854775808, 1.5, 1.0, 1e300, 0.1, 18446744073709551616])",
         "[0,-7,18446744073709551615,-9223372036854775808,1.5,1,1e+300,0.1,18446744073709551616]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        json::Value body;
        // Matches the second row alone, whose object has k twice.
        if (c.body.find(R"("k": 1, "k")") != std::string::npos) {
            body = json::Value::parse(c.body);  // the strict reader refuses the repeated member
        } else {
            body = body_of(c.body);
        }
        EXPECT_EQ(canonical_body(body), c.canonical);
    }
}

TEST_F(RulesFile, ARepeatedMemberInsideTheBodyKeepsItsLastValue) {
    // Spelled as text because a json::Value holds one value per member name and could not carry
    // ruleId twice.
    const std::string body = R"([{"ruleId": "first", "ruleId": "second", "state": "unsupported", "revision": 1,
        "updatedAtUnixMs": 2, "identity": {"packaged": {"packageFamilyName": "A", "unknown": {"x": 1}}},
        "endpoint": {"opaqueId": "e"}, "note": "ignored"}])";
    // Parsing keeps the later ruleId, so the digest is made for "second". The loader has to treat
    // the repetition in the same way or the hash would not match. In the envelope a repeated
    // member is an error instead.
    const auto parsed = json::Value::parse(body);
    const std::string text =
        R"({"schema_version": 2, "body_sha256": ")" + body_digest(parsed) + R"(", "body": )" + body + "}";
    const auto loaded = load_application_rules(write(text));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_EQ(loaded->front().rule_id, "second");
    EXPECT_EQ(loaded->front().state, RuleState::Unsupported);
    // Members with other names are ignored, yet the digest covers them.
    std::string without_note = text;
    // 19 is the length of the removed text, from the comma to the closing quote. What is left is
    // valid JSON with the same rule in it.
    without_note.replace(without_note.find(R"(, "note": "ignored")"), 19, "");
    EXPECT_EQ(load_text(without_note), "rule store corrupted: body hash does not match the recorded digest");
}

}  // namespace
}  // namespace zelvo::audio_routing
