// The duplicates finder's commands and its place in start-up. Every command takes the
// scanner; the picker runs the host's folder dialog on the blocking pool, a start may wait
// up to 2 s for the previous scan thread, and a deletion runs on its command's task. At exit
// a running scan is asked to stop, then its thread is collected.
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/text.hpp"
#include "hub/app_handle.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "modules/duplicates/duplicates.hpp"
#include "modules/duplicates/duplicates_contract.hpp"
#include "modules/duplicates/duplicates_texts.hpp"
#include "modules/duplicates/scan_roots.hpp"
#include "modules/duplicates/scanner.hpp"
#include "platform/backends.hpp"
#include "platform/trash.hpp"
#include "services/active_work/active_work.hpp"
#include "services/device_leases/device_leases.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::duplicates {
namespace {

// Each handler attached through this takes the scanner by reference, with the Call in front only
// where it reads arguments or needs the app.
constexpr auto on_scanner = hub::bind<DuplicatesScanner>({"scanner"});

using hub::Call;
using hub::Outcome;

// The folder dialog's refusals in this module's words; a cancelled dialog is no refusal.
std::string pick_refusal(const apps::PickerError& error) {
    using Code = apps::PickerError::Code;
    // There is no default, so a compiler that warns on unhandled enumerators points here when a
    // code is added. The last six codes share the general sentence after the switch;
    // NothingSelected stands among them only for completeness, as pick_folders answers it before
    // calling this.
    switch (error.code) {
        case Code::SystemFolder:
        case Code::LinuxSystemFolder:
            return render(Message::key("backend.duplicatesModule.windowsSystemFoldersCannot"));
        case Code::TooManyItems:
        case Code::TooManyFolders:
            return render(Message::key("backend.duplicatesModule.maximumOfFoldersPer",
                                       {{"mAXROOTS", std::to_string(max_roots)}}));
        case Code::Failed:
            return render(
                Message::key("backend.duplicatesModule.folderDialogTerminatedUnexpectedly", {{"error", error.detail}}));
        case Code::NothingSelected:
        case Code::NotAbsolute:
        case Code::DotComponent:
        case Code::ControlCharacter:
        case Code::ItemUnavailable:
        case Code::OutsideAuthorizedFolders: break;
    }
    return render(Message::key("backend.duplicatesModule.oneOfSelectedFolders"));
}

Outcome<DuplicateScanStatus> get_status(DuplicatesScanner& scanner) { return scanner.status(); }

Outcome<DuplicateScanStatus> cancel_scan(DuplicatesScanner& scanner) {
    // The command does not join the scan's thread, so the phase in the answer may still be walking
    // or hashing; the end of the scan shows in a later status.
    scanner.request_cancel();
    return scanner.status();
}

// The chosen folders in path order without repeats; none when the dialog was cancelled,
// which leaves the earlier pick in force.
Outcome<std::vector<std::string>> pick_folders(Call& call, DuplicatesScanner& scanner) {
    auto picked = apps::pick_in_host_dialog(call.app(), apps::PickedKind::Folders, scanner.environment());
    // This test must come before pick_refusal, which would turn a cancelled dialog into the
    // general refusal sentence.
    if (!picked && picked.error().code == apps::PickerError::Code::NothingSelected) return std::vector<std::string>{};
    if (!picked) return std::unexpected(pick_refusal(picked.error()));
    // A refused folder returns here, before replace_picked_roots, so a bad pick does not displace
    // the one in force.
    TRY_VOID(validate_scan_roots(*picked, scanner.environment()));
    // The texts are made before the paths are moved into the scanner, as *picked holds nothing
    // usable after that. They go out only if the scanner accepts the pick.
    std::vector<std::string> texts;
    for (const auto& folder : *picked) texts.push_back(utf8_lossy(folder.native()));
    TRY_VOID(scanner.replace_picked_roots(std::move(*picked)));
    return texts;
}

Outcome<DuplicateScanStatus> start_scan(Call& call, DuplicatesScanner& scanner) {
    auto roots = TRY(call.arg<std::vector<std::string>>("roots"));
    // A minimum that was not given counts as 0. The number goes on in MB as it was sent; nothing
    // is converted to bytes here.
    const auto minimum = TRY(call.optional_arg<std::uint64_t>("minimumFileMb"));
    return scanner.start(std::move(roots), minimum.value_or(0));
}

Outcome<DeletionReport> delete_files(Call& call, DuplicatesScanner& scanner) {
    // Both arguments are required: if either cannot be read, TRY returns before the scanner is
    // called and nothing is deleted.
    const auto scan_id = TRY(call.arg<std::uint64_t>("scanId"));
    const auto paths = TRY(call.arg<std::vector<std::string>>("paths"));
    return scanner.delete_files(scan_id, paths);
}

void attach_duplicates_commands(hub::CommandRegistry& commands) {
    // The sentence is passed as a function, so it is rendered when the registry calls it, in the
    // locale active then, and not on this line.
    auto module =
        commands.module([] { return render(Message::key("backend.duplicatesModule.zelvoDuplicadosStateBecame")); });
    // Each name is one of the five in duplicates_contract, whose entry states the argument and
    // answer types; a rename has to be made in both places.
    on_scanner.attach<duplicates_contract, "get_duplicate_scan_status">(module, get_status);
    on_scanner.attach<duplicates_contract, "cancel_duplicate_scan">(module, cancel_scan);
    on_scanner.attach<duplicates_contract, "pick_duplicate_scan_folders">(module, pick_folders);
    on_scanner.attach<duplicates_contract, "start_duplicate_scan">(module, start_scan);
    on_scanner.attach<duplicates_contract, "delete_duplicate_files">(module, delete_files);
}

std::expected<void, std::string> start_duplicates(const hub::StartContext& start) {
    // Both services must be in the states before this module starts; otherwise the start fails
    // with a text and no scanner is registered.
    auto leases = start.states.find<device_leases::DeviceLeaseCoordinator>();
    auto ledger = start.states.find<active_work::ActiveWorkLedger>();
    if (!leases || !ledger)
        return std::unexpected(
            std::string("the duplicates finder: the lease coordinator and the ledger are not built yet"));
    // A trash supplied by the start context wins; the freedesktop one is the fallback.
    auto trash = start.ports.trash ? start.ports.trash : platform::make_freedesktop_trash();
    auto scanner = std::make_shared<DuplicatesScanner>(std::move(leases), std::move(ledger), start.ports.environment,
                                                       std::move(trash));
    // One object is registered under two types: the commands and the exit steps use
    // DuplicatesScanner, the shell report and the quick action DuplicatesShortcuts. If the first
    // registration fails, the second is not tried.
    TRY_VOID(start.manage(scanner));
    return start.manage<DuplicatesShortcuts>(scanner);
}

void ask_scan_to_stop(const hub::AppHandle& app, std::vector<std::string>&) {
    // After a failed start there is no scanner, and the exit step does nothing.
    if (const auto scanner = app.states().find<DuplicatesScanner>()) scanner->request_cancel();
}

void join_scan(const hub::AppHandle& app, std::vector<std::string>& failures) {
    const auto scanner = app.states().find<DuplicatesScanner>();
    if (!scanner) return;
    // Joining relies on ask_scan_to_stop having gone first; without it the exit would wait for the
    // scan to finish by itself. A failure becomes one line, the module's name and the error, and
    // the exit goes on.
    if (auto joined = scanner->join_worker(); !joined)
        failures.push_back(render(Message::key("catalogue.duplicates.name")) + ": " + joined.error());
}

}  // namespace

constexpr hub::SettingsFile duplicates_settings[] = {{"com.zelvo.duplicates", "duplicates"}};

// The extern declaration in duplicates.hpp gives this const object external linkage, so that
// include must stay. constinit makes the compiler reject an initialiser that would have to run at
// start-up.
constinit const hub::ModuleDescriptor duplicates_descriptor{
    .name = "duplicates",
    .id = "com.zelvo.duplicates",
    .tab_place = 7,
    .start = start_duplicates,
    .attach_commands = attach_duplicates_commands,
    .exit = {.ask_to_stop = {10, ask_scan_to_stop}, .wind_down = {40, join_scan}},
    .shell_report = {.entry = "com.zelvo.duplicates", .place = 60, .describe = describe_duplicates},
    .quick_actions = {.module = "com.zelvo.duplicates", .run = run_duplicates_quick_action},
    .settings = duplicates_settings,
};

}  // namespace zelvo::duplicates
