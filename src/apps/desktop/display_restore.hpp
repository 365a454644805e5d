#pragma once
// Putting a previous display configuration back: one restore attempt with its single-screen
// fallback and bounded retries, and the display watchdog's watch loop around it.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "apps/desktop/display_adapter.hpp"
#include "apps/desktop/display_values.hpp"
#include "apps/desktop/watchdog_protocol.hpp"

namespace zelvo::desktop {

// The watchdog process's extra time for retries after the deadline.
inline constexpr std::uint64_t restore_grace_ms = 10000;

// What one restore keeps across its attempts.
struct RestoreState {
    Topology previous;
    std::uint64_t started_at_ms = 0;
    std::uint64_t deadline_ms = 0;
    std::uint64_t grace_ms = restore_grace_ms;
    std::uint32_t attempts = 0;  // stops at its largest value
    bool finished = false;
};

struct RestorePending {
    friend bool operator==(const RestorePending&, const RestorePending&) = default;
};
// The settled outcomes are the report's own alternatives.
using RestoreOutcome = std::variant<RestorePending, ReportRestored, ReportRestoredSingleScreen, ReportRestoreFailed>;

// The fixed text of a restore that the system refused in both forms, as the watchdog reports
// it; the hub shows it in the active locale.
inline constexpr std::string_view restore_refused_text =
    "O sistema recusou repor a configuração anterior e também recusou passar a um único ecrã. Usa as definições de "
    "ecrã do sistema.";

// Validates then applies `previous`; failing that, the single internal screen. A failure
// is pending while fewer than three attempts were made and the deadline plus the grace
// has not passed since the start; then it is final.
[[nodiscard]] RestoreOutcome attempt_display_restore(RestoreState& state, DisplayAdapter& adapter,
                                                     std::uint64_t now_ms);

// What the watch loop asks of its surroundings.
struct WatchHooks {
    std::function<std::uint64_t()> now_ms;
    // keep, revert-now, or nothing yet; never blocks.
    std::function<std::optional<WatchdogMessage>()> next_command;
    // True while the parent lives and its command pipe is open.
    std::function<bool()> parent_present;
    std::function<void(std::uint64_t)> sleep_ms;
};

// One turn about every 200 ms: keep ends with kept and touches nothing; revert-now makes
// one final attempt; a silent parent past the deadline, or a parent gone, starts the
// attempts. Refuses a hello of another contract version with its translated text.
[[nodiscard]] std::expected<WatchdogReport, DisplayError> watch_and_restore(const WatchdogHello& hello,
                                                                            DisplayAdapter& adapter,
                                                                            const WatchHooks& hooks);

}  // namespace zelvo::desktop
