#pragma once
// The daily schedule of a plan: its times in minutes after 00:00 UTC, the times missed since a
// moment, the next time to come, and what one tick of the scheduler decided and what became of
// each decision. No time zone and no daylight-saving rule applies anywhere: minute 0 is
// midnight UTC, and a day is 86,400,000 ms.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "apps/backup/backup_error.hpp"
#include "apps/backup/plan_records.hpp"
#include "apps/backup/version_records.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::backup {

inline constexpr std::uint64_t day_ms = 86'400'000;
inline constexpr std::uint64_t minute_ms = 60'000;
inline constexpr std::size_t max_daily_times = 8;
inline constexpr std::uint32_t last_minute_of_day = 1439;
// The days before today a tick looks back over; older times are not counted.
inline constexpr std::uint64_t missed_days_examined = 31;

inline constexpr std::string_view schedule_availability =
    "Os planos com hora marcada só correm enquanto o Zelvo estiver aberto, mesmo que seja só na área de notificação. "
    "O Zelvo não cria tarefas agendadas no sistema nem arranca sozinho.";

// The plan needs the worker: its schedule is on and it has no authorisation or one not revoked.
// Its list of times is not looked at, so an empty list keeps a worker that never copies.
[[nodiscard]] bool needs_worker(const PlanRecord& record);

// At most 8 times, each 0 to 1439; an empty list passes.
[[nodiscard]] bool valid_daily_minutes(const std::vector<std::uint32_t>& minutes);

// The scheduled times t with after < t <= until, ascending and without repeats, over today
// (the UTC day starting at today_start) and the 31 days before it. Empty when the schedule is
// off, its list is empty or out of range, or until is not after `after`.
[[nodiscard]] std::vector<std::uint64_t> missed_schedule_times(const ScheduleSpec& spec, std::uint64_t after,
                                                               std::uint64_t until, std::uint64_t today_start);

// The first of today's times after now, else the earliest of them tomorrow; nothing when the
// schedule is off or its list is empty or out of range.
[[nodiscard]] std::optional<std::uint64_t> next_opportunity(const ScheduleSpec& spec, std::uint64_t now,
                                                            std::uint64_t today_start);

// A plan's schedule as the interface shows it.
struct ScheduleStatus {
    bool enabled = false;
    std::vector<std::uint32_t> daily_minutes{};  // the stored times, so a form can show them
    std::optional<std::uint64_t> next_opportunity_ms{};
    std::optional<std::uint64_t> last_attempt_ms{};
    std::optional<std::string> last_completed_version{};
    std::vector<std::uint64_t> missed{};  // after the last attempt up to now; empty without one
    CatchUpPolicy catch_up = CatchUpPolicy::Ask;
    friend bool operator==(const ScheduleStatus&, const ScheduleStatus&) = default;
};
constexpr auto json_record(json::For<ScheduleStatus>) {
    using json::field;
    using S = ScheduleStatus;
    return json::record("ScheduleStatus", field("enabled", &S::enabled), field("dailyMinutes", &S::daily_minutes),
                        field("nextOpportunityMs", &S::next_opportunity_ms),
                        field("lastAttemptMs", &S::last_attempt_ms),
                        field("lastCompletedVersion", &S::last_completed_version), field("missed", &S::missed),
                        field("catchUp", &S::catch_up),
                        json::computed<S>("availability", [](const S&) { return shown_text(schedule_availability); }));
}

[[nodiscard]] ScheduleStatus schedule_status(const ScheduleSpec& spec, std::uint64_t now, std::uint64_t today_start,
                                             std::optional<std::uint64_t> last_attempt_ms,
                                             std::optional<std::string> last_completed_version);

// What a tick decided for one plan, under the state lock.
struct TickDecision {
    enum class Kind : std::uint8_t { Run, Ask, Skip };
    Kind kind = Kind::Run;
    std::string plan_id;
    std::uint64_t missed_count = 0;
    std::uint64_t plan_revision = 0;  // as the tick saw it; the copy is refused when it moved
    friend bool operator==(const TickDecision&, const TickDecision&) = default;
};

// The decision for one plan at a tick: `previous` is the last tick's time, none at the first
// tick since the program started (when the plan's catch-up policy applies to the times missed
// since its last attempt). Nothing when no time is due.
[[nodiscard]] std::optional<TickDecision> decide_tick(const std::string& plan_id, const PlanRecord& record,
                                                      std::optional<std::uint64_t> previous, std::uint64_t now,
                                                      std::uint64_t today_start);

// What became of one decision: completed with the new version's id, ask, skipped, cancelled,
// incomplete, or failed with the error's sentence.
struct RunCompleted {
    std::string version_id;
    friend bool operator==(const RunCompleted&, const RunCompleted&) = default;
};
struct RunAsk {
    friend bool operator==(const RunAsk&, const RunAsk&) = default;
};
struct RunSkipped {
    friend bool operator==(const RunSkipped&, const RunSkipped&) = default;
};
struct RunCancelled {
    friend bool operator==(const RunCancelled&, const RunCancelled&) = default;
};
struct RunIncomplete {
    friend bool operator==(const RunIncomplete&, const RunIncomplete&) = default;
};
struct RunFailed {
    std::string message;
    friend bool operator==(const RunFailed&, const RunFailed&) = default;
};
using ScheduledRunOutcome = std::variant<RunCompleted, RunAsk, RunSkipped, RunCancelled, RunIncomplete, RunFailed>;
// Plain cases as strings, cases with data as one-key objects: {"completed":{"version_id":...}}.
[[nodiscard]] json::Value json_write(json::For<ScheduledRunOutcome>, const ScheduledRunOutcome& outcome);

struct ScheduledRun {
    std::string plan_id;
    std::uint64_t missed_count = 0;
    ScheduledRunOutcome outcome;
    friend bool operator==(const ScheduledRun&, const ScheduledRun&) = default;
};
constexpr auto json_record(json::For<ScheduledRun>) {
    using json::field;
    return json::record("ScheduledRun", field("planId", &ScheduledRun::plan_id),
                        field("missedCount", &ScheduledRun::missed_count), field("outcome", &ScheduledRun::outcome));
}

struct ScheduleTickReport {
    std::vector<ScheduledRun> plans{};
    friend bool operator==(const ScheduleTickReport&, const ScheduleTickReport&) = default;
};
constexpr auto json_record(json::For<ScheduleTickReport>) {
    return json::record("ScheduleTickReport", json::field("plans", &ScheduleTickReport::plans));
}

// The worker's state as the interface sees it.
struct ScheduleWorkerStatus {
    bool attached = false;
    bool running = false;
    std::optional<std::string> last_failure{};
    friend bool operator==(const ScheduleWorkerStatus&, const ScheduleWorkerStatus&) = default;
};
constexpr auto json_record(json::For<ScheduleWorkerStatus>) {
    using json::field;
    return json::record("ScheduleWorkerStatus", field("attached", &ScheduleWorkerStatus::attached),
                        field("running", &ScheduleWorkerStatus::running),
                        field("lastFailure", &ScheduleWorkerStatus::last_failure));
}

// The worker's text for a tick, or nothing when the text stays as it was: the tick's error,
// else the first incomplete or failed plan, else cleared (an absent text) when a copy completed.
[[nodiscard]] std::optional<std::optional<std::string>> failure_after_tick(
    const std::expected<std::vector<ScheduledRun>, BackupError>& tick);

}  // namespace zelvo::apps::backup
