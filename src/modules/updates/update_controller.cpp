/*
 * Runs the updater's checks and keeps its state document up to date. At start-up the document is
 * reconciled with the running version and old download folders are swept; afterwards a schedule
 * loop asks whether a check is due, runs it and announces the resulting view. Changes to the
 * document go through edit_state, while the offered release and the version updated from are held
 * in memory behind locks. An atomic flag admits one check at a time. The start-up worker
 * reconciles before it announces, because the announced view depends on the result.
 */
#include "modules/updates/update_controller.hpp"

#include <algorithm>
#include <thread>

#include "core/json.hpp"
#include "modules/updates/signed_envelope.hpp"
#include "modules/updates/trust.hpp"
#include "services/settings/settings.hpp"

namespace zelvo::updates {
namespace {

// 30 days, or 2,592,000 seconds, after which a downloaded installer is swept at start-up.
constexpr std::uint64_t stale_download_seconds = 30ULL * 86'400;

// value() relies on program_version being a parseable semantic version, so keep that constant in
// this form.
SemanticVersion running_version() { return parse_semantic_version(program_version).value(); }

// A failed load, settings that are not an object, and a missing or non-string member all read as
// nullopt, the same as a first start.
std::optional<std::string> last_seen_version(const settings::ModuleSettingsStore& store) {
    auto snapshot = store.load(updates_settings_id);
    if (!snapshot || !snapshot->settings.is_object()) return std::nullopt;
    const auto found = snapshot->settings.find("lastSeenVersion");
    if (found == snapshot->settings.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Starts from the stored object so that the module's other settings survive, and saves against the
// revision just loaded. If the save does not succeed, the old version remains and the next start
// compares against it again.
void record_last_seen_version(const settings::ModuleSettingsStore& store) {
    auto snapshot = store.load(updates_settings_id);
    if (!snapshot) return;
    json::Value settings = snapshot->settings.is_object() ? snapshot->settings : json::Value::object();
    settings["lastSeenVersion"] = std::string(program_version);
    (void)store.save(updates_settings_id, snapshot->revision, std::move(settings));
}

// Work phases found at start-up belong to a run that has ended, so they are taken back to a
// resting phase. A Downloading document with available_version "0.5.0" returns to UpdateAvailable;
// without a version it returns to NeverChecked. Resting phases such as ReadyToInstall are left as
// they are.
void settle_interrupted_work(UpdateStateDocument& document) {
    switch (document.phase) {
        case UpdatePhase::Downloading:
            document.phase = document.available_version ? UpdatePhase::UpdateAvailable : UpdatePhase::NeverChecked;
            document.last_error_code.reset();
            document.downloaded_bytes.reset();
            break;
        case UpdatePhase::Checking:
        case UpdatePhase::Verifying:
        case UpdatePhase::Installing:
            document.phase = UpdatePhase::NeverChecked;
            document.last_error_code.reset();
            break;
        default: break;
    }
}

void forget_download(UpdateStateDocument& document) {
    document.downloaded_version.reset();
    document.downloaded_sha256.reset();
    document.downloaded_size_bytes.reset();
    document.downloaded_at_unix.reset();
    document.downloaded_at_utc.reset();
    document.publisher_verified.reset();
    document.observed_publisher.reset();
}

}  // namespace

// Times before 1970 become 0, because casting a negative count to unsigned would give a huge value
// and upset the interval arithmetic.
std::uint64_t unix_seconds(UtcInstant instant) {
    return instant.seconds < 0 ? 0 : static_cast<std::uint64_t>(instant.seconds);
}

UpdateController::UpdateController(std::filesystem::path folder, ControllerPorts ports)
    : folder_(std::move(folder)), ports_(std::move(ports)) {}

void UpdateController::write_state(const UpdateStateDocument& document) const {
    (void)write_update_state(state_path(), document);
}

// Reads the clock once, so the numeric time, the text time and the next check time all describe
// the same instant. With checks switched off, no next time is shown.
void UpdateController::record_check_time(UpdateStateDocument& document) const {
    const UtcInstant now = ports_.clock->now();
    document.last_check_unix = unix_seconds(now);
    document.last_check_utc = format_rfc3339_utc(now);
    if (document.check_enabled) document.next_check_utc = format_rfc3339_utc(plus_seconds(now, check_interval_seconds));
    else document.next_check_utc.reset();
}

// The version updated from lives only in memory, so it is laid over the view read from disk. If
// the lock is not obtained, the member stays null.
UpdateStatusView UpdateController::status_view() const {
    UpdateStatusView view = read_update_status(folder_, *ports_.registry);
    if (auto slot = just_updated_from_.lock()) view.just_updated_from = **slot;
    return view;
}

// Returns a copy made under the lock, so a later check can replace the stored release without
// affecting the caller.
std::optional<UpdateRelease> UpdateController::offered_release() {
    auto slot = offered_.lock();
    if (!slot) return std::nullopt;
    return **slot;
}

bool UpdateController::check_due(UtcInstant now) const {
    if (!hub_verification_configured()) return false;
    const UpdateStateDocument document = read_update_state(state_path()).value_or(UpdateStateDocument{});
    if (!document.check_enabled) return false;
    if (!document.last_check_unix) return true;
    const std::uint64_t n = unix_seconds(now);
    // A clock set back behind the last check makes a check due at once instead of blocking it
    // until the clock catches up. Testing this first also keeps the unsigned subtraction from
    // wrapping.
    return n < *document.last_check_unix || n - *document.last_check_unix >= check_interval_seconds;
}

// Copies a gate result into the document and into the in-memory offer. An outcome without a
// release clears both, so an earlier offer does not outlive the check that withdrew it.
void UpdateController::apply_outcome(UpdateStateDocument& document, GateOutcome outcome) {
    document.phase = outcome.phase;
    document.last_error_code = std::move(outcome.code);
    document.manifest_generated_at = std::move(outcome.generated_at);
    document.manifest_expires_at = std::move(outcome.expires_at);
    document.manifest_revision = std::move(outcome.revision);
    if (outcome.release) {
        const UpdateRelease& release = *outcome.release;
        document.available_version = release.version;
        document.available_release_id = release.release_id;
        document.available_size_bytes = release.installer_size_bytes;
        // Version and hash must both match. If 0.5.0 was downloaded and the hub now offers 0.5.0
        // with another hash, the phase from the gates stands and the old file does not count as
        // ready.
        if (document.downloaded_version == release.version && document.downloaded_sha256 == release.installer_sha256)
            document.phase = UpdatePhase::ReadyToInstall;
    } else {
        document.available_version.reset();
        document.available_release_id.reset();
        document.available_size_bytes.reset();
    }
    // The move comes last because release above refers into outcome.release.
    if (auto slot = offered_.lock()) **slot = std::move(outcome.release);
}

// Returns the current view without contacting the channel when verification is not configured,
// checks are off, the interval has not passed or another check is running. A manual check skips
// only the interval test.
UpdateStatusView UpdateController::check(bool manual) {
    if (!hub_verification_configured()) return status_view();
    const UpdateStateDocument before = read_update_state(state_path()).value_or(UpdateStateDocument{});
    if (!before.check_enabled) return status_view();
    if (!manual && before.last_check_unix) {
        const std::uint64_t n = unix_seconds(ports_.clock->now());
        if (n >= *before.last_check_unix && n - *before.last_check_unix < check_interval_seconds) return status_view();
    }
    bool idle = false;
    // The exchange succeeds for one caller; a concurrent caller gets the view as it stands instead
    // of starting a second fetch.
    if (!check_running_.compare_exchange_strong(idle, true)) return status_view();
    // Recorded before the fetch, so a status read in the meantime can show Checking. The fetch
    // itself runs between two edits, not inside one.
    edit_state([](UpdateStateDocument& document) {
        document.phase = UpdatePhase::Checking;
        document.last_error_code.reset();
    });
    auto fetched = ports_.channel->fetch();
    if (!fetched) {
        // A failed fetch leaves the available version and the offered release untouched. Its time
        // is still recorded, so automatic checks wait a full interval before trying again.
        edit_state([&](UpdateStateDocument& document) {
            document.phase = fetched.error().phase();
            document.last_error_code = std::string(fetched.error().code());
            record_check_time(document);
        });
    } else {
        const AcceptedKeys accepted = accepted_keys(trusted_update_keys());
        std::vector<std::string> subjects = expected_authenticode_subjects();
        edit_state([&](UpdateStateDocument& document) {
            const SemanticVersion running = running_version();
            // The floor is worked out afresh from the recorded mark and the running version. Only
            // the start-up pass writes the mark back.
            const HighWaterResult mark =
                apply_high_water_mark(recorded_mark(document.highest_installed_version), running);
            // The clock is read here, after the fetch, so the gates judge the document at the time
            // it is evaluated.
            const GateInputs inputs{.windows_build = read_windows_build(*ports_.registry),
                                    .now = ports_.clock->now(),
                                    .running = running,
                                    .floor = mark.floor,
                                    .key_ids = accepted.key_ids,
                                    .keys = accepted.keys,
                                    .expected_subjects = std::move(subjects)};
            apply_outcome(document, evaluate_release_gates(*fetched, inputs));
            record_check_time(document);
        });
    }
    // Cleared on both the failed and the successful path, otherwise every later check would return
    // early.
    check_running_.store(false);
    return status_view();
}

// Switching checks off clears the planned time. Switching them on sets none; record_check_time
// does that after the next check.
UpdateStatusView UpdateController::set_check_enabled(bool enabled) {
    edit_state([enabled](UpdateStateDocument& document) {
        document.check_enabled = enabled;
        if (!enabled) document.next_check_utc.reset();
    });
    return status_view();
}

std::expected<void, std::error_code> UpdateController::remove_subfolder(std::string_view name) const {
    // A name that is not a version segment is left alone and reported as success, so other content
    // of the updates folder is not deleted through this method.
    if (!is_version_segment(name)) return {};
    const std::filesystem::path target = folder_ / name;
    std::error_code error;
    // symlink_status looks at the link itself, so a link with a missing target still counts as
    // present and gets removed.
    if (!std::filesystem::exists(std::filesystem::symlink_status(target, error))) return {};
    // remove_all does not follow a link inside the folder: it removes the link itself.
    std::filesystem::remove_all(target, error);
    if (error) return std::unexpected(error);
    return {};
}

void UpdateController::reconcile_at_startup(const settings::ModuleSettingsStore& store) {
    const SemanticVersion running = running_version();
    // Must be read before record_last_seen_version overwrites it. With 0.3.0 stored and 0.4.0
    // running, the view reports an update from 0.3.0; after a downgrade or on a first start the
    // new version is recorded but no update is reported.
    const std::optional<std::string> last_seen = last_seen_version(store);
    if (last_seen)
        if (auto seen = parse_semantic_version(*last_seen); seen && compare_versions(running, *seen) > 0)
            if (auto slot = just_updated_from_.lock()) **slot = *last_seen;
    if (last_seen != program_version) record_last_seen_version(store);

    edit_state([&](UpdateStateDocument& document) {
        document.last_launched_version = std::string(program_version);
        settle_interrupted_work(document);
        const HighWaterResult mark = apply_high_water_mark(recorded_mark(document.highest_installed_version), running);
        if (mark.rewrite) document.highest_installed_version = std::string(program_version);  // the floor
        for (const std::string& anomaly : mark.anomalies)
            if (std::ranges::find(document.anomalies, anomaly) == document.anomalies.end())
                document.anomalies.push_back(anomaly);

        const std::uint64_t n = unix_seconds(ports_.clock->now());
        // Exactly 30 days counts as stale. A download without a recorded time, or with one ahead
        // of the clock, does not.
        const bool stale = document.downloaded_at_unix && n >= *document.downloaded_at_unix &&
                           n - *document.downloaded_at_unix >= stale_download_seconds;
        std::error_code error;
        // With the error_code form, a folder that does not exist gives an empty range instead of
        // an exception.
        for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
            std::error_code kind_error;
            // is_directory follows links, so the second test is needed to pass over links to
            // directories.
            if (!entry.is_directory(kind_error) || entry.is_symlink(kind_error)) continue;
            const std::string name = entry.path().filename().string();
            // Only the recorded download survives, and only while it is fresh and differs from the
            // running version. With 0.4.0 running, a folder named 0.4.0 is removed even if it is
            // the recorded download.
            const bool kept = document.downloaded_version == name && !stale && name != program_version;
            if (kept || !is_version_segment(name)) continue;
            (void)remove_subfolder(name);
            // The record is dropped whatever the removal returned. A folder that could not be
            // deleted is then unrecorded, so the next start tries it again.
            if (document.downloaded_version == name) {
                forget_download(document);
                if (document.phase == UpdatePhase::ReadyToInstall) document.phase = UpdatePhase::NeverChecked;
            }
        }
    });
}

std::chrono::seconds next_schedule_wait(UtcInstant now) {
    if (now.seconds < 0) return std::chrono::seconds(20'700);
    // The remainder is 0 to 1800, so the wait lies between 20,700 and 22,500 seconds. With nanos
    // 5000 the remainder is 1398 and the wait 22,098 seconds. Taking it from the clock's fraction
    // varies the wait without a random generator.
    return std::chrono::seconds(20'700 + now.nanos % 1801);
}

// Never asks the loop to stop; a Sleeper that returns false is what ends run_schedule_worker.
bool ThreadSleeper::sleep(std::chrono::seconds duration) {
    std::this_thread::sleep_for(duration);
    return true;
}

void run_startup_worker(UpdateController& controller, const settings::ModuleSettingsStore& store,
                        const ViewAnnouncer& announce) {
    controller.reconcile_at_startup(store);
    // A build that cannot verify updates has nothing to announce: its view says so, always.
    if (hub_verification_configured()) announce(controller.status_view());
}

void run_schedule_worker(UpdateController& controller, Sleeper& sleeper, const ViewAnnouncer& announce) {
    if (!sleeper.sleep(first_schedule_wait)) return;
    for (;;) {
        // check(false) repeats the tests of check_due, so a manual check finishing in between does
        // not lead to a second fetch. The view is still announced in that case.
        if (controller.check_due(controller.ports().clock->now())) announce(controller.check(false));
        if (!sleeper.sleep(next_schedule_wait(controller.ports().clock->now()))) return;
    }
}

}  // namespace zelvo::updates
