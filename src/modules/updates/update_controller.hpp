#pragma once
// The updater's work: when the hub is asked, the check itself, the preference for automatic
// checks, the start-up reconciliation and the state document kept current. Every operation
// answers the controller's status view; the updater's outcomes are phases and codes in the
// state document, never errors. One lock serialises every read-change-write of state.json
// (worker threads, commands, progress), so no member one of them writes is lost to another.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "core/json.hpp"
#include "core/poisonable.hpp"
#include "modules/updates/channel_fetch.hpp"
#include "modules/updates/installer_download.hpp"
#include "modules/updates/release_gates.hpp"
#include "modules/updates/status_view.hpp"
#include "modules/updates/utc_time.hpp"

namespace zelvo::platform {
class Authenticode;
class InstallerLauncher;
class Registry;
}  // namespace zelvo::platform
namespace zelvo::active_work {
class ActiveWorkLedger;
}
namespace zelvo::settings {
class ModuleSettingsStore;
}

namespace zelvo::updates {

inline constexpr std::string_view updates_settings_id = "com.zelvo.updates";
inline constexpr std::int64_t check_interval_seconds = 21'600;

// The wall clock in UTC, with its nanoseconds; tests give a manual one.
class UtcClock {
public:
    virtual ~UtcClock() = default;
    [[nodiscard]] virtual UtcInstant now() const = 0;
};
class SystemUtcClock final : public UtcClock {
public:
    [[nodiscard]] UtcInstant now() const override { return utc_instant(std::chrono::system_clock::now()); }
};

// Whole seconds since 1970, 0 before it.
[[nodiscard]] std::uint64_t unix_seconds(UtcInstant instant);

// What the installation tells the interface and the window.
struct InstallEvents {
    std::function<void(const json::Value& readiness)> exit_decision_required;
    std::function<void()> close_main_window;
};

struct ControllerPorts {
    std::shared_ptr<const ChannelSource> channel{};
    std::shared_ptr<const platform::Registry> registry{};
    std::shared_ptr<const platform::Authenticode> authenticode{};
    std::shared_ptr<const UtcClock> clock{};
    std::shared_ptr<platform::InstallerLauncher> installer_launcher{};
};

using ViewAnnouncer = std::function<void(const UpdateStatusView&)>;

class UpdateController {
public:
    UpdateController(std::filesystem::path folder, ControllerPorts ports);

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

    // One check of the hub: manual for the command (and a download's refresh), automatic for
    // the schedule, which also respects the six hours since the last check.
    UpdateStatusView check(bool manual);
    [[nodiscard]] bool check_due(UtcInstant now) const;
    UpdateStatusView set_check_enabled(bool enabled);
    [[nodiscard]] UpdateStatusView status_view() const;
    // Once per process: the last seen version, the phases of work that did not survive the
    // restart, the high-water mark and the version folders.
    void reconcile_at_startup(const settings::ModuleSettingsStore& store);
    // Removes U/<name> with everything in it; a name that is no version segment is left alone.
    [[nodiscard]] std::expected<void, std::error_code> remove_subfolder(std::string_view name) const;
    void request_cancel() { cancel_requested_.store(true); }
    // Raises the cancel flag and announces the view as it is then. This announcement and a
    // download's final one are each read and made under one lock, so a cancellation never
    // announces a view older than the final one after it.
    UpdateStatusView cancel_download(const ViewAnnouncer& announce);
    // The installer of the release on offer (after a manual check when none is on offer),
    // announcing its progress at most every 250 ms, and its outcome last.
    UpdateStatusView download(const ViewAnnouncer& announce);
    // Starts the downloaded installer when no recorded work runs and it is still the verified
    // one, then asks the main window to close; every refusal is a phase and a code.
    UpdateStatusView install(const active_work::ActiveWorkLedger& ledger, const InstallEvents& events);
    // U/<name>, created, with no link on the way from U.
    [[nodiscard]] std::expected<std::filesystem::path, DownloadError> ensure_subfolder(std::string_view name) const;

    // Reads state.json (the default document when it yields nothing), lets `change` edit it
    // and writes it back, all under the controller's state lock. A failed write is dropped.
    template <class Change>
    void edit_state(Change change) {
        const std::lock_guard lock(state_lock_);
        UpdateStateDocument document = read_update_state(state_path()).value_or(UpdateStateDocument{});
        change(document);
        write_state(document);
    }

    [[nodiscard]] const ControllerPorts& ports() const { return ports_; }
    [[nodiscard]] std::optional<UpdateRelease> offered_release();

private:
    [[nodiscard]] std::filesystem::path state_path() const { return folder_ / state_file_name; }
    void write_state(const UpdateStateDocument& document) const;
    void record_check_time(UpdateStateDocument& document) const;
    void apply_outcome(UpdateStateDocument& document, GateOutcome outcome);
    [[nodiscard]] std::expected<VerifiedInstaller, std::pair<UpdatePhase, std::string>> prepare_install() const;
    UpdateStatusView refuse_install(UpdatePhase phase, const std::string& code);
    // The view as it is now, announced before anyone else can announce one.
    UpdateStatusView announce_current(const ViewAnnouncer& announce);

    std::filesystem::path folder_;
    ControllerPorts ports_;
    std::mutex state_lock_;
    std::mutex announcing_;  // a cancellation's announcement against the download's final one
    std::atomic<bool> check_running_{false};
    std::atomic<bool> download_running_{false};
    std::atomic<bool> cancel_requested_{false};
    Poisonable<std::optional<UpdateRelease>> offered_;
    mutable Poisonable<std::optional<std::string>> just_updated_from_;
};

// The schedule: the first wake 600 s after set-up, then 20,700 s plus the clock's nanoseconds
// modulo 1801 (20,700 s flat before 1970).
inline constexpr std::chrono::seconds first_schedule_wait{600};
[[nodiscard]] std::chrono::seconds next_schedule_wait(UtcInstant now);

// How the schedule worker waits; false ends the worker (only tests' sleepers say so).
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual bool sleep(std::chrono::seconds duration) = 0;
};
class ThreadSleeper final : public Sleeper {
public:
    bool sleep(std::chrono::seconds duration) override;
};

void run_startup_worker(UpdateController& controller, const settings::ModuleSettingsStore& store,
                        const ViewAnnouncer& announce);
void run_schedule_worker(UpdateController& controller, Sleeper& sleeper, const ViewAnnouncer& announce);

}  // namespace zelvo::updates
