#pragma once
// A media state on a fresh data folder, with an active-work ledger of a fixed process.
#include <memory>

#include "apps/media/media_state.hpp"
#include "platform/sim/fake_environment.hpp"
#include "services/active_work/active_work.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {

struct TestMediaState {
    testing::TempDir data;
    std::shared_ptr<active_work::ActiveWorkLedger> ledger =
        active_work::ActiveWorkLedger::create(std::make_shared<active_work::ProcessIdentityOnce>(
            []() -> std::expected<platform::ProcessIdentity, std::string> {
                return platform::ProcessIdentity{.pid = 77, .creation_time_100ns = 123456};
            }));
    std::shared_ptr<app_work::LedgerWorkPort> work = app_work::LedgerWorkPort::create(ledger);
    MediaState state{data.path(), work, std::make_shared<platform::FakeEnvironment>()};
};

}  // namespace zelvo::apps::media
