/*
 * Runs a game installation from a scripted hub into a temporary folder and compares the returned
 * value, the events sent and the files on the disk. A run has two steps: a preparation downloads,
 * checks and unpacks the published release into a staging folder, then an activation moves that
 * folder under versions and writes current.json. A release has to be published before the
 * preparation, and a staged result serves one activation attempt, since the tests prepare again
 * after each refusal. Progress is kept in state.json, which the tests read back from the disk.
 * Faults and cancel requests are set just before the call they should hit, because they depend on
 * the order of its file operations.
 */
#include "modules/games/game_activation.hpp"

#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/faults.hpp"
#include "modules/games/game_records.hpp"
#include "modules/games/games_fixtures.hpp"
#include "modules/updates/hub_fixture_scope.hpp"
#include "support/test_support.hpp"

namespace zelvo::games {
namespace {

namespace fs = std::filesystem;
using testing::test_game;
using zelvo::testing::HoldsError;
using zelvo::testing::read_text;
using Kind = GameInstallError::Kind;

// Member order matters: the controller is built from dir, test_hub, exe and authenticode, so these
// are declared above it. The game's own folder is not made here, which lets a test check that a
// refusal wrote nothing.
class GameInstallTest : public ::testing::Test {
public:  // the cases of a table arrange the test through it
    updates::testing::TestHub test_hub;
    zelvo::testing::TempDir dir;
    faults::Scope faults;
    const std::string exe = "signed game executable";
    // The controller shares this object, so a test can change who signed the executable after the
    // controller has been built.
    std::shared_ptr<platform::SimAuthenticode> authenticode = testing::authenticode_signing(exe);
    GameInstallController controller =
        testing::games_controller(dir / "games", test_hub.hub().base_url(), test_hub.certificates().ca, authenticode);
    fs::path game_folder = dir / "games" / std::string(test_game);
    // Guards only the append in notify. The tests read the list without the lock once the call
    // that sends events has returned.
    std::mutex events_mutex;
    std::vector<GameInstallChangedEvent> events;
    std::function<void(const GameInstallChangedEvent&)> on_event = [](const GameInstallChangedEvent&) {};
    // Keeps a pointer to the fixture and calls on_event through it, so a test can swap the
    // callback at any time without building a new notifier.
    GameChangeNotifier notify = [this](const GameInstallChangedEvent& event) {
        {
            // The lock ends with this block, before on_event runs. The mutex is not recursive, so
            // a callback that led to another event on the same thread would otherwise lock it
            // twice.
            const std::lock_guard lock(events_mutex);
            events.push_back(event);
        }
        on_event(event);
    };

    // Publishes `release` alone on the channel and serves `payload` at its path.
    void publish(const GameRelease& release, const std::string& payload, std::string channel = "beta") {
        // Scripting a path again changes what it serves. The failure table relies on this: it
        // publishes a sound release first and then scripts another answer for the payload alone.
        test_hub.hub().script(
            "/v1/games/" + channel + ".json",
            {{.body = testing::signed_catalog(testing::catalog_body(testing::catalog_of({release}, channel)))}});
        // Pieces with a pause between them arrive one by one, so a cancel request made on one
        // piece's progress is met before the next.
        test_hub.hub().script("/" + release.payload_path,
                              {{.body = payload, .piece = 16 * 1024, .pause = std::chrono::milliseconds(2)}});
    }
    // The version is part of the packed data, so two versions have different digests and therefore
    // different release folders. To offer 1.6.0 again with the same bytes, a test packs "level
    // data1.6.0".
    GameRelease publish_version(std::string version, std::string data = "level data") {
        const std::string payload = testing::payload_bytes(exe, data + version);
        GameRelease release = testing::release_for(payload, version);
        publish(release, payload);
        return release;
    }
    // Runs both steps as one installation of a game that is not running. An error of the
    // preparation is returned as it is and the activation is not tried.
    std::expected<GameInstallStatus, GameInstallError> install(std::string_view channel = "beta") {
        auto staged = prepare_game_install(controller, test_game, channel, notify);
        if (!staged) return std::unexpected(std::move(staged).error());
        return activate_staged_release(controller, test_game, *staged, false, notify);
    }
    // Reads the file afresh on each call, so it can be used from inside an event callback to see
    // what is on the disk at that moment. A record that does not parse makes value() throw, which
    // fails the test.
    [[nodiscard]] GameOpStateDoc stored_state() const {
        return parse_op_state_doc(read_text(game_folder / "state.json")).value();
    }
    [[nodiscard]] GameCurrentDoc stored_current() const {
        return parse_current_doc_plain(read_text(game_folder / "current.json")).value();
    }
    // Looks at everything gathered since the list was last cleared, so a test that checks a second
    // run has to clear events first.
    [[nodiscard]] bool failed_event_seen() const {
        return std::ranges::any_of(events, [](const auto& e) { return e.phase == GamePhase::Failed; });
    }
    [[nodiscard]] std::vector<std::string> version_folders() const {
        return zelvo::testing::names_in(game_folder / "versions");
    }
};

// Follows one installation through both steps and compares whole records, so a field that should
// have been reset shows up as a difference.
TEST_F(GameInstallTest, AFirstInstallationWalksEveryPhaseAndActivatesTheRelease) {
    const GameRelease release = publish_version("1.4.0");
    std::vector<std::string> phases_while_downloading;
    // Reading state.json from within the event proves that the phase is on the disk by the time a
    // listener hears of it.
    on_event = [&](const GameInstallChangedEvent& event) {
        if (event.phase == GamePhase::Downloading) phases_while_downloading.push_back(stored_state().phase);
    };
    auto staged = prepare_game_install(controller, test_game, "beta", notify);
    ASSERT_THAT(staged, zelvo::testing::HasValue());
    // The preparation ends with the record still at "extracting" and the version staged. Moving on
    // to "ready" is left to the activation.
    EXPECT_EQ(stored_state().phase, "extracting");
    EXPECT_EQ(stored_state().staged_version, "1.4.0");
    ASSERT_FALSE(phases_while_downloading.empty());
    EXPECT_TRUE(std::ranges::all_of(phases_while_downloading, [](const auto& p) { return p == "downloading"; }));
    // The last event of the preparation reports the full size on both sides, so a progress display
    // ends complete.
    EXPECT_EQ(events.back().downloaded_bytes, release.payload_size_bytes);
    EXPECT_EQ(events.back().total_bytes, release.payload_size_bytes);
    EXPECT_EQ(staged->staging_dir.filename(), staging_folder_name("1.4.0"));
    EXPECT_EQ(staged->trust, TrustLevel::VerifiedRelease);

    const auto status = activate_staged_release(controller, test_game, *staged, false, notify);
    ASSERT_THAT(status, zelvo::testing::HasValue());
    EXPECT_EQ(status->phase, "ready");
    EXPECT_EQ(status->installed_version, "1.4.0");
    EXPECT_EQ(status->catalogue, CatalogueStanding::VerifiedBeta);
    EXPECT_EQ(status->channel, "beta");
    // A first installation replaces nothing, so there is no earlier version to return to.
    EXPECT_FALSE(status->can_rollback);
    EXPECT_EQ(events.back(), (GameInstallChangedEvent{.game_id = std::string(test_game), .phase = GamePhase::Ready}));
    // The staged version and the error code are both empty again once the release is active.
    EXPECT_EQ(stored_state(), (GameOpStateDoc{.game_id = std::string(test_game), .phase = "ready"}));
    // The folder name is the version, a dash and the first 16 of the 64 digest digits, so two
    // payloads with the same version number get different folders.
    const std::string folder = "1.4.0-" + release.payload_sha256.substr(0, 16);
    EXPECT_EQ(version_folders(), std::vector{folder});
    EXPECT_EQ(read_text(game_folder / "versions" / folder / "bin/game.exe"), exe);
    // Both entries are stored as data (0644): the admitted entrypoint alone becomes a program.
    EXPECT_EQ(zelvo::testing::mode_of(game_folder / "versions" / folder / "bin/game.exe"), 0755U);
    // The mask 0111 picks the execute bits of owner, group and others, and none of them may be set
    // on a data file.
    EXPECT_EQ(zelvo::testing::mode_of(game_folder / "versions" / folder / "bin/data/a.pak") & 0111U, 0U);
    EXPECT_TRUE(fs::is_directory(game_folder / "userdata"));
    // The downloaded archive outlives the activation. It lies in a folder named by version, under
    // a file name that starts with its digest.
    EXPECT_TRUE(fs::exists(game_folder / "downloads/1.4.0" / (release.payload_sha256 + "-payload.zip")));
    EXPECT_EQ(stored_current(), (GameCurrentDoc{.game_id = std::string(test_game),
                                                .active = InstalledRef{"1.4.0", folder, release.payload_sha256,
                                                                       "bin/game.exe", TrustLevel::VerifiedRelease}}));
    EXPECT_FALSE(failed_event_seen());
}

// Follows the pair of active and previous version: 1.5.0 over 1.4.0, then 1.6.0 over 1.5.0, then
// 1.6.0 again with none, then 1.5.0 over 1.6.0, and after the rollback 1.6.0 with none.
TEST_F(GameInstallTest, OnePreviousVersionIsKeptOverTwoUpdatesAndARollbackReturnsToIt) {
    const GameRelease first = publish_version("1.4.0");
    ASSERT_THAT(install(), zelvo::testing::HasValue());
    const GameRelease second = publish_version("1.5.0");
    ASSERT_THAT(install(), zelvo::testing::HasValue());
    EXPECT_EQ(stored_current().previous->version, "1.4.0");
    const GameRelease third = publish_version("1.6.0");
    const auto updated = install();
    ASSERT_THAT(updated, zelvo::testing::HasValue());
    EXPECT_TRUE(updated->can_rollback);
    EXPECT_EQ(stored_current().active->version, "1.6.0");
    EXPECT_EQ(stored_current().previous->version, "1.5.0");
    EXPECT_EQ(version_folders().size(), 3U);  // 1.4.0 stays on the disk, unreferenced

    // The same payload again reuses its folder and keeps no previous version.
    publish(third, testing::payload_bytes(exe, "level data1.6.0"));
    ASSERT_THAT(install(), zelvo::testing::HasValue());
    // Installing the active release again drops 1.5.0 from the record, although its folder is
    // still on the disk. A rollback goes by the record, so it is refused.
    EXPECT_EQ(stored_current().previous, std::nullopt);
    EXPECT_EQ(version_folders().size(), 3U);
    EXPECT_THAT(rollback_game_version(controller, test_game), HoldsError(state_io("no previous version retained")));

    // The folder of 1.5.0 is still there from the second installation. Installing it once more
    // makes 1.6.0 the previous version.
    publish(second, testing::payload_bytes(exe, "level data1.5.0"));
    ASSERT_THAT(install(), zelvo::testing::HasValue());  // a downgrade is an install like any other
    const auto rolled = rollback_game_version(controller, test_game);
    ASSERT_THAT(rolled, zelvo::testing::HasValue());
    EXPECT_EQ(rolled->installed_version, "1.6.0");
    // A rollback uses up the previous version instead of swapping the two, so a second one has
    // nothing to go to.
    EXPECT_FALSE(rolled->can_rollback);
    // A rollback leaves the phase at "idle", where an installation leaves "ready".
    EXPECT_EQ(stored_state().phase, "idle");
    EXPECT_THAT(rollback_game_version(controller, test_game), HoldsError(state_io("no previous version retained")));
}

// Each refusal has its own error, and having nothing installed is told apart from having no
// previous version.
TEST_F(GameInstallTest, ARollbackRefusesAGoneFolderAnUnknownGameAndABusyOne) {
    EXPECT_THAT(rollback_game_version(controller, test_game),
                HoldsError(state_io("no installed version to roll back from")));
    EXPECT_THAT(rollback_game_version(controller, "com.zelvo.cam"), HoldsError(GameInstallError{Kind::UnknownGameId}));
    const GameRelease first = publish_version("1.4.0");
    ASSERT_THAT(install(), zelvo::testing::HasValue());
    publish_version("1.5.0");
    ASSERT_THAT(install(), zelvo::testing::HasValue());
    // Kept as raw bytes, so even a rewrite of the record with other formatting would be noticed at
    // the end.
    const std::string before = read_text(game_folder / "current.json");
    {
        // Holds the game's operation until the end of the block. Without the inner braces the next
        // rollback would meet the busy error and not the missing folder.
        auto busy = controller.begin_operation(test_game);
        EXPECT_THAT(rollback_game_version(controller, test_game),
                    HoldsError(GameInstallError{Kind::OperationInFlight}));
    }
    // After the two installations 1.4.0 is the previous version. Its folder is removed while
    // current.json still names it, and the rollback must not switch to a folder that is gone.
    fs::remove_all(game_folder / "versions" / release_dir_name(first));
    EXPECT_THAT(rollback_game_version(controller, test_game),
                HoldsError(state_io("retained previous version is gone")));
    EXPECT_EQ(read_text(game_folder / "current.json"), before);
}

// One row of the failure table: how to bring the failure about and what the run must return,
// record and announce.
struct RecordCase {
    std::string name;
    // Receives the fixture as an argument, so most rows need no capture and the table does not
    // depend on the test object.
    std::function<void(GameInstallTest&)> arrange;
    GameInstallError expected;
    // Empty when the run fails before the catalogue has named a version.
    std::optional<std::string> staged;  // the staged version recorded
    bool announced;                     // a failed event was sent
};

// Runs the preparation once for each row. A failure of the payload download itself is recorded
// without a failed event, while the other rows also announce theirs.
TEST_F(GameInstallTest, EachFailureOfTheInstallRunIsRecordedAsTheStepSays) {
    // Six characters and 59 more make 65, one above the 64 that the reader of current.json accepts
    // for a version.
    const std::string long_version = "1.0.0-" + std::string(59, 'a');
    const std::vector<RecordCase> cases = {
        {"a catalogue the hub does not have",
         [](GameInstallTest& t) { t.test_hub.hub().script("/v1/games/beta.json", {{.status = 404}}); },
         download_failed("the hub answered 404"), std::nullopt, true},
        {"a publisher the build does not pin",
         [](GameInstallTest& t) {
             const std::string payload = testing::payload_bytes(t.exe);
             GameRelease release = testing::release_for(payload);
             // Changed after the release was built and before the catalogue is signed, so the
             // catalogue is sound and only the publisher is refused.
             release.expected_publisher = "CN=Someone Else";
             t.publish(release, payload);
         },
         GameInstallError{Kind::PublisherNotPinned}, "1.4.0", true},
        {"a version no folder may be named by", [&](GameInstallTest& t) { t.publish_version(long_version); },
         GameInstallError{Kind::BadVersionSegment}, long_version, true},
        {"a payload the hub does not have",
         [](GameInstallTest& t) {
             const GameRelease release = t.publish_version("1.4.0");
             // The seven bytes of "missing" do not match the published size, so the run ends with
             // the length error and not with the status 404.
             t.test_hub.hub().script("/" + release.payload_path, {{.status = 404, .body = "missing"}});
         },
         download_failed("declared Content-Length disagrees with the published size"), "1.4.0", false},
        {"a payload with other bytes",
         [](GameInstallTest& t) {
             const GameRelease release = t.publish_version("1.4.0");
             // The body has exactly the published length, so the size check passes and the digest
             // alone gives the difference away.
             t.test_hub.hub().script("/" + release.payload_path,
                                     {{.body = std::string(release.payload_size_bytes, 'x')}});
         },
         GameInstallError{Kind::HashMismatch}, "1.4.0", false},
        {"an archive entry the rules refuse",
         [](GameInstallTest& t) {
             // The first entry is fine and the second climbs out of the folder, so one bad entry
             // is enough to refuse the whole archive.
             const std::string payload = zelvo::testing::hand_zip_bytes({{"bin/game.exe", t.exe}, {"../evil", "x"}});
             t.publish(testing::release_for(payload), payload);
         },
         archive_refused("archive entry escapes or folds: .."), "1.4.0", true},
        {"an entrypoint signed by another publisher",
         [](GameInstallTest& t) {
             // The signer is looked up by the digest of the file, so the executable's bytes stay
             // the same and only its signer changes. The loop signs it back after each row.
             t.authenticode->sign(testing::digest_of(t.exe), {.subject = u"CN=Someone Else"});
             t.publish_version("1.4.0");
         },
         GameInstallError{Kind::PublisherRejected, "publisher-mismatch: the signer is not an expected subject"},
         "1.4.0", true},
        {"an archive without its entrypoint",
         [](GameInstallTest& t) {
             // The archive unpacks without trouble, but the release names bin/game.exe as its
             // entrypoint and that path is not in it.
             const std::string payload = zelvo::testing::hand_zip_bytes({{"bin/other.exe", t.exe}});
             t.publish(testing::release_for(payload), payload);
         },
         archive_refused("bundled entrypoint is missing"), "1.4.0", true},
        {"an entrypoint that is a folder",
         [](GameInstallTest& t) {
             // An entry below bin/game.exe turns that path into a folder when it is unpacked.
             const std::string payload = zelvo::testing::hand_zip_bytes({{"bin/game.exe/inner", t.exe}});
             t.publish(testing::release_for(payload), payload);
         },
         archive_refused("bundled entrypoint is not a regular file"), "1.4.0", true},
    };
    for (const RecordCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Removes the records and the downloaded files of the row before, so each row downloads
        // again and an old error code cannot pass for a new one.
        fs::remove_all(game_folder);
        events.clear();
        test.arrange(*this);
        const auto staged = prepare_game_install(controller, test_game, "beta", notify);
        ASSERT_FALSE(staged.has_value());
        // The wording of the detail is left out of the comparison for this kind. It is printed if
        // the kind differs.
        if (test.expected.kind == Kind::PublisherRejected) {
            EXPECT_EQ(staged.error().kind, Kind::PublisherRejected) << staged.error().detail;
        } else {
            EXPECT_EQ(staged.error(), test.expected);
        }
        const GameOpStateDoc state = stored_state();
        EXPECT_EQ(state.phase, "failed");
        EXPECT_EQ(state.staged_version, test.staged);
        EXPECT_EQ(state.last_error_code, std::string(test.expected.code()));
        EXPECT_EQ(failed_event_seen(), test.announced);
        if (test.announced) {
            EXPECT_EQ(events.back().code, std::string(test.expected.code()));
        }
        // A finished release folder starts with its version, so a name with a leading dot would be
        // something the failed run left behind.
        for (const std::string& name : version_folders()) EXPECT_FALSE(name.starts_with(".")) << name;
        // The rows share one authenticode object, so the proper signer is set again before the
        // next row.
        authenticode->sign(testing::digest_of(exe), {.subject = utf8_to_utf16(testing::test_publisher).value()});
    }
}

// A wrong channel and an unknown game are refused before anything is written or sent. A controller
// that cannot verify fails later, so its error is recorded and announced.
TEST_F(GameInstallTest, RefusalsBeforeTheFirstWriteLeaveTheRecordsAlone) {
    publish_version("1.4.0");
    EXPECT_THAT(prepare_game_install(controller, test_game, "alpha", notify),
                HoldsError(manifest_invalid("channel must be stable or beta")));
    EXPECT_THAT(prepare_game_install(controller, "com.zelvo.cam", "beta", notify),
                HoldsError(GameInstallError{Kind::UnknownGameId}));
    // Even the game's folder is missing, so neither refusal got as far as writing a state record.
    EXPECT_FALSE(fs::exists(game_folder));
    EXPECT_TRUE(events.empty());

    // Uses the same games folder as the fixture's controller, so stored_state reads the record
    // this one writes.
    const auto blind = testing::games_controller(dir / "games", test_hub.hub().base_url(), test_hub.certificates().ca,
                                                 authenticode, testing::games_trust(false));
    EXPECT_THAT(prepare_game_install(blind, test_game, "beta", notify),
                HoldsError(GameInstallError{Kind::NotVerifiable}));
    EXPECT_EQ(stored_state().last_error_code, "not-verifiable");
    EXPECT_TRUE(failed_event_seen());
}

TEST_F(GameInstallTest, ACancelDuringTheDownloadEndsIdleAndKeepsThePartialFile) {
    // The level data is 1 MiB, because the payload has to span several pieces of 16 KiB: a cancel
    // asked for on one piece takes effect before the next.
    const GameRelease release = publish_version("1.4.0", std::string(1 << 20, 'd'));
    controller.request_cancel(test_game);  // a request made while nothing ran is forgotten
    on_event = [this](const GameInstallChangedEvent& event) {
        if (event.phase == GamePhase::Downloading) controller.request_cancel(test_game);
    };
    EXPECT_THAT(prepare_game_install(controller, test_game, "beta", notify),
                HoldsError(GameInstallError{Kind::Cancelled}));
    // A cancelled download counts as an ordinary end: the phase is "idle" with no error code, and
    // the staged version stays recorded.
    EXPECT_EQ(stored_state(),
              (GameOpStateDoc{.game_id = std::string(test_game), .phase = "idle", .staged_version = "1.4.0"}));
    EXPECT_FALSE(failed_event_seen());
    EXPECT_TRUE(fs::exists(game_folder / "downloads/1.4.0" / (release.payload_sha256 + "-payload.zip.partial")));

    // The old callback would cancel the second run as well. With the partial file still in place,
    // the run must now complete.
    on_event = [](const GameInstallChangedEvent&) {};
    EXPECT_THAT(install(), zelvo::testing::HasValue());
}

TEST_F(GameInstallTest, ACancelWhileUnpackingIsAFailureAndOneBeforeActivationIsNot) {
    publish_version("1.4.0");
    // This run is only there to bring the archive onto the disk. With a download in between, the
    // count of flushes below would not hold.
    ASSERT_THAT(prepare_game_install(controller, test_game, "beta", notify), zelvo::testing::HasValue());
    // The archive is now on the disk: the next run writes "checking", "downloading" and
    // "extracting" (three flushes), then flushes the first unpacked file; the request comes
    // before that fourth flush, so the next entry finds it.
    faults::run_before_call(faults::point_of(faults::FsOp::Fsync), 4, [this] { controller.request_cancel(test_game); });
    EXPECT_THAT(prepare_game_install(controller, test_game, "beta", notify),
                HoldsError(GameInstallError{Kind::Cancelled}));
    // Unlike a cancel during the download, one during the unpacking is recorded as "failed" with a
    // code and sends a failed event.
    EXPECT_EQ(stored_state().phase, "failed");
    EXPECT_EQ(stored_state().last_error_code, "cancelled");
    EXPECT_TRUE(failed_event_seen());
    // The staging folder is named by the version alone, so this also shows that the one left by
    // the first preparation is gone.
    EXPECT_TRUE(version_folders().empty());

    events.clear();
    auto staged = prepare_game_install(controller, test_game, "beta", notify);
    ASSERT_THAT(staged, zelvo::testing::HasValue());
    // A request made between the two steps is honoured by the activation, whereas one made before
    // a preparation starts is forgotten.
    controller.request_cancel(test_game);
    EXPECT_THAT(activate_staged_release(controller, test_game, *staged, false, notify),
                HoldsError(GameInstallError{Kind::Cancelled}));
    EXPECT_EQ(stored_state(),
              (GameOpStateDoc{.game_id = std::string(test_game), .phase = "idle", .staged_version = "1.4.0"}));
    EXPECT_FALSE(fs::exists(staged->staging_dir));
    EXPECT_FALSE(failed_event_seen());
    EXPECT_FALSE(fs::exists(game_folder / "current.json"));
}

// Each refused activation removes its staging folder, so every further attempt in this test starts
// with a new preparation.
TEST_F(GameInstallTest, TheActivationRefusesARunningGameAndRecordsItsOwnFailures) {
    const GameRelease release = publish_version("1.4.0");
    auto staged = prepare_game_install(controller, test_game, "beta", notify);
    ASSERT_THAT(staged, zelvo::testing::HasValue());
    // The fourth argument says that the game is running. The refusal is recorded but sends no
    // failed event, and the archive stays for a later try.
    EXPECT_THAT(activate_staged_release(controller, test_game, *staged, true, notify),
                HoldsError(GameInstallError{Kind::GameRunning}));
    EXPECT_EQ(stored_state().last_error_code, "game-running");
    EXPECT_FALSE(fs::exists(staged->staging_dir));
    EXPECT_FALSE(failed_event_seen());
    EXPECT_TRUE(fs::exists(game_folder / "downloads/1.4.0" / (release.payload_sha256 + "-payload.zip")));

    staged = prepare_game_install(controller, test_game, "beta", notify);
    ASSERT_THAT(staged, zelvo::testing::HasValue());
    StagedGameRelease bad_hash = *staged;
    // Leaves 63 digits. The copy points to the same staging folder, so the original can be used
    // below to check that the folder was removed.
    bad_hash.release.payload_sha256.pop_back();
    EXPECT_THAT(activate_staged_release(controller, test_game, bad_hash, false, notify),
                HoldsError(GameInstallError{Kind::BadPayloadHash}));
    EXPECT_EQ(stored_state().last_error_code, "bad-payload-hash");
    EXPECT_TRUE(failed_event_seen());
    EXPECT_FALSE(fs::exists(staged->staging_dir));

    // The renames of an activation: the "activating" record, the staging folder's move, then
    // current.json. A failed move leaves nothing; a failed record leaves the moved release,
    // unreferenced, for the next installation to reuse.
    staged = prepare_game_install(controller, test_game, "beta", notify);
    ASSERT_THAT(staged, zelvo::testing::HasValue());
    // Lets the rename of the "activating" record through, so that the fault hits the move of the
    // staging folder.
    faults::pass_next(faults::FsOp::Rename);
    faults::fail_next(faults::FsOp::Rename, EIO);
    EXPECT_EQ(activate_staged_release(controller, test_game, *staged, false, notify).error().kind, Kind::StateIo);
    EXPECT_TRUE(version_folders().empty());

    staged = prepare_game_install(controller, test_game, "beta", notify);
    ASSERT_THAT(staged, zelvo::testing::HasValue());
    // Two renames pass, the record and the move, and the third, which puts current.json in place,
    // fails.
    faults::pass_next(faults::FsOp::Rename);
    faults::pass_next(faults::FsOp::Rename);
    faults::fail_next(faults::FsOp::Rename, EIO);
    EXPECT_EQ(activate_staged_release(controller, test_game, *staged, false, notify).error().kind, Kind::StateIo);
    // The fault applies to one rename only, so the record of the failure can still be written
    // afterwards.
    EXPECT_EQ(stored_state().last_error_code, "state-io");
    EXPECT_FALSE(fs::exists(game_folder / "current.json"));
    EXPECT_EQ(version_folders(), std::vector{release_dir_name(release)});

    // The reused release's entrypoint is made a program again, whatever mode it was left with.
    const fs::path retained_entrypoint = game_folder / "versions" / release_dir_name(release) / "bin/game.exe";
    // Takes away the execute bits that the failed activation had already set, so the next
    // installation has to set them itself.
    fs::permissions(retained_entrypoint, fs::perms(0644));
    ASSERT_THAT(install(), zelvo::testing::HasValue());
    EXPECT_EQ(version_folders(), std::vector{release_dir_name(release)});
    EXPECT_EQ(stored_current().active->release_dir_name, release_dir_name(release));
    EXPECT_EQ(zelvo::testing::mode_of(retained_entrypoint), 0755U);
}

// Calls the check directly on a folder made by hand, without a hub or an archive, so that each
// kind of entrypoint can be tried on its own.
TEST_F(GameInstallTest, ThePublisherGateAdmitsOnlyARegularEntrypointOfThePinnedSigner) {
    const fs::path folder = dir / "release";
    fs::create_directories(folder / "bin" / "dir.exe");
    zelvo::testing::write_text(folder / "bin/game.exe", exe);
    // These bytes were never registered with a signer, so the file is regular and present but has
    // no accepted signature.
    zelvo::testing::write_text(folder / "bin/unsigned.exe", "not signed");
    // The link leads to the very file that is admitted under its own name, so its refusal is due
    // to the link and not to the signature.
    fs::create_symlink(folder / "bin/game.exe", folder / "bin/link.exe");
    // The defaults describe the admitted case, so each call below changes only what it is about.
    const auto gate = [&](std::string entrypoint, std::string publisher = std::string(testing::test_publisher),
                          const std::vector<std::string>& expected = {std::string(testing::test_publisher)}) {
        GameRelease release = testing::release_for("p");
        release.entrypoint = std::move(entrypoint);
        release.expected_publisher = std::move(publisher);
        return check_entrypoint_publisher(controller, folder, release, expected);
    };
    EXPECT_EQ(gate("bin/game.exe").value(), TrustLevel::VerifiedRelease);
    // A back-slash in the catalogue's entrypoint counts as a folder separator, so this names the
    // same file as the line above.
    EXPECT_EQ(gate("bin\\game.exe").value(), TrustLevel::VerifiedRelease);
    // A path that leaves the folder gets its own error, not the one for a missing file.
    EXPECT_THAT(gate("../elsewhere/game.exe"), HoldsError(archive_refused("entrypoint escapes the payload")));
    EXPECT_THAT(gate("/usr/bin/game.exe"), HoldsError(archive_refused("entrypoint escapes the payload")));
    EXPECT_EQ(gate("../release/bin/game.exe").value(), TrustLevel::VerifiedRelease);  // back inside
    EXPECT_THAT(gate("bin/none.exe"), HoldsError(archive_refused("bundled entrypoint is missing")));
    EXPECT_THAT(gate("bin/dir.exe"), HoldsError(archive_refused("bundled entrypoint is not a regular file")));
    EXPECT_THAT(gate("bin/link.exe"), HoldsError(archive_refused("bundled entrypoint is not a regular file")));
    // With no expected publisher there is nothing to check the signer against, which is a
    // different error from a publisher that is not in the list.
    EXPECT_THAT(gate("bin/game.exe", std::string(testing::test_publisher), {}),
                HoldsError(GameInstallError{Kind::NotVerifiable}));
    EXPECT_THAT(gate("bin/game.exe", "CN=Other"), HoldsError(GameInstallError{Kind::PublisherNotPinned}));
    const auto unsigned_file = gate("bin/unsigned.exe");
    ASSERT_FALSE(unsigned_file.has_value());
    EXPECT_EQ(unsigned_file.error().kind, Kind::PublisherRejected);
    EXPECT_TRUE(unsigned_file.error().detail.starts_with("publisher-untrusted: ")) << unsigned_file.error().detail;
    EXPECT_EQ(zelvo::testing::mode_of(folder / "bin/unsigned.exe") & 0111U, 0U);  // only what is admitted runs
}

// A link in place of the versions folder would send the unpacked release to another place, so the
// run is refused and the target stays empty.
TEST_F(GameInstallTest, AVersionsFolderThatIsALinkIsRefused) {
    publish_version("1.4.0");
    // The link needs its parent folder, which no run has made yet.
    fs::create_directories(game_folder);
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", game_folder / "versions");
    EXPECT_THAT(install(), HoldsError(state_io("reparse point above versions root")));
    EXPECT_EQ(stored_state().last_error_code, "state-io");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

}  // namespace
}  // namespace zelvo::games
