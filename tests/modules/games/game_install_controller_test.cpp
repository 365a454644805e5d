/*
 * Covers how the install controller turns game ids and versions into paths, picks its games root
 * and tracks running operations and cancel requests. Copies of a controller share the operation
 * and cancel tables, so what one copy begins or requests is seen through the other. Most tests use
 * a root that is only compared as text; the root test also tries a real write, which has to fail.
 * The closing tests fix the error codes and messages and the exact JSON of the event and status
 * views.
 */
#include "modules/games/game_install_controller.hpp"

#include <gtest/gtest.h>

#include "core/json_write.hpp"
#include "modules/games/game_records.hpp"
#include "modules/games/game_views.hpp"
#include "modules/games/games_fixtures.hpp"
#include "modules/games/standalone_apps.hpp"
#include "platform/known_folders.hpp"
#include "platform/sim/fake_environment.hpp"
#include "support/test_support.hpp"

namespace zelvo::games {
namespace {

using zelvo::testing::HoldsError;
using Kind = GameInstallError::Kind;

constexpr std::string_view brindlemoor = "com.zelvo.brindlemoor";

TEST(GameInstallControllerTest, PathsAreBuiltOnlyForManagedGamesAndLegalVersions) {
    const GameInstallController controller("/games");
    EXPECT_EQ(controller.state_path(brindlemoor).value(), "/games/com.zelvo.brindlemoor/state.json");
    EXPECT_EQ(controller.current_path(brindlemoor).value(), "/games/com.zelvo.brindlemoor/current.json");
    EXPECT_EQ(controller.userdata_dir(brindlemoor).value(), "/games/com.zelvo.brindlemoor/userdata");
    EXPECT_EQ(controller.versions_dir(brindlemoor).value(), "/games/com.zelvo.brindlemoor/versions");
    EXPECT_EQ(controller.download_dir(brindlemoor, "1.2.3-beta+7").value(),
              "/games/com.zelvo.brindlemoor/downloads/1.2.3-beta+7");
    // 64 characters is the longest version segment accepted; the 65 digits at the end of this test
    // are refused.
    EXPECT_EQ(controller.download_dir("com.zelvo.mossgarden", std::string(64, '9')).value().filename(),
              std::string(64, '9'));

    // Ids must match exactly: a capital letter, a leading space, an unmanaged name and an empty
    // text are all unknown. The version passed with them is legal, so the error can only come from
    // the id.
    for (const std::string_view id : {"com.zelvo.Brindlemoor", " com.zelvo.brindlemoor", "com.zelvo.cam", ""}) {
        EXPECT_THAT(controller.state_path(id), HoldsError(GameInstallError{Kind::UnknownGameId})) << id;
        EXPECT_THAT(controller.download_dir(id, "1.0.0"), HoldsError(GameInstallError{Kind::UnknownGameId})) << id;
    }
    // "." and ".." consist of characters that are legal inside a version but would name a
    // directory as a whole segment, so they are refused separately. The other rows are the empty
    // text, an underscore, both slashes, a space and a non-ASCII letter.
    for (const std::string_view version : {"..", ".", "", "1.0_0", "1/0", "1\\0", "1 0", "v\xc3\xa9"}) {
        EXPECT_THAT(controller.download_dir(brindlemoor, version),
                    HoldsError(GameInstallError{Kind::BadVersionSegment}))
            << version;
    }
    EXPECT_THAT(controller.download_dir(brindlemoor, std::string(65, '1')),
                HoldsError(GameInstallError{Kind::BadVersionSegment}));
}

// Gives the root lookup a chosen local folder, or NoLocalAppData when built with nullopt. The
// runtime folder is refused in both cases.
class ControllerTestFolders final : public platform::KnownFolders {
public:
    explicit ControllerTestFolders(std::optional<std::filesystem::path> local) : local_(std::move(local)) {}
    [[nodiscard]] std::expected<std::filesystem::path, platform::KnownFolderError> local_app_data() const override {
        if (!local_) return std::unexpected(platform::KnownFolderError::NoLocalAppData);
        return *local_;
    }
    [[nodiscard]] std::expected<std::filesystem::path, platform::KnownFolderError> runtime_folder() const override {
        return std::unexpected(platform::KnownFolderError::NoRuntimeFolder);
    }

private:
    std::optional<std::filesystem::path> local_;
};

// The root is where the library looks for managed games: LOCALAPPDATA first, then the
// known local application-data folder.
TEST(GameInstallControllerTest, TheRootIsTheLibrarysOrCanNeverBeCreated) {
    platform::FakeEnvironment environment;
    EXPECT_EQ(GameInstallController::games_root(environment, ControllerTestFolders("/home/u/.local/share")),
              "/home/u/.local/share/Zelvo/games");
    // With neither the variable nor the known folder available, the root falls under /proc, where
    // Linux lets no directory be created. Installs then fail at the write instead of landing in
    // some unexpected place.
    const auto unusable = GameInstallController::games_root(environment, ControllerTestFolders(std::nullopt));
    EXPECT_EQ(unusable, "/proc/ZelvoGameInstallsUnavailable/Zelvo/games");
    environment.set("LOCALAPPDATA", "/data/local");
    // Once LOCALAPPDATA is set it wins whether or not the known folder exists, so both are tried.
    for (const std::optional<std::filesystem::path>& known :
         {std::optional<std::filesystem::path>("/home/u/.local/share"), std::optional<std::filesystem::path>()}) {
        const ControllerTestFolders folders(known);
        const auto root = GameInstallController::games_root(environment, folders);
        EXPECT_EQ(root, "/data/local/Zelvo/games");
        // The library computes its managed games root separately; if the two differed, it would
        // look for installed games in the wrong place.
        EXPECT_EQ(root, managed_games_root(read_install_roots(environment, folders)));
    }
    const GameInstallController controller(unusable);
    // The write is expected to fail and leave nothing behind, while reading the status still
    // answers "idle" for a game that has no record.
    EXPECT_FALSE(write_game_record(controller.state_path(brindlemoor).value(), "{}").has_value());
    EXPECT_EQ(read_game_install_status(controller, brindlemoor, false).phase, "idle");
    EXPECT_FALSE(std::filesystem::exists(unusable));
}

TEST(GameInstallControllerTest, OneOperationPerGameUntilItsGuardGoes) {
    const GameInstallController controller("/games");
    // The copy is made before the operation begins, so seeing it through the copy shows shared
    // tables and not a copied snapshot.
    const GameInstallController copy = controller;
    {
        auto guard = controller.begin_operation(brindlemoor);
        ASSERT_TRUE(guard.has_value());
        EXPECT_TRUE(copy.is_operation_in_flight(brindlemoor));
        EXPECT_THAT(copy.begin_operation(brindlemoor), HoldsError(GameInstallError{Kind::OperationInFlight}));
        // The guard returned here is a temporary that dies at the end of the statement, so the
        // second game is free again on the next line.
        EXPECT_TRUE(copy.begin_operation("com.zelvo.saltmarsh").has_value());
        EXPECT_FALSE(controller.is_operation_in_flight("com.zelvo.saltmarsh"));
        // Moving hands the operation to the new guard. At the closing brace both guards are
        // destroyed, and afterwards the game must be free.
        const auto moved = std::move(*guard);
        EXPECT_TRUE(controller.is_operation_in_flight(brindlemoor));
    }
    EXPECT_FALSE(controller.is_operation_in_flight(brindlemoor));
    EXPECT_TRUE(copy.begin_operation(brindlemoor).has_value());
}

TEST(GameInstallControllerTest, CancelRequestsStayUntilCleared) {
    const GameInstallController controller("/games");
    const GameInstallController copy = controller;
    EXPECT_FALSE(controller.is_cancel_requested(brindlemoor));
    // No operation is running, so a cancel request is recorded by game id alone and stays until
    // clear_cancel removes it.
    copy.request_cancel(brindlemoor);
    EXPECT_TRUE(controller.is_cancel_requested(brindlemoor));
    EXPECT_FALSE(controller.is_cancel_requested("com.zelvo.saltmarsh"));
    controller.clear_cancel(brindlemoor);
    EXPECT_FALSE(copy.is_cancel_requested(brindlemoor));
}

TEST(GameInstallControllerTest, PoisonedTablesRefuseOperationsAndAnswerNo) {
    const GameInstallController controller("/games");
    // The guard is held while the tables are poisoned, so its destructor also has to cope with the
    // unusable operation set when the test ends.
    auto guard = controller.begin_operation(brindlemoor);
    controller.request_cancel(brindlemoor);
    controller.poison_tables_for_test();
    EXPECT_THAT(controller.begin_operation("com.zelvo.saltmarsh"),
                HoldsError(GameInstallError{Kind::StateIo, "operation set is unavailable"}));
    // An operation was begun and a cancel requested before the poisoning, yet both queries answer
    // no instead of failing.
    EXPECT_FALSE(controller.is_operation_in_flight(brindlemoor));
    EXPECT_FALSE(controller.is_cancel_requested(brindlemoor));
    // These calls have nothing to return, so the test only requires that they come back without
    // throwing.
    controller.request_cancel("com.zelvo.saltmarsh");
    controller.clear_cancel(brindlemoor);
}

TEST(GameInstallErrorTest, CodesAndMessagesCarryTheDetailWhereTheKindHasOne) {
    EXPECT_EQ(GameInstallError{Kind::UnknownGameId}.code(), "unknown-game-id");
    EXPECT_EQ(GameInstallError{Kind::DevUnsignedRefused}.code(), "dev-unsigned-refused");
    EXPECT_EQ(game_install_error_code(Kind::HashMismatch), "hash-mismatch");
    // Where the detail goes depends on the kind: state_io appends it after a colon, while
    // PublisherRejected puts it in brackets. A kind without a detail gives its plain sentence.
    EXPECT_EQ(state_io("disk full").message(), "the install state could not be persisted: disk full");
    EXPECT_EQ(GameInstallError(Kind::PublisherRejected, "x").message(), "the entrypoint failed the publisher gate (x)");
    EXPECT_EQ(GameInstallError{Kind::Cancelled}.message(), "the download or install was cancelled");
}

TEST(GameViewsTest, EventAndStatusWriteEveryMemberWithNullForAbsentValues) {
    // The whole text is compared, so member order is fixed as well, and absent values appear as
    // null rather than being left out.
    EXPECT_EQ(
        json::write_compact(json::to_value(GameInstallChangedEvent{.game_id = std::string(brindlemoor)})).value(),
        R"({"gameId":"com.zelvo.brindlemoor","phase":"idle","downloadedBytes":null,"totalBytes":null,"code":null})");
    // Adjacent raw string literals are joined by the compiler, so the three pieces form one line
    // of JSON.
    EXPECT_EQ(json::write_compact(json::to_value(GameInstallStatus{.game_id = "x"})).value(),
              R"({"gameId":"x","known":false,"installedVersion":null,"trust":null,"updateAvailable":null,)"
              R"("availableVersion":null,"catalogue":"unavailable","channel":null,"phase":"idle",)"
              R"("lastErrorCode":null,"running":false,"canRollback":false})");
}

}  // namespace
}  // namespace zelvo::games
