// The assembly on the headless host, in process: the set-up step, the close guard, background
// mode and the tray icon, a later start, the exit steps, and the fatal stops.
#include "shell/assembly.hpp"

#include <future>
#include <mutex>

#include <gtest/gtest.h>
#include <pthread.h>
#include <nlohmann/json.hpp>

#include "apps/desktop/shortcut_dispatch.hpp"
#include "apps/files/files_state.hpp"
#include "apps/media/media_state.hpp"
#include "platform/linux/unix_socket_single_instance.hpp"
#include "platform/single_instance.hpp"
#include "services/active_work/active_work.hpp"
#include "services/lifecycle/lifecycle.hpp"
#include "shell/headless_host.hpp"
#include "shell/scripted_host.hpp"
#include "support/exit_fakes.hpp"
#include "support/test_support.hpp"

namespace zelvo::shell {
namespace {

using desktop::ShortcutDispatchSlot;
using json::Value;
using namespace std::chrono_literals;

// A folder watch of the files state that writes what it is asked into the exit log.
class LoggedFolderWatch final : public apps::files::FolderWatch {
public:
    explicit LoggedFolderWatch(testing::ExitStepLog& log) : log_(log) {}
    void request_stop() override { (void)log_.step("files.watch.request_stop", ""); }
    void report_event_outcome(std::uint64_t, std::expected<void, std::string>) override {}
    std::expected<void, std::string> wait_for_thread(std::chrono::milliseconds left) override {
        // The wait's deadline is 5 s from the start of the shutdown: what is left when it reaches
        // the one watch is a little less.
        const bool near_five_seconds = left <= std::chrono::seconds(5) && left > std::chrono::seconds(4);
        return log_.result(near_five_seconds ? "files.watch.wait_for_thread 5 s" : "files.watch.wait_for_thread", "fw");
    }

private:
    testing::ExitStepLog& log_;
};

class RecordedEvents final : public hub::EventSink {
public:
    void emit(std::string_view event, const Value& payload) override {
        std::scoped_lock lock(mutex_);
        events_.emplace_back(std::string(event), payload);
    }
    std::vector<std::pair<std::string, Value>> events() {
        std::scoped_lock lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, Value>> events_;
};

// An assembly whose loop runs on a thread of its own, stopped when the test ends.
class RunningHub {
public:
    explicit RunningHub(RunOptions options, std::optional<hub::RgbaImage> icon = hub::RgbaImage{{1, 2, 3, 4}, 1, 1})
        : host_(&events_, std::move(icon)), assembly_(host_, std::move(options)) {
        exit_code_ = std::async(std::launch::async, [this] { return assembly_.run(); }).share();
    }
    ~RunningHub() {
        host_.request_exit(0);
        exit_code_.wait();
    }

    HeadlessHost& host() { return host_; }
    RecordedEvents& events() { return events_; }
    // Runs `work` on the loop thread (after the set-up step) and waits for it.
    template <class Work>
    auto on_loop(Work work) {
        std::promise<decltype(work())> done;
        auto result = done.get_future();
        host_.run_on_main([&] {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                done.set_value();
            } else {
                done.set_value(work());
            }
        });
        EXPECT_EQ(result.wait_for(10s), std::future_status::ready);
        return result.get();
    }
    const hub::AppHandle& app() {
        on_loop([] {});
        return assembly_.hub()->app();
    }
    hub::Settlement call(std::string name, const Value& args = Value::object()) {
        std::promise<hub::Settlement> settled;
        auto answer = settled.get_future();
        host_.call(
            hub::Invocation{std::move(name), std::make_shared<const Value>(args), hub::CallOrigin{},
                            hub::AnswerChannel([&settled](hub::Settlement s) { settled.set_value(std::move(s)); })});
        EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
        return answer.get();
    }
    int exit_code() {
        EXPECT_EQ(exit_code_.wait_for(10s), std::future_status::ready);
        return exit_code_.get();
    }

private:
    RecordedEvents events_;
    HeadlessHost host_;
    Assembly assembly_;
    std::shared_future<int> exit_code_;
};

TEST(Assembly, TheSetUpStepCreatesTheHiddenTrayIconOverTheOpenMainWindow) {
    testing::TempDir data;
    RunningHub hub(RunOptions{data.path()});
    hub.on_loop([] {});
    const auto tray = hub.host().tray_icon("zelvo-background");
    ASSERT_TRUE(tray.has_value());
    EXPECT_FALSE(tray->visible);
    EXPECT_EQ(tray->tooltip, "Zelvo \xE2\x80\x94 trabalho em segundo plano");
    EXPECT_EQ(tray->tooltip.size(), 35u);
    EXPECT_EQ(tray->image.rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(hub.host().window("main"), (HeadlessHost::WindowState{true, false, true}));
    // Global shortcuts reach the desktop from here on.
    EXPECT_TRUE(hub.app().states().find<ShortcutDispatchSlot>()->holds_handle());
}

TEST(Assembly, ClosingTheMainWindowWithNoWorkEndsTheLoop) {
    testing::TempDir data;
    RunningHub hub(RunOptions{data.path()});
    hub.host().request_close("main");
    EXPECT_EQ(hub.exit_code(), 0);
    EXPECT_TRUE(hub.events().events().empty());
}

TEST(Assembly, ClosingTheMainWindowWithWorkAsksForADecision) {
    testing::TempDir data;
    RunningHub hub(RunOptions{data.path()});
    auto work = hub.app().states().find<active_work::ActiveWorkLedger>()->begin(
        active_work::ActiveWorkModule::ZelvoFiles, active_work::ActiveWorkKind::LongJob);
    ASSERT_TRUE(work.has_value());

    hub.host().request_close("main");
    hub.on_loop([] {});
    EXPECT_TRUE(hub.host().window("main").has_value());
    const auto events = hub.events().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "zelvo://exit-decision-required");
    EXPECT_EQ(events[0].second, Value::parse(R"({"revision":1,"activeWorkCount":1,"needsDecision":true,)"
                                             R"("work":[{"module":"com.zelvo.files","kind":"long_job"}]})"));
}

TEST(Assembly, BackgroundModeHidesTheWindowAndTheTrayIconBringsItBack) {
    testing::TempDir data;
    RunningHub hub(RunOptions{data.path()});
    auto work = hub.app().states().find<active_work::ActiveWorkLedger>()->begin(
        active_work::ActiveWorkModule::ZelvoMedia, active_work::ActiveWorkKind::LongJob);
    ASSERT_TRUE(work.has_value());

    const auto answer = hub.call("continue_zelvo_in_background");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(std::get<std::string>(answer.body),
              Value::parse(R"({"ok":true,"message":"O Zelvo continua activo em segundo plano. Carrega no ícone Zelvo )"
                           R"(junto ao relógio para voltar."})")
                  .dump());
    EXPECT_TRUE(hub.host().tray_icon("zelvo-background")->visible);
    EXPECT_FALSE(hub.host().window("main")->visible);

    hub.host().click_tray_icon("zelvo-background");
    hub.on_loop([] {});
    EXPECT_FALSE(hub.host().tray_icon("zelvo-background")->visible);
    EXPECT_EQ(hub.host().window("main"), (HeadlessHost::WindowState{true, false, true}));
}

TEST(Assembly, TheStopForExitStopsRunningMediaBatches) {
    testing::TempDir data;
    RunningHub hub(RunOptions{data.path()});
    const auto media = hub.app().states().find<apps::media::MediaState>();
    ASSERT_NE(media, nullptr);
    const auto batch = media->queue().enqueue(1, 1, apps::media::BatchKind::VideoTransform, 1);
    ASSERT_TRUE(batch.has_value());
    const auto stop = media->queue().mark_running(batch->batch_id);
    ASSERT_TRUE(stop.has_value());
    EXPECT_TRUE(hub.call("stop_all_active_work_for_exit").ok);
    EXPECT_TRUE((*stop)->load());
}

TEST(Assembly, ALaterStartBringsTheMainWindowBack) {
    testing::TempDir data;
    testing::TempDir runtime;
    platform::UnixSocketSingleInstance guard(runtime.path(), "com.zelvo.desktop");
    RunningHub hub(RunOptions{data.path(), {"zelvo"}, &guard});
    hub.host().minimize_window("main");
    hub.on_loop([&] { EXPECT_THAT(hub.host().set_window_visible("main", false), testing::HasValue()); });
    ASSERT_EQ(hub.host().window("main"), (HeadlessHost::WindowState{false, true, false}));

    platform::UnixSocketSingleInstance later(runtime.path(), "com.zelvo.desktop");
    auto claim = later.claim({{"zelvo", "--whatever"}, "/"}, [](platform::InstanceHandover) {});
    ASSERT_TRUE(claim.has_value());
    EXPECT_TRUE(std::holds_alternative<platform::HandedOver>(*claim));
    hub.on_loop([] {});
    EXPECT_EQ(hub.host().window("main"), (HeadlessHost::WindowState{true, false, true}));
    EXPECT_FALSE(hub.host().tray_icon("zelvo-background")->visible);
}

TEST(Assembly, ALaterStartOfTheAssemblyHandsOverAndBuildsNothing) {
    testing::TempDir data;
    testing::TempDir runtime;
    platform::UnixSocketSingleInstance guard(runtime.path(), "com.zelvo.desktop");
    RunningHub first(RunOptions{data.path(), {"zelvo"}, &guard});
    first.on_loop([] {});

    testing::TempDir other_data;
    HeadlessHost host;
    Assembly second(host, RunOptions{other_data.path(), {"zelvo"}, &guard});
    EXPECT_EQ(second.run(), 0);
    EXPECT_EQ(second.hub(), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(other_data.path()));
}

TEST(Assembly, TheExitEventRunsTheExitStepsOnceAndTheLoopsCodeIsTheExitCode) {
    testing::TempDir data;
    testing::ExitStepLog log;
    log.fail = true;
    {
        RunningHub hub(RunOptions{data.path()});
        auto& states = hub.app().states();
        // The files state is the hub's own; a watch in it notes what the exit asks of it.
        states.find<apps::files::FilesState>()->lock().value()->watches.emplace(
            1, std::make_shared<LoggedFolderWatch>(log));
        hub.host().request_exit(7);
        EXPECT_EQ(hub.exit_code(), 7);
        EXPECT_FALSE(states.find<ShortcutDispatchSlot>()->holds_handle());
    }
    EXPECT_EQ(log.steps, (std::vector<std::string>{"files.watch.request_stop", "files.watch.request_stop",
                                                   "files.watch.wait_for_thread 5 s",
                                                   // the hub dropping the files state closes it once more
                                                   "files.watch.request_stop"}));
}

TEST(Assembly, ATrayIconThatCannotBeCreatedAbortsStartUp) {
    testing::TempDir data;
    RunningHub hub(RunOptions{data.path()}, std::nullopt);
    EXPECT_EQ(hub.exit_code(), 101);
    EXPECT_FALSE(hub.host().tray_icon("zelvo-background").has_value());
}

TEST(Assembly, TheDataFolderOfARunningHubIsRefused) {
    testing::TempDir data;
    auto held = platform::lock_folder(data / "zelvo.lock");
    ASSERT_TRUE(held.has_value());
    HeadlessHost host;
    Assembly assembly(host, RunOptions{data.path()});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(assembly.run(), 101);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Zelvo is already running on this data folder: " + (data / "zelvo.lock").string() +
                  " is held by process " + std::to_string(getpid()) + "\n");
    EXPECT_EQ(assembly.hub(), nullptr);
}

// Clipboard snippets, agenda entries, trusted devices and logs live there: no other account
// may read them, whatever the umask.
TEST(Assembly, TheDataFolderIsTheOwnersAloneNewOrFoundOpen) {
    const testing::UmaskScope umask(022);
    testing::TempDir dir;
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "found open" : "new");
        const auto data = dir / (existed ? "existing" : "new");
        if (existed) std::filesystem::create_directories(data);
        testing::ScriptedHost host;
        Assembly assembly(host, RunOptions{data});
        EXPECT_EQ(assembly.run(), 0);
        EXPECT_EQ(testing::mode_of(data), 0700u);
    }
}

// Under the data folder's lock no other hub writes there: a write's temporary file is one an
// earlier run left when it ended.
TEST(Assembly, StartUpSweepsTheTemporaryFilesAnEarlierRunLeft) {
    testing::TempDir data;
    const auto stale = data / "settings" / "modules" / ".files-00000000000000000002-4242-7.tmp";
    const auto kept = data / "settings" / "modules" / "files-00000000000000000001.json";
    testing::write_text(stale, "{");
    testing::write_text(kept, "{}");
    testing::ScriptedHost host;
    Assembly assembly(host, RunOptions{data.path()});
    EXPECT_EQ(assembly.run(), 0);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(testing::read_text(kept), "{}");
}

TEST(Assembly, TheContextIsBuiltOnAThreadWithAnEightMebibyteStack) {
    testing::TempDir data;
    testing::ScriptedHost host;
    std::size_t stack = 0;
    bool on_caller = true;
    const auto caller = pthread_self();
    host.on_build_context = [&] {
        pthread_attr_t attributes;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        on_caller = pthread_equal(pthread_self(), caller) != 0;
    };
    host.run_answer = 3;
    Assembly assembly(host, RunOptions{data.path()});
    EXPECT_EQ(assembly.run(), 3);
    EXPECT_GE(stack, 8u * 1024 * 1024);
    EXPECT_FALSE(on_caller);
    ASSERT_TRUE(host.handlers.has_value());
}

TEST(Assembly, AContextThatFailsEndsStartUpBeforeTheLoop) {
    testing::TempDir data;
    testing::ScriptedHost host;
    host.refuse.insert("build_context");
    Assembly assembly(host, RunOptions{data.path()});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(assembly.run(), 101);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "build_context refused\nthe generated application context failed during its creation\n");
    EXPECT_FALSE(host.handlers.has_value());
}

}  // namespace
}  // namespace zelvo::shell
