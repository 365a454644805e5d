#pragma once
// The standalone game library: the status of one app, its launch, and its public page. It
// starts the programs itself, from the file its check opened, and keeps what it started, so
// it can say a game runs, refuse a second copy, and tell the installer not to replace a
// running game. It remembers each app's last failed start and last failed launch-time check
// (with the install folder's fingerprint), so a status query reports them without hashing.
// One mutex guards the three tables; it is never held across a hashing check, and no other
// lock is taken while it is held. A program still running when the hub ends runs on.
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/poisonable.hpp"
#include "modules/games/standalone_apps.hpp"
#include "platform/process_launcher.hpp"
#include "services/modules/module_catalogue.hpp"

namespace zelvo::platform {
class Environment;
class KnownFolders;
}  // namespace zelvo::platform

namespace zelvo::games {

// The domain under which each game's public page has a host of its own: a build setting.
[[nodiscard]] std::string games_web_domain();

// "https://<slug>.<domain>/" for the app's page slug; none for an app without a page or with a
// slug of other characters than "-", digits and lower-case letters.
[[nodiscard]] std::optional<std::string> game_page_address(const StandaloneApp& app, std::string_view domain);

// Whether an install, update, check or rollback of the game is under way.
using InstallInFlight = std::function<bool(std::string_view game_id)>;

struct LibraryParts {
    std::shared_ptr<platform::ProcessLauncher> launcher;
    std::shared_ptr<const platform::Environment> environment;
    std::shared_ptr<const platform::KnownFolders> folders;
    std::span<const StandaloneApp> apps = standalone_apps();
    const PayloadDescriptors* descriptors = &built_in_payload_descriptors();
    std::vector<std::string> released = modules::released_module_ids();
    std::string games_domain = games_web_domain();
};

class StandaloneGameLibrary {
public:
    explicit StandaloneGameLibrary(LibraryParts parts);

    // Finds and checks the app without hashing. Fails with a text when the app is unknown or
    // the library's state did not answer.
    [[nodiscard]] std::expected<modules::StandaloneGameStatus, std::string> status(std::string_view module_id);
    // Checks the app with hashing and starts it unless it runs already. What kept it from
    // starting (not installed, a failed check, a failed start, an install in flight) is a
    // status; a text only when it is not released, unknown, an unsigned development release
    // ("dev-unsigned-refused"), or the state did not answer.
    [[nodiscard]] std::expected<modules::StandaloneGameStatus, std::string> launch(std::string_view module_id,
                                                                                   const InstallInFlight& busy);
    // Opens the app's public page in the user's browser without waiting for it.
    [[nodiscard]] std::expected<void, std::string> open_page(std::string_view module_id);

    // Whether a program this library started for the game still runs; true when the library's
    // state is unknown (poisoned), so nothing is installed over a game that may run.
    [[nodiscard]] bool is_game_running(std::string_view game_id);

    // Test face: marks the tables poisoned, as a holder that failed would.
    void poison_for_test() { tables_.poison_for_test(); }

private:
    struct VerifyFailure {
        FolderFingerprint fingerprint;
        std::string text;
    };
    struct Tables {
        std::unordered_map<std::string, platform::StandaloneChild> running;
        std::unordered_map<std::string, std::string> launch_failures;
        std::unordered_map<std::string, VerifyFailure> verify_failures;
    };
    struct RunningState {
        std::optional<std::uint32_t> process_id;
        std::optional<std::string> last_failure;
    };

    [[nodiscard]] std::expected<RunningState, std::string> running_state(const std::string& id);
    [[nodiscard]] bool is_released(std::string_view id) const;
    [[nodiscard]] InstallRoots roots() const;

    LibraryParts parts_;
    Poisonable<Tables> tables_;
};

}  // namespace zelvo::games
