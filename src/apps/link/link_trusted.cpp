// The remembered devices, the revoke of a paired device, the proven combinations and the
// overview that shows them beside the rest. The
// trusted list lives in memory beside the sessions, under its own lock, and is written whole
// to the `trusted` collection after every remember and forget; `coverage` is only appended to.
// Both collections are read strictly: a record that does not read is left out of the answers
// and carried over unchanged by every write.
#include <algorithm>
#include <string_view>
#include <utility>

#include "apps/link/link_state.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::link {
namespace {

constexpr std::string_view trusted_collection = "trusted";
constexpr std::string_view coverage_collection = "coverage";
// Counts the entries in memory; stored records that do not read are not among them.
constexpr std::size_t max_trusted_devices = 32;
constexpr std::size_t record_id_bytes = 8;

// One record of `trusted`, read strictly (the shared transport form ignores unknown keys).
struct StoredDevice {
    std::string record_id;
    std::string display_name;
    std::uint64_t first_seen_ms = 0;
};
// These keys are used both to read the collection and to write it back. With a key renamed,
// existing records would no longer read as devices and would only be carried along.
constexpr auto json_record(json::For<StoredDevice>) {
    using json::field;
    return json::record("StoredTrustedDevice", field("recordId", &StoredDevice::record_id),
                        field("displayName", &StoredDevice::display_name),
                        field("firstSeenMs", &StoredDevice::first_seen_ms))
        .with(json::ArrayForm::Accept);
}

// What the link promises about every session, in the active locale.
std::vector<std::string> guarantees() {
    return {render(Message::key("backend.text.linkSessions.aLigacaoESempre")),
            render(Message::key("backend.text.linkSessions.oCertificadoEGerado")),
            render(Message::key("backend.text.linkSessions.oZelvoNuncaTe")),
            render(Message::key("backend.text.linkSessions.aLigacaoSoE")),
            render(Message::key("backend.text.linkSessions.quandoFechasASessao"))};
}

// Returns the unexpected itself, so a method can return it directly whatever value its own result
// holds.
std::unexpected<LinkError> store_refused(const StoreError& error) {
    return std::unexpected(LinkError::service_failed(render(error.message())));
}

// The notice is rendered for each answer and is not part of the stored record.
TrustedDevice noted(const transport::StoredTrustedDevice& device) {
    return TrustedDevice{.record_id = device.record_id,
                         .display_name = device.display_name,
                         .first_seen_ms = device.first_seen_ms,
                         .notice = render(transport::remembered_device_note())};
}

// The records that read as devices, in stored order, and those that do not.
struct ReadTrusted {
    std::vector<transport::StoredTrustedDevice> devices;
    std::vector<json::Value> unreadable;
};

// Splits the records without losing one: of three records where the second does not read, two
// become devices and the second is kept as it was. Direction controls are removed from names here,
// so the next write stores the cleaned name.
ReadTrusted read_trusted(const std::vector<json::Value>& records) {
    ReadTrusted read;
    for (const json::Value& record : records) {
        auto device = json::read<StoredDevice>(record);
        if (device)
            read.devices.push_back({.record_id = std::move(device->record_id),
                                    .display_name = remove_bidi_controls(device->display_name),
                                    .first_seen_ms = device->first_seen_ms});
        else read.unreadable.push_back(record);
    }
    return read;
}

}  // namespace

// Replaces the list in memory with what the store holds, even when it was loaded before. A failed
// load returns early and leaves both the list and the loaded flag as they were.
LinkResult<void> LinkState::reload_trusted_devices() {
    const auto stored = store_.load_collection(trusted_collection);
    if (!stored) return store_refused(stored.error());
    auto read = read_trusted(stored->records);
    auto trusted = TRY_MAP(trusted_.lock(), LinkError::from);
    *trusted = std::move(read.devices);
    // Set so that `load_trusted_once` does not load again after this.
    trusted_loaded_ = true;
    return {};
}

// Under the list's lock, so a remember beside it cannot append to a list about to be replaced.
LinkResult<void> LinkState::load_trusted_once() {
    if (trusted_loaded_) return {};
    auto trusted = TRY_MAP(trusted_.lock(), LinkError::from);
    // Asked again under the lock, since another call may have finished the load while this one
    // waited for it.
    if (trusted_loaded_) return {};
    // If the load fails the flag stays unset, so the next call tries again.
    const auto stored = store_.load_collection(trusted_collection);
    if (!stored) return store_refused(stored.error());
    *trusted = read_trusted(stored->records).devices;
    trusted_loaded_ = true;
    return {};
}

// Answers from memory alone and does not load; a poisoned lock gives an empty list.
std::vector<TrustedDevice> LinkState::trusted_devices() {
    std::vector<TrustedDevice> devices;
    if (auto trusted = trusted_.lock())
        for (const auto& device : **trusted) devices.push_back(noted(device));
    return devices;
}

// Writes the devices in memory followed by the stored records that do not read. With A, X, B
// stored, X unreadable, and A, B, C in memory, the result is A, B, C, X. The list must have been
// loaded before this is called, as stored devices missing from memory are dropped by the write.
LinkResult<void> LinkState::write_trusted_back() {
    const auto stored = store_.load_collection(trusted_collection);
    if (!stored) return store_refused(stored.error());
    std::vector<transport::StoredTrustedDevice> devices;
    {
        // The list is copied in its own block, so its lock is not held while the store is written.
        const auto trusted = TRY_MAP(trusted_.lock(), LinkError::from);
        devices = *trusted;
    }
    std::vector<json::Value> records;
    for (const auto& device : devices)
        records.push_back(json::to_value(StoredDevice{.record_id = device.record_id,
                                                      .display_name = device.display_name,
                                                      .first_seen_ms = device.first_seen_ms}));
    // Of what was loaded, only the unreadable records are used; the readable ones are represented
    // by the list in memory.
    for (json::Value& kept : read_trusted(stored->records).unreadable) records.push_back(std::move(kept));
    // Saves against the revision read at the top, the one the carried records came from. A refused
    // save does not undo the change already made in memory.
    if (auto saved = store_.save_collection(trusted_collection, stored->revision, std::move(records)); !saved)
        return store_refused(saved.error());
    return {};
}

// The name the device paired under, from the first open session (in id order) holding it.
LinkResult<std::string> LinkState::display_name_of(std::string_view device_id) {
    const auto sessions = TRY_MAP(sessions_.lock(), LinkError::from);
    for (const auto& [id, session] : *sessions)
        if (const auto found = session.devices.find(std::string(device_id)); found != session.devices.end())
            return found->second.display_name;
    // Reached when no open session holds the device, so a device can be remembered only while it
    // is paired.
    return std::unexpected(LinkError::of(LinkError::Code::DeviceGone));
}

// The entry of that name, and whether it is new. A known name is answered before the limit
// is checked, so a full list still answers its own names.
LinkResult<std::pair<transport::StoredTrustedDevice, bool>> LinkState::remember_name(const std::string& display_name,
                                                                                     std::uint64_t now) {
    // One lock covers the search and the append, so two calls with the same name cannot both add
    // it.
    auto trusted = TRY_MAP(trusted_.lock(), LinkError::from);
    const auto known = std::ranges::find(*trusted, display_name, &transport::StoredTrustedDevice::display_name);
    if (known != trusted->end()) return std::pair{*known, false};
    // With 32 entries a new name is refused, and the error reports 33 against the limit of 32.
    if (trusted->size() >= max_trusted_devices)
        return std::unexpected(LinkError::too_many(trusted->size() + 1, max_trusted_devices));
    auto record_id = random_hex(record_id_bytes, *random_);
    // Nothing has been appended yet, so a failure to draw an id leaves the list unchanged.
    if (!record_id) return std::unexpected(LinkError::of(LinkError::Code::InternalState));
    trusted->push_back({.record_id = std::move(*record_id), .display_name = display_name, .first_seen_ms = now});
    return std::pair{trusted->back(), true};
}

// Marks the device in each open session that holds it, unlike the name lookup, which stops at the
// first.
LinkResult<void> LinkState::mark_remembered(std::string_view device_id) {
    auto sessions = TRY_MAP(sessions_.lock(), LinkError::from);
    for (auto& [id, session] : *sessions)
        if (const auto found = session.devices.find(std::string(device_id)); found != session.devices.end())
            found->second.remembered = true;
    return {};
}

// The name is looked up first, so an unknown device fails before the list is touched, and the list
// is loaded before the search, or a name already stored would look new. Each helper takes and
// releases its own lock, so the sessions' lock and the list's are not held together.
LinkResult<TrustedDevice> LinkState::remember_device(std::string_view device_id) {
    const std::uint64_t now = wall_now_ms();
    const std::string display_name = TRY(display_name_of(device_id));
    TRY_VOID(load_trusted_once());
    const auto [device, added] = TRY(remember_name(display_name, now));
    if (added) TRY_VOID(mark_remembered(device_id));
    // Written for a known name as well: if an earlier write failed, its entry is still in memory,
    // and remembering the device again saves it.
    TRY_VOID(write_trusted_back());
    return noted(device);
}

LinkResult<void> LinkState::forget_device(std::string_view record_id) {
    // Without the load, a record that is stored but not yet in memory would be reported as gone.
    TRY_VOID(load_trusted_once());
    {
        // The block ends before the write, because `write_trusted_back` takes this same lock.
        auto trusted = TRY_MAP(trusted_.lock(), LinkError::from);
        // An id that matches nothing ends here, without a write.
        if (std::erase_if(*trusted, [&](const auto& device) { return device.record_id == record_id; }) == 0)
            return std::unexpected(LinkError::of(LinkError::Code::DeviceGone));
    }
    return write_trusted_back();
}

// Drops the device's arriving transfers, revokes its token at the hub, then removes it from the
// sessions. The transfers go first, so they are dropped even when no token is found and the answer
// is DeviceGone.
LinkResult<void> LinkState::revoke_device(std::string_view device_id) {
    for (const std::uint64_t transfer : transfers_.inbound_ids_for_device(device_id))
        TRY_VOID(transfers_.abandon(transfer));
    const std::string id(device_id);
    std::optional<std::string> token;
    {
        // The token is copied out so that the sessions' lock is free during the call to the hub.
        const auto sessions = TRY_MAP(sessions_.lock(), LinkError::from);
        for (const auto& [session_id, session] : *sessions)
            if (const auto found = session.device_tokens.find(id); found != session.device_tokens.end()) {
                token = found->second;
                break;
            }
    }
    if (!token) return std::unexpected(LinkError::of(LinkError::Code::DeviceGone));
    // Comes before the erase: if the hub refuses, the sessions still hold the device and its
    // token, and the revoke can be tried again.
    if (auto revoked = hub_->revoke_token(*token); !revoked)
        return std::unexpected(LinkError::connection_failed(revoked.error().describe()));
    auto sessions = TRY_MAP(sessions_.lock(), LinkError::from);
    for (auto& [session_id, session] : *sessions) {
        // Erasing an id that a session does not hold does nothing, so the loop needs no test.
        session.device_tokens.erase(id);
        session.devices.erase(id);
    }
    return {};
}

LinkResult<CoverageReport> LinkState::coverage() {
    const auto stored = store_.load_collection(coverage_collection);
    if (!stored) return store_refused(stored.error());
    CoverageReport report{.guarantees = guarantees(),
                          .honest_statement = render(Message::key("backend.text.linkSessions.aindaNaoFoiComprovada"))};
    // A record that does not read is skipped and does not fail the report.
    for (const json::Value& record : stored->records)
        if (auto combination = json::read<ProvenCombination>(record)) report.proven.push_back(std::move(*combination));
    return report;
}

// Stamps the combination with the present time and appends it; equal combinations are not merged,
// so recording one twice leaves two records.
LinkResult<CoverageReport> LinkState::record_combination(const RecordCombinationRequest& combination) {
    const ProvenCombination proven{.platform = combination.platform,
                                   .os_version = combination.os_version,
                                   .browser = combination.browser,
                                   .network = combination.network,
                                   .fingerprint_matched = combination.fingerprint_matched,
                                   .file_sent_both_ways = combination.file_sent_both_ways,
                                   .recorded_ms = wall_now_ms()};
    auto stored = store_.load_collection(coverage_collection);
    if (!stored) return store_refused(stored.error());
    // Taken as raw values, so records that do not read are written back with the rest. Only the
    // records are moved out; the revision stays usable for the save.
    std::vector<json::Value> records = std::move(stored->records);
    records.push_back(json::to_value(proven));
    if (auto saved = store_.save_collection(coverage_collection, stored->revision, std::move(records)); !saved)
        return store_refused(saved.error());
    // Reads the collection again, so the answer shows what was stored, and a failure of that read
    // is returned although the save succeeded.
    return coverage();
}

LinkResult<LinkOverview> LinkState::overview() {
    // Has to come before `trusted_devices`, which reads memory only. A store that cannot be read
    // therefore fails the whole overview.
    TRY_VOID(reload_trusted_devices());
    LinkOverview overview{.sessions = TRY(sessions())};
    overview.trusted = trusted_devices();
    // The parts are gathered one after another, not under one common lock, so a change made
    // meanwhile can show in one part and not in another.
    overview.transfers = TRY(transfers_.status());
    overview.payloads = payload_snapshot();
    overview.control = control_status();
    // Tells only whether a destination is set, not which one.
    overview.destination_chosen = destination().has_value();
    overview.scopes = {LinkScope::Transfer, LinkScope::Present};
    overview.guarantees = guarantees();
    return overview;
}

}  // namespace zelvo::apps::link
