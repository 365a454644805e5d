#pragma once
// The browser's running downloads as the rest of the hub sees them: each holds a ticket, an
// entry of the active-work ledger (long work of the browser, so the exit waits for it) and a
// share of an exclusive write lease on its folder, so no other module writes there meanwhile.
// Downloads into one folder share the lease; it is given back with the last of them.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "services/active_work/active_work.hpp"
#include "services/device_leases/device_leases.hpp"

namespace zelvo::browser {

inline constexpr std::string_view download_work_key_prefix = "browser-downloads::";

class BrowserWorkLedger {
public:
    BrowserWorkLedger(std::shared_ptr<active_work::ActiveWorkLedger> active_work,
                      std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases);

    // A ticket for work under `key` (the lease's endpoint), or why there is none, in the
    // user's words: the folder is held by another owner, or the ledger refused the entry.
    [[nodiscard]] std::expected<std::uint64_t, std::string> begin(std::string_view key);
    // Ends the ticket's entry and gives back its share of the lease; an unknown ticket is left.
    void release(std::uint64_t ticket);

private:
    struct Entry {
        device_leases::ResourceKey key;
        std::uint64_t hold_id;
        active_work::ActiveWorkGuard guard;
    };

    std::shared_ptr<active_work::ActiveWorkLedger> active_work_;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases_;
    device_leases::LeaseOwner owner_;
    std::mutex mutex_;
    std::uint64_t next_ticket_ = 1;
    std::map<std::uint64_t, Entry> entries_;
};

}  // namespace zelvo::browser
