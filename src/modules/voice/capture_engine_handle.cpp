#include "modules/voice/capture_engine_handle.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "core/result.hpp"
#include "core/threads.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::voice {

namespace {

// Catalogue keys.
constexpr std::string_view guard_poisoned = "backend.voiceEngine.lifecycleUnavailable";
constexpr std::string_view lifecycle_poisoned = "backend.voiceEngine.engineInconsistent";
constexpr std::string_view thread_slot_poisoned = "backend.voiceEngine.audioThreadInconsistent";
constexpr std::string_view channel_lost = "backend.voiceEngine.audioThreadLostChannel";
constexpr std::string_view already_shut_down = "backend.voiceEngine.engineAlreadyShutDown";
constexpr std::string_view not_responding = "backend.voiceEngine.audioThreadNotResponding";
constexpr std::string_view no_reply_in_time = "backend.voiceEngine.engineDidNotReplyInTime";
constexpr std::string_view thread_not_created = "backend.voiceEngine.couldNotCreateAudioThread";  // {error}

std::unexpected<std::string> fail(std::string_view key) { return std::unexpected(i18n::translate(key)); }

}  // namespace

// Set by the control thread as its last act, so shutdown can wait for it with a limit.
struct CaptureEngineHandle::ThreadEnd {
    std::mutex mutex;
    std::condition_variable ended_changed;
    bool ended = false;

    void mark() {
        {
            const std::lock_guard lock(mutex);
            ended = true;
        }
        ended_changed.notify_all();
    }
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return ended_changed.wait_for(lock, limit, [&] { return ended; });
    }
};

std::expected<std::thread, std::string> start_system_thread(ThreadBody body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& error) {
        return std::unexpected(error.code().message());
    }
}

CaptureEngineHandle::CaptureEngineHandle(std::shared_ptr<platform::AudioDevices> devices,
                                         std::shared_ptr<FrameSink> frameSink, CaptureEngineLimits limits,
                                         ThreadStarter starter)
    : devices_(std::move(devices)),
      captureState_(std::make_shared<CaptureState>()),
      settingsState_(std::make_shared<SettingsState>()),
      monitorRing_(std::make_shared<RingBuffer>()),
      frameSink_(std::move(frameSink)),
      limits_(limits),
      starter_(std::move(starter)) {}

CaptureEngineHandle::~CaptureEngineHandle() { shutdown(); }

std::expected<void, std::string> CaptureEngineHandle::ensure_control_thread() {
    auto sender = lifecycle_.lock();
    if (!sender) return fail(lifecycle_poisoned);
    if (**sender) return {};
    auto slot = threadSlot_.lock();
    if (!slot) return fail(thread_slot_poisoned);
    if (**slot) return fail(channel_lost);

    auto commands = std::make_shared<CommandQueue>();
    auto end = std::make_shared<ThreadEnd>();
    ControlThreadItems items{
        CommandReceiver(commands), devices_, captureState_, settingsState_, monitorRing_, frameSink_, limits_.build};
    // The end is marked when the body goes, whether it ran or was dropped unrun.
    struct EndMark {
        std::shared_ptr<ThreadEnd> end;
        EndMark(std::shared_ptr<ThreadEnd> e) : end(std::move(e)) {}
        EndMark(EndMark&&) noexcept = default;
        ~EndMark() {
            if (end) end->mark();
        }
    };
    auto thread = starter_([items = std::move(items), mark = EndMark(end)]() mutable {
        set_current_thread_name(thread_name("audio", "control"));
        run_control_thread(std::move(items));
    });
    if (!thread) return std::unexpected(i18n::translate_with(thread_not_created, {{"error", thread.error()}}));
    **sender = std::move(commands);
    **slot = RunningThread{std::move(*thread), std::move(end)};
    return {};
}

std::expected<void, std::string> CaptureEngineHandle::send(ControlCommand command) {
    auto sender = lifecycle_.lock();
    if (!sender) return fail(lifecycle_poisoned);
    if (!**sender) return fail(already_shut_down);
    if (!(**sender)->send(std::move(command))) return fail(not_responding);
    return {};
}

bool CaptureEngineHandle::has_control_channel() {
    auto sender = lifecycle_.lock();
    return sender && **sender;
}

void CaptureEngineHandle::shutdown() {
    if (auto sender = lifecycle_.lock()) {
        if (auto commands = std::exchange(**sender, nullptr)) {
            (void)commands->send(ShutdownCommand{});  // a thread already gone needs no telling
            commands->close_sender();
        }
    }
    std::optional<RunningThread> running;
    if (auto slot = threadSlot_.lock()) running = std::exchange(**slot, std::nullopt);
    if (!running) return;
    if (running->end->wait(limits_.letGo)) running->thread.join();
    else running->thread.detach();  // stuck in a device call: it ends by itself and frees its records
}

template <class Reply>
bool CaptureEngineHandle::await(std::future<Reply>& reply) const {
    if (reply.wait_for(limits_.reply) != std::future_status::ready) return false;
    try {
        reply.get();
        return true;
    } catch (const std::future_error&) {  // the control thread dropped the reply unanswered
        return false;
    }
}

std::expected<CaptureEngineStatus, std::string> CaptureEngineHandle::start(std::optional<std::string> device) {
    auto guard = startStop_.lock();
    if (!guard) return fail(guard_poisoned);
    TRY_VOID(ensure_control_thread());
    std::promise<StartReply> promise;
    auto reply = promise.get_future();
    TRY_VOID(send(StartCommand{std::move(device), std::move(promise)}));
    if (reply.wait_for(limits_.reply) != std::future_status::ready) {
        shutdown();
        return fail(no_reply_in_time);
    }
    StartReply answer = std::unexpected(std::string(no_reply_in_time));
    try {
        answer = reply.get();
    } catch (const std::future_error&) {  // the control thread dropped the reply unanswered
    }
    if (!answer) {
        shutdown();
        return std::unexpected(std::move(answer.error()));
    }
    return status();
}

std::expected<CaptureEngineStatus, std::string> CaptureEngineHandle::stop() {
    auto guard = startStop_.lock();
    if (!guard) return fail(guard_poisoned);
    if (!has_control_channel()) return status();
    std::promise<void> promise;
    auto reply = promise.get_future();
    TRY_VOID(send(StopCommand{std::move(promise)}));
    const bool answered = await(reply);
    shutdown();
    if (!answered) return fail(no_reply_in_time);
    return status();
}

CaptureEngineStatus CaptureEngineHandle::status() {
    CaptureEngineStatus status;
    status.framesCaptured = captureState_->framesCaptured.load();
    status.callbacks = captureState_->callbacks.load();
    status.streamErrors = captureState_->streamErrors.load();
    if (auto slot = captureState_->description.lock()) status.capture = (*slot)->description;
    return status;
}

void CaptureEngineHandle::poison_for_test(Lock lock) {
    switch (lock) {
        case Lock::StartStop: startStop_.poison_for_test(); return;
        case Lock::Lifecycle: lifecycle_.poison_for_test(); return;
        case Lock::ThreadSlot: threadSlot_.poison_for_test(); return;
    }
}

}  // namespace zelvo::voice
