#pragma once
// A clipboard state on a temporary data folder, over the in-memory clipboard, a work port on a
// ledger of its own and a Unix clock the test moves (the state reads it as local time).
#include <cstdlib>
#include <ctime>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "apps/clipboard/clipboard_clock.hpp"
#include "apps/clipboard/clipboard_state.hpp"
#include "core/clock.hpp"
#include "platform/sim/sim_clipboard.hpp"
#include "services/active_work/active_work.hpp"
#include "services/app_work/app_work.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::clipboard::testing {

// The failure text of an outcome in English, or "(ok)".
template <class T>
std::string refusal(const ClipboardResult<T>& outcome) {
    return outcome ? "(ok)" : zelvo::testing::english(outcome.error());
}

// Sets TZ for one test and puts it back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
    }
    ~ZoneGuard() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

inline platform::SimClipboardContent text(std::string value) { return {.text = std::move(value)}; }

class ClipboardStateTest : public ::testing::Test {
protected:
    zelvo::testing::TempDir data;
    std::shared_ptr<ManualClock> unix_clock = std::make_shared<ManualClock>(1'700'000'000'000);
    std::shared_ptr<active_work::ActiveWorkLedger> ledger =
        active_work::ActiveWorkLedger::create(std::make_shared<active_work::ProcessIdentityOnce>(
            []() -> std::expected<platform::ProcessIdentity, std::string> {
                return platform::ProcessIdentity{.pid = 77, .creation_time_100ns = 123456};
            }));
    std::shared_ptr<app_work::LedgerWorkPort> work = app_work::LedgerWorkPort::create(ledger);
    std::shared_ptr<platform::SimClipboard> sim = std::make_shared<platform::SimClipboard>();

    [[nodiscard]] LocalClock local_clock() const {
        return [clock = unix_clock] { return local_time_ms(static_cast<std::int64_t>(clock->now_ms())); };
    }

    [[nodiscard]] std::size_t ledger_entries() const {
        const auto snapshot = ledger->snapshot();
        EXPECT_TRUE(snapshot.has_value());
        if (!snapshot) return 0;
        for (const auto& entry : snapshot->entries) {
            EXPECT_EQ(entry.owner.module(), active_work::ActiveWorkModule::ZelvoClipboard);
            EXPECT_EQ(entry.kind, active_work::ActiveWorkKind::LongJob);
        }
        return snapshot->entries.size();
    }

    // Puts the content on the clipboard and waits until the listeners have judged it.
    void copy(platform::SimClipboardContent content) {
        sim->put(std::move(content));
        ASSERT_TRUE(sim->wait_until_handled());
    }
};

}  // namespace zelvo::apps::clipboard::testing
