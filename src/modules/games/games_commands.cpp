// The eight game commands. The library's three answer a standalone status (or null) and fail
// with a text for the user; the five install commands answer a GameInstallStatus and fail with
// a bare GameInstallError code. Install and check hold the game's operation guard across their
// blocking steps, so a second operation of the same game is refused at once.
#include "modules/games/games_commands.hpp"

#include <memory>

#include "core/json_write.hpp"
#include "core/message.hpp"
#include "core/result.hpp"
#include "hub/app_handle.hpp"
#include "hub/handler_kit.hpp"
#include "modules/games/game_activation.hpp"
#include "modules/games/game_catalog_check.hpp"
#include "modules/games/game_install_controller.hpp"
#include "modules/games/game_records.hpp"
#include "modules/games/games_contract.hpp"
#include "modules/games/standalone_library.hpp"

namespace zelvo::games {
namespace {

// The types and keys of a binding stand in the order of the handler's parameters after the call.
// That is why the same pair is bound twice, once for each order.
constexpr auto on_games = hub::bind<StandaloneGameLibrary>({"games"});
constexpr auto on_games_and_installs = hub::bind<StandaloneGameLibrary, GameInstallController>({"games", "installs"});
constexpr auto on_installs = hub::bind<GameInstallController>({"installs"});
constexpr auto on_installs_and_games = hub::bind<GameInstallController, StandaloneGameLibrary>({"installs", "games"});

using hub::Call;
using hub::Outcome;
using hub::WorkerText;
using modules::StandaloneGameStatus;

constexpr std::string_view default_channel = "beta";

// Keeps only the code and drops the detail, so "state-io" reaches the caller without the
// file-system text behind it.
std::unexpected<std::string> code_of(const GameInstallError& error) {
    return std::unexpected(std::string(error.code()));
}

// A step's outcome with its error reduced to the code, as the commands answer it.
template <class T>
std::expected<T, std::string> coded(std::expected<T, GameInstallError> outcome) {
    if (!outcome) return code_of(outcome.error());
    return std::move(*outcome);
}

// The handle is captured by value, so the notifier does not refer back to the call and can be
// copied into a task on the blocking pool.
GameChangeNotifier notifier_for(const hub::AppHandle& app) {
    return [app](const GameInstallChangedEvent& event) { app.emit(game_install_changed_event, json::to_value(event)); };
}

// Only an absent channel gets the default; a given text, even an empty one, passes through
// unchanged.
std::string channel_of(std::optional<std::string> given) {
    return given ? std::move(*given) : std::string(default_channel);
}

Outcome<StandaloneGameStatus> get_standalone_game_status(Call& call, StandaloneGameLibrary& games) {
    const auto module_id = TRY(call.arg<std::string>("moduleId"));
    return games.status(module_id);
}

Outcome<StandaloneGameStatus> launch_standalone_game(Call& call, StandaloneGameLibrary& games,
                                                     GameInstallController& installs) {
    const auto module_id = TRY(call.arg<std::string>("moduleId"));
    // Hands the library a way to ask whether an install or check holds the game. The lambda
    // borrows the controller by reference, so it is good only while the controller lives. A
    // poisoned in-flight set answers false.
    return games.launch(module_id, [&installs](std::string_view id) { return installs.is_operation_in_flight(id); });
}

Outcome<void> open_standalone_game_page(Call& call, StandaloneGameLibrary& games) {
    const auto module_id = TRY(call.arg<std::string>("moduleId"));
    return games.open_page(module_id);
}

// Takes no operation guard, since it has to work while an install holds it. The request is only a
// flag that the running install looks at, so the status returned here can still show the phase the
// install was in.
Outcome<GameInstallStatus> cancel_game_transfer(Call& call, GameInstallController& installs) {
    const auto module_id = TRY(call.arg<std::string>("moduleId"));
    // The id is tested first so that no cancel request is stored for a game outside the table.
    if (!is_managed_game_id(module_id)) return code_of({GameInstallError::Kind::UnknownGameId});
    installs.request_cancel(module_id);
    // The running flag is a fixed false in this answer; the library is not asked.
    return read_game_install_status(installs, module_id, false);
}

Outcome<GameInstallStatus> get_game_install_status(Call& call, GameInstallController& installs,
                                                   StandaloneGameLibrary& games) {
    // An id outside the managed table is no failure here: it gets a normal answer with known false
    // and the code "unknown-game-id".
    const auto module_id = TRY(call.arg<std::string>("moduleId"));
    const bool running = games.is_game_running(module_id);
    return read_game_install_status(installs, module_id, running);
}

// The id is tested here, and an error from the rollback step is cut down to its code by coded().
Outcome<GameInstallStatus> rollback_game(Call& call, GameInstallController& installs) {
    const auto module_id = TRY(call.arg<std::string>("moduleId"));
    if (!is_managed_game_id(module_id)) return code_of({GameInstallError::Kind::UnknownGameId});
    return coded(rollback_game_version(installs, module_id));
}

// Runs in two blocking steps, prepare and then activate, under one guard. Each TRY leaves the
// handler at the first failure, and the guard's destructor then frees the game's place, so no path
// has to release it by hand.
Outcome<GameInstallStatus> install_game_update(Call& call, GameInstallController& installs,
                                               StandaloneGameLibrary& games) {
    const auto module_id = TRY(call.arg<std::string>("moduleId"));
    const std::string channel = channel_of(TRY(call.optional_arg<std::string>("channel")));
    // Held until the command answers, across both steps and the check between them.
    const GameOperationGuard guard = TRY(coded(installs.begin_operation(module_id)));
    // Comes after the guard on purpose: a launch that asks from now on sees the operation in
    // flight. Tested the other way round, a game could start between the test and the guard.
    if (games.is_game_running(module_id)) return code_of({GameInstallError::Kind::GameRunning});
    // The tasks get this copy by value and not the reference. It shares the in-flight and cancel
    // tables, so a cancel request made through the managed instance reaches the task.
    const GameInstallController controller = installs;
    const StagedGameRelease staged = TRY(hub::on_blocking_pool(
        call,
        [controller, module_id, channel, notify = notifier_for(call.app())] {
            return coded(prepare_game_install(controller, module_id, channel, notify));
        },
        WorkerText::key("backend.gameInstalls.gameInstallationDidNot")));
    // The game may have been started while the release was prepared.
    const bool running = games.is_game_running(module_id);
    // A game that is running now is not refused here; the flag goes to the activation step, which
    // gets it together with the staged release.
    return hub::on_blocking_pool(
        call,
        [controller, module_id, staged, running, notify = notifier_for(call.app())] {
            return coded(activate_staged_release(controller, module_id, staged, running, notify));
        },
        WorkerText::key("backend.gameInstalls.gameActivationDidNot"));
}

// Unlike install, this does not ask whether the game is running. When the check is done, its
// resulting status is also announced as a change event.
Outcome<GameInstallStatus> check_game_updates(Call& call, GameInstallController& installs) {
    const auto module_id = TRY(call.arg<std::string>("moduleId"));
    const auto given_channel = TRY(call.optional_arg<std::string>("channel"));
    const auto& released = modules::released_module_ids();
    // The test is against the released modules, not the managed table, and its failure is a
    // rendered text for the user instead of a code. It comes before the guard, so a refused id
    // never takes a place in the in-flight set.
    if (std::ranges::find(released, module_id) == released.end())
        return std::unexpected(render(Message::key("backend.standaloneGames.comingSoon")));
    const std::string channel = channel_of(given_channel);
    const GameOperationGuard guard = TRY(coded(installs.begin_operation(module_id)));
    const GameInstallController controller = installs;
    const GameChangeNotifier notify = notifier_for(call.app());
    const GameInstallStatus status = TRY(hub::on_blocking_pool(
        call,
        [controller, module_id, channel, notify] {
            // Not wrapped in coded(), so the outcome of the check goes back as it is.
            return run_catalogue_check(controller, module_id, channel, notify);
        },
        WorkerText::key("backend.gameInstalls.gameVerificationDidNot")));
    GameInstallChangedEvent event{.game_id = status.game_id, .code = status.last_error_code};
    // The status holds the phase as free text, so it is read back into the enum: "failed" gives
    // Failed, while a text that names no phase leaves the event at Idle.
    if (auto phase = json::read<GamePhase>(json::Value(status.phase))) event.phase = *phase;
    // Sent while the guard is still held, so a listener that starts another operation at once can
    // be told "operation-in-flight".
    notify(event);
    return status;
}

}  // namespace

// Ties each command name to its handler through the binding that supplies the handler's state. A
// handler that gains or loses a state parameter needs a different binding here.
void attach_games_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string("the games failed unexpectedly"); });
    on_games.attach<games_contract, "get_standalone_game_status">(module, get_standalone_game_status);
    on_games_and_installs.attach<games_contract, "launch_standalone_game">(module, launch_standalone_game);
    on_games.attach<games_contract, "open_standalone_game_page">(module, open_standalone_game_page);
    on_installs.attach<games_contract, "cancel_game_transfer">(module, cancel_game_transfer);
    on_installs_and_games.attach<games_contract, "get_game_install_status">(module, get_game_install_status);
    // The command and the handler differ in name: rollback_game_version is also the function the
    // handler calls.
    on_installs.attach<games_contract, "rollback_game_version">(module, rollback_game);
    on_installs_and_games.attach<games_contract, "install_game_update">(module, install_game_update);
    on_installs.attach<games_contract, "check_game_updates">(module, check_game_updates);
}

}  // namespace zelvo::games
