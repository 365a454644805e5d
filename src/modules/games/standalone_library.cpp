/*
 * Reports the state of standalone apps, starts them and opens their public pages. A status query
 * and a launch normally go from an install probe to the shared tables and end in build_status,
 * which turns both into one answer; the status query skips hashing, the launch does not. A launch
 * leaves its outcome in the tables (a child process, a failed start or a failed check), and later
 * status queries read it there. running_state locks the tables itself, so it is called only while
 * the caller holds no lock, whereas poll_running needs the lock held.
 */
#include "modules/games/standalone_library.hpp"

#include <algorithm>

#include "core/message.hpp"
#include "core/result.hpp"
#include "modules/games/game_install_controller.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::games {
namespace {

using modules::StandaloneGameState;
using modules::StandaloneGameStatus;

// Fixed texts of the status; each is the pt-PT text of a backend.text entry of the catalogue.
constexpr std::string_view no_known_folders_text =
    "O sistema não disponibilizou as pastas conhecidas necessárias para detetar esta app standalone.";
constexpr std::string_view not_installed_text =
    "Ainda não existe uma app standalone instalada numa das localizações compiladas do Zelvo. O antigo "
    "conteúdo web não é aberto dentro da app.";
constexpr std::string_view ready_text =
    "A app standalone foi encontrada numa localização compilada e está pronta para abrir.";
constexpr std::string_view install_busy_text =
    "O jogo está a ser instalado ou atualizado; tente novamente quando terminar.";

// The browser opener of this platform; the address is its one argument.
constexpr std::string_view page_opener = "xdg-open";

constexpr std::string_view unresponsive_key = "backend.standaloneGames.gameLauncherStateDid";

std::string text_of(std::string_view key) { return render(Message::key(std::string(key))); }
// A fixed text of the status in the person's language.
std::string shown(std::string_view text) { return i18n::translate_source_text(text); }

std::unexpected<std::string> unresponsive() { return std::unexpected(text_of(unresponsive_key)); }

// The name the running message gives the app: its translated title where it has one.
std::string title_of(const StandaloneApp& app) { return app.title_key ? text_of(*app.title_key) : app.display_name; }

// The order of the branches is the order of precedence. A live process wins over whatever the
// probe says, so a game whose folder was removed while it runs is still Running. The last failed
// start counts only when the probe found a usable install; otherwise the probe's own answer is
// shown.
StandaloneGameStatus build_status(const StandaloneApp& app, const InstallProbe& probe,
                                  std::optional<std::uint32_t> process_id,
                                  const std::optional<std::string>& last_failure) {
    StandaloneGameStatus status;
    status.module_id = app.id;
    status.display_name = app.display_name;
    status.local_provider = true;
    const auto set = [&](StandaloneGameState state, bool installed, bool launchable, std::string message) {
        status.state = state;
        status.installed = installed;
        status.launchable = launchable;
        status.message = std::move(message);
    };
    if (process_id) {
        set(StandaloneGameState::Running, true, true,
            render(Message::key("backend.standaloneGames.isRunningInStandalone", {{"displayName", title_of(app)}})));
        status.started_by_zelvo = true;
        status.process_id = process_id;
    } else if (std::holds_alternative<KnownFoldersUnavailable>(probe)) {
        set(StandaloneGameState::NotAvailable, false, false, shown(no_known_folders_text));
    } else if (std::holds_alternative<NotInstalled>(probe)) {
        set(StandaloneGameState::NotInstalled, false, false, shown(not_installed_text));
    } else if (const auto* failed = std::get_if<InstallFailed>(&probe)) {
        set(StandaloneGameState::NotAvailable, true, false, failed->text);
    } else if (last_failure) {
        set(StandaloneGameState::LaunchFailed, true, true, *last_failure);
    } else {
        set(StandaloneGameState::Installed, true, true, shown(ready_text));
    }
    return status;
}

// Without waiting: the process id while the library's program for the id runs; its entry
// goes once it has ended.
template <class Tables>
std::expected<std::optional<std::uint32_t>, std::string> poll_running(Tables& tables, const std::string& id) {
    const auto entry = tables.running.find(id);
    if (entry == tables.running.end()) return std::nullopt;
    const auto ended = entry->second.try_wait();
    // An error from try_wait leaves the entry in place, so the next query asks again and a game
    // that may still run is not forgotten.
    if (!ended)
        return std::unexpected(
            render(Message::key("backend.standaloneGames.couldNotVerifyStandalone", {{"error", ended.error()}})));
    if (*ended) {
        tables.running.erase(entry);
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(entry->second.pid());
}

// The slug becomes part of the host in game_page_address, so a dot or a slash in it would change
// which host or path is opened. For example "word-2" passes, while "Word", "a.b" and the empty
// slug are refused.
bool is_page_slug(std::string_view slug) {
    return !slug.empty() && std::ranges::all_of(slug, [](char c) {
        return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    });
}

}  // namespace

std::optional<std::string> game_page_address(const StandaloneApp& app, std::string_view domain) {
    if (app.lookup_only || !app.page_slug || !is_page_slug(*app.page_slug)) return std::nullopt;
    return "https://" + *app.page_slug + "." + std::string(domain) + "/";
}

StandaloneGameLibrary::StandaloneGameLibrary(LibraryParts parts) : parts_(std::move(parts)) {}

bool StandaloneGameLibrary::is_released(std::string_view id) const {
    return std::ranges::find(parts_.released, id) != parts_.released.end();
}

InstallRoots StandaloneGameLibrary::roots() const { return read_install_roots(*parts_.environment, *parts_.folders); }

std::expected<StandaloneGameLibrary::RunningState, std::string> StandaloneGameLibrary::running_state(
    const std::string& id) {
    // The lock is held until the return, so the process id and the last failure come from one
    // moment. A caller that already holds the lock uses poll_running instead, as launch does.
    auto tables = tables_.lock();
    if (!tables) return unresponsive();
    RunningState state;
    state.process_id = TRY(poll_running(**tables, id));
    if (const auto failure = (*tables)->launch_failures.find(id); failure != (*tables)->launch_failures.end())
        state.last_failure = failure->second;
    return state;
}

std::expected<StandaloneGameStatus, std::string> StandaloneGameLibrary::status(std::string_view module_id) {
    const InstallRoots install_roots = roots();
    const StandaloneApp& app = *TRY(find_standalone_app(parts_.apps, module_id));
    // Without hashing, a file altered at the same size can still pass here. The block below
    // therefore brings back the failure that the hashing check of an earlier launch stored.
    InstallProbe probe = locate_installation(app, install_roots, HashContent::No, *parts_.descriptors);
    if (std::holds_alternative<InstallFound>(probe)) {
        auto tables = tables_.lock();
        if (!tables) return unresponsive();
        auto& failures = (*tables)->verify_failures;
        if (const auto stored = failures.find(app.id); stored != failures.end()) {
            // A changed folder, or one that can no longer be stamped, drops the stored failure,
            // and the probe's answer stands until the next launch hashes the files again.
            const auto now = stamp_install_folder(app, install_roots);
            // Unchanged since the hashing check failed: that failure still stands.
            if (now && *now == stored->second.fingerprint) probe = InstallFailed{stored->second.text};
            else failures.erase(stored);
        }
    }
    const RunningState running = TRY(running_state(app.id));
    StandaloneGameStatus status = build_status(app, probe, running.process_id, running.last_failure);
    // An unreleased app of the series keeps its real state but is not launchable. Only the plain
    // Installed text is replaced, so a running program or a failed check keeps its own message.
    if (app.id.starts_with(series_prefix) && !is_released(app.id)) {
        status.launchable = false;
        if (status.state == StandaloneGameState::Installed)
            status.message = text_of("backend.standaloneGames.comingSoon");
    }
    return status;
}

std::expected<StandaloneGameStatus, std::string> StandaloneGameLibrary::launch(std::string_view module_id,
                                                                               const InstallInFlight& busy) {
    if (!is_released(module_id)) {
        const bool tool = module_id == "com.zelvo.eye-tracker" || module_id == "com.zelvo.stream";
        return std::unexpected(
            text_of(tool ? "backend.moduleManager.comingSoon" : "backend.standaloneGames.comingSoon"));
    }
    // The installer's lock is taken and let go before the library's.
    if (is_managed_game_id(module_id) && busy(module_id)) {
        const StandaloneApp& app = *TRY(find_standalone_app(parts_.apps, module_id));
        const RunningState running = TRY(running_state(app.id));
        // No probe is made while the installer may be changing the folder. NotInstalled takes its
        // place, and the lines below overwrite the state, launchable and message. If a copy is
        // still running, its process id and the installed flag remain.
        StandaloneGameStatus status = build_status(app, NotInstalled{}, running.process_id, running.last_failure);
        status.state = StandaloneGameState::LaunchFailed;
        status.launchable = false;
        status.message = shown(install_busy_text);
        return status;
    }
    const InstallRoots install_roots = roots();
    const StandaloneApp& app = *TRY(find_standalone_app(parts_.apps, module_id));
    // Hashing takes longer the larger the files are, so it runs with no lock held and other
    // queries can go on meanwhile.
    InstallProbe probe = locate_installation(app, install_roots, HashContent::Yes, *parts_.descriptors);
    {
        auto tables = tables_.lock();
        if (!tables) return unresponsive();
        // A failure is stored only together with a fingerprint, because status needs one to tell
        // whether the failure still applies. A check that passed, or a folder that cannot be
        // stamped, clears the older record.
        auto fingerprint = stamp_install_folder(app, install_roots);
        const auto* failed = std::get_if<InstallFailed>(&probe);
        if (failed && fingerprint) {
            (*tables)->verify_failures.insert_or_assign(app.id, VerifyFailure{std::move(*fingerprint), failed->text});
        } else {
            (*tables)->verify_failures.erase(app.id);
        }
    }
    auto* found = std::get_if<InstallFound>(&probe);
    if (found == nullptr) {
        const RunningState running = TRY(running_state(app.id));
        return build_status(app, probe, running.process_id, running.last_failure);
    }
    if (found->dev_unsigned) return std::unexpected(std::string("dev-unsigned-refused"));

    // This lock is held from the look at the running entry until the new child is stored. If two
    // launches of one app both pass the check, the second finds the first one's process here and
    // reports it instead of starting another.
    auto tables = tables_.lock();
    if (!tables) return unresponsive();
    if (const auto running = TRY(poll_running(**tables, app.id)))
        return build_status(app, probe, running, std::nullopt);
    // The parent becomes the working folder and the last component argv[0], so both are needed. A
    // bare name such as "game" has no parent, and the root "/" is its own parent; both are
    // refused.
    if (!found->executable.has_parent_path() || found->executable.parent_path() == found->executable)
        return std::unexpected(text_of("backend.standaloneGames.allowListedStandaloneExecutable"));
    // program_fd is the descriptor the check opened, so the start does not rest on what the path
    // names by now; the path supplies only argv[0] and the working folder.
    auto started = parts_.launcher->start_standalone({.program_fd = found->program.get(),
                                                      .argv = {found->executable.filename().string()},
                                                      .working_folder = found->executable.parent_path()});
    if (!started) {
        std::string text = render(Message::key("backend.standaloneGames.windowsFoundAppBut",
                                               {{"error", std::string(platform::describe(started.error()))}}));
        (*tables)->launch_failures.insert_or_assign(app.id, text);
        return build_status(app, probe, std::nullopt, text);
    }
    (*tables)->launch_failures.erase(app.id);
    // The id is read before the child is moved into the table, since started must not be relied on
    // for it afterwards.
    const auto pid = static_cast<std::uint32_t>(started->pid());
    (*tables)->running.insert_or_assign(app.id, std::move(*started));
    return build_status(app, probe, pid, std::nullopt);
}

std::expected<void, std::string> StandaloneGameLibrary::open_page(std::string_view module_id) {
    const auto app = std::ranges::find_if(
        parts_.apps, [&](const StandaloneApp& row) { return row.id == module_id && !row.lookup_only; });
    const auto address = app == parts_.apps.end() ? std::nullopt : game_page_address(*app, parts_.games_domain);
    if (!address) return std::unexpected(text_of("backend.standaloneGames.noGamePage"));
    if (auto opened = parts_.launcher->start_detached({std::string(page_opener), *address}); !opened) {
        // Without the desktop's opener no page opens at all: say so, with the address to open by hand.
        if (opened.error() == platform::LaunchError::ProgramNotFound)
            return std::unexpected(
                render(Message::key("backend.standaloneGames.noPageOpener", {{"address", *address}})));
        return std::unexpected(std::string(platform::describe(opened.error())));
    }
    return {};
}

bool StandaloneGameLibrary::is_game_running(std::string_view game_id) {
    auto tables = tables_.lock();
    if (!tables) return true;
    const auto entry = (*tables)->running.find(std::string(game_id));
    if (entry == (*tables)->running.end()) return false;
    // When try_wait itself fails, the entry stays and the answer is true, with the same caution as
    // for poisoned tables: a game that may run must not be replaced.
    const auto ended = entry->second.try_wait();
    if (ended && *ended) {
        (*tables)->running.erase(entry);
        return false;
    }
    return true;
}

}  // namespace zelvo::games
