/*
 * Pins which game catalogues are accepted and with which exact error the others are refused.
 * Table-driven tests start from a sound catalogue or release, apply one change and compare the
 * complete validation result, so both the error kind and its text are fixed. Some rows carry two
 * faults at once, which fixes the order of the checks as well. The validators work on values
 * already in memory, while the last test covers the step before them, turning JSON text into those
 * values, and its strictness about members and number ranges.
 */
#include "modules/games/game_catalog.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/games/game_install_controller.hpp"
#include "modules/games/games_fixtures.hpp"
#include "support/test_support.hpp"

namespace zelvo::games {
namespace {

using testing::catalog_of;
using testing::release_for;
using zelvo::testing::HoldsError;
using Kind = GameInstallError::Kind;

GameRelease sound_catalog_release() { return release_for(testing::payload_bytes()); }

// An expected value of {} means success, because a default-constructed std::expected<void, E>
// holds no error. The change edits a fresh catalogue in place.
struct CatalogCase {
    std::string name;
    std::function<void(GameCatalogManifest&)> change;
    std::expected<void, GameInstallError> expected;
};

TEST(GameCatalogTest, CatalogueChecksRunInOrderAndTheFirstFailureWins) {
    const auto invalid = [](std::string text) { return std::unexpected(manifest_invalid(std::move(text))); };
    const auto all_games = [] {
        std::vector<GameRelease> games;
        // Built from the managed id list itself, so each id appears once and the result is the
        // longest list the validator accepts.
        for (const std::string_view id : managed_game_ids) games.push_back(release_for("payload", "1.0.0", id));
        return games;
    };
    const std::vector<CatalogCase> cases = {
        {"sound", [](GameCatalogManifest&) {}, {}},
        {"all thirteen games", [&](GameCatalogManifest& c) { c.games = all_games(); }, {}},
        {"schema 2", [](GameCatalogManifest& c) { c.schema_version = 2; }, invalid("unsupported schemaVersion")},
        {"product", [](GameCatalogManifest& c) { c.product = "zelvo-pack"; }, invalid("unexpected product")},
        {"channel", [](GameCatalogManifest& c) { c.channel = "Beta"; }, invalid("unexpected channel")},
        {"revision upper", [](GameCatalogManifest& c) { c.revision = std::string(64, 'A'); },
         invalid("revision is not 64 lowercase hex characters")},
        {"revision 63", [](GameCatalogManifest& c) { c.revision = std::string(63, 'a'); },
         invalid("revision is not 64 lowercase hex characters")},
        {"no games", [](GameCatalogManifest& c) { c.games.clear(); }, invalid("games list has an impossible length")},
        {"fourteen games",
         [&](GameCatalogManifest& c) {
             // The fourteenth entry repeats the first, so this list is both too long and holds a
             // duplicate. The length error is expected, which places the length check before the
             // search for duplicates.
             c.games = all_games();
             c.games.push_back(c.games.front());
         },
         invalid("games list has an impossible length")},
        {"a game twice, its second release faulty too",
         [](GameCatalogManifest& c) {
             // The copy shares its gameId with the first entry and also has a version that is not
             // semver. Reporting the duplicate shows that it is found before the second release's
             // own fields are checked.
             c.games.push_back(c.games.front());
             c.games.back().version = "v1";
         },
         invalid("duplicate gameId")},
        {"a faulty release of another game",
         [](GameCatalogManifest& c) {
             // A fault inside one release surfaces as the catalogue's error unchanged: the result
             // is the PayloadPath kind and is not wrapped in a manifest-invalid text.
             c.games.push_back(release_for("other", "2.0.0", "com.zelvo.saltmarsh"));
             c.games.back().payload_path.insert(0, "/");
         },
         std::unexpected(GameInstallError{Kind::PayloadPath})},
    };
    for (const CatalogCase& test : cases) {
        // A new catalogue for each row keeps one case's change out of the next.
        GameCatalogManifest catalog = catalog_of({sound_catalog_release()});
        test.change(catalog);
        EXPECT_EQ(validate_game_catalog(catalog), test.expected) << test.name;
    }
}

struct ReleaseCase {
    std::string name;
    std::function<void(GameRelease&)> change;
    std::expected<void, GameInstallError> expected;
};

// The rows replace single fields of a sound release, and the expected error names the first check
// that fails.
TEST(GameCatalogTest, ReleaseChecksRunInOrderAndTheFirstFailureWins) {
    const auto invalid = [](std::string text) { return std::unexpected(manifest_invalid(std::move(text))); };
    const std::unexpected<GameInstallError> path_refused(GameInstallError{Kind::PayloadPath});
    // Rebuilds the whole release, so anything the fixture derives from the version agrees with it.
    // The refused versions further down assign the field alone, which is enough because they are
    // expected to stop at the version check.
    const auto with_version = [](std::string version) {
        return [version](GameRelease& r) { r = release_for(testing::payload_bytes(), version); };
    };
    // "1.0.0-" is 6 bytes and 59 letters make it 65, which passes as semver here although the
    // controller's download_dir refuses a version segment of that length. The blank upstream row
    // includes the ideographic space U+3000, so blank means more than ASCII whitespace.
    const std::vector<ReleaseCase> cases = {
        {"sound", [](GameRelease&) {}, {}},
        {"pre-release and build", with_version("1.4.0-beta.2+build.7"), {}},
        {"a version of 65 bytes passes here", with_version("1.0.0-" + std::string(59, 'a')), {}},
        {"unknown game before anything else",
         [](GameRelease& r) {
             // Both the id and the version are wrong; the id is reported, so it is checked first.
             r.game_id = "com.zelvo.cam";
             r.version = "v1";
         },
         std::unexpected(GameInstallError{Kind::UnknownGameId})},
        {"leading v", [](GameRelease& r) { r.version = "v1.4.0"; }, invalid("version is not semver")},
        {"two parts", [](GameRelease& r) { r.version = "1.4"; }, invalid("version is not semver")},
        {"leading zero", [](GameRelease& r) { r.version = "01.4.0"; }, invalid("version is not semver")},
        {"blank upstream", [](GameRelease& r) { r.upstream_version = " \t\u3000"; },
         invalid("upstreamVersion must be 1..=128 characters")},
        {"upstream of 128 bytes", [](GameRelease& r) { r.upstream_version = std::string(128, 'u'); }, {}},
        {"upstream of 129 bytes in 43 characters",
         [](GameRelease& r) {
             // Each appended character takes three bytes in UTF-8, and 43 × 3 = 129. The row is
             // refused with only 43 characters, so the limit of 128 is counted in bytes.
             r.upstream_version.clear();
             for (int i = 0; i < 43; ++i) r.upstream_version += "\xe2\x82\xac";
         },
         invalid("upstreamVersion must be 1..=128 characters")},
        {"digest in upper case", [](GameRelease& r) { r.payload_sha256 = ascii_uppercase(r.payload_sha256); },
         invalid("payloadSha256 is not 64 lowercase hex characters")},
        {"digest of 65", [](GameRelease& r) { r.payload_sha256 += "0"; },
         invalid("payloadSha256 is not 64 lowercase hex characters")},
        {"size zero", [](GameRelease& r) { r.payload_size_bytes = 0; }, invalid("payloadSizeBytes is zero")},
        {"blank publisher", [](GameRelease& r) { r.expected_publisher = "  "; }, invalid("expectedPublisher is empty")},
        {"launcher kind", [](GameRelease& r) { r.launcher_kind = "script"; },
         invalid("launcherKind must be native-exe or owned-launcher")},
        {"owned launcher", [](GameRelease& r) { r.launcher_kind = "owned-launcher"; }, {}},
        {"entrypoint", [](GameRelease& r) { r.entrypoint = "game.exe.txt"; },
         invalid("entrypoint is not a bundled .exe")},
        {"path with a leading slash", [](GameRelease& r) { r.payload_path.insert(0, "/"); }, path_refused},
        {"path naming the digest in upper case",
         [](GameRelease& r) {
             // The file name starts after the last slash with the 64-character digest. Only its
             // letter case changes, so the path must match payloadSha256 exactly and a comparison
             // that ignores case would wrongly accept it.
             const auto at = r.payload_path.rfind('/') + 1;
             r.payload_path.replace(at, 64, ascii_uppercase(r.payload_sha256));
         },
         path_refused},
        {"path of another file", [](GameRelease& r) { r.payload_path.replace(r.payload_path.size() - 4, 4, ".exe"); },
         path_refused},
        {"path that climbs", [](GameRelease& r) { r.payload_path = "v1/games/../" + r.payload_path; }, path_refused},
    };
    for (const ReleaseCase& test : cases) {
        GameRelease release = sound_catalog_release();
        test.change(release);
        EXPECT_EQ(validate_game_release(release), test.expected) << test.name;
    }
}

TEST(GameCatalogTest, EntrypointsAreBundledExecutablesUnderTheEntryRules) {
    // The extension is matched without regard to case and either slash may separate folders, but
    // "exe" without a dot is refused. The last four rows do end in .exe, so their errors come from
    // the archive entry rules: an absolute or drive path, a climb through "..", and a device name,
    // which stays reserved with an extension.
    const std::vector<std::pair<std::string, std::expected<void, std::string>>> cases = {
        {"bin/game.exe", {}},
        {"bin\\Game.EXE", {}},
        {"Game.ExE", {}},
        {"", std::unexpected(std::string("entrypoint is empty"))},
        {"exe", std::unexpected(std::string("entrypoint is not a bundled .exe"))},
        {"game.exe.txt", std::unexpected(std::string("entrypoint is not a bundled .exe"))},
        {"/bin/game.exe", std::unexpected(std::string("archive entry is absolute or carries a drive/ADS"))},
        {"C:\\game.exe", std::unexpected(std::string("archive entry is absolute or carries a drive/ADS"))},
        {"..\\game.exe", std::unexpected(std::string("archive entry escapes or folds: .."))},
        {"bin/con.exe", std::unexpected(std::string("archive entry uses a reserved device name: con.exe"))},
    };
    for (const auto& [entrypoint, expected] : cases)
        EXPECT_EQ(validate_game_entrypoint(entrypoint), expected) << entrypoint;
}

TEST(GameCatalogTest, TheReaderRefusesMembersItDoesNotDefineAtEveryLevel) {
    const std::string body = testing::catalog_body(catalog_of({sound_catalog_release()}));
    ASSERT_TRUE(parse_game_catalog(body).has_value()) << parse_game_catalog(body).error();
    // Comparing the whole release shows that writing and reading it back loses no field the
    // comparison covers.
    EXPECT_EQ(parse_game_catalog(body)->games.front(), sound_catalog_release());

    // Gives "read" on success and the error text otherwise, so acceptance and refusal can be
    // checked through one string.
    const auto refused = [](std::string text) {
        const auto read = parse_game_catalog(text);
        return read.has_value() ? std::string("read") : read.error();
    };
    std::string extra_top = body;
    // Position 1 is just after the opening brace, so the text stays well-formed JSON and the
    // unknown member is the only fault. The error must name that member.
    extra_top.insert(1, "\"note\":1,");
    EXPECT_NE(refused(extra_top).find("note"), std::string::npos) << refused(extra_top);
    std::string extra_inner = body;
    // The first "gameId" lies inside a release, so the extra member lands in the nested object and
    // tests strictness below the top level.
    extra_inner.insert(extra_inner.find("\"gameId\""), "\"mirror\":\"x\",");
    EXPECT_NE(refused(extra_inner).find("mirror"), std::string::npos) << refused(extra_inner);
    std::string repeated = body;
    // The inserted member has a known name, so the refusal comes from the repetition.
    repeated.insert(1, "\"product\":\"zelvo-game\",");
    EXPECT_NE(refused(repeated), "read");
    EXPECT_NE(refused(body + " x"), "read");
    EXPECT_EQ(refused(body + " \n\t"), "read");
    // Each replacement stays valid JSON but has the wrong type or range for its member. 4294967296
    // is 2^32, one more than an unsigned 32-bit number can hold, and the last row puts a minus
    // sign before the existing size.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"\"schemaVersion\":1", "\"schemaVersion\":-1"},
             {"\"schemaVersion\":1", "\"schemaVersion\":1.5"},
             {"\"schemaVersion\":1", "\"schemaVersion\":4294967296"},
             {"\"requiresWebView2\":false", "\"requiresWebView2\":0"},
             {"\"payloadSizeBytes\":", "\"payloadSizeBytes\":-"},
         }) {
        std::string changed = body;
        // The search text must occur in the body exactly, without spaces around the colon.
        // Otherwise find returns npos and replace throws, so a row cannot pass without having
        // changed anything.
        changed.replace(changed.find(from), from.size(), to);
        EXPECT_NE(refused(changed), "read") << to;
    }
}

}  // namespace
}  // namespace zelvo::games
