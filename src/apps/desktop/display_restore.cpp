/*
 * Puts a saved display configuration back and runs the polling loop that decides when to do so.
 * watch_and_restore creates one RestoreState and hands it to each attempt_display_restore call,
 * which counts the attempts and marks the end. The loop stops on a keep command or on the first
 * outcome that is not RestorePending. Clock, commands, parent check and sleeping all come through
 * the hooks.
 */
#include "apps/desktop/display_restore.hpp"

#include <limits>
#include <type_traits>
#include <utility>

namespace zelvo::desktop {
namespace {

constexpr std::uint64_t turn_ms = 200;
constexpr std::uint32_t last_retried_attempt = 2;

bool validate_and_apply(DisplayAdapter& adapter, const Topology& topology) {
    // The && keeps a topology that fails validation from being applied.
    return adapter.validate_topology(topology).has_value() && adapter.apply_topology(topology).has_value();
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Testing against the maximum minus `b` avoids the wrap: the largest deadline plus a grace of
    // 10000 stays at the maximum instead of becoming 9999.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

WatchdogReport report_of(RestoreOutcome outcome) {
    return std::visit(
        [](auto settled) -> WatchdogReport {
            // std::visit instantiates the lambda for every alternative, so RestorePending must
            // yield a report here too.
            if constexpr (std::is_same_v<decltype(settled), RestorePending>) {
                return ReportRestoreFailed{std::string(restore_refused_text)};  // never: only settled ones come here
            } else {
                return settled;
            }
        },
        std::move(outcome));
}

}  // namespace

RestoreOutcome attempt_display_restore(RestoreState& state, DisplayAdapter& adapter, std::uint64_t now_ms) {
    if (state.attempts < std::numeric_limits<std::uint32_t>::max()) ++state.attempts;
    if (validate_and_apply(adapter, state.previous)) {
        state.finished = true;
        return ReportRestored{};
    }
    // No modes and no primary: the fallback asks for the layout alone. It is tried within the same
    // attempt, so a retry starts again with `previous`.
    if (validate_and_apply(adapter, Topology{TopologyMode::Internal, {}, std::nullopt})) {
        state.finished = true;
        return ReportRestoredSingleScreen{};
    }
    // A clock reading before the start counts as no time passed; the unsigned subtraction would
    // otherwise give a huge elapsed time and end the retries.
    const std::uint64_t elapsed = now_ms < state.started_at_ms ? 0 : now_ms - state.started_at_ms;
    if (state.attempts <= last_retried_attempt && elapsed < saturating_add(state.deadline_ms, state.grace_ms))
        return RestorePending{};
    state.finished = true;
    return ReportRestoreFailed{std::string(restore_refused_text)};
}

std::expected<WatchdogReport, DisplayError> watch_and_restore(const WatchdogHello& hello, DisplayAdapter& adapter,
                                                              const WatchHooks& hooks) {
    if (auto version = check_watchdog_hello_version(hello); !version)
        return std::unexpected(DisplayError{DisplayError::Kind::WindowsDoesNotAllow, std::move(version).error()});
    RestoreState state{hello.previous, hooks.now_ms(), hello.deadline_ms};
    for (;;) {
        const std::optional<WatchdogMessage> command = hooks.next_command();
        RestoreOutcome outcome = RestorePending{};
        if (command && std::holds_alternative<KeepDisplays>(*command)) return ReportKept{};
        if (command) {
            // The largest time puts elapsed past any ordinary deadline plus grace, so a failure is
            // final at once instead of pending.
            outcome = attempt_display_restore(state, adapter, std::numeric_limits<std::uint64_t>::max());
        } else {
            const std::uint64_t now = hooks.now_ms();
            const std::uint64_t elapsed = now < state.started_at_ms ? 0 : now - state.started_at_ms;
            // After a pending failure this condition normally still holds, so the next turn tries
            // again.
            if (!hooks.parent_present() || elapsed >= state.deadline_ms)
                outcome = attempt_display_restore(state, adapter, now);
        }
        if (!std::holds_alternative<RestorePending>(outcome)) return report_of(std::move(outcome));
        hooks.sleep_ms(turn_ms);
    }
}

}  // namespace zelvo::desktop
