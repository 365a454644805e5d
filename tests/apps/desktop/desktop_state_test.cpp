// The desktop state: the watchdog operations over a scripted supervisor, the profile cache
// over a real record store, and window identifiers resolved through the handle store.
#include "apps/desktop/desktop_state.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/desktop/fake_supervisor.hpp"
#include "apps/desktop/message_texts.hpp"
#include "core/json_write.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::desktop {
namespace {

// The layout handed to every arm call in these tests as the one to go back to, and also what the
// display below reports when queried. One shared value lets the supervisor's hello be compared by
// plain equality with what was armed.
const Topology displayed_topology{
    TopologyMode::Extend, {{"A", 1920, 1080, 60000, 0}, {"B", 1280, 1024, 75000, 0}}, "A"};

// A display whose applies all succeed or all fail.
class RestoringDisplay final : public DisplayAdapter {
public:
    // Atomic, like the counter below, because the state's restore thread can call apply_topology
    // while the test body sets the flag or reads the count.
    std::atomic<bool> refuses{false};
    std::atomic<int> applies{0};

    std::string describe() const override { return "RestoringDisplay"; }
    std::expected<Topology, DisplayError> query_topology() override { return displayed_topology; }
    std::expected<std::vector<DisplayMode>, DisplayError> list_modes(std::string_view) override { return {}; }
    std::expected<DisplayMode, DisplayError> current_mode(std::string_view) override { return DisplayMode{}; }
    std::expected<DisplayMode, DisplayError> registry_mode(std::string_view) override { return DisplayMode{}; }
    std::expected<void, DisplayError> validate_topology(const Topology&) override { return {}; }
    // The attempt is counted before the refusal is decided, so applies includes refused attempts.
    // A check for zero therefore proves that nothing was tried, not merely that nothing succeeded.
    std::expected<void, DisplayError> apply_topology(const Topology&) override {
        ++applies;
        if (refuses) return std::unexpected(DisplayError{DisplayError::Kind::ConfigurationWasNotApplied, "no"});
        return {};
    }
};

// The member order matters. Members are built in the order they are declared, and the state's
// initialiser reads the folder, the display and the supervisor, so state has to stay last. It is
// then also destroyed first, while the folder still exists.
struct Rig {
    // With true the scripted supervisor takes over the restore. With false the state has to guard
    // the change itself, on a thread and through tick_local_restore.
    explicit Rig(bool restores_by_itself = true)
        : supervisor(std::make_shared<FakeSupervisor>(restores_by_itself)),
          state(folder.path(), {nullptr, display, nullptr}, nullptr, supervisor) {}
    testing::TempDir folder;
    std::shared_ptr<RestoringDisplay> display = std::make_shared<RestoringDisplay>();
    // The test keeps its own reference so that it can script refusals and reports, and read the
    // hellos and decisions, after the state has been given the supervisor.
    std::shared_ptr<FakeSupervisor> supervisor;
    DesktopState state;
};

using Status = std::optional<WatchdogStatus>;
using Answer = std::expected<Status, DesktopError>;

std::string text_of(const DesktopError& error) { return testing::english(error.message()); }

TEST(DesktopWatchdog, TheLocalPollIsAFifthOfTheDeadlineWithinOneTo200Ms) {
    // 6 gives 2, so the fifth is rounded up from 1.2. 999 gives 199.8 and just reaches the ceiling
    // once rounded, while 15000 would give 3000 and is cut to 200. A deadline of 0 is raised to 1,
    // so the poll interval is not zero.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {{3, 1}, {0, 1}, {5, 1}, {6, 2}, {999, 200}, {15000, 200}};
    for (const auto& [deadline, poll] : cases) EXPECT_EQ(local_restore_poll_ms(deadline), poll) << deadline;
}

TEST(DesktopWatchdog, ASupervisorThatRestoresByItselfIsArmedAloneAndAnswersOnce) {
    Rig rig;
    ASSERT_TRUE(rig.state.arm_watchdog(displayed_topology, 1000, 15000));
    ASSERT_EQ(rig.supervisor->hellos().size(), 1U);
    EXPECT_EQ(rig.supervisor->hellos()[0].version, 1U);
    EXPECT_EQ(rig.supervisor->hellos()[0].deadline_ms, 15000U);
    EXPECT_EQ(rig.supervisor->hellos()[0].previous, displayed_topology);
    // Answer(Status{}) is a call that succeeded with nothing to tell: the outer expected is for a
    // refusal, the inner optional for the status. A local guard would have acted here on two
    // grounds, since 99'999 is past 1000 + 15000 and the interface is given as gone.
    EXPECT_EQ(rig.state.tick_local_restore(99'999, false), Answer(Status{}));  // nothing guarded here

    EXPECT_EQ(rig.state.watchdog_keep(), Answer(Status{}));  // no report yet: not armed, not an error
    // A report waits until a call collects it. The first take returns this failure and uses it up,
    // so the second take finds nothing.
    rig.supervisor->report(ReportRestoreFailed{"both refused"});
    EXPECT_EQ(rig.state.take_watchdog_status(), Status{RestoreFailed{"both refused"}});
    EXPECT_EQ(rig.state.take_watchdog_status(), Status{});
    // This report is already waiting when the keep is sent, so watchdog_keep returns it itself,
    // and the tick that follows has nothing left to pass on.
    rig.supervisor->report(ReportKept{});
    EXPECT_EQ(rig.state.watchdog_keep(), Answer(Status{Kept{}}));
    EXPECT_EQ(rig.state.watchdog_tick(5000, true), Answer(Status{}));
    // Both keeps reached the supervisor, although the first came back without a status. The ticks
    // and takes in between sent no decision.
    EXPECT_EQ(rig.supervisor->decisions(), (std::vector<WatchdogMessage>{KeepDisplays{}, KeepDisplays{}}));
}

// Keep or revert-now after the watchdog settled by itself (or with none ever armed) is no
// failure: the settled session's report when it is still waiting, else none.
TEST(DesktopWatchdog, DecidingWithNothingArmedAnswersTheLeftReportOrNone) {
    const struct {
        const char* what;
        // A pointer to member, so that keep and revert-now go through the same loop body. A call
        // binds tighter than the .* operator, which is why the loop puts parentheses around
        // rig.state.*c.decide.
        Answer (DesktopState::*decide)();
        std::optional<WatchdogReport> left;
        Status answer;
    } cases[] = {
        {"keep, nothing left", &DesktopState::watchdog_keep, std::nullopt, Status{}},
        {"revert now, nothing left", &DesktopState::watchdog_revert_now, std::nullopt, Status{}},
        {"keep after a restore", &DesktopState::watchdog_keep, ReportRestored{}, Status{Restored{}}},
        {"revert now after a failed restore", &DesktopState::watchdog_revert_now, ReportRestoreFailed{"both refused"},
         Status{RestoreFailed{"both refused"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // The text is what makes this refusal harmless: the state recognises no_armed_watchdog and
        // answers with the left report or with none. The next test refuses with another text, and
        // there the same two calls fail.
        rig.supervisor->decide_refusal = std::string(no_armed_watchdog);
        // The report has to be waiting before the decision is made, as it would be when the
        // watchdog settled before the user chose.
        if (c.left) rig.supervisor->report(*c.left);
        EXPECT_EQ((rig.state.*c.decide)(), Answer(c.answer));
        EXPECT_EQ((rig.state.*c.decide)(), Answer(Status{}));  // the report is answered once
    }
}

TEST(DesktopWatchdog, ASupervisorsRefusalIsNestedInTheTextThatSaysWhatStillHolds) {
    const struct {
        const char* what;
        // Arming has no status to give while keep and revert-now do. The lambdas drop the status
        // and pass on just the error, so that one table can hold the three calls.
        std::expected<void, DesktopError> (*call)(DesktopState&);
        std::string text;
    } cases[] = {
        {"arm", [](DesktopState& s) { return s.arm_watchdog(displayed_topology, 0, 15000); },
         "The system refused this operation. Could not prepare the automatic restore of the displays: the gate is "
         "gone"},
        {"keep",
         [](DesktopState& s) -> std::expected<void, DesktopError> {
             if (auto kept = s.watchdog_keep(); !kept) return std::unexpected(kept.error());
             return {};
         },
         "The system refused this operation. Zelvo could not keep the display configuration: the gate is gone. For "
         "safety, the automatic restore stays on."},
        {"revert now",
         [](DesktopState& s) -> std::expected<void, DesktopError> {
             if (auto reverted = s.watchdog_revert_now(); !reverted) return std::unexpected(reverted.error());
             return {};
         },
         "The system refused this operation. Zelvo could not ask for the displays to be restored at once: the gate is "
         "gone. Nothing was restored by this request."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // Both refusals are set for each case, and each call meets the one that concerns it. Keep
        // and revert-now run here without an arm before them, so their errors come from the
        // supervisor's answer alone.
        rig.supervisor->arm_refusal = "the gate is gone";
        rig.supervisor->decide_refusal = "the gate is gone";
        auto result = c.call(rig.state);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, DesktopError::Kind::WindowsRefused);
        // The whole text is compared, because it has to say both why the request failed and what
        // still protects the user. After a refused keep the automatic restore stays on; after a
        // refused revert nothing has been restored.
        EXPECT_EQ(text_of(result.error()), c.text);
    }
}

TEST(DesktopWatchdog, WithoutASupervisorThatRestoresTheStateGuardsTheChangeItself) {
    Rig rig(false);
    // The deadline is this long so that the restore thread, which runs on its own clock, cannot
    // settle the matter before the ticks below do.
    ASSERT_TRUE(rig.state.arm_watchdog(displayed_topology, 1000, 1'000'000));
    // Armed at 1000, the guard runs out at 1'001'000. At 2000 one second has passed, so 999'000 ms
    // remain.
    EXPECT_EQ(rig.state.tick_local_restore(2000, true), Answer(Status{Waiting{999'000}}));
    EXPECT_EQ(rig.state.watchdog_tick(500, true),
              Answer(Status{Waiting{1'000'000}}));  // a clock before arming: no time passed
    EXPECT_EQ(rig.state.watchdog_keep(), Answer(Status{Kept{}}));
    // The keep has already answered Kept, and the next tick tells it once more, so that an
    // interface that only listens to ticks also learns of it. The tick after that is empty.
    EXPECT_EQ(rig.state.watchdog_tick(3000, true), Answer(Status{Kept{}}));
    EXPECT_EQ(rig.state.watchdog_tick(4000, true), Answer(Status{}));
    // Keeping leaves the screens as they are: no layout was applied, not even the current one
    // again.
    EXPECT_EQ(rig.display->applies, 0);

    // The interface gone: the restore does not wait for the deadline.
    ASSERT_TRUE(rig.state.arm_watchdog(displayed_topology, 1000, 1'000'000));
    EXPECT_EQ(rig.state.watchdog_tick(2000, false), Answer(Status{Restored{}}));
    // The restore was final and ended the guard, so an absent interface has nothing left to
    // trigger.
    EXPECT_EQ(rig.state.watchdog_tick(2001, false), Answer(Status{}));

    // A failed attempt while retries remain waits; revert-now then makes the failure final.
    rig.display->refuses = true;
    ASSERT_TRUE(rig.state.arm_watchdog(displayed_topology, 1000, 1'000'000));
    // The refused attempt is not told as a failure yet. The remaining time is 0 and not the
    // 999'000 ms left on the clock, because the restore is already due and is waiting for its next
    // try.
    EXPECT_EQ(rig.state.watchdog_tick(2000, false), Answer(Status{Waiting{0}}));
    EXPECT_EQ(rig.state.watchdog_revert_now(),
              Answer(Status{RestoreFailed{std::string(zelvo::testing::restore_refused_in_english)}}));
    EXPECT_EQ(rig.state.watchdog_revert_now(), Answer(Status{}));
    // A supervisor that does not restore by itself is sent no decisions: each keep and revert
    // above was settled inside the state.
    EXPECT_TRUE(rig.supervisor->decisions().empty());
}

TEST(DesktopWatchdog, TheLocalRestoreThreadRestoresOnceTheDeadlinePasses) {
    Rig rig(false);
    // A deadline of 3 ms gives a poll of 1 ms. The test makes no tick before the outcome arrives,
    // so the restore can only come from the thread.
    ASSERT_TRUE(rig.state.arm_watchdog(displayed_topology, 1000, 3));
    // The outcome is recorded on another thread, so it is asked for repeatedly. An empty take
    // loses nothing, but the one that succeeds uses the outcome up, so its value is kept for the
    // comparison below.
    const Status status = zelvo::testing::read_until([&] { return rig.state.take_watchdog_status(); },
                                                     [](const Status& taken) { return bool(taken); },
                                                     std::chrono::seconds(5), std::chrono::milliseconds(10));
    EXPECT_EQ(status, Status{Restored{}});
    // Well past the deadline, yet silent: the thread's restore ended the guard, so a late tick
    // neither restores again nor repeats the outcome.
    EXPECT_EQ(rig.state.tick_local_restore(99'999, true), Answer(Status{}));
    EXPECT_EQ(rig.state.take_watchdog_status(), Status{});
}

// The restore thread holds a reference to the display until it ends.
bool restore_thread_ended(const Rig& rig) {
    // The rig's and the state's.
    return zelvo::testing::eventually([&] { return rig.display.use_count() <= 2; }, std::chrono::seconds(10));
}

// A tick that settles the local restore ends it at once: the thread, looking afterwards, finds
// nothing to guard and records no outcome of its own, so the next tick has nothing to tell.
TEST(DesktopWatchdog, AFinalTickIsTheOnlyOutcomeTheLocalRestoreGives) {
    constexpr std::uint64_t armed_at = 1000;
    constexpr std::uint64_t deadline = 1'000'000;  // the thread's own clock never reaches it
    const struct {
        const char* what;
        bool keep_first;
        bool refuses;
        // The clock value given to the tick. 1000 + 1'000'000 = 1'001'000 is the deadline itself,
        // and the restore is already due at that moment. A refusing display needs restore_grace_ms
        // more before its failure is final, as an earlier refusal can still be retried.
        std::uint64_t now_ms;
        WatchdogStatus outcome;
    } cases[] = {
        {"kept", true, false, 2000, Kept{}},
        {"restored after the deadline", false, false, armed_at + deadline, Restored{}},
        {"failed once the retries ran out", false, true, armed_at + deadline + restore_grace_ms,
         RestoreFailed{std::string(zelvo::testing::restore_refused_in_english)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(false);
        // Set before arming, so that the tick's attempt and one made by the thread would meet the
        // same display.
        rig.display->refuses = c.refuses;
        ASSERT_TRUE(rig.state.arm_watchdog(displayed_topology, armed_at, deadline));
        if (c.keep_first) {
            ASSERT_EQ(rig.state.watchdog_keep(), Answer(Status{Kept{}}));
        }
        EXPECT_EQ(rig.state.tick_local_restore(c.now_ms, true), Answer(Status{c.outcome}));
        // The thread has to be gone before the status is read. Otherwise an empty status might
        // only mean that the thread had not looked yet.
        ASSERT_TRUE(restore_thread_ended(rig));
        EXPECT_EQ(rig.state.take_watchdog_status(), Status{});
        EXPECT_EQ(rig.state.watchdog_tick(c.now_ms + 1, true), Answer(Status{}));
    }
}

// ---- the profile cache ----

WindowProfile profile(std::string id, std::uint32_t ordinal = 0) {
    // The fields other than the ordinal are fixed, so profile("5") and profile("5", 9) share an id
    // and a name and still compare unequal. That is how the tests tell a replacement from the
    // profile it replaced.
    ProfileEntry entry{1, {"editor.exe", "Doc", ordinal}, "notes", "A", {52, 48, 500, 519}, WindowState::Normal, 100};
    return {id, "profile " + id, {entry}};
}

// The JSON form lets a test damage one field of a record and save it straight to the store, past
// the cache's own checks.
json::Value stored(const WindowProfile& p) { return json::to_value(p); }

std::vector<std::string> ids(const std::vector<WindowProfile>& profiles) {
    std::vector<std::string> out;
    for (const WindowProfile& p : profiles) out.push_back(p.id);
    return out;
}

// Reads through the store and not through the cache, so it shows what was really written, in the
// order of the file.
std::vector<std::string> stored_ids(const DesktopState& state) {
    std::vector<std::string> out;
    const auto envelope = state.store().load_collection("profiles");
    for (const json::Value& record : envelope->records) out.push_back(record.at("id").get<std::string>());
    return out;
}

TEST(ProfileCache, RecordsThatDoNotReadAreSkippedAndDroppedAtTheNextSave) {
    Rig rig;
    json::Value no_entries = stored(profile("b"));
    no_entries.erase("entries");
    json::Value negative_ordinal = stored(profile("c"));
    // The ordinal is an unsigned whole number. Neither -1 nor the 2.5 below is wrapped or rounded
    // to fit; the whole record is skipped instead.
    negative_ordinal["entries"][0]["identity"]["instanceOrdinal"] = -1;
    json::Value fractional_ordinal = stored(profile("d"));
    fractional_ordinal["entries"][0]["identity"]["instanceOrdinal"] = 2.5;
    json::Value without_scale = stored(profile("e"));
    // A missing scale and an unknown key both leave the record readable, unlike the three damaged
    // ones above.
    without_scale["entries"][0].erase("scalePercent");
    without_scale["extra"] = "ignored";
    // The positional form of a record: id, name, entries. Each entry lists its values in the same
    // order as the ProfileEntry built in profile(), with the state given as an object whose key
    // names it and the scale as null.
    const json::Value as_array = json::Value::array(
        {"f", "array form",
         json::Value::array({json::Value::array({1, json::Value::array({"app.exe", "Main", 3}), "", "A",
                                                 json::Value::array({0, 0, 1000, 1000}),
                                                 json::Value::object({{"maximised", nullptr}}), nullptr})})});
    ASSERT_TRUE(rig.state.store().save_collection(
        "profiles", 0,
        {stored(profile("a")), no_entries, negative_ordinal, fractional_ordinal, without_scale, as_array}));

    ASSERT_TRUE(rig.state.ensure_profiles_loaded());
    const std::vector<WindowProfile> loaded = rig.state.profiles_snapshot();
    EXPECT_EQ(ids(loaded), (std::vector<std::string>{"a", "e", "f"}));
    // Positions count the records that survived: b, c and d are gone, so index 1 is e and index 2
    // is f.
    EXPECT_EQ(loaded[1].entries[0].scale_percent, std::nullopt);
    EXPECT_EQ(loaded[2].entries[0].state, WindowState::Maximised);
    EXPECT_EQ(loaded[2].entries[0].identity.instance_ordinal, 3U);

    ASSERT_TRUE(rig.state.upsert_cached_profile(profile("g")));
    ASSERT_TRUE(rig.state.persist_profiles());
    EXPECT_EQ(stored_ids(rig.state), (std::vector<std::string>{"a", "e", "f", "g"}));
    // The record without a scale still has none after the round trip; no default such as 100 is
    // filled in.
    EXPECT_TRUE(rig.state.store().load_collection("profiles")->records[1]["entries"][0]["scalePercent"].is_null());
}

TEST(ProfileCache, AtMost32ProfilesAndAReplacedOneKeepsItsPlace) {
    Rig rig;
    for (int at = 0; at < 32; ++at) ASSERT_TRUE(rig.state.upsert_cached_profile(profile(std::to_string(at))));
    // The error carries the count that would have resulted, 33, and the limit, 32. The text for
    // the user names just the limit.
    EXPECT_EQ(rig.state.upsert_cached_profile(profile("new")), std::unexpected(DesktopError::too_many(33, 32)));
    EXPECT_EQ(text_of(DesktopError::too_many(33, 32)), "Zelvo handles at most 32 items at a time.");

    // The cache is full, but replacing an id that is already there does not add to the count, so
    // it is accepted. Ids were added from "0" upwards, which puts "5" at index 5, and it must stay
    // there.
    ASSERT_TRUE(rig.state.upsert_cached_profile(profile("5", 9)));
    const auto profiles = rig.state.profiles_snapshot();
    EXPECT_EQ(profiles.size(), 32U);
    EXPECT_EQ(profiles[5], profile("5", 9));
    EXPECT_EQ(rig.state.find_profile("5"), profile("5", 9));
    EXPECT_EQ(rig.state.find_profile("nope"),
              std::unexpected(DesktopError::of(DesktopError::Kind::ProfileMissing, "nope")));

    // The cache is authoritative once changed: a later load does not read the (empty) file.
    ASSERT_TRUE(rig.state.ensure_profiles_loaded());
    EXPECT_EQ(rig.state.profiles_snapshot().size(), 32U);
}

TEST(ProfileCache, RemovingTakesEveryProfileWithTheId) {
    Rig rig;
    // The duplicates are written through the store because the cache cannot produce them: an
    // upsert with a known id replaces the profile.
    ASSERT_TRUE(rig.state.store().save_collection(
        "profiles", 0, {stored(profile("twice")), stored(profile("x")), stored(profile("twice"))}));
    ASSERT_TRUE(rig.state.ensure_profiles_loaded());
    ASSERT_TRUE(rig.state.remove_cached_profile("twice"));
    EXPECT_EQ(ids(rig.state.profiles_snapshot()), (std::vector<std::string>{"x"}));
    EXPECT_EQ(rig.state.remove_cached_profile("twice"),
              std::unexpected(DesktopError::of(DesktopError::Kind::ProfileMissing, "twice")));
    // Removing changes the cache alone. The file still holds the three records until this save.
    ASSERT_TRUE(rig.state.persist_profiles());
    EXPECT_EQ(stored_ids(rig.state), (std::vector<std::string>{"x"}));
}

TEST(ProfileCache, AFailedWriteKeepsTheChangeForTheNextOne) {
    Rig rig;
    ASSERT_TRUE(rig.state.upsert_cached_profile(profile("a")));
    // Makes the store refuse the save, so the profile exists in the cache and nowhere else.
    // Dropping it on failure would lose the user's change.
    rig.state.store().poison_for_test();
    auto refused = rig.state.persist_profiles();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, DesktopError::Kind::WindowsRefused);
    EXPECT_EQ(ids(rig.state.profiles_snapshot()), (std::vector<std::string>{"a"}));
}

TEST(PreviousLayout, TheLastRememberedLayoutIsKept) {
    Rig rig;
    EXPECT_FALSE(rig.state.previous_layout());
    ASSERT_TRUE(rig.state.remember_previous_layout({profile("context.previous"), 4}));
    // Same id with another ordinal and revision, so the checks below can tell that both halves
    // were replaced together.
    ASSERT_TRUE(rig.state.remember_previous_layout({profile("context.previous", 2), 5}));
    EXPECT_EQ(rig.state.previous_layout()->inventory_revision, 5U);
    EXPECT_EQ(rig.state.previous_layout()->profile, profile("context.previous", 2));
}

// ---- window identifiers ----

TEST(WindowIds, EachIdentifierResolvesToAWindowOrEndsTheList) {
    apps::HandleStore handles;
    // Kind and target are passed separately, so a test can also issue an identifier whose kind
    // does not match what it stands for, as the last case does.
    auto token = [&](app_work::AppId app, apps::HandleKind kind, apps::HandleTarget target) {
        return handles.issue(app, kind, std::move(target), apps::handle_lifetime_ms).value();
    };
    const std::string first = token(app_work::AppId::Desktop, apps::HandleKind::Window, apps::WindowTarget{11});
    const std::string second = token(app_work::AppId::Desktop, apps::HandleKind::Window, apps::WindowTarget{22});
    const std::string a_file = token(app_work::AppId::Desktop, apps::HandleKind::File, std::filesystem::path("/tmp/x"));
    const std::string other_app = token(app_work::AppId::Files, apps::HandleKind::Window, apps::WindowTarget{33});

    const std::vector<std::string> both{first, second};
    EXPECT_EQ(resolve_window_ids(handles, both), (std::vector<std::uint64_t>{11, 22}));
    for (const std::string& refused : {a_file, other_app, std::string("unknown")}) {
        // The bad identifier sits between two good ones, so the call has to fail as a whole and
        // not return the windows found before or after it.
        const std::vector<std::string> list{first, refused, second};
        auto resolved = resolve_window_ids(handles, list);
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error().kind, DesktopError::Kind::Text);
        EXPECT_FALSE(resolved.error().text.empty());
    }
    // A window-kind identifier that stands for something else is no window.
    const std::string not_a_window =
        token(app_work::AppId::Desktop, apps::HandleKind::Window, std::filesystem::path("/tmp/y"));
    const std::vector<std::string> odd{first, not_a_window};
    // The kind and the application match here, so the lookup succeeds and it is the target that is
    // no window. That gives NotFound and not the Text error of the cases above.
    EXPECT_EQ(resolve_window_ids(handles, odd), std::unexpected(DesktopError::of(DesktopError::Kind::NotFound)));
}

}  // namespace
}  // namespace zelvo::desktop
