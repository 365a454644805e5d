// The agenda's reminders while the hub runs: the backend's sweep reaches the person through the
// desktop's notification service (simulated here, the real service's protocol against
// python-dbusmock's daemon through zelvo-invoke below), answers from the notice as the page
// does, and leaves to the page what no service shows.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agenda_invoke.hpp"
#include "agenda_state_fixture.hpp"
#include "apps/agenda/agenda_attention.hpp"
#include "apps/shared/record_store.hpp"
#include "core/faults.hpp"
#include "platform/sim/sim_notifications.hpp"
#include "support/invoke_call.hpp"
#include "support/windowless_app.hpp"

namespace zelvo::apps::agenda {
namespace {

using testing::AgendaStateTest;
using testing::answer_of;

constexpr std::int64_t start_utc_ms = 1'770'109'200'000;  // 2026-02-03T09:00Z, 09:00 in Lisbon
constexpr std::int64_t fire_ms = start_utc_ms - 30 * 60'000;
constexpr std::int64_t now_ms = fire_ms + 60'000;

class AgendaAttentionTest : public AgendaStateTest, protected zelvo::testing::WindowlessApp {
protected:
    void SetUp() override {
        Event event = testing::single_event();
        event.reminders = {{.minutes_before = 30}};
        plant("events", {to_record_value(event)});
    }

    // One sweep of the backend's, the agenda never opened by a page; no host, so the window is away.
    void sweep_at(std::int64_t at_ms) { attention.sweep(app, at_ms); }

    [[nodiscard]] std::vector<DeliveryRecord> ledger() const {
        std::vector<DeliveryRecord> read;
        for (const zelvo::json::Value& value : stored("reminder-ledger"))
            if (auto record = read_record_value<DeliveryRecord>(value)) read.push_back(std::move(*record));
        return read;
    }

    std::shared_ptr<platform::SimNotifications> desktop = std::make_shared<platform::SimNotifications>();
    // The fixture owns the state; the attention holds it as the hub does.
    std::shared_ptr<AgendaState> shared_state{&state, [](AgendaState*) {}};
    AgendaAttention attention{shared_state, desktop};
};

TEST_F(AgendaAttentionTest, ADueReminderBecomesOneNoticeWhoseDismissAnswersItOnce) {
    sweep_at(now_ms);
    sweep_at(now_ms + 60'000);  // the next sweep finds it reported
    const auto shown = desktop->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Dentista");
    EXPECT_TRUE(shown[0].body.starts_with("02/03/2026, 09:00 — ")) << shown[0].body;
    EXPECT_NE(shown[0].body.find("30 minutes before"), std::string::npos) << shown[0].body;
    ASSERT_EQ(shown[0].actions.size(), 2u);
    EXPECT_EQ(shown[0].actions[0].key, "snooze");
    EXPECT_EQ(shown[0].actions[1].key, "dismiss");
    EXPECT_TRUE(page.seen.empty());

    EXPECT_TRUE(desktop->answer(0, "dismiss"));
    EXPECT_FALSE(desktop->answer(0, "dismiss"));
    const auto records = ledger();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].state, DeliveryState::Dismissed);
}

TEST_F(AgendaAttentionTest, SnoozeFromTheNoticeBringsItBackTenMinutesLater) {
    sweep_at(now_ms);
    ASSERT_TRUE(desktop->answer(0, "snooze"));
    const auto records = ledger();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].snoozed_until_ms.has_value());
    EXPECT_GE(*records[0].snoozed_until_ms - records[0].at_ms, 10 * 60'000);
}

TEST_F(AgendaAttentionTest, WithoutAServiceThePageGetsTheReminder) {
    desktop->offer(std::nullopt);
    sweep_at(now_ms);
    EXPECT_TRUE(desktop->shown().empty());
    ASSERT_EQ(page.seen.size(), 1u);
    EXPECT_EQ(page.seen[0].first, reminders_due_event);
    const auto& due = page.seen[0].second.at("due");
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due.at(0).at("title"), "Dentista");
}

TEST_F(AgendaAttentionTest, AServiceWithoutActionsShowsTheNoticeAlone) {
    desktop->offer(platform::NotificationService{.actions = false, .sound = false});
    sweep_at(now_ms);
    const auto shown = desktop->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].actions.empty());
    EXPECT_TRUE(page.seen.empty());
}

// ---- the desktop's real service ----

using nlohmann::json;

// `minutes` after the current whole minute, as a civil UTC date-time.
json minutes_from_now(int minutes) {
    const auto now = std::chrono::system_clock::now();
    const auto whole = std::chrono::floor<std::chrono::minutes>(now) + std::chrono::minutes(minutes);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(whole);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    return {{"year", utc.tm_year + 1900},
            {"month", utc.tm_mon + 1},
            {"day", utc.tm_mday},
            {"hour", utc.tm_hour},
            {"minute", utc.tm_min}};
}

// The ledger as the agenda exports it.
json ledger_records(zelvo::testing::InvokeSession& invoke) {
    const json snapshot = answer_of(invoke, "zelvo_agenda_export_snapshot", {{"excludePrivate", false}});
    for (const json& collection : snapshot["collections"])
        if (collection["collection"] == "reminder-ledger") return collection["records"];
    return json::array();
}

// A background sweep that lands in the middle of a page's open, before each of its file opens
// in turn: whatever it wrote, the opened agenda holds, so the page's next answer is written.
class AgendaOpenBesideASweep : public AgendaAttentionTest, public ::testing::WithParamInterface<int> {};

TEST_P(AgendaOpenBesideASweep, LeavesTheOpenedLedgerCurrent) {
    std::future<void> swept;
    faults::run_before_call(faults::point_of(faults::FsOp::Open), GetParam(), [&] {
        swept = std::async(std::launch::async, [&] { sweep_at(now_ms); });
        // An open that holds the agenda keeps the sweep waiting; one that does not lets it through.
        (void)swept.wait_for(std::chrono::milliseconds(300));
    });
    ASSERT_TRUE(state.open(OpenRequest{.device_zone_name = "UTC"}).has_value());
    ASSERT_TRUE(swept.valid()) << "the open made fewer file opens than " << GetParam();
    swept.get();
    const auto records = ledger();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(testing::refusal(
                  state.answer_reminder({.key = records[0].key, .now_ms = now_ms + 1, .snooze_minutes = std::nullopt})),
              "(ok)");
}

INSTANTIATE_TEST_SUITE_P(BeforeEachFileOpen, AgendaOpenBesideASweep, ::testing::Range(1, 5));

TEST(AgendaAttentionOnTheBus, AReminderDueWhileTheTabIsNotShownArrivesOnceAndItsDismissAnswersIt) {
    zelvo::testing::TempDir data;
    zelvo::testing::TempDir scratch;
    // An appointment six minutes on, reminded ten minutes before: due now. Saved by a hub with no
    // session bus at all, which neither fails nor reaches anyone with it in its first sweep.
    const json start = minutes_from_now(6);
    {
        zelvo::testing::InvokeSession invoke(data.path(), {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
        answer_of(invoke, "zelvo_agenda_open", {{"deviceZoneName", "UTC"}});
        const json event = {{"title", "Consulta"},
                            {"start", start},
                            {"end", minutes_from_now(36)},
                            {"reminders", {{{"minutesBefore", 10}}}}};
        answer_of(invoke, "zelvo_agenda_save_event", {{"revision", 1}, {"event", event}, {"nowMs", 1}});
        EXPECT_EQ(invoke.finish(), 0);
    }

    zelvo::testing::InvokeSession service(scratch.path(), {}, ZELVO_FAKE_NOTIFICATIONS);
    const std::string ready = service.next_reply();
    ASSERT_TRUE(ready.starts_with("ready ")) << ready;
    // The next hub runs with the window away (zelvo-invoke has none) and the agenda never opened.
    zelvo::testing::InvokeSession invoke(data.path(), {{"DBUS_SESSION_BUS_ADDRESS", ready.substr(6)}});
    json calls;
    ASSERT_TRUE(zelvo::testing::eventually([&] {
        calls = json::parse(service.ask("calls"));
        return !calls.empty();
    })) << "no notice reached the service";
    ASSERT_EQ(calls.size(), 1u) << calls.dump();
    EXPECT_EQ(calls[0]["app"], "Zelvo");
    EXPECT_EQ(calls[0]["title"], "Consulta");
    // The appointment's date and time as Portuguese writes them.
    const std::string written =
        fmt::format("{:02}/{:02}/{:04}, {:02}:{:02} — ", start["day"].get<int>(), start["month"].get<int>(),
                    start["year"].get<int>(), start["hour"].get<int>(), start["minute"].get<int>());
    EXPECT_TRUE(calls[0]["body"].get<std::string>().starts_with(written)) << calls[0].dump();
    EXPECT_NE(calls[0]["body"].get<std::string>().find("10 minutos antes"), std::string::npos) << calls[0].dump();
    EXPECT_EQ(calls[0]["actions"], (json{"snooze", "Adiar 10 minutos", "dismiss", "Dispensar"}));
    EXPECT_EQ(calls[0]["expires"], 0) << "a reminder's notice goes by itself before it is answered";

    EXPECT_EQ(service.ask("act " + std::to_string(calls[0]["id"].get<int>()) + " dismiss"), "done");
    json records;
    EXPECT_TRUE(zelvo::testing::eventually([&] {
        records = ledger_records(invoke);
        return records.size() == 1 && records[0].dump().find("\"dismissed\"") != std::string::npos;
    })) << records.dump();
    // The same answer again reaches nobody: the notice has been answered.
    EXPECT_EQ(service.ask("act " + std::to_string(calls[0]["id"].get<int>()) + " dismiss"), "done");
    EXPECT_EQ(json::parse(service.ask("calls")).size(), 1u);
    EXPECT_EQ(ledger_records(invoke).size(), 1u);
    EXPECT_EQ(invoke.finish(), 0);
}

// A damaged appointments file that the hub's first sweep puts in quarantine, before the page
// opens the agenda: the page's first opening gives the store's explanation, the next opens empty.
TEST(AgendaAttentionOnTheBus, ADamagedFileTheStartingSweepQuarantinedIsExplainedAtTheFirstOpening) {
    zelvo::testing::TempDir data;
    const std::filesystem::path folder = data.path() / "apps" / "agenda";
    std::filesystem::create_directories(folder);
    zelvo::testing::write_text(folder / "events.json", "{\"schemaVersion\": 1, \"appId\": ");
    zelvo::testing::InvokeSession invoke(data.path(), {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    ASSERT_TRUE(zelvo::testing::eventually([&] { return !std::filesystem::exists(folder / "events.json"); }))
        << "the hub's sweep never read the appointments";
    const json open = {{"deviceZoneName", "UTC"}};
    EXPECT_EQ(zelvo::testing::call(invoke, "zelvo_agenda_open", {{"request", open}}),
              (json{{"err", std::string(store_texts::damaged)}}));
    EXPECT_EQ(answer_of(invoke, "zelvo_agenda_open", open)["eventCount"], 0);
    EXPECT_EQ(invoke.finish(), 0);
}

}  // namespace
}  // namespace zelvo::apps::agenda
