// The focus records: the stored form of a session, the strict reading as one table, a
// preparation's optional planned time, and the views (materials as their files move,
// summaries and totals).
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/focus/focus_records.hpp"
#include "core/json_write.hpp"
#include "support/json_values.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::focus {
namespace {

using zelvo::testing::parsed;
using zelvo::testing::TempDir;

// Sets each optional field, so tests can start from a full record and take away or change what
// they need. The stored text, the round trips and the totals all depend on these values.
SessionRecord full_session() {
    // The timer has only just started and is never advanced. The record is nevertheless finished
    // with 1,500,000 ms of work, and the tests rely on the two being stored and summarised
    // separately, without one correcting the other.
    Timer timer = Timer::start(TimerMode{Countdown{1'500'000}},
                               Instant{.unbiased_ms = 10, .elapsed_ms = 20, .wall_ms = 1'760'000'000'000});
    return SessionRecord{.id = 7,
                         .preparation_id = 3,
                         .goal = "Rever o capítulo 2",
                         .state = SessionState::Finished,
                         .timer = timer,
                         .started_wall_ms = 1'760'000'000'000,
                         .finished_wall_ms = 1'760'001'500'000,
                         .worked_ms = 1'500'000,
                         .suspended_ms = 0,
                         .interruptions = 1,
                         .clock_changed = false,
                         .tasks = {{1, "Ler", true}, {2, "Resumir", false}},
                         .materials = {{4, "cap2.pdf", "/docs/cap2.pdf", 1024, -1}},
                         .notes = "",
                         .next_step = "Capítulo 3",
                         .agenda_origin = AgendaOrigin{"evt-1", 9, "Estudo"},
                         .desktop_profile = DesktopProfileWish{"calm", "Calmo", false}};
}

// Compares the exact text, so a renamed, added or reordered key shows up here. Sorting puts
// agendaOrigin first although id is declared first. The modified time is signed and may be -1.
TEST(FocusRecords, StoreASessionWithEveryKeySortedAtEveryDepth) {
    EXPECT_EQ(full_session().to_stored().dump(),
              R"({"agendaOrigin":{"eventId":"evt-1","eventRevision":9,"label":"Estudo"},"clockChanged":false,)"
              R"("desktopProfile":{"applied":false,"label":"Calmo","profileId":"calm"},)"
              R"("finishedWallMs":1760001500000,"goal":"Rever o capítulo 2","id":7,"interruptions":1,)"
              R"("materials":[{"bytes":1024,"id":4,"label":"cap2.pdf","modifiedMs":-1,"path":"/docs/cap2.pdf"}],)"
              R"("nextStep":"Capítulo 3","notes":"","preparationId":3,"startedWallMs":1760000000000,)"
              R"("state":"finished","suspendedMs":0,)"
              R"("tasks":[{"done":true,"id":1,"text":"Ler"},{"done":false,"id":2,"text":"Resumir"}],)"
              R"("timer":{"accumulatedWorkMs":0,"clockChanged":false,"cycle":1,)"
              R"("lastSeen":{"elapsedMs":20,"unbiasedMs":10,"wallMs":1760000000000},)"
              R"("mode":{"kind":"countdown","targetMs":1500000},"phase":"work",)"
              R"("startedAt":{"elapsedMs":20,"unbiasedMs":10,"wallMs":1760000000000},"state":"running",)"
              R"("suspendedMs":0},"workedMs":1500000})");
    SessionRecord bare = full_session();
    bare.preparation_id.reset();
    bare.finished_wall_ms.reset();
    bare.agenda_origin.reset();
    bare.desktop_profile.reset();
    const json::Value stored = bare.to_stored();
    // An optional without a value is written as null and its key is not dropped. Reading the null
    // back gives the same record.
    EXPECT_TRUE(stored["agendaOrigin"].is_null());
    EXPECT_TRUE(stored["finishedWallMs"].is_null());
    EXPECT_EQ(SessionRecord::read_stored(stored), bare);
}

TEST(FocusRecords, ReadASessionStrictlyOrNotAtAll) {
    const json::Value stored = full_session().to_stored();
    // Each case makes one change to a stored session. The changes are lambdas without captures,
    // which convert to plain function pointers. Interruptions must fit 32 bits: 4294967295 reads
    // and one more does not. A number with a fraction part is refused even when whole, as 5.0 is.
    // An unknown key spoils the record or its origin, while the timer ignores one.
    const struct {
        const char* name;
        void (*change)(json::Value&);
        bool reads;
    } cases[] = {
        {"as stored", [](json::Value&) {}, true},
        {"a key outside the record", [](json::Value& v) { v["color"] = "red"; }, false},
        {"notes missing", [](json::Value& v) { v.erase("notes"); }, false},
        {"nextStep null", [](json::Value& v) { v["nextStep"] = nullptr; }, false},
        {"optional keys missing",
         [](json::Value& v) {
             // For these four a missing key means the same as null; notes and nextStep, by
             // contrast, must be present as text.
             for (const char* key : {"agendaOrigin", "desktopProfile", "preparationId", "finishedWallMs"}) v.erase(key);
         },
         true},
        {"interruptions 4294967295", [](json::Value& v) { v["interruptions"] = 4'294'967'295U; }, true},
        {"interruptions 4294967296", [](json::Value& v) { v["interruptions"] = 4'294'967'296U; }, false},
        {"workedMs 5.0", [](json::Value& v) { v["workedMs"] = 5.0; }, false},
        {"bytes -1", [](json::Value& v) { v["materials"][0]["bytes"] = -1; }, false},
        {"a task without its text", [](json::Value& v) { v["tasks"][1].erase("text"); }, false},
        {"state Live", [](json::Value& v) { v["state"] = "Live"; }, false},
        {"state paused", [](json::Value& v) { v["state"] = "paused"; }, false},
        {"state as a one-key object",
         [](json::Value& v) {
             // A state also reads as an object whose one key is its name, with null as the value.
             v["state"] = json::Value::object({{"live", nullptr}});
         },
         true},
        {"a timer that does not read", [](json::Value& v) { v["timer"].erase("cycle"); }, false},
        {"a timer with a key of its own", [](json::Value& v) { v["timer"]["extra"] = 1; }, true},
        {"an origin with a key of its own", [](json::Value& v) { v["agendaOrigin"]["x"] = 1; }, false},
    };
    for (const auto& c : cases) {
        json::Value value = stored;
        c.change(value);
        EXPECT_EQ(SessionRecord::read_stored(value).has_value(), c.reads) << c.name;
    }
    // The array of the values in declared order reads too; one value short does not.
    json::Value array = json::Value::array();
    // This is the order the record declares its fields in, not the sorted order of the stored
    // keys. Nulls would have to be kept too, since a value is known only by its place.
    for (const char* key :
         {"id", "preparationId", "goal", "state", "timer", "startedWallMs", "finishedWallMs", "workedMs", "suspendedMs",
          "interruptions", "clockChanged", "tasks", "materials", "notes", "nextStep", "agendaOrigin", "desktopProfile"})
        array.push_back(stored[key]);
    EXPECT_EQ(SessionRecord::read_stored(array), full_session());
    // The value removed is desktopProfile. As an object the record may lack it, but the array form
    // needs all 17 values.
    array.erase(array.size() - 1);
    EXPECT_FALSE(SessionRecord::read_stored(array).has_value());
}

TEST(FocusRecords, ReadAPreparationWithoutAPlannedTimeAndWriteItBackAsNull) {
    // The inside of an object without its braces, so each text below can add plannedMs or leave it
    // out before closing it.
    const std::string base =
        R"("id":1,"goal":"Escrever","isTemplate":false,"tasks":[],"materials":[],"agendaOrigin":null,)"
        R"("desktopProfile":null,"createdMs":5,"updatedMs":6)";
    for (const std::string& text : {"{" + base + "}", "{" + base + R"(,"plannedMs":null})"}) {
        const auto preparation = Preparation::read_stored(parsed(text));
        ASSERT_TRUE(preparation.has_value()) << text;
        EXPECT_FALSE(preparation->planned_ms.has_value());
        // at() throws for a missing key, so this also proves that plannedMs is written when it has
        // no value.
        EXPECT_TRUE(preparation->to_stored().at("plannedMs").is_null());
    }
    EXPECT_FALSE(Preparation::read_stored(parsed("{" + base + R"(,"plannedMs":-1})")).has_value());
}

TEST(FocusRecords, ShowMaterialsAvailableWhileTheirFilesAreThere) {
    TempDir folder;
    zelvo::testing::write_text(folder / "a.txt", "a");
    zelvo::testing::write_text(folder / "b.txt", "b");
    // A folder under a material's path counts as available as well, because a view asks only
    // whether something is there.
    std::filesystem::create_directory(folder / "pasta");
    const auto material = [&](std::uint64_t id, const std::string& name) {
        // The stored size and time differ from the file's: they are not compared.
        return MaterialRecord{id, name, (folder / name).string(), 999'999, 0};
    };
    const Preparation preparation{
        .id = 1, .goal = "Ler", .materials = {material(1, "a.txt"), material(2, "b.txt"), material(3, "pasta")}};
    const MaterialView note_less_a{1, "a.txt", MaterialStatus::Available, std::nullopt};
    const MaterialView gone_b{2, "b.txt", MaterialStatus::Unavailable,
                              "This material is no longer where it was. The preparation was kept."};

    EXPECT_EQ(preparation_view(preparation).unavailable_materials, 0U);
    std::filesystem::rename(folder / "a.txt", folder / "a-moved.txt");
    std::filesystem::rename(folder / "b.txt", folder / "b-moved.txt");
    // The same preparation is viewed three times. Each view looks at the disk again, so the status
    // follows the files while the record itself stays unchanged.
    const PreparationView moved = preparation_view(preparation);
    EXPECT_EQ(moved.unavailable_materials, 2U);
    EXPECT_EQ(moved.materials[1], gone_b);
    EXPECT_EQ(moved.materials[2].status, MaterialStatus::Available);
    // A view is written in declared order, unlike the sorted stored form, and it shows the label
    // without the path.
    EXPECT_EQ(json::to_value(moved.materials[1]).dump(),
              R"({"id":2,"label":"b.txt","status":"unavailable",)"
              R"("note":"This material is no longer where it was. The preparation was kept."})");

    std::filesystem::rename(folder / "a-moved.txt", folder / "a.txt");
    std::filesystem::rename(folder / "b-moved.txt", folder / "b.txt");
    const PreparationView back = preparation_view(preparation);
    EXPECT_EQ(back.unavailable_materials, 0U);
    EXPECT_EQ(back.materials[0], note_less_a);
}

TEST(FocusRecords, SummariseSessionsAndTotalThemWithoutOverflowing) {
    SessionRecord quiet = full_session();
    quiet.materials.clear();
    quiet.interruptions = 0;
    // One below the largest value, so adding the 2 ms of the next session is enough to overflow
    // the total.
    quiet.worked_ms = std::numeric_limits<std::uint64_t>::max() - 1;
    SessionRecord suspended = quiet;
    // No interruption is counted for this session; a single suspended millisecond is enough to
    // make it interrupted.
    suspended.suspended_ms = 1;
    suspended.worked_ms = 2;
    suspended.tasks.clear();

    const SessionSummary summary = session_summary(quiet);
    EXPECT_FALSE(summary.interrupted);
    EXPECT_EQ(summary.tasks_done, 1U);
    EXPECT_EQ(summary.tasks_total, 2U);
    EXPECT_EQ(summary.timer_state, TimerState::Running);
    EXPECT_TRUE(session_summary(suspended).interrupted);
    EXPECT_EQ(session_summary(suspended).tasks_total, 0U);
    std::vector<std::string> keys;
    const json::Value written = json::to_value(summary);
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    EXPECT_EQ(keys.front(), "id");
    // The summary is a flat object of 21 keys with id first, so adding or dropping a field has to
    // be reflected here.
    EXPECT_EQ(keys.size(), 21U);

    const std::vector<SessionRecord> sessions{quiet, suspended, full_session()};
    // Worked time stops at the largest value: 2^64 - 2 plus 2 would otherwise wrap to 0. Two
    // sessions count as interrupted, one by its suspended time and the full one by its
    // interruption. The tasks add up as 2 + 0 + 2, of which 1 + 0 + 1 are done.
    EXPECT_EQ(history_totals(sessions), (HistoryTotals{.sessions = 3,
                                                       .worked_ms = std::numeric_limits<std::uint64_t>::max(),
                                                       .suspended_ms = 1,
                                                       .interrupted_sessions = 2,
                                                       .tasks_done = 2,
                                                       .tasks_total = 4}));
}

}  // namespace
}  // namespace zelvo::apps::focus
