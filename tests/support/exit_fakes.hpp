#pragma once
// Fakes of the modules' exit interfaces (services/lifecycle/module_exit.hpp). Each writes the
// steps it is asked for into one shared log, in the order asked; with the log's `fail` set,
// every step fails with its own short text.
#include <chrono>
#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/lifecycle/module_exit.hpp"

namespace zelvo::testing {

struct ExitStepLog {
    std::mutex mutex;
    std::vector<std::string> steps;
    bool fail = false;

    // Notes the step; `text` when the steps fail.
    std::optional<std::string> step(std::string name, std::string text) {
        std::scoped_lock lock(mutex);
        steps.push_back(std::move(name));
        return fail ? std::optional(std::move(text)) : std::nullopt;
    }
    std::expected<void, std::string> result(std::string name, std::string text) {
        if (auto failed = step(std::move(name), std::move(text))) return std::unexpected(*failed);
        return {};
    }
};

// What every fake holds: the log it writes to, which outlives it.
struct LoggedExit {
    explicit LoggedExit(ExitStepLog& into) : log(into) {}
    ExitStepLog& log;
};

struct FakeDuplicatesExit final : DuplicatesExit, LoggedExit {
    using LoggedExit::LoggedExit;
    void request_cancel() override { (void)log.step("duplicates.request_cancel", ""); }
    std::optional<std::string> join_worker() override { return log.step("duplicates.join_worker", "dj"); }
};

struct FakeLinkExit final : LinkExit, LoggedExit {
    using LoggedExit::LoggedExit;
    std::vector<std::string> close_all_sessions() override {
        return log.step("link.close_all_sessions", "") ? std::vector<std::string>{"l1", "l2"}
                                                       : std::vector<std::string>{};
    }
};

struct FakeAgendaExit final : AgendaExit, LoggedExit {
    using LoggedExit::LoggedExit;
    std::vector<std::string> close_all_meeting_sessions() override {
        return log.step("agenda.close_all_meeting_sessions", "") ? std::vector<std::string>{"a1"}
                                                                 : std::vector<std::string>{};
    }
};

struct FakeClipboardExit final : ClipboardExit, LoggedExit {
    using LoggedExit::LoggedExit;
    std::expected<bool, std::string> stop_collecting_if_active() override {
        if (auto text = log.step("clipboard.stop_collecting_if_active", "c")) return std::unexpected(*text);
        return true;
    }
};

struct FakeFilesExit final : FilesExit, LoggedExit {
    using LoggedExit::LoggedExit;
    std::expected<void, std::string> stop_watcher() override { return log.result("files.stop_watcher", "fw"); }
    std::expected<void, std::string> shutdown(std::chrono::milliseconds within) override {
        return log.result("files.shutdown " + std::to_string(within.count()), "fs");
    }
};

struct FakeMediaExit final : MediaExit, LoggedExit {
    using LoggedExit::LoggedExit;
    std::expected<std::size_t, std::string> stop_running_batches() override {
        if (auto text = log.step("media.stop_running_batches", "m")) return std::unexpected(*text);
        return 2;
    }
};

struct FakeBackupExit final : BackupExit, LoggedExit {
    using LoggedExit::LoggedExit;
    std::expected<void, std::string> cancel_all_jobs() override { return log.result("backup.cancel_all_jobs", "bj"); }
    std::expected<void, std::string> stop_scheduler() override { return log.result("backup.stop_scheduler", "bs"); }
};

struct FakeEditorExit final : EditorExit, LoggedExit {
    using LoggedExit::LoggedExit;
    std::optional<std::string> cancel_all() override { return log.step("editor.cancel_all", "e"); }
};

struct FakeCameraExit final : CameraExit, LoggedExit {
    using LoggedExit::LoggedExit;
    std::expected<void, std::string> close_for_exit() override { return log.result("camera.close_for_exit", "cam"); }
};

struct FakeCompanionOverlayExit final : CompanionOverlayExit, LoggedExit {
    using LoggedExit::LoggedExit;
    void stop_for_exit() override { (void)log.step("overlay.stop_for_exit", ""); }
};

struct FakeExternalContextExit final : ExternalContextExit, LoggedExit {
    using LoggedExit::LoggedExit;
    void clear() override { (void)log.step("external_context.clear", ""); }
};

struct FakeAudioEngineExit final : AudioEngineExit, LoggedExit {
    using LoggedExit::LoggedExit;
    std::optional<std::string> exit_readiness() override { return log.step("audio.exit_readiness", "au"); }
};

struct FakeReconciliationExit final : ReconciliationExit, LoggedExit {
    using LoggedExit::LoggedExit;
    std::optional<std::string> exit_readiness(const shell::AppHandle&) override {
        return log.step("reconciliation.exit_readiness", "r");
    }
};

struct FakeMediaPreviewExit final : MediaPreviewExit, LoggedExit {
    using LoggedExit::LoggedExit;
    std::optional<std::string> prepare_exit() override { return log.step("preview.prepare_exit", "p"); }
};

struct FakeVoiceExit final : VoiceExit, LoggedExit {
    using LoggedExit::LoggedExit;
    std::expected<void, std::string> close_for_exit() override { return log.result("voice.close_for_exit", "v"); }
};

struct FakeBrowserExit final : BrowserExit, LoggedExit {
    using LoggedExit::LoggedExit;
    void set_surface_occluded(bool occluded) override {
        (void)log.step(occluded ? "browser.occlude" : "browser.reveal", "");
    }
    std::expected<void, std::string> cancel_downloads_for_exit() override {
        return log.result("browser.cancel_downloads_for_exit", "b");
    }
};

}  // namespace zelvo::testing
