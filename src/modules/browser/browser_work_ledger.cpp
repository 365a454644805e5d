/*
 * Ties each piece of work to two outside services through one ticket number. Beginning takes the
 * lease first, then the active-work guard, and records both under a new ticket; releasing removes
 * that record and then ends both. The mutex covers only the ticket counter and the map, and the
 * calls into the two services are made outside it.
 */
#include "modules/browser/browser_work_ledger.hpp"

#include <utility>

#include "core/message.hpp"

namespace zelvo::browser {
namespace {

namespace leases = device_leases;

leases::LeaseOwner downloads_owner() { return leases::LeaseOwner::create("com.zelvo.browser", "downloads").value(); }

}  // namespace

BrowserWorkLedger::BrowserWorkLedger(std::shared_ptr<active_work::ActiveWorkLedger> active_work,
                                     std::shared_ptr<leases::DeviceLeaseCoordinator> leases)
    : active_work_(std::move(active_work)), leases_(std::move(leases)), owner_(downloads_owner()) {}

std::expected<std::uint64_t, std::string> BrowserWorkLedger::begin(std::string_view key) {
    auto resource = leases::ResourceKey::create(leases::ResourceKind::StorageIo, std::string(key));
    if (!resource) return std::unexpected(leases::text(resource.error()));
    const leases::LeaseClaim claim{*resource, std::nullopt, 0, leases::LeaseMode::ExclusiveWrite};
    const auto hold = leases_->hold(claim, owner_);
    if (!hold) return std::unexpected(render(Message::key("backend.browser.integration.anotherZelvoTaskIs")));
    auto guard = active_work_->begin(active_work::ActiveWorkModule::ZelvoBrowser, active_work::ActiveWorkKind::LongJob);
    // On refusal the hold just taken is dropped first; with no ticket handed out, nobody could
    // give it back later.
    if (!guard) {
        (void)leases_->drop_hold(*resource, owner_, hold->id);
        return std::unexpected(guard.error().text());
    }
    const std::scoped_lock lock(mutex_);
    // Numbers only go up and are not reused, so releasing an old ticket twice cannot end newer
    // work.
    const std::uint64_t ticket = next_ticket_++;
    entries_.emplace(ticket, Entry{std::move(*resource), hold->id, std::move(*guard)});
    return ticket;
}

void BrowserWorkLedger::release(std::uint64_t ticket) {
    std::optional<Entry> entry;
    {
        const std::scoped_lock lock(mutex_);
        const auto found = entries_.find(ticket);
        if (found == entries_.end()) return;
        // Moved out before the erase destroys it. A second release of the ticket then finds
        // nothing and returns.
        entry.emplace(std::move(found->second));
        entries_.erase(found);
    }
    (void)std::move(entry->guard).finish();
    (void)leases_->drop_hold(entry->key, owner_, entry->hold_id);
}

}  // namespace zelvo::browser
