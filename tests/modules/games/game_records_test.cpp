/*
 * Checks how the two records of a game are written and read: current.json, which names the active
 * and the previous release, and state.json, which holds the phase of the last run. Small helpers
 * build JSON text by hand, so the reader can be given records that the writer would not produce.
 * The folder tests then write through the controller, cause failures with injected faults, links
 * and broken files, and look at what is left on the disk. The last test joins both records into
 * the status shown for a game. The two are read with different strictness: current.json is refused
 * on the first fault, while a bad state.json falls back to "idle".
 */
#include "modules/games/game_records.hpp"

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/faults.hpp"
#include "modules/games/game_install_controller.hpp"
#include "modules/games/games_fixtures.hpp"
#include "support/test_support.hpp"

namespace zelvo::games {
namespace {

namespace fs = std::filesystem;
using testing::test_game;
using zelvo::testing::HoldsError;
using zelvo::testing::read_text;
using zelvo::testing::write_text;

// Builds a reference whose parts fit together: version 1.4.0 with the digit a gives 64 times a as
// digest and the folder 1.4.0-aaaaaaaaaaaaaaaa. Another digit gives a release with another digest.
InstalledRef records_ref(std::string version, char digit = 'a') {
    const std::string sha(64, digit);
    return InstalledRef{version, version + "-" + sha.substr(0, 16), sha, "bin/game.exe", TrustLevel::VerifiedRelease};
}

// The extra text goes between the game id and "active", so it has to end with a comma of its own,
// as in "note":{}, for the result to stay valid JSON.
std::string records_current_json(const std::string& active_fields, std::string extra = {}) {
    return R"({"schemaVersion":1,"gameId":"com.zelvo.brindlemoor",)" + extra + R"("active":{)" + active_fields + "}}";
}

// The arguments are pasted in without escaping, so a caller writes them as JSON text: the C++
// literal "a\\\\b" becomes a\\b in the record and is read as a\b. The result has no braces, so
// further members can be added after a comma.
std::string records_active_fields(std::string version = "1.4.0", std::string dir = "1.4.0-aaaaaaaaaaaaaaaa",
                                  std::string sha = std::string(64, 'a'), std::string entry = "bin/game.exe",
                                  std::string trust = "verified-release") {
    return R"("version":")" + version + R"(","releaseDirName":")" + dir + R"(","payloadSha256":")" + sha +
           R"(","entrypoint":")" + entry + R"(","trust":")" + trust + "\"";
}

// Most refused rows change one thing in a sound record, so the message shows which check stopped
// it. Folder names such as "d" are accepted, so the reader does not compare the folder with the
// version or the digest.
TEST(GameRecordsTest, TheValidatingReaderChecksInOrder) {
    const auto fails = [](std::string text) { return std::unexpected(state_io(std::move(text))); };
    const std::expected<void, GameInstallError> ok;
    struct Case {
        std::string name;
        std::string bytes;
        // Holds only success or the error. What the parsed document contains is not compared here.
        std::expected<void, GameInstallError> expected;
    };
    std::string padded = records_current_json(records_active_fields());
    // Puts spaces before the closing brace until the text is exactly 65536 bytes, which is 64 KiB.
    // Spaces are allowed there, so the row with one more byte can fail only because of its size.
    padded.insert(padded.size() - 1, std::string(65536 - padded.size(), ' '));
    // Repeated members and text after the end are refused as invalid JSON, while unknown members
    // are skipped. Both sides of a limit are tried where it matters: a version of 64 bytes passes
    // and one of 65 does not.
    const std::vector<Case> cases = {
        {"sound", records_current_json(records_active_fields()), ok},
        {"65536 bytes", padded, ok},
        {"65537 bytes", padded + " ", fails("current.json is larger than 64 KiB")},
        {"unknown members skipped", records_current_json(records_active_fields() + R"(,"x":[1])", R"("note":{},)"), ok},
        {"no active, a previous",
         R"({"schemaVersion":1,"gameId":"com.zelvo.brindlemoor","previous":{)" + records_active_fields() + "}}", ok},
        {"active null", R"({"schemaVersion":1,"gameId":"com.zelvo.brindlemoor","active":null})", ok},
        {"a game id twice", records_current_json(records_active_fields(), R"("gameId":"com.zelvo.brindlemoor",)"),
         fails("current.json is not valid JSON")},
        {"trailing text", records_current_json(records_active_fields()) + "x", fails("current.json is not valid JSON")},
        {"a catalogue word as trust",
         records_current_json(
             records_active_fields("1.4.0", "d", std::string(64, 'a'), "bin/game.exe", "verified-stable")),
         fails("current.json is not valid JSON")},
        {"schema 2", R"({"schemaVersion":2,"gameId":"com.zelvo.brindlemoor"})",
         fails("current.json carries an unsupported schema")},
        {"another game", R"({"schemaVersion":1,"gameId":"com.zelvo.saltmarsh"})",
         fails("current.json names a different game")},
        {"version with build", records_current_json(records_active_fields("1.0.0+build.5")), ok},
        {"version of 64 bytes", records_current_json(records_active_fields(std::string(64, '1'))), ok},
        {"version of 65 bytes", records_current_json(records_active_fields(std::string(65, '1'))),
         fails("current.json names an illegal version")},
        {"version with underscore", records_current_json(records_active_fields("1.0.0_rc")),
         fails("current.json names an illegal version")},
        {"version ..", records_current_json(records_active_fields("..")),
         fails("current.json names an illegal version")},
        {"folder with space and star", records_current_json(records_active_fields("1.4.0", "a b*")), ok},
        {"folder with a back-slash", records_current_json(records_active_fields("1.4.0", "a\\\\b")),
         fails("current.json names an illegal release directory")},
        {"folder with a colon", records_current_json(records_active_fields("1.4.0", "a:b")),
         fails("current.json names an illegal release directory")},
        {"folder of 129 bytes", records_current_json(records_active_fields("1.4.0", std::string(129, 'd'))),
         fails("current.json names an illegal release directory")},
        {"digest in upper case", records_current_json(records_active_fields("1.4.0", "d", std::string(64, 'A'))), ok},
        {"digest of 63", records_current_json(records_active_fields("1.4.0", "d", std::string(63, 'a'))),
         fails("current.json carries an illegal payload hash")},
        {"entrypoint", records_current_json(records_active_fields("1.4.0", "d", std::string(64, 'a'), "/game.exe")),
         fails("current.json carries an illegal entrypoint")},
    };
    for (const Case& test : cases) {
        const auto read = parse_game_current_doc(test.bytes, test_game);
        // Drops the parsed document, so that sound and refused rows can be compared in the same
        // way.
        const std::expected<void, GameInstallError> outcome =
            read ? std::expected<void, GameInstallError>() : std::unexpected(read.error());
        EXPECT_EQ(outcome, test.expected) << test.name;
    }
}

// Gives each test its own games folder and the paths of both records. The game's folder is not
// made here, so a test sees whether a call creates it.
class GameRecordsFolderTest : public ::testing::Test {
protected:
    zelvo::testing::TempDir dir;
    faults::Scope faults;
    GameInstallController controller = testing::games_controller(dir / "games");
    fs::path game_folder = dir / "games" / std::string(test_game);
    fs::path current = game_folder / "current.json";
    fs::path state = game_folder / "state.json";
};

// Compares the exact text, so a change in member order, indentation or the writing of empty values
// as null shows up here.
TEST_F(GameRecordsFolderTest, RecordsAreWrittenIndentedWithNullsAndNoTemporaryLeft) {
    // The test makes no folder beforehand, so the write has to create the game's folder itself.
    write_game_op_state(controller, test_game, GamePhase::Downloading, "1.4.0");
    EXPECT_EQ(read_text(state),
              "{\n  \"schemaVersion\": 1,\n  \"gameId\": \"com.zelvo.brindlemoor\",\n"
              "  \"phase\": \"downloading\",\n  \"stagedVersion\": \"1.4.0\",\n"
              "  \"lastErrorCode\": null\n}");
    const GameCurrentDoc document{.game_id = std::string(test_game), .active = records_ref("1.4.0")};
    ASSERT_TRUE(write_game_current_doc(current, document).has_value());
    // The second write finds the file already there and has to replace it without an error.
    ASSERT_TRUE(write_game_current_doc(current, document).has_value());
    EXPECT_EQ(parse_current_doc_plain(read_text(current)).value(), document);
    // The text ends right after the closing brace, with no line break behind it.
    EXPECT_NE(read_text(current).find("\n  \"previous\": null\n}"), std::string::npos) << read_text(current);
    EXPECT_EQ(zelvo::testing::names_in(game_folder), (std::vector<std::string>{"current.json", "state.json"}));

    // An id that is not a known game must not lead to a new folder under games.
    write_game_op_state(controller, "com.zelvo.cam", GamePhase::Failed);
    EXPECT_FALSE(fs::exists(dir / "games" / "com.zelvo.cam"));
}

// A new record is written to a temporary file, flushed and then renamed over the old one. The old
// record therefore stays readable whichever of the three steps fails.
TEST_F(GameRecordsFolderTest, ARecordSurvivesAFailedWriteFlushOrRenameWhole) {
    const GameCurrentDoc first{.game_id = std::string(test_game), .active = records_ref("1.0.0")};
    const GameCurrentDoc second{.game_id = std::string(test_game), .active = records_ref("2.0.0", 'b')};
    ASSERT_TRUE(write_game_current_doc(current, first).has_value());
    // The name depends only on the record and the process id, for example .current.json-4242.tmp
    // for process 4242. A later write in the same process therefore meets the leftover of an
    // earlier one and takes it over.
    const std::string temporary = "." + std::string("current.json-") + std::to_string(::getpid()) + ".tmp";
    for (const faults::FsOp op : {faults::FsOp::Write, faults::FsOp::Fsync, faults::FsOp::Rename}) {
        // The steps are tried in the order in which a write performs them, and each fault is used
        // up by one call.
        faults::fail_next(op, EIO);
        EXPECT_FALSE(write_game_current_doc(current, second).has_value()) << faults::point_of(op);
        EXPECT_EQ(parse_current_doc_plain(read_text(current)).value(), first) << faults::point_of(op);
        // A failed rename takes its temporary file with it; an earlier failure leaves it for the next write.
        EXPECT_EQ(fs::exists(game_folder / temporary), op != faults::FsOp::Rename) << faults::point_of(op);
    }
    // With no fault set the same write succeeds, so the failures before it have not blocked the
    // record.
    ASSERT_TRUE(write_game_current_doc(current, second).has_value());
    EXPECT_FALSE(fs::exists(game_folder / temporary));
    // A bare file name has no folder in which the temporary file could be placed, and it is
    // refused as an invalid argument.
    EXPECT_THAT(write_game_record("state.json", "{}"), HoldsError(std::make_error_code(std::errc::invalid_argument)));
}

// Tries a link as the file, a folder in its place and a link as the folder above it. All three are
// errors, while a record that does not exist is a success with no value.
TEST_F(GameRecordsFolderTest, CurrentJsonBehindALinkIsNoRecordToTrust) {
    EXPECT_EQ(read_current_install(controller, test_game).value(), std::nullopt);
    EXPECT_THAT(read_current_install(controller, "com.zelvo.cam"), HoldsError(state_io("unknown standalone game id")));

    fs::create_directories(dir / "real");
    // The target is a sound record, so the refusal that follows is due to the link alone.
    write_text(dir / "real" / "current.json", records_current_json(records_active_fields()));
    fs::create_directories(game_folder);
    fs::create_symlink(dir / "real" / "current.json", current);
    EXPECT_THAT(read_current_install(controller, test_game),
                HoldsError(state_io("current.json is not a regular file")));
    fs::remove(current);
    fs::create_directory(current);
    EXPECT_THAT(read_current_install(controller, test_game),
                HoldsError(state_io("current.json is not a regular file")));
    fs::remove(current);
    // This removes a folder only when it is empty, so current.json has to go first.
    fs::remove(game_folder);
    // Now current.json itself is a regular file and only the folder above it is a link, which has
    // its own message.
    fs::create_directory_symlink(dir / "real", game_folder);
    EXPECT_THAT(read_current_install(controller, test_game),
                HoldsError(state_io("a reparse point sits above current.json")));
}

// Goes through the pairs of records from none at all to a refused current.json, and checks which
// of the two decides each field of the status.
TEST_F(GameRecordsFolderTest, TheStatusIsBuiltFromBothRecords) {
    // With neither record on the disk the game is still known. The running flag is passed in by
    // the caller and comes back unchanged.
    GameInstallStatus status = read_game_install_status(controller, test_game, true);
    EXPECT_EQ(status, (GameInstallStatus{.game_id = std::string(test_game),
                                         .known = true,
                                         .catalogue = CatalogueStanding::UnverifiedThisSession,
                                         .running = true}));

    // The schema number, the game id and the phase name are all unexpected, yet the phase and the
    // error code are reported as they stand. The state record is not checked the way current.json
    // is.
    write_text(state,
               R"({"schemaVersion":7,"gameId":"com.zelvo.saltmarsh","phase":"paused","lastErrorCode":"x","y":1})");
    // Only a previous version is recorded, so the status has no installed version but still
    // reports that a rollback is possible.
    const GameCurrentDoc document{.game_id = std::string(test_game), .previous = records_ref("1.0.0")};
    ASSERT_TRUE(write_game_current_doc(current, document).has_value());
    status = read_game_install_status(controller, test_game, false);
    EXPECT_EQ(status.phase, "paused");
    EXPECT_EQ(status.last_error_code, "x");
    EXPECT_EQ(status.installed_version, std::nullopt);
    EXPECT_TRUE(status.can_rollback);

    ASSERT_TRUE(write_game_current_doc(current, GameCurrentDoc{.game_id = std::string(test_game),
                                                               .active = records_ref("2.0.0"),
                                                               .previous = std::nullopt})
                    .has_value());
    // A state record that cannot be parsed counts as "idle", and the installed version still comes
    // from current.json.
    write_text(state, "not json");
    status = read_game_install_status(controller, test_game, false);
    EXPECT_EQ(status.phase, "idle");
    EXPECT_EQ(status.installed_version, "2.0.0");
    EXPECT_EQ(status.trust, TrustLevel::VerifiedRelease);
    EXPECT_FALSE(status.can_rollback);

    write_text(current, R"({"schemaVersion":3,"gameId":"com.zelvo.brindlemoor"})");
    // The error of the refused current.json takes the place of the code stored here, so the status
    // says "state-io" and not "hash-mismatch". The phase still comes from this record.
    write_game_op_state(controller, test_game, GamePhase::Ready, std::nullopt, "hash-mismatch");
    status = read_game_install_status(controller, test_game, false);
    EXPECT_EQ(status.last_error_code, "state-io");
    EXPECT_EQ(status.installed_version, std::nullopt);
    EXPECT_EQ(status.phase, "ready");

    // Built with empty trust slots, so the catalogue is reported as unavailable and not just as
    // unverified in this session.
    const auto blind = testing::games_controller(dir / "games", {}, {}, {}, updates::TrustSlots{});
    EXPECT_EQ(read_game_install_status(blind, test_game, false).catalogue, CatalogueStanding::Unavailable);
    // An unknown game gets only its id, an error code and the caller's running flag. The other
    // fields keep their defaults.
    EXPECT_EQ(read_game_install_status(blind, "com.zelvo.cam", true),
              (GameInstallStatus{.game_id = "com.zelvo.cam", .last_error_code = "unknown-game-id", .running = true}));
}

}  // namespace
}  // namespace zelvo::games
