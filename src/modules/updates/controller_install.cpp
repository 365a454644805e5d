// The controller's installation: the ledger asked twice, the downloaded installer checked
// against the running version and the high-water mark and verified again, started from its
// pinned descriptor, and the main window asked to close.
#include <algorithm>

#include "core/json_write.hpp"
#include "modules/updates/trust.hpp"
#include "modules/updates/update_controller.hpp"
#include "platform/installer_launcher.hpp"
#include "services/lifecycle/lifecycle.hpp"

namespace zelvo::updates {
namespace {

using Refusal = std::pair<UpdatePhase, std::string>;

// Both letter cases are accepted. The digest becomes part of the installer's file name in
// prepare_install, so this also keeps separators and dots out of that path.
bool is_hex_64(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Separates a person declining the consent prompt from the other launch failures; both conditions
// must hold for that.
std::string launch_code(const platform::InstallerLaunchFailure& failure) {
    if (failure.kind == platform::InstallerLaunchFailure::Kind::Refused && failure.error == platform::ERROR_CANCELLED)
        return "install-consent-declined";
    return "install-launch-failed";
}

}  // namespace

// Records why the installation stopped. Only FileTampered discards the download; the other phases
// leave it recorded, so installing can be tried again without fetching it anew.
UpdateStatusView UpdateController::refuse_install(UpdatePhase phase, const std::string& code) {
    edit_state([&](UpdateStateDocument& document) {
        if (phase == UpdatePhase::FileTampered) {
            // Comes before the resets below, since the recorded version is what names the folder
            // to remove.
            if (document.downloaded_version) (void)remove_subfolder(*document.downloaded_version);
            document.downloaded_version.reset();
            document.downloaded_sha256.reset();
            document.downloaded_size_bytes.reset();
            document.publisher_verified.reset();
            document.observed_publisher.reset();
        }
        document.phase = phase;
        document.last_error_code = code;
    });
    return status_view();
}

std::expected<VerifiedInstaller, Refusal> UpdateController::prepare_install() const {
    const auto refused = [](std::string code) { return std::unexpected(Refusal{UpdatePhase::InstallRefused, code}); };
    if (!hub_verification_configured())
        return std::unexpected(Refusal{UpdatePhase::NotVerifiable, "install-build-not-verifiable"});
    // A state that cannot be read counts as an empty one and so ends as "install-nothing-ready".
    const UpdateStateDocument document = read_update_state(state_path()).value_or(UpdateStateDocument{});
    if (!document.downloaded_version || !document.downloaded_sha256 || !document.downloaded_size_bytes)
        return refused("install-nothing-ready");
    if (!is_hex_64(*document.downloaded_sha256)) return refused("install-hash-unreadable");
    const auto downloaded = parse_semantic_version(*document.downloaded_version);
    const auto running = parse_semantic_version(program_version);
    if (!downloaded || !running) return refused("install-version-unreadable");
    const HighWaterResult mark = apply_high_water_mark(recorded_mark(document.highest_installed_version), *running);
    // Equal is refused as well: with a floor of 1.4.0, version 1.4.0 is turned away and 1.4.1 goes
    // on. The floor comes from the recorded mark together with the running version.
    if (compare_versions(*downloaded, mark.floor) <= 0) return refused("install-downgrade");
    const std::filesystem::path installer =
        folder_ / *document.downloaded_version / (*document.downloaded_sha256 + "-setup.exe");
    // The file has been on disk since the download and may have changed, so the earlier result is
    // not relied on. The value returned also carries the pin that install() launches from.
    auto verified = verify_downloaded_installer(*ports_.authenticode, installer, *document.downloaded_sha256,
                                                *document.downloaded_size_bytes, expected_authenticode_subjects());
    if (!verified) {
        // Errors that call for removing the folder become FileTampered, which makes refuse_install
        // delete it; the rest leave the files alone.
        const UpdatePhase phase =
            verified.error().removes_folder() ? UpdatePhase::FileTampered : UpdatePhase::InstallRefused;
        return std::unexpected(Refusal{phase, verified.error().code});
    }
    return std::move(*verified);
}

UpdateStatusView UpdateController::install(const active_work::ActiveWorkLedger& ledger, const InstallEvents& events) {
    // Asked before the checks and again after them: work started meanwhile still stops it.
    const auto work_in_the_way = [&]() -> std::optional<std::string> {
        auto readiness = lifecycle::read_exit_readiness(ledger);
        // A ledger that cannot be read blocks the installation just as active work does, but
        // without asking for a decision.
        if (!readiness) return "install-readiness-unknown";
        if (!readiness->needs_decision) return std::nullopt;
        events.exit_decision_required(json::to_value(*readiness));
        return "install-active-work";
    };
    if (auto code = work_in_the_way()) return refuse_install(UpdatePhase::InstallRefused, *code);
    auto prepared = prepare_install();
    if (!prepared) return refuse_install(prepared.error().first, prepared.error().second);
    VerifiedInstaller installer = std::move(*prepared);
    // Verification reads the whole installer and takes time, during which new work may have begun.
    if (auto code = work_in_the_way()) return refuse_install(UpdatePhase::InstallRefused, *code);
    // Written before the launch, so the state already says Installing when the installer starts. A
    // failure further down replaces it through refuse_install.
    edit_state([](UpdateStateDocument& document) {
        document.phase = UpdatePhase::Installing;
        document.last_error_code.reset();
    });
    const UpdateStatusView installing = status_view();
    if (!installer.pin.valid()) return refuse_install(UpdatePhase::InstallRefused, "install-pin-lost");
    if (installer.path.parent_path().empty()) return refuse_install(UpdatePhase::InstallRefused, "install-path");
    auto launched =
        ports_.installer_launcher->launch(installer.pin.get(), installer.path, installer.path.parent_path());
    // The descriptor has to stay open until launch returns, because the installer is started from
    // it; after that it is no longer needed.
    installer.pin.reset();
    if (!launched) return refuse_install(UpdatePhase::InstallRefused, launch_code(launched.error()));
    // Reached only when the installer has started, so a failed or declined launch leaves the
    // window open.
    events.close_main_window();
    return installing;
}

}  // namespace zelvo::updates
