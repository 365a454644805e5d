#pragma once
// What the hub's exit asks of the modules: the close guard, the stop for exit
// (app_lifecycle.hpp) and the steps at the end of the event loop (shell/run_events.hpp).
// One small interface per module. A module offers its interface by registering its managed
// state under the interface type too, at its place in the start-up order:
//
//   states.manage(files_state);               // as FilesState
//   states.manage<FilesExit>(files_state);    // as what the exit asks
//
// A module whose interface is not registered has not landed, or is not managed in this
// run: its exit steps are skipped.
//
// Failures come back as the module's own user text (its error's message, already
// translated); the caller puts the module's label in front. No call here may wait on the
// main thread: the stop runs on the runtime and its blocking pool while the loop goes on.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::shell {
class AppHandle;
class StateRegistry;
}  // namespace zelvo::shell

namespace zelvo {

// ---- Duplicates finder (DuplicatesScanner) ----
class DuplicatesExit {
public:
    virtual ~DuplicatesExit() = default;
    // Asks a scan that is walking or hashing to stop; nothing otherwise.
    virtual void request_cancel() = 0;
    // Waits (up to 2 s) for the scan's worker and joins it; the failure text on a time-out.
    [[nodiscard]] virtual std::optional<std::string> join_worker() = 0;
};

// ---- Link (LinkState) ----
class LinkExit {
public:
    virtual ~LinkExit() = default;
    // Closes every open link session; one text per session that failed to close.
    [[nodiscard]] virtual std::vector<std::string> close_all_sessions() = 0;
};

// ---- Agenda (AgendaState) ----
class AgendaExit {
public:
    virtual ~AgendaExit() = default;
    // Closes every open meeting session; one text per failure.
    [[nodiscard]] virtual std::vector<std::string> close_all_meeting_sessions() = 0;
};

// ---- Clipboard (ClipboardState) ----
class ClipboardExit {
public:
    virtual ~ClipboardExit() = default;
    // Stops the clipboard collector when one runs; whether one ran.
    [[nodiscard]] virtual std::expected<bool, std::string> stop_collecting_if_active() = 0;
};

// ---- Files (FilesState) ----
class FilesExit {
public:
    virtual ~FilesExit() = default;
    // Stops the folder watchers.
    [[nodiscard]] virtual std::expected<void, std::string> stop_watcher() = 0;
    // Ends the file workers, waiting for them at most `within`.
    [[nodiscard]] virtual std::expected<void, std::string> shutdown(std::chrono::milliseconds within) = 0;
};

// ---- Media (MediaState) ----
class MediaExit {
public:
    virtual ~MediaExit() = default;
    // Sets the stop flag of every running batch of the media queue (queued and finished
    // batches stay as they are); how many were running. A poisoned queue lock fails with
    // the media app's internal-state text.
    [[nodiscard]] virtual std::expected<std::size_t, std::string> stop_running_batches() = 0;
};

// ---- Backup (BackupState and its scheduler) ----
class BackupExit {
public:
    virtual ~BackupExit() = default;
    // Marks the backup state as shutting down and cancels every running backup job.
    [[nodiscard]] virtual std::expected<void, std::string> cancel_all_jobs() = 0;
    // Stops the scheduler's thread and joins it.
    [[nodiscard]] virtual std::expected<void, std::string> stop_scheduler() = 0;
};

// ---- Editor (EditorFileAuthority) ----
class EditorExit {
public:
    virtual ~EditorExit() = default;
    // Marks the authority as shutting down and cancels every running file operation.
    [[nodiscard]] virtual std::optional<std::string> cancel_all() = 0;
};

// ---- Camera (ZelvoCamRuntime) ----
class CameraExit {
public:
    virtual ~CameraExit() = default;
    // Stops and shuts down the camera engine and releases every camera lease and the GPU budget.
    [[nodiscard]] virtual std::expected<void, std::string> close_for_exit() = 0;
};

// ---- Companions (CompanionOverlayRuntime, ExternalContextState) ----
class CompanionOverlayExit {
public:
    virtual ~CompanionOverlayExit() = default;
    // The overlay's stop for exit; its outcome is not the exit's concern.
    virtual void stop_for_exit() = 0;
};

class ExternalContextExit {
public:
    virtual ~ExternalContextExit() = default;
    // Forgets the offered windows and the current reading session.
    virtual void clear() = 0;
};

// ---- System audio (ZelvoAudioEngine) ----
class AudioEngineExit {
public:
    virtual ~AudioEngineExit() = default;
    // Stops a running system-audio recording; the failure text.
    [[nodiscard]] virtual std::optional<std::string> exit_readiness() = 0;
};

// ---- Audio reconciliation (AudioReconciliationRuntime) ----
class ReconciliationExit {
public:
    virtual ~ReconciliationExit() = default;
    // Stops the automatic audio monitoring and waits for the system to confirm within the
    // runtime's safety limit; the failure text.
    [[nodiscard]] virtual std::optional<std::string> exit_readiness(const shell::AppHandle& app) = 0;
};

// ---- Media preview (MediaPreviewEngine) ----
class MediaPreviewExit {
public:
    virtual ~MediaPreviewExit() = default;
    // Stops an active preview recording and deletes the temporary clips; the failure text.
    [[nodiscard]] virtual std::optional<std::string> prepare_exit() = 0;
};

// ---- Voice (VoicePhysicalSession) ----
class VoiceExit {
public:
    virtual ~VoiceExit() = default;
    // Under the session's lock: stops the physical session, releases its leases and ends
    // its active-work entry.
    [[nodiscard]] virtual std::expected<void, std::string> close_for_exit() = 0;
};

// ---- Browser (BrowserRuntime) ----
class BrowserExit {
public:
    virtual ~BrowserExit() = default;
    // Hides the browser's native surface behind the hub's own page (true) or shows it again.
    virtual void set_surface_occluded(bool occluded) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> cancel_downloads_for_exit() = 0;
};

// The interfaces as the managed states offer them; null where the module has not landed.
struct ExitParticipants {
    std::shared_ptr<DuplicatesExit> duplicates;
    std::shared_ptr<LinkExit> link;
    std::shared_ptr<AgendaExit> agenda;
    std::shared_ptr<ClipboardExit> clipboard;
    std::shared_ptr<FilesExit> files;
    std::shared_ptr<MediaExit> media;
    std::shared_ptr<BackupExit> backup;
    std::shared_ptr<EditorExit> editor;
    std::shared_ptr<CameraExit> camera;
    std::shared_ptr<CompanionOverlayExit> companion_overlay;
    std::shared_ptr<ExternalContextExit> external_context;
    std::shared_ptr<AudioEngineExit> audio;
    std::shared_ptr<ReconciliationExit> reconciliation;
    std::shared_ptr<MediaPreviewExit> media_preview;
    std::shared_ptr<VoiceExit> voice;
    std::shared_ptr<BrowserExit> browser;
};

[[nodiscard]] ExitParticipants find_exit_participants(const shell::StateRegistry& states);

}  // namespace zelvo
