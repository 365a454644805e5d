/*
 * Gives each test a fresh temporary folder with an agenda state on top of it, wired to a session
 * hub on a manual clock and a work ledger with a fixed process identity. Tests change the agenda
 * through open, save and add, and look at stored and events to see what reached the files,
 * whatever the state holds in memory. Planting writes to the files behind the state's back, so
 * tests plant first and open afterwards. Saves have to quote the current revision, which add looks
 * up by itself.
 */
#pragma once
// An agenda state on a temporary data folder, with helpers to call it and to read or plant
// its stored collections.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "agenda_fixtures.hpp"
#include "apps/agenda/agenda_state.hpp"
#include "apps/shared/record_store.hpp"
#include "apps/shared/transport/session_hub.hpp"
#include "core/clock.hpp"
#include "core/faults.hpp"
#include "platform/sim/fake_environment.hpp"
#include "services/active_work/active_work.hpp"
#include "services/app_work/app_id.hpp"
#include "services/app_work/app_work.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::agenda::testing {

inline std::string text_of(const AgendaError& error) { return render(error.message()); }

// The failure text of an outcome, or "(ok)".
template <class T>
std::string refusal(const AgendaResult<T>& outcome) {
    return outcome ? "(ok)" : text_of(outcome.error());
}

// Leaves the id unset, which makes a save add a new appointment; a test that edits one fills in
// the id afterwards.
inline EventInput input(std::string title, CivilDateTime start, CivilDateTime end) {
    EventInput event;
    event.title = std::move(title);
    event.start = start;
    event.end = end;
    return event;
}

class AgendaStateTest : public ::testing::Test {
protected:
    zelvo::testing::TempDir data;
    faults::Scope faults;
    // The phone sessions' hub, on a clock the test moves.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'000'000);
    std::shared_ptr<transport::SessionHub> hub = std::make_shared<transport::SessionHub>(clock);
    // The work ledger export runs register with.
    std::shared_ptr<active_work::ActiveWorkLedger> ledger =
        active_work::ActiveWorkLedger::create(std::make_shared<active_work::ProcessIdentityOnce>(
            []() -> std::expected<platform::ProcessIdentity, std::string> {
                return platform::ProcessIdentity{.pid = 77, .creation_time_100ns = 123456};
            }));
    std::shared_ptr<app_work::LedgerWorkPort> work = app_work::LedgerWorkPort::create(ledger);
    // Declared after data, hub and work because its initialiser uses them. Being last, it is also
    // destroyed first, while the folder still exists.
    AgendaState state{data.path(), hub, system_random(),
                      AgendaFilePorts{work, std::make_shared<platform::FakeEnvironment>()}};

    [[nodiscard]] RecordStore store() const {
        return RecordStore(data.path(), app_work::AppId::Agenda, app_collection_names(app_work::AppId::Agenda));
    }
    [[nodiscard]] std::vector<json::Value> stored(std::string_view collection) const {
        return store().load_collection(collection).value().records;
    }
    // The 0 suits a collection that has no file yet; a test that plants the same one again removes
    // its file first.
    void plant(std::string_view collection, std::vector<json::Value> records) const {
        ASSERT_TRUE(store().save_collection(collection, 0, std::move(records)).has_value());
    }

    // The most appointments an agenda holds, stored.
    void plant_full_agenda() const {
        std::vector<json::Value> many;
        // One event is reused under the ids e0 to e19999. That fills the agenda to its limit of
        // 20000, so a further appointment is one too many.
        Event event = single_event();
        for (int i = 0; i < 20'000; ++i) {
            event.id = "e" + std::to_string(i);
            many.push_back(to_record_value(event));
        }
        plant("events", std::move(many));
    }

    AgendaOverview open(std::optional<std::string> device_zone = std::nullopt) {
        auto overview = state.open(OpenRequest{std::move(device_zone)});
        EXPECT_TRUE(overview.has_value()) << refusal(overview);
        // After a recorded failure the test goes on with a default overview instead of throwing.
        return overview.value_or(AgendaOverview{});
    }
    AgendaResult<AgendaOverview> save(EventInput event, std::uint64_t revision,
                                      std::optional<SeriesEditScope> scope = std::nullopt,
                                      std::optional<CivilDateTime> original_start = std::nullopt) {
        return state.save_event({.revision = revision,
                                 .event = std::move(event),
                                 .scope = scope,
                                 .original_start = original_start,
                                 .now_ms = 500});
    }
    // A new appointment saved at the current revision; its id.
    std::string add(EventInput event) {
        // Needs an opened agenda, since view refuses before that and value() then throws. The
        // returned id relies on a new appointment being stored last.
        const std::uint64_t revision = current_revision();
        EXPECT_TRUE(save(std::move(event), revision).has_value());
        return events().back().id;
    }
    [[nodiscard]] std::uint64_t current_revision() {
        return state.view({.window_start_utc_ms = 0, .window_end_utc_ms = 1, .limit = std::nullopt}).value().revision;
    }
    // The appointments as stored.
    [[nodiscard]] std::vector<Event> events() const {
        std::vector<Event> read;
        // Values that do not read as an appointment are skipped, so this list can be shorter than
        // stored("events").
        for (const json::Value& value : stored("events"))
            if (auto event = read_record_value<Event>(value)) read.push_back(std::move(*event));
        return read;
    }
};

}  // namespace zelvo::apps::agenda::testing
