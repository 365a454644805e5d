// The manifest reader, the verification level and the summaries built from them.
#include "apps/backup/version_records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backup_fixtures.hpp"
#include "core/json_write.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

using Code = BackupError::Code;
using zelvo::testing::english_key;
using zelvo::testing::HoldsError;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

// nested(3) gives "[[[]]]": as many levels of arrays as asked for, with nothing in the innermost.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ManifestReader, ReadsAWrittenManifestWithEveryFormItAllows) {
    TempDir folder;
    // The two paths differ only in case and must stay two entries, not count as a repeated path.
    VersionManifest manifest = testing::manifest_of("v000001", {"a/b.txt", "a/B.txt"});
    manifest.schema_version = 0;
    // The same path twice among the skipped files is accepted, unlike a path repeated among the
    // entries.
    manifest.skipped = {{"x", FileOutcome::Locked, "m"}, {"x", FileOutcome::Link, "m"}};
    json::Value value = json::to_value(manifest);
    // An entry may also be an array with its values in field order. These are the values
    // manifest_of gives the entry, so the result must still equal the manifest built above.
    value["entries"][0] = json::Value::array({"a/b.txt", 1, std::string(64, 'a'), 7});
    // An outcome may also be an object with the name as its key and null as its value, and it
    // reads as the plain word would.
    value["skipped"][0]["outcome"] = json::Value::parse(R"({"locked":null})");
    // White space after the closing brace is allowed; other text there is refused, as the damage
    // table shows.
    write_text(folder / "manifest.json", value.dump(2) + "\n\t ");
    EXPECT_THAT(read_version_manifest(folder.path()), zelvo::testing::HoldsValue(manifest));
}

// A name of any bytes travels through the manifest: its text for the eye and for older
// readers, its bytes beside it; a UTF-8 name is written as before.
TEST(ManifestReader, ReadsBackEveryNameByteForByteWithTheModes) {
    TempDir folder;
    // The byte e9 followed by a slash is not valid UTF-8, so this name cannot be written as JSON
    // text without loss. "Olá" is valid UTF-8 and needs no second form.
    VersionManifest manifest = testing::manifest_of("v000001", {"caf\xe9/a\tb.txt", "Olá/b.txt"});
    manifest.entries[0].mode = 0640;
    manifest.folders = {{.relative_path = "caf\xe9", .mode = 0750}, {.relative_path = "Olá", .mode = 0700}};
    const json::Value written = manifest_value(manifest);
    EXPECT_EQ(written["entries"][0]["relativePath"], "caf\uFFFD/a\tb.txt");
    // Two hex digits for each byte of the whole path: 63 61 66 is "caf", e9 the odd byte, 2f the
    // slash, 61 an "a", 09 the tab, and so on.
    EXPECT_EQ(written["entries"][0]["relativePathBytes"], "636166e92f6109622e747874");
    // Octal 0640 is 416, and JSON has no octal, so the manifest shows the mode as a decimal
    // number.
    EXPECT_EQ(written["entries"][0]["mode"], 0640);
    EXPECT_EQ(written["entries"][1].dump(), json::to_value(manifest.entries[1]).dump());
    EXPECT_FALSE(written["entries"][1].contains("relativePathBytes"));
    EXPECT_EQ(written["folders"][0]["relativePathBytes"], "636166e9");
    write_text(folder / "manifest.json", json::write_pretty(written, 2).value());
    // The text form has lost the byte e9, so equality here proves that the reader rebuilds the
    // name from the hexadecimal field when there is one.
    EXPECT_THAT(read_version_manifest(folder.path()), zelvo::testing::HoldsValue(manifest));
}

TEST(ManifestReader, RefusesEachDamageWithItsError) {
    // Some damage cannot be made on a parsed value: half a text, trailing text, or the same key
    // twice. Those rows cut and join this string instead; the repeated key comes from replacing
    // the opening brace with a new start that already holds schemaVersion.
    const std::string good = testing::manifest_text(testing::manifest_of("v1", {"a.txt"}));
    // Starts from a fresh manifest on every call and changes one thing, so each row fails for its
    // own reason alone.
    const auto with = [](std::function<void(json::Value&)> change) {
        json::Value value = json::to_value(testing::manifest_of("v1", {"a.txt"}));
        change(value);
        return value.dump();
    };
    const BackupError unreadable = BackupError::of(Code::CannotReadVersion);
    const struct {
        std::string_view what;
        std::optional<std::string> text;  // none: no manifest.json
        // Most damage ends in the general CannotReadVersion. An absent file, a newer schema, a
        // path that leaves the folder and a repeated path each keep an error of their own, the
        // last three with the number or path at fault.
        BackupError error;
    } cases[] = {
        {"absent", std::nullopt, BackupError::of(Code::VersionIncomplete)},
        {"broken JSON", good.substr(0, good.size() / 2), unreadable},
        {"trailing text", good + " x", unreadable},
        {"schema 3", with([](json::Value& v) { v["schemaVersion"] = 3; }),
         BackupError::with_number(Code::VersionFromNewerRelease, 3)},
        {"unsafe path", with([](json::Value& v) { v["entries"][0]["relativePath"] = "../a"; }),
         BackupError::of(Code::UnsafeManifestPath, "«..»: «..» tries to leave the folder")},
        {"repeated path", with([](json::Value& v) { v["entries"].push_back(v["entries"][0]); }),
         BackupError::of(Code::DuplicateManifestPath, "a.txt")},
        {"extra entry field", with([](json::Value& v) { v["entries"][0]["owner"] = 0; }), unreadable},
        {"bytes not hexadecimal", with([](json::Value& v) { v["entries"][0]["relativePathBytes"] = "zz"; }),
         unreadable},
        {"extra field", with([](json::Value& v) { v["note"] = 1; }), unreadable},
        {"missing field", with([](json::Value& v) { v.erase("notPreservedMetadata"); }), unreadable},
        {"repeated field", "{\"schemaVersion\":1," + good.substr(1), unreadable},
        {"negative size", with([](json::Value& v) { v["entries"][0]["bytes"] = -1; }), unreadable},
        {"unknown outcome", with([](json::Value& v) { v["skipped"] = json::Value::parse(R"([["x","gone","m"]])"); }),
         unreadable},
        {"depth 129", with([](json::Value& v) { v["planId"] = json::Value::parse(nested(128)); }), unreadable},
    };
    for (const auto& c : cases) {
        TempDir folder;
        // The row without text leaves the folder empty, which is how a version without a manifest
        // looks.
        if (c.text) write_text(folder / "manifest.json", *c.text);
        EXPECT_THAT(read_version_manifest(folder.path()), HoldsError(c.error)) << c.what;
    }
}

TEST(ManifestReader, AcceptsTheDeepestNestingAllowed) {
    // The manifest is level 1; an element of preservedMetadata at level 128 is still read
    // (and refused as a text, not for its depth).
    json::Value value = json::to_value(testing::manifest_of("v1", {}));
    // The manifest is level 1, the outer array level 2, and nested(126) fills levels 3 to 128. The
    // parser gets through all of them and then complains that the element is not a string.
    value["preservedMetadata"] = json::Value::parse("[" + nested(126) + "]");
    const auto parsed = parse_version_manifest(value.dump());
    ASSERT_FALSE(parsed.has_value());
    EXPECT_THAT(parsed.error().message, ::testing::HasSubstr("expected a string"));
    // One array more reaches level 129, and now the depth itself is the error, before types
    // matter.
    value["preservedMetadata"] = json::Value::parse("[" + nested(127) + "]");
    EXPECT_THAT(parse_version_manifest(value.dump()).error().message, ::testing::HasSubstr("recursion limit"));
}

// A record that is absent, cut short, not intact, or holds an unknown level or an extra field
// gives Copied, the lowest level, and not an error. The array form with the values in field order
// counts as much as the object form.
TEST(VerificationLevels, CountOnlyAnIntactReadableRecord) {
    const struct {
        std::optional<std::string> record;
        VerificationLevel level;
    } cases[] = {
        {std::nullopt, VerificationLevel::Copied},
        {R"({"level":"integrity_verified","checkedAtMs":5,"intact":true})", VerificationLevel::IntegrityVerified},
        {R"(["recovery_rehearsed",5,true])", VerificationLevel::RecoveryRehearsed},
        {R"({"level":"recovery_rehearsed","checkedAtMs":5,"intact":false})", VerificationLevel::Copied},
        {R"({"level":"verified","checkedAtMs":5,"intact":true})", VerificationLevel::Copied},
        {R"({"level":"integrity_verified","checkedAtMs":5,"intact":true,"by":"me"})", VerificationLevel::Copied},
        {R"({"level":"integrity_verified","checkedAtMs":5)", VerificationLevel::Copied},
    };
    for (const auto& c : cases) {
        TempDir folder;
        if (c.record) write_text(folder / "verification.json", *c.record);
        EXPECT_EQ(read_verification_level(folder.path()), c.level) << c.record.value_or("none");
    }
}

TEST(VersionViews, CarryTheSummaryAndTheLevelInWords) {
    VersionManifest manifest = testing::manifest_of("v000003", {"a", "b"});
    // A file left out on purpose counts in skippedCount, yet complete stays true in the view
    // below.
    manifest.skipped = {{"c", FileOutcome::Excluded, "m"}};
    const VersionView view{VersionSummary::of("v000003", manifest), VerificationLevel::IntegrityVerified};
    // The dump pins the field order. totalBytes is 2 because manifest_of gives each of the two
    // entries one byte.
    EXPECT_EQ(json::to_value(view).dump(),
              R"({"versionId":"v000003","createdAtMs":5000,"complete":true,"entryCount":2,"skippedCount":1,)"
              R"("totalBytes":2,"unfinished":false,"level":"integrity_verified","levelLabel":")" +
                  english_key("backend.text.backupVerify.integridadeVerificada") + R"(","levelSentence":")" +
                  english_key("backend.text.backupVerify.todosOsFicheirosDesta") + R"("})");
    // With no manifest to read, the summary keeps the id it was given, sets unfinished and leaves
    // the other fields at their defaults.
    const VersionSummary unfinished =
        VersionSummary::of("v9", std::unexpected(BackupError::of(Code::VersionIncomplete)));
    EXPECT_EQ(unfinished, (VersionSummary{.version_id = "v9", .unfinished = true}));
    // level_label itself returns the Portuguese source text, while the JSON above carries the
    // English wording.
    EXPECT_EQ(level_label(VerificationLevel::Copied), "Copiado");
    EXPECT_EQ(level_label(VerificationLevel::RecoveryRehearsed), "Recuperação ensaiada");
}

}  // namespace
}  // namespace zelvo::apps::backup
