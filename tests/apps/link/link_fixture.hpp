#pragma once
// A link state on a temporary data folder, over a session hub, a link clock and a wall clock
// the test moves, a work port on its own ledger, and the local address 192.168.1.20.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/link/link_state.hpp"
#include "apps/shared/plans.hpp"
#include "apps/shared/transport/session_hub.hpp"
#include "core/clock.hpp"
#include "core/json_table.hpp"
#include "platform/sim/fake_environment.hpp"
#include "services/active_work/active_work.hpp"
#include "services/app_work/app_work.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::link::testing {

inline std::string text_of(const LinkError& error) { return render(error.message()); }

// The failure text of an outcome, or "(ok)".
template <class T>
std::string refusal(const LinkResult<T>& outcome) {
    return outcome ? "(ok)" : text_of(outcome.error());
}

// An item's outcome as the report gives it: "done", or "skipped: A file ...".
inline std::string outcome_text(const ItemOutcome& item) {
    return std::string(json::name_of(item.outcome)) + (item.message ? ": " + *item.message : "");
}

inline constexpr std::string_view connection_failed = "Connection to the device failed. Nothing was sent or saved.";

class LinkStateTest : public ::testing::Test {
protected:
    zelvo::testing::TempDir data;
    std::shared_ptr<ManualClock> hub_clock = std::make_shared<ManualClock>(1'000'000);
    std::shared_ptr<ManualClock> link_clock = std::make_shared<ManualClock>(0);
    std::shared_ptr<ManualClock> wall_clock = std::make_shared<ManualClock>(1'767'323'045'000);  // 2026-01-02
    std::shared_ptr<transport::SessionHub> hub = std::make_shared<transport::SessionHub>(hub_clock);
    std::shared_ptr<active_work::ActiveWorkLedger> ledger =
        active_work::ActiveWorkLedger::create(std::make_shared<active_work::ProcessIdentityOnce>(
            []() -> std::expected<platform::ProcessIdentity, std::string> {
                return platform::ProcessIdentity{.pid = 77, .creation_time_100ns = 123456};
            }));
    std::shared_ptr<app_work::LedgerWorkPort> work = app_work::LedgerWorkPort::create(ledger);
    LinkState state{data.path(), hub, work, std::make_shared<platform::FakeEnvironment>(),
                    LinkSurroundings{.clock = link_clock, .wall_clock = wall_clock, .addresses = [] {
                                         return std::vector<std::string>{"192.168.1.20"};
                                     }}};

    OpenedSession open(LinkScope scope = LinkScope::Transfer) {
        auto opened = state.open_session(scope);
        EXPECT_TRUE(opened.has_value()) << refusal(opened);
        return opened.value_or(OpenedSession{});
    }

    [[nodiscard]] std::size_t ledger_entries() const {
        const auto snapshot = ledger->snapshot();
        EXPECT_TRUE(snapshot.has_value());
        return snapshot ? snapshot->entries.size() : 0;
    }
};

}  // namespace zelvo::apps::link::testing
