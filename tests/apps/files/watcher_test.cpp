// Folder watches: the notification path, the worker on real inotify and on a scripted
// facility, the start checks, stop and shutdown, and plans prepared from events.
#include "apps/files/watcher.hpp"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/files/files_state.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "platform/sim/fake_environment.hpp"
#include "platform/sim/fake_folder_changes.hpp"
#include "services/active_work/active_work.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::files {
namespace {

using std::filesystem::path;
using namespace std::chrono_literals;

constexpr std::string_view too_many_text =
    "The watcher received too many changes; some were discarded. Simulate again to update the list.";
constexpr std::string_view gone_text = "The item is no longer accessible.";

OrganiseRule rule(std::uint64_t id, std::string_view condition, std::string destination, bool enabled = true) {
    return OrganiseRule{.id = id,
                        .name = "rule " + std::to_string(id),
                        .condition = json::read<RuleCondition>(json::Value::parse(condition)).value(),
                        .destination_folder = std::move(destination),
                        .enabled = enabled};
}
std::vector<OrganiseRule> texts_rule() { return {rule(1, R"(["extensionIs",["txt"]])", "Texts")}; }

std::set<std::string> names_of(const WatcherEventList& list) {
    std::set<std::string> names;
    for (const auto& event : list.events) names.insert(event.name);
    return names;
}

// ---- The notification handler ----

TEST(WatchNotifications, NamesAreCutToThirtyTwoAndLongNamesLeftOutWithTheOverflowFlag) {
    WatcherState watch(1, "/w", texts_rule(), {"/w"});
    WatchQueue queue;
    const auto deliver = [&](platform::FolderNotification notification) {
        handle_notification(watch, queue, std::move(notification));
        return queue.pop_until(std::chrono::steady_clock::now()).value();
    };
    std::vector<path> forty;
    for (int i = 0; i < 40; ++i) forty.push_back("/w/n" + std::to_string(i));
    const WatchMessage cut = deliver({.error = {}, .paths = forty, .changes_lost = false});
    ASSERT_EQ(cut.names.size(), max_names_per_message);
    EXPECT_EQ(cut.names.back(), "n31");
    EXPECT_TRUE(cut.overflow);

    const WatchMessage long_name =
        deliver({.error = {},
                 .paths = {"/w/a", "/w/" + std::string(300, 'x'), "/", "/w/" + std::string(255, 'y')},
                 .changes_lost = false});
    EXPECT_EQ(long_name.names, (std::vector<std::string>{"a", std::string(255, 'y')}));
    EXPECT_TRUE(long_name.overflow);

    EXPECT_EQ(deliver({.error = {}, .paths = {"/w/b"}, .changes_lost = true}).overflow, true);
    const WatchMessage failed =
        deliver({.error = std::make_error_code(std::errc::io_error), .paths = {"/w/c"}, .changes_lost = false});
    EXPECT_TRUE(failed.failed);
    EXPECT_TRUE(failed.names.empty());
    EXPECT_EQ(watch.status().dropped_event_count, 0U);
}

TEST(WatchNotifications, AFullQueueDropsTheNotificationAndSaysSo) {
    WatcherState watch(1, "/w", texts_rule(), {"/w"});
    WatchQueue queue;
    for (std::size_t i = 0; i < watch_queue_capacity; ++i)
        handle_notification(watch, queue, {.error = {}, .paths = {"/w/a"}, .changes_lost = false});
    EXPECT_EQ(watch.status().dropped_event_count, 0U);
    handle_notification(watch, queue, {.error = {}, .paths = {"/w/a"}, .changes_lost = false});
    EXPECT_EQ(watch.status().dropped_event_count, 1U);
    EXPECT_EQ(watch.status().last_error, too_many_text);
    queue.close();
    handle_notification(watch, queue, {.error = {}, .paths = {"/w/a"}, .changes_lost = false});
    EXPECT_EQ(watch.status().dropped_event_count, 1U);  // a closed queue drops silently
}

// ---- A watch's own state ----

TEST(WatchState, TheListKeepsTheNewest256AndOutcomesReachOnlyKeptEvents) {
    WatcherState watch(1, "/w", texts_rule(), {"/w"});
    for (int i = 0; i < 300; ++i)
        watch.add_event("/w/f" + std::to_string(i), std::nullopt, std::nullopt, std::nullopt,
                        WatchEventStatus::Pending);
    WatcherEventList list = watch.events();
    ASSERT_EQ(list.events.size(), max_watch_events);
    EXPECT_EQ(list.events.front().event_id, 45U);
    EXPECT_EQ(list.events.back().event_id, 300U);
    EXPECT_EQ(watch.status().pending_count, 256U);
    // The 44 pending events pushed out are said to be lost; a settled one pushed out is not.
    EXPECT_EQ(watch.status().dropped_event_count, 44U);
    EXPECT_EQ(watch.status().last_error, too_many_text);
    watch.report_outcome(10, true, std::nullopt);  // gone: nothing changes
    watch.report_outcome(45, false, "first");
    watch.report_outcome(45, true, std::nullopt);  // the later report wins
    watch.report_outcome(46, false, "broken");
    list = watch.events();
    EXPECT_EQ(list.events[0].status, WatchEventStatus::Completed);
    EXPECT_EQ(list.events[0].message, std::nullopt);
    EXPECT_EQ(list.events[1].status, WatchEventStatus::Failed);
    EXPECT_EQ(list.events[1].message, "broken");
    EXPECT_EQ(watch.status().pending_count, 254U);
    watch.add_event("/w/g", std::nullopt, std::nullopt, std::nullopt, WatchEventStatus::Pending);  // 45 goes
    EXPECT_EQ(watch.status().dropped_event_count, 44U);
    EXPECT_EQ(json::write_compact(json::to_value(WatcherEventList{})).value(), R"({"events":[],"maximum":256})");

    watch.poison_events_for_test();
    EXPECT_TRUE(watch.events().events.empty());
    watch.poison_status_for_test();
    const WatcherStatus status = watch.status();
    EXPECT_EQ(status.event_count, 0U);
    EXPECT_EQ(status.last_error, "The watcher state became unavailable.");
    EXPECT_TRUE(watch.is_finished());
}

TEST(WatchState, TheThreadSlotJoinsOnlyEndedThreadsAndSaysHowTheyEnded) {
    WatcherState watch(1, "/w", texts_rule(), {"/w"});
    std::promise<void> release;
    auto released = release.get_future().share();
    WatchThread stuck;
    stuck.thread = std::jthread([released, end = stuck.end] {
        released.wait();
        end->ended.store(true);
    });
    ASSERT_THAT(watch.attach_thread(std::move(stuck)), testing::HasValue());
    EXPECT_THAT(watch.attach_thread(WatchThread{std::jthread([] {}), std::make_shared<WatchThread::End>()}),
                testing::HoldsError(std::string("This watch is already running.")));
    watch.reap_if_finished();
    EXPECT_FALSE(watch.has_no_thread());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THAT(watch.wait_for_thread(30ms),
                testing::HoldsError(std::string("The watcher did not finish within the closing timeframe.")));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
    release.set_value();
    EXPECT_THAT(watch.wait_for_thread(10s), testing::HasValue());
    EXPECT_TRUE(watch.has_no_thread());

    WatchThread failed;
    failed.end->failed.store(true);
    failed.thread = std::jthread([end = failed.end] { end->ended.store(true); });
    ASSERT_THAT(watch.attach_thread(std::move(failed)), testing::HasValue());
    EXPECT_THAT(watch.join_until(std::chrono::steady_clock::now() + 10s),
                testing::HoldsError(std::string(watch_worker_failed_text)));
}

// ---- Watches of the files state ----

class Watches : public ::testing::Test {
protected:
    explicit Watches(std::shared_ptr<platform::FolderChanges> changes = nullptr)
        : files(FilesState::create(data.path(), work, std::make_shared<platform::FakeEnvironment>(),
                                   std::make_shared<MonotonicClock>(), platform::make_freedesktop_trash(),
                                   std::move(changes))) {
        EXPECT_THAT(files->choose_roots(handles, {root.path()}), testing::HasValue());
    }

    ~Watches() override { (void)files->shutdown(10s); }

    std::expected<WatcherStatus, std::string> start(std::vector<OrganiseRule> rules = texts_rule()) {
        return files->start_watcher(root.path(), std::move(rules));
    }
    // Waits until `done` holds for the watch's status.
    WatcherStatus status_when(std::uint64_t id, const std::function<bool(const WatcherStatus&)>& done) {
        const auto status = testing::read_until([&] { return files->watcher_status(id); },
                                                [&](const auto& read) { return !read || done(*read); }, 20s, 2ms);
        if (!status) {
            ADD_FAILURE() << "watch " << id << ": " << status.error();
            return {};
        }
        if (done(*status)) return *status;
        ADD_FAILURE() << "the watch never reached the awaited status";
        return {};
    }
    WatcherStatus running(std::uint64_t id) {
        return status_when(id, [](const WatcherStatus& s) { return s.running; });
    }
    WatcherStatus finished(std::uint64_t id) {
        return status_when(id, [](const WatcherStatus& s) { return !s.running && !s.starting && !s.stopping; });
    }
    // The events once one named `name` is there.
    WatcherEventList events_with(std::uint64_t id, const std::string& name) {
        WatcherEventList list =
            testing::read_until([&] { return files->watcher_events(id).value(); },
                                [&](const WatcherEventList& read) { return names_of(read).contains(name); }, 20s, 2ms);
        if (names_of(list).contains(name)) return list;
        ADD_FAILURE() << "no event for " << name;
        return {};
    }
    // Whether the operation has ended within the watches' patience.
    bool operation_ended(std::uint64_t operation) {
        return testing::eventually([&] { return !files->operation_status(operation).value().running; }, 20s);
    }

    testing::TempDir data;
    testing::TempDir root;
    HandleStore handles;
    PlanStore plans;
    std::shared_ptr<app_work::LedgerWorkPort> work =
        app_work::LedgerWorkPort::create(active_work::ActiveWorkLedger::create());
    std::shared_ptr<FilesState> files;
};

// On this machine's inotify.
class RealWatches : public Watches {};

TEST_F(RealWatches, ChangedFilesOfTheFolderItselfBecomeEvents) {
    testing::write_text(root / "old.txt", "there before");
    const auto started = start();
    ASSERT_THAT(started, testing::HasValue());
    // The watch's thread may have set up its watch before the answer reads the status.
    EXPECT_TRUE(started->starting || started->running);
    EXPECT_EQ(started->root_label, root.path().filename().string());
    const std::uint64_t id = started->watcher_id;
    running(id);
    EXPECT_EQ(work->open_count(), 1U);

    for (int write = 0; write < 3; ++write) testing::write_text(root / "a.txt", std::string(write + 1, 'a'));
    std::filesystem::create_directory(root / "sub");
    testing::write_text(root / "sub" / "inner.txt", "x");
    std::filesystem::create_symlink(root / "a.txt", root / "link.txt");
    testing::write_text(root / "z-marker.dat", "m");
    WatcherEventList list = events_with(id, "z-marker.dat");
    EXPECT_EQ(names_of(list), (std::set<std::string>{"a.txt", "link.txt", "z-marker.dat"}));
    ASSERT_EQ(list.events.size(), 3U);
    for (const WatcherEvent& event : list.events) {
        SCOPED_TRACE(event.name);
        if (event.name == "a.txt") {
            EXPECT_EQ(event.status, WatchEventStatus::Pending);
            EXPECT_EQ(event.destination_folder, "Texts");
            EXPECT_EQ(event.issue, std::nullopt);
            EXPECT_EQ(event.message, std::nullopt);
        } else if (event.name == "link.txt") {
            EXPECT_EQ(event.status, WatchEventStatus::Ignored);
            EXPECT_EQ(event.message, "The connections are not followed by the watcher.");
        } else {
            EXPECT_EQ(event.status, WatchEventStatus::Ignored);
            EXPECT_EQ(event.issue, RuleIssue::NoRuleMatched);
            EXPECT_EQ(event.message, "No active rule handles this file.");
        }
    }

    std::filesystem::remove(root / "a.txt");
    std::filesystem::rename(root / "old.txt", root / "renamed.txt");
    testing::write_text(root / "zz-marker.dat", "m");
    list = events_with(id, "zz-marker.dat");
    std::vector<std::pair<std::string, WatchEventStatus>> later;
    for (std::size_t i = 3; i < list.events.size(); ++i) later.emplace_back(list.events[i].name, list.events[i].status);
    EXPECT_THAT(later, ::testing::UnorderedElementsAre(std::pair("a.txt", WatchEventStatus::Failed),
                                                       std::pair("old.txt", WatchEventStatus::Failed),
                                                       std::pair("renamed.txt", WatchEventStatus::Pending),
                                                       std::pair("zz-marker.dat", WatchEventStatus::Ignored)));
    for (const WatcherEvent& event : list.events) {
        if (event.status == WatchEventStatus::Failed) {
            EXPECT_EQ(event.message, gone_text);
        }
    }

    ASSERT_THAT(files->stop_watch(id), testing::HasValue());
    EXPECT_FALSE(finished(id).running);
    const auto stored = load_stored_rules(*files);
    ASSERT_THAT(stored, testing::HasValue());
    EXPECT_EQ(stored->rules, texts_rule());
    (void)testing::eventually([&] { return work->open_count() == 0; }, 20s);
    EXPECT_EQ(work->open_count(), 0U);
}

TEST_F(RealWatches, ThreeHundredNewFilesLeaveTheNewest256Events) {
    const std::uint64_t id = start().value().watcher_id;
    running(id);
    // In groups, so that no gathering window fills up and loses names.
    for (int group = 0; group < 3; ++group) {
        std::vector<std::string> names;
        for (int i = 0; i < 100; ++i) names.push_back("f" + std::to_string(1000 + 100 * group + i) + ".txt");
        for (const std::string& name : names) testing::write_text(root / name, "x");
        const std::set<std::string> seen = names_of(events_with(id, names.back()));
        for (const std::string& name : names) EXPECT_TRUE(seen.contains(name)) << name;
    }
    const WatcherEventList list = files->watcher_events(id).value();
    ASSERT_EQ(list.events.size(), max_watch_events);
    EXPECT_GE(list.events.front().event_id, 45U);
    for (std::size_t i = 1; i < list.events.size(); ++i)
        ASSERT_EQ(list.events[i].event_id, list.events[i - 1].event_id + 1);
    EXPECT_EQ(files->watcher_status(id).value().event_count, max_watch_events);
}

// On a facility the test drives; made before the state that uses it.
struct ScriptedFacility {
    std::shared_ptr<platform::FakeFolderChanges> changes = std::make_shared<platform::FakeFolderChanges>();
};

class ScriptedWatches : protected ScriptedFacility, public Watches {
protected:
    ScriptedWatches() : Watches(changes) {}
    void deliver(std::vector<path> paths) {
        ASSERT_TRUE(changes->deliver({.error = {}, .paths = std::move(paths), .changes_lost = false}));
    }
    // A pending event for a new file `name` of the watched folder: its id.
    std::uint64_t pending(std::uint64_t watch_id, const std::string& name, const std::string& content = "x") {
        testing::write_text(root / name, content);
        deliver({root / name});
        for (const WatcherEvent& event : events_with(watch_id, name).events)
            if (event.name == name && event.status == WatchEventStatus::Pending) return event.event_id;
        ADD_FAILURE() << name << " is not pending";
        return 0;
    }
};

TEST_F(ScriptedWatches, AFacilityThatFailsEndsTheWatchWithItsReason) {
    changes->fail_create(std::make_error_code(std::errc::too_many_files_open));
    const std::uint64_t first = start().value().watcher_id;
    EXPECT_EQ(finished(first).last_error, "Could not start watching this folder.");
    changes = std::make_shared<platform::FakeFolderChanges>();
    files = FilesState::create(data.path(), work, std::make_shared<platform::FakeEnvironment>(),
                               std::make_shared<MonotonicClock>(), platform::make_freedesktop_trash(), changes);
    ASSERT_THAT(files->choose_roots(handles, {root.path()}), testing::HasValue());
    changes->fail_watch(std::make_error_code(std::errc::no_such_file_or_directory));
    const std::uint64_t second = start().value().watcher_id;
    EXPECT_EQ(finished(second).last_error, "Could not observe this folder.");
    EXPECT_EQ(load_stored_rules(*files).value().revision, 0U);  // nothing saved
}

TEST_F(ScriptedWatches, BadNotificationsAreCountedAndWatchingGoesOn) {
    const std::uint64_t id = start().value().watcher_id;
    running(id);
    ASSERT_TRUE(
        changes->deliver({.error = std::make_error_code(std::errc::io_error), .paths = {}, .changes_lost = false}));
    EXPECT_EQ(status_when(id, [](const WatcherStatus& s) { return s.last_error.has_value(); }).last_error,
              "The watcher received an invalid notification.");
    ASSERT_TRUE(changes->deliver({.error = {}, .paths = {root / "a.txt"}, .changes_lost = true}));
    const WatcherStatus dropped = status_when(id, [](const WatcherStatus& s) { return s.dropped_event_count == 1; });
    EXPECT_EQ(dropped.last_error, too_many_text);
    EXPECT_TRUE(dropped.running);
    EXPECT_EQ(pending(id, "b.txt"), 2U);  // a.txt is gone: event 1 failed
    EXPECT_EQ(files->watcher_events(id).value().events.front().message, gone_text);
}

TEST_F(ScriptedWatches, AWindowGathersAtMost256NamesAndCountsTheRestOfTheMessageThatFilledIt) {
    const std::uint64_t id = start().value().watcher_id;
    running(id);
    std::vector<std::vector<path>> messages(10);
    for (int m = 0; m < 10; ++m)
        for (int n = 0; n < 30; ++n)
            messages[m].push_back(root / ("m" + std::to_string(m) + "-" + std::to_string(10 + n)));
    for (auto& message : messages) deliver(message);
    (void)events_with(id, "m9-39");
    const WatcherEventList list =
        testing::read_until([&] { return files->watcher_events(id).value(); },
                            [](const WatcherEventList& read) { return read.events.back().event_id >= 286; }, 20s, 2ms);
    EXPECT_EQ(list.events.back().event_id, 286U);  // 256 in the first window, 30 in the next
    const std::set<std::string> names = names_of(list);
    for (int n = 0; n < 30; ++n) {
        const std::string ninth = "m8-" + std::to_string(10 + n);
        EXPECT_EQ(names.contains(ninth), n < 16) << ninth;  // names 17 to 30 of the ninth message are lost
        EXPECT_TRUE(names.contains("m9-" + std::to_string(10 + n)));
    }
    // ... and said to be: the events pushed out of the list had failed (no such files).
    const WatcherStatus status = files->watcher_status(id).value();
    EXPECT_EQ(status.dropped_event_count, 14U);
    EXPECT_EQ(status.last_error, too_many_text);
}

TEST_F(ScriptedWatches, ChangesTheSystemLostAreFoundByLookingAtTheWholeFolder) {
    const std::uint64_t id = start().value().watcher_id;
    running(id);
    testing::write_text(root / "unseen.txt", "x");
    testing::write_text(root / "told.txt", "x");
    ASSERT_TRUE(changes->deliver({.error = {}, .paths = {root / "told.txt"}, .changes_lost = true}));
    const WatcherEventList list = events_with(id, "unseen.txt");
    EXPECT_EQ(names_of(list), (std::set<std::string>{"told.txt", "unseen.txt"}));
    for (const WatcherEvent& event : list.events) EXPECT_EQ(event.status, WatchEventStatus::Pending) << event.name;
    const WatcherStatus status = files->watcher_status(id).value();
    EXPECT_EQ(status.dropped_event_count, 1U);
    EXPECT_EQ(status.last_error, too_many_text);
}

TEST_F(ScriptedWatches, StartsAreCheckedInOrder) {
    testing::write_text(root / "file.txt", "x");
    std::filesystem::create_directory(root / "inside");
    std::filesystem::create_directory_symlink(root / "inside", root / "link");
    testing::TempDir outside;
    std::vector<OrganiseRule> disabled(65, rule(1, R"(["largerThan",0])", "D", false));
    std::vector<OrganiseRule> one_of_65 = disabled;
    one_of_65[3].enabled = true;
    const std::vector<OrganiseRule> one_of_64(one_of_65.begin(), one_of_65.begin() + 64);
    const std::string activate = "Activate at least one rule before starting the watch.";
    const struct {
        std::string name;
        path folder;
        std::vector<OrganiseRule> rules;
        std::string failure;
    } cases[] = {
        {"outside", outside.path(), texts_rule(), "This item is outside the folders authorized for this app."},
        {"missing", root / "missing", {}, "The system did not allow opening this folder."},
        {"a file", root / "file.txt", {}, "Watch can only monitor a normal folder, not a link."},
        {"a link", root / "link", {}, "Watch can only monitor a normal folder, not a link."},
        {"no rules", root / "inside", {}, activate},
        {"65 disabled", root / "inside", disabled, activate},
        {"65, one enabled", root / "inside", one_of_65, "Watch accepts a maximum of 64 rules."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(files->start_watcher(c.folder, c.rules), testing::HoldsError(c.failure));
    }
    EXPECT_THAT(files->watcher_status(1), testing::HoldsError(std::string("This watch no longer exists.")));

    const auto started = files->start_watcher(root / "inside", one_of_64);
    ASSERT_THAT(started, testing::HasValue());
    EXPECT_EQ(started->watcher_id, 1U);
    EXPECT_THAT(start(),
                testing::HoldsError(std::string("A watch is already active. Stop it before activating another.")));
    running(1);
    EXPECT_THAT(start(),
                testing::HoldsError(std::string("A watch is already active. Stop it before activating another.")));
    const auto stopped = files->stop_watch(1);
    ASSERT_THAT(stopped, testing::HasValue());
    finished(1);
    EXPECT_THAT(std::dynamic_pointer_cast<WatcherState>(files->find_watch(1))->wait_for_thread(10s),
                testing::HasValue());
    // The finished watch goes at the next start; its id is never given again.
    const auto next = start();
    ASSERT_THAT(next, testing::HasValue());
    EXPECT_EQ(next->watcher_id, 2U);
    EXPECT_THAT(files->watcher_status(1), testing::HoldsError(std::string("This watch no longer exists.")));
    ASSERT_THAT(files->close(), testing::HasValue());
    EXPECT_THAT(start(), testing::HoldsError(std::string("Zelvo Files is closing and no longer accepts new watches.")));
    // The refused start may already have removed watch 2, had it ended; shutdown waits for it.
    EXPECT_THAT(files->shutdown(10s), testing::HasValue());
}

TEST_F(ScriptedWatches, RulesChangedBeforeTheWorkerSavesThemEndTheWatch) {
    changes->on_watch([this] { ASSERT_THAT(files->store().save_collection("rules", 0, {}), testing::HasValue()); });
    const std::uint64_t id = start().value().watcher_id;
    const WatcherStatus ended = finished(id);
    ASSERT_TRUE(ended.last_error.has_value());
    EXPECT_THAT(*ended.last_error, ::testing::StartsWith("The watcher started, but the rules were not saved: "));
    EXPECT_GT(ended.last_error->size(), std::string_view("The watcher started, but the rules were not saved: ").size());
    EXPECT_FALSE(ended.running);
    EXPECT_TRUE(load_stored_rules(*files).value().rules.empty());
}

TEST_F(ScriptedWatches, AnIdleWatchSeesAStopWithinItsWait) {
    const std::uint64_t id = start().value().watcher_id;
    running(id);
    const auto asked = std::chrono::steady_clock::now();
    const WatcherStatus stopping = files->stop_watch(id).value();
    EXPECT_TRUE(stopping.stopping || !stopping.running);
    finished(id);
    // The idle wait is 250 ms; the rest is room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);
    EXPECT_THAT(std::dynamic_pointer_cast<WatcherState>(files->find_watch(id))->wait_for_thread(10s),
                testing::HasValue());
    EXPECT_EQ(changes->live_watches(), 0);
}

TEST_F(ScriptedWatches, FourWatchesWhoseThreadsStillRunFillTheTable) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::vector<std::shared_ptr<WatcherState>> stuck;
    for (std::uint64_t id = 11; id <= 14; ++id) {
        auto watch = std::make_shared<WatcherState>(id, root.path(), texts_rule(), std::vector{root.path()});
        watch->mark_finished();
        WatchThread thread;
        thread.thread = std::jthread([released, end = thread.end] {
            released.wait();
            end->ended.store(true);
        });
        ASSERT_THAT(watch->attach_thread(std::move(thread)), testing::HasValue());
        files->lock().value()->watches.emplace(id, watch);
        stuck.push_back(watch);
    }
    EXPECT_THAT(start(), testing::HoldsError(std::string(watch_table_full_text)));
    EXPECT_THAT(files->shutdown(20ms),
                testing::HoldsError(std::string("The watcher did not finish within the closing timeframe.")));
    release.set_value();
    EXPECT_THAT(files->shutdown(10s), testing::HasValue());
}

// ---- Plans from events ----

TEST_F(ScriptedWatches, APendingEventIsRecheckedBeforeItsPlanIsPrepared) {
    const std::uint64_t id = start({rule(1, R"(["extensionIs",["txt"]])", "Texts")}).value().watcher_id;
    running(id);
    const std::uint64_t same = pending(id, "same.txt");
    const auto plan = files->prepare_watcher_event(plans, id, same);
    ASSERT_THAT(plan, testing::HasValue());
    ASSERT_EQ(plan->items.size(), 1U);
    const PlanItem& item = plan->items[0];
    EXPECT_EQ(item.id, 1U);
    EXPECT_EQ(item.action, PlanAction::Move);
    EXPECT_EQ(item.source, root / "same.txt");
    EXPECT_EQ(item.destination, root / "Texts" / "same.txt");
    EXPECT_EQ(item.bytes, 1U);
    EXPECT_EQ(files->watcher_events(id).value().events.back().status, WatchEventStatus::Pending);
    EXPECT_NE(files->prepare_watcher_event(plans, id, same).value().id, plan->id);

    const std::string changed = "The file or rules have changed in the meantime. Simulate again.";
    const std::string unavailable = "The observed file changed or is no longer available.";
    const std::string not_regular = "The observed file is no longer a regular file.";
    const struct {
        std::string name;
        std::function<void(const path&)> change;
        std::string failure;
    } cases[] = {
        {"grown.txt", [](const path& p) { testing::write_text(p, "longer"); }, changed},
        {"touched.txt",
         [](const path& p) {
             std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) - std::chrono::hours(1));
         },
         changed},
        {"deleted.txt", [](const path& p) { std::filesystem::remove(p); }, unavailable},
        {"renamed.txt", [](const path& p) { std::filesystem::rename(p, p.string() + ".old"); }, unavailable},
        {"folder.txt",
         [](const path& p) {
             std::filesystem::remove(p);
             std::filesystem::create_directory(p);
         },
         not_regular},
        {"link.txt",
         [&](const path& p) {
             std::filesystem::remove(p);
             std::filesystem::create_symlink(root / "same.txt", p);
         },
         not_regular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t event = pending(id, c.name);
        c.change(root / c.name);
        EXPECT_THAT(files->prepare_watcher_event(plans, id, event), testing::HoldsError(c.failure));
    }
    testing::write_text(root / "other.dat", "x");
    deliver({root / "other.dat"});
    const WatcherEventList list = events_with(id, "other.dat");
    EXPECT_THAT(files->prepare_watcher_event(plans, id, list.events.back().event_id),
                testing::HoldsError(std::string("This event no longer has a pending plan.")));
    EXPECT_THAT(files->prepare_watcher_event(plans, id, 999),
                testing::HoldsError(std::string("This event is no longer in the watcher.")));
    EXPECT_THAT(files->prepare_watcher_event(plans, 99, same),
                testing::HoldsError(std::string("This watch no longer exists.")));

    ASSERT_THAT(files->stop_watch(id), testing::HasValue());
    EXPECT_THAT(files->prepare_watcher_event(plans, id, same),
                testing::HoldsError(std::string("This watcher has already been stopped or replaced.")));
}

TEST_F(ScriptedWatches, ChangedRootsStopTheWatchAndItsEvents) {
    const std::uint64_t id = start().value().watcher_id;
    running(id);
    const std::uint64_t event = pending(id, "a.txt");
    testing::TempDir other;
    ASSERT_THAT(files->choose_roots(handles, {other.path()}), testing::HasValue());
    EXPECT_THAT(files->prepare_watcher_event(plans, id, event),
                testing::HoldsError(std::string("This watcher has already been stopped or replaced.")));
}

TEST_F(ScriptedWatches, TheConfirmedPlanTurnsItsEventCompletedOrFailed) {
    const std::uint64_t id = start().value().watcher_id;
    running(id);
    const auto run = [&](std::uint64_t event) {
        const Plan plan = files->prepare_watcher_event(plans, id, event).value();
        const std::uint64_t operation =
            files->start_operation(plans, plan.id, plan.revision, root.path()).value().operation_id;
        EXPECT_TRUE(operation_ended(operation));
        const WatcherEventList list = files->watcher_events(id).value();
        for (const WatcherEvent& e : list.events)
            if (e.event_id == event) return e;
        ADD_FAILURE() << "event " << event << " is gone";
        return WatcherEvent{};
    };
    // The rule's folder does not exist yet: the move makes it.
    const WatcherEvent moved = run(pending(id, "a.txt", "alpha"));
    EXPECT_EQ(moved.status, WatchEventStatus::Completed);
    EXPECT_EQ(moved.message, std::nullopt);
    EXPECT_EQ(testing::read_text(root / "Texts" / "a.txt"), "alpha");
    EXPECT_FALSE(std::filesystem::exists(root / "a.txt"));

    testing::write_text(root / "Texts" / "b.txt", "taken");
    const WatcherEvent skipped = run(pending(id, "b.txt", "beta"));
    EXPECT_EQ(skipped.status, WatchEventStatus::Failed);
    EXPECT_EQ(skipped.message, "The operation finished without completing all items.");
    EXPECT_EQ(testing::read_text(root / "Texts" / "b.txt"), "taken");
}

TEST_F(ScriptedWatches, ARuleFolderPlantedAsALinkIsNeverFollowed) {
    testing::TempDir elsewhere;
    const std::uint64_t id = start().value().watcher_id;
    running(id);
    const std::uint64_t event = pending(id, "a.txt", "alpha");
    const Plan plan = files->prepare_watcher_event(plans, id, event).value();
    std::filesystem::create_directory_symlink(elsewhere.path(), root / "Texts");
    const std::uint64_t operation =
        files->start_operation(plans, plan.id, plan.revision, root.path()).value().operation_id;
    EXPECT_TRUE(operation_ended(operation));
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "a.txt"));
    EXPECT_EQ(testing::read_text(root / "a.txt"), "alpha");
    EXPECT_EQ(files->watcher_events(id).value().events.back().status, WatchEventStatus::Failed);
}

}  // namespace
}  // namespace zelvo::apps::files
