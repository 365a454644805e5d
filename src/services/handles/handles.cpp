/*
 * Issues random identifiers for paths, windows, devices and sessions, and turns them back into
 * their targets on request. Two structures under one lock carry the state: a map from identifier
 * to entry, and for each app a generation with an index of its identifiers by expiry. Issuing,
 * expiring and renewing must change both together, because the index is what gets counted and
 * walked while the map is what gets resolved. Renewing a selection raises the app's generation and
 * drops what was issued under earlier ones.
 */
#include "services/handles/handles.hpp"

#include <fmt/format.h>
#include "hub/module.hpp"

#include "core/saturating.hpp"

namespace zelvo::apps {
namespace {

constexpr std::size_t id_bytes = 32;

// The result indexes Tables::apps without a bounds check. The array has one element for each entry
// of all_app_ids, so the enumerators must run from 0 upwards without a gap.
std::size_t slot(app_work::AppId app) { return static_cast<std::size_t>(app); }

HandleError error(HandleError::Code code) { return HandleError{.code = code}; }

// A window, a device and a session have one kind whatever the caller passed.
HandleKind kind_of(const HandleTarget& target, HandleKind requested) {
    if (std::holds_alternative<WindowTarget>(target)) return HandleKind::Window;
    if (std::holds_alternative<DeviceTarget>(target)) return HandleKind::Device;
    if (std::holds_alternative<SessionTarget>(target)) return HandleKind::Session;
    // What is left is a path, and a path does not tell a file from a folder, so the issuer's word
    // stands.
    return requested;
}

}  // namespace

std::string_view to_string(HandleKind kind) {
    switch (kind) {
        case HandleKind::File: return "file";
        case HandleKind::Folder: return "folder";
        case HandleKind::Window: return "window";
        case HandleKind::Device: return "device";
        case HandleKind::Session: return "session";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new enumerator lacks its case.
    return "file";
}

// The arguments fill the placeholders of the translated text. For EarlierSelection the two
// generations are left out here; text() prints them.
Message HandleError::message() const {
    switch (code) {
        case Code::UnknownId: return Message::key("backend.shared.handles.thisItemIsNo");
        case Code::OtherApp: return Message::key("backend.shared.handles.thisItemBelongsTo");
        case Code::WrongKind:
            return Message::key("backend.shared.handles.thisItemIsNot",
                                {{"expected", std::string(to_string(expected))}});
        case Code::EarlierSelection: return Message::key("backend.shared.handles.selectionHasChangedReview");
        case Code::Expired: return Message::key("backend.shared.handles.selectionExpired");
        case Code::TooMany:
            return Message::key("backend.shared.handles.thisAppAlreadyHas", {{"maximum", std::to_string(maximum)}});
        case Code::NoRandomness: return Message::key("backend.shared.handles.noSecureIdentifier");
        case Code::Unavailable: return Message::key("backend.shared.handles.internalStateOfZelvo");
    }
    return Message::key("backend.shared.handles.internalStateOfZelvo");
}

std::string HandleError::text() const {
    switch (code) {
        case Code::UnknownId: return "this identifier was never issued by Zelvo";
        case Code::OtherApp: return "this identifier belongs to another Zelvo app";
        case Code::WrongKind: return fmt::format("this identifier does not stand for a {}", to_string(expected));
        case Code::EarlierSelection:
            return fmt::format("this identifier belongs to an earlier selection (revision {}, now {})", issued,
                               current);
        case Code::Expired: return "this identifier has expired";
        case Code::TooMany: return fmt::format("this app already holds the maximum of {} identifiers", maximum);
        case Code::NoRandomness: return "the operating system refused to produce randomness";
        case Code::Unavailable: return "the Zelvo handle store is unavailable";
    }
    return "the Zelvo handle store is unavailable";
}

HandleStore::HandleStore() : HandleStore(std::make_shared<MonotonicClock>()) {}

HandleStore::HandleStore(std::shared_ptr<const Clock> clock, RandomSource& random)
    : clock_(std::move(clock)), random_(&random) {}

// The caller must hold the lock. The index supplies the identifiers to erase from the map, so the
// map is cleared first and the index range after it.
void HandleStore::drop_expired(Tables& tables, app_work::AppId app, std::uint64_t now_ms) {
    auto& by_expiry = tables.apps[slot(app)].by_expiry;
    // upper_bound finds the first expiry later than now. With expiries 100, 200 and 300 and a
    // clock at 200, the first two go and 300 stays, which agrees with resolve_locked, where an
    // entry is expired from the very millisecond of its expiry.
    const auto live = by_expiry.upper_bound(now_ms);  // valid while now_ms < expires_at_ms
    for (auto it = by_expiry.begin(); it != live; ++it) tables.issued.erase(it->second);
    by_expiry.erase(by_expiry.begin(), live);
}

std::expected<std::string, HandleError> HandleStore::issue(app_work::AppId app, HandleKind kind, HandleTarget target,
                                                           std::uint64_t lifetime_ms) {
    const std::uint64_t now = clock_->now_ms();
    auto tables = tables_.lock();
    if (!tables) return std::unexpected(error(HandleError::Code::Unavailable));

    // Expired identifiers can never resolve again; counting them would lock out for good
    // an app that keeps issuing without renewing its selection.
    drop_expired(**tables, app, now);
    AppSelection& selection = (*tables)->apps[slot(app)];
    // The index holds one element for each live identifier of this app, so its size is the count.
    // With 4095 held, one more is issued; with 4096 the call is refused.
    if (selection.by_expiry.size() >= max_handles_per_app)
        return std::unexpected(HandleError{.code = HandleError::Code::TooMany, .maximum = max_handles_per_app});

    // Drawn before the tables take anything new, so a failed draw costs the app no more than its
    // already expired identifiers.
    auto id = random_hex(id_bytes, *random_);
    if (!id) return std::unexpected(error(HandleError::Code::NoRandomness));

    // A plain sum could wrap round to a small number and make the identifier expired at birth. At
    // a clock of 1,000 the usual lifetime of 1,800,000 gives 1,801,000.
    const std::uint64_t expires_at = saturating_add(now, lifetime_ms);
    // Worked out before the target is moved into its entry below, since kind_of has to look at it.
    const HandleKind stored_kind = kind_of(target, kind);
    // 256 random bits do not repeat; should they, the old entry goes with its index.
    if (const auto old = (*tables)->issued.find(*id); old != (*tables)->issued.end()) {
        // The old entry may belong to another app, so its index is found through the entry and not
        // through `selection`.
        auto& old_index = (*tables)->apps[slot(old->second.app)].by_expiry;
        // Identifiers issued in the same millisecond with the same lifetime share a key. Erasing
        // by key would remove them all from the index, so the range is searched for the one with
        // this id.
        const auto [first, last] = old_index.equal_range(old->second.expires_at_ms);
        for (auto it = first; it != last; ++it)
            if (it->second == *id) {
                // The erase invalidates the iterator, so the loop has to end here.
                old_index.erase(it);
                break;
            }
        (*tables)->issued.erase(old);
    }
    (*tables)->issued.emplace(*id, HandleEntry{.target = std::move(target),
                                               .generation = selection.generation,
                                               .expires_at_ms = expires_at,
                                               .kind = stored_kind,
                                               .app = app});
    // The map and the index each keep their own copy of the id, which leaves the local string free
    // to be moved out as the result.
    selection.by_expiry.emplace(expires_at, *id);
    return std::move(*id);
}

// The caller holds the lock and passes the time it read. An expired entry is reported but not
// removed; once a later issue for the app has dropped it, the same id answers UnknownId instead of
// Expired.
std::expected<HandleTarget, HandleError> HandleStore::resolve_locked(const Tables& tables, std::string_view id,
                                                                     app_work::AppId app, HandleKind kind,
                                                                     std::uint64_t now_ms) {
    const auto found = tables.issued.find(id);
    if (found == tables.issued.end()) return std::unexpected(error(HandleError::Code::UnknownId));
    const HandleEntry& entry = found->second;
    if (entry.app != app) return std::unexpected(error(HandleError::Code::OtherApp));
    if (entry.kind != kind) return std::unexpected(HandleError{.code = HandleError::Code::WrongKind, .expected = kind});
    const std::uint64_t current = tables.apps[slot(app)].generation;
    if (entry.generation != current)
        return std::unexpected(
            HandleError{.code = HandleError::Code::EarlierSelection, .issued = entry.generation, .current = current});
    if (now_ms >= entry.expires_at_ms) return std::unexpected(error(HandleError::Code::Expired));
    return entry.target;
}

std::expected<HandleTarget, HandleError> HandleStore::resolve(std::string_view id, app_work::AppId app,
                                                              HandleKind kind) const {
    const std::uint64_t now = clock_->now_ms();
    auto tables = tables_.lock();
    if (!tables) return std::unexpected(error(HandleError::Code::Unavailable));
    return resolve_locked(**tables, id, app, kind, now);
}

std::expected<std::vector<HandleTarget>, HandleError> HandleStore::resolve_all(std::span<const std::string> ids,
                                                                               app_work::AppId app,
                                                                               HandleKind kind) const {
    // One clock reading and one lock serve the whole list, so every id is judged at the same
    // moment and no renewal can fall between two of them. An empty list gives an empty result, and
    // a repeated id gives its target twice.
    const std::uint64_t now = clock_->now_ms();
    auto tables = tables_.lock();
    if (!tables) return std::unexpected(error(HandleError::Code::Unavailable));
    std::vector<HandleTarget> targets;
    targets.reserve(ids.size());
    for (const std::string& id : ids) {
        auto target = resolve_locked(**tables, id, app, kind, now);
        if (!target) return std::unexpected(target.error());
        targets.push_back(std::move(*target));
    }
    return targets;
}

// Affects this app alone. The removed identifiers answer UnknownId from then on.
std::expected<std::uint64_t, HandleError> HandleStore::renew_selection(app_work::AppId app) {
    auto tables = tables_.lock();
    if (!tables) return std::unexpected(error(HandleError::Code::Unavailable));
    AppSelection& selection = (*tables)->apps[slot(app)];
    // Raised before the walk, so an entry issued under generation 3 no longer matches the new 4
    // and is removed.
    selection.generation = saturating_add(selection.generation, 1);
    // Once the generation saturates, identifiers of the last generation stay valid.
    for (auto it = selection.by_expiry.begin(); it != selection.by_expiry.end();) {
        const auto entry = (*tables)->issued.find(it->second);
        if (entry != (*tables)->issued.end() && entry->second.generation == selection.generation) {
            ++it;
            continue;
        }
        // The map entry goes first, because the index element erased next holds the id it was
        // found by.
        if (entry != (*tables)->issued.end()) (*tables)->issued.erase(entry);
        it = selection.by_expiry.erase(it);
    }
    return selection.generation;
}

std::expected<std::uint64_t, HandleError> HandleStore::current_generation(app_work::AppId app) const {
    auto tables = tables_.lock();
    if (!tables) return std::unexpected(error(HandleError::Code::Unavailable));
    return (*tables)->apps[slot(app)].generation;
}

std::string HandleStore::describe() const {
    return fmt::format("HandleStore(clock: {}{})", clock_->describe(), tables_.is_poisoned() ? ", poisoned" : "");
}

namespace {

std::expected<void, std::string> start_handles(const hub::StartContext& start) {
    return start.manage(std::make_shared<HandleStore>());
}

}  // namespace

// The extern declaration in the header gives this const object external linkage; without it, it
// would be visible in this translation unit only. constinit has it initialised before any dynamic
// initialisation, so start-up code can read it in any order.
constinit const hub::ModuleDescriptor handles_descriptor{.name = "handles", .start = start_handles};

}  // namespace zelvo::apps
