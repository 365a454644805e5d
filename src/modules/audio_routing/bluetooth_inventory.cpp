/*
 * Runs one Bluetooth query from start to finish and turns its records into a sorted device list
 * with three-valued answers. The run starts the query through the port, waits by polling a small
 * mutex-guarded channel that the completion handler fills, and copies the returned records into
 * observations. Only then does it read the container of each audio endpoint, and the merge joins
 * the two sides by container GUID. Failures of the query as a whole end the run with a text, while
 * gaps in single records or endpoints only mark the result partial. The port must be begun before
 * any other call on it, and a guard ends it on every way out.
 */
#include "modules/audio_routing/bluetooth_inventory.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/text_case.hpp"
#include "modules/audio_routing/application_identity.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio_routing {

namespace {

using platform::AsyncStatus;
using platform::Guid128;

// The association endpoints of the Bluetooth and Bluetooth LE protocols.
constexpr std::string_view association_selector =
    "(System.Devices.Aep.ProtocolId:=\"{e0cbf06c-cd8b-4647-bb8a-263b43f0f974}\" OR "
    "System.Devices.Aep.ProtocolId:=\"{bb7bb05e-5972-42b5-94fc-76eaa7084d49}\")";
// These names serve twice: extra_properties asks the query for them, and read_flag and
// read_container look them up in the records. A name used for a lookup but left out of
// extra_properties would not have been asked for, and its value could stay unknown.
constexpr std::string_view paired_property = "System.Devices.Aep.IsPaired";
constexpr std::string_view connected_property = "System.Devices.Aep.IsConnected";
constexpr std::string_view container_property = "System.Devices.Aep.ContainerId";
constexpr std::array<std::string_view, 3> extra_properties{paired_property, connected_property, container_property};

constexpr std::string_view unnamed_device = "Dispositivo Bluetooth";
// Counted by count_characters, not in bytes. It bounds both the endpoint ids handed to the port
// and the device ids accepted by the merge.
constexpr std::size_t id_character_limit = 2048;
// Added by cancelled_failure whenever no terminal status was seen. On those paths finish_terminal
// is not called, so neither results() nor close() runs.
constexpr std::string_view abandoned =
    "cancellation was requested but no terminal state was observed; the operation was abandoned without Close and "
    "its final outcome is unknown";

// A value outside the enumerators matches no case and also falls through to "Unknown".
std::string_view status_word(AsyncStatus status) {
    switch (status) {
        case AsyncStatus::Started: return "Started";
        case AsyncStatus::Completed: return "Completed";
        case AsyncStatus::Canceled: return "Canceled";
        case AsyncStatus::Error: return "Error";
        case AsyncStatus::Unknown: break;
    }
    return "Unknown";
}

// Started and Unknown are not terminal. Only a terminal status lets await_inventory_completion go
// on to finish_terminal.
bool is_terminal(AsyncStatus status) {
    return status == AsyncStatus::Completed || status == AsyncStatus::Canceled || status == AsyncStatus::Error;
}

// The capacity-1 channel the completion handler sends its status through. The sender marks it
// when it is released without having sent anything.
struct StatusChannel {
    // Guards both fields below, since the handler may write them while the waiting code reads
    // them.
    std::mutex mutex;
    // Empty until the first send and not changed after it.
    std::optional<AsyncStatus> status;
    bool sender_gone = false;
};

// The handler holds this object through a shared_ptr, so copies of the handler share one sender.
// The destructor therefore marks the channel once, when the last copy is gone, and not when some
// intermediate copy dies.
class StatusSender {
public:
    explicit StatusSender(std::shared_ptr<StatusChannel> channel) : channel_(std::move(channel)) {}
    StatusSender(const StatusSender&) = delete;
    StatusSender& operator=(const StatusSender&) = delete;
    ~StatusSender() {
        const std::lock_guard lock(channel_->mutex);
        channel_->sender_gone = true;
    }
    void send(AsyncStatus status) {
        const std::lock_guard lock(channel_->mutex);
        // The first status wins and later ones are dropped. A value ordered above Error is stored
        // as Unknown, so the waiting side sees a non-terminal status instead of an unexpected
        // number.
        if (!channel_->status) channel_->status = status > AsyncStatus::Error ? AsyncStatus::Unknown : status;
    }

private:
    std::shared_ptr<StatusChannel> channel_;
};

struct SenderGone {};
// The wait ran out while the sender still existed, so a status may still come. SenderGone means
// that none can come any more.
struct NoStatusYet {};
using Waited = std::variant<AsyncStatus, SenderGone, NoStatusYet>;

// Looks at the channel until a status arrives, the sender goes or `wait` has passed.
Waited wait_for_status(StatusChannel& channel, const WaitTiming& timing, std::chrono::milliseconds wait) {
    // The deadline is on the clock passed in through timing, in whole milliseconds.
    const std::uint64_t deadline = timing.clock->now_ms() + static_cast<std::uint64_t>(wait.count());
    for (;;) {
        {
            const std::lock_guard lock(channel.mutex);
            // The status is tested before sender_gone because a handler that sends and is then
            // released sets both. The other order would lose a status that did arrive.
            if (channel.status) return *channel.status;
            if (channel.sender_gone) return SenderGone{};
        }
        // The time is tested after the channel, so even a wait of zero looks once, and a status
        // that arrives during the last pause is still found. The lock is already released here, so
        // the pause does not hold up the sender.
        if (timing.clock->now_ms() >= deadline) return NoStatusYet{};
        timing.pause(bluetooth_poll_interval);
    }
}

// GetResults and then Close, always both.
std::expected<platform::BluetoothDeviceCollection, std::string> finish_terminal(platform::BluetoothQuery& query,
                                                                                AsyncStatus status) {
    // results() comes before close(), and its failure does not skip the close. The status is
    // judged only after both calls, so each branch below can report what either of them said.
    auto results = query.results();
    const auto closed = query.close();
    if (status == AsyncStatus::Completed) {
        // Success needs all three: status Completed, readable results and a clean close. Results
        // whose operation did not close are discarded and reported as a failure.
        if (results && closed) return std::move(*results);
        if (results)
            return std::unexpected("Bluetooth inventory completed but its operation did not close: " +
                                   platform::describe(closed.error()));
        if (closed) return std::unexpected(platform::describe(results.error()));
        return std::unexpected(fmt::format("{}; Bluetooth inventory close also failed: {}",
                                           platform::describe(results.error()), platform::describe(closed.error())));
    }
    // Canceled and Error end here, and they fail even when results() and close() both succeed.
    std::string text = fmt::format("Bluetooth inventory ended with terminal status {}", status_word(status));
    if (!results) text += "; GetResults reported: " + platform::describe(results.error());
    if (!closed) text += "; Close reported: " + platform::describe(closed.error());
    return std::unexpected(std::move(text));
}

// A failure after cancellation: the text, the cancellation's own failure, and what became of
// the operation.
std::string cancelled_failure(std::string text, const std::expected<void, platform::AudioCallError>& cancelled,
                              std::optional<std::string> cleanup, bool terminal_seen) {
    // The parts are appended in a fixed order: the cancellation's failure, the cleanup's failure,
    // then the note that the operation was abandoned.
    if (!cancelled) text += "; cancel failed: " + platform::describe(cancelled.error());
    if (cleanup) text += "; terminal cleanup reported: " + *cleanup;
    if (!terminal_seen) text += "; " + std::string(abandoned);
    return text;
}

// Each path either sees a terminal status and finishes the query, or asks for cancellation and
// returns a failure. Only a Completed status within the first wait can give a collection.
std::expected<platform::BluetoothDeviceCollection, std::string> await_inventory_completion(
    platform::BluetoothQuery& query, const WaitTiming& timing) {
    const auto channel = std::make_shared<StatusChannel>();
    {
        // The inner scope drops the local reference to the sender before the wait starts. Were it
        // kept, the sender would outlive a discarded handler, sender_gone would stay false and the
        // wait would run to its full deadline.
        auto sender = std::make_shared<StatusSender>(channel);
        const auto registered = query.on_completed([sender](AsyncStatus status) { sender->send(status); });
        if (!registered) {
            const auto cancelled = query.cancel();
            return std::unexpected(cancelled_failure(
                "could not register Bluetooth inventory completion: " + platform::describe(registered.error()),
                cancelled, std::nullopt, false));
        }
    }
    const Waited first = wait_for_status(*channel, timing, bluetooth_query_deadline);
    if (const auto* status = std::get_if<AsyncStatus>(&first)) {
        if (is_terminal(*status)) return finish_terminal(query, *status);
        // No second wait follows, because the channel keeps its first status and could not show a
        // later terminal one.
        const auto cancelled = query.cancel();
        return std::unexpected(cancelled_failure(
            fmt::format("Bluetooth inventory completion reported a non-terminal status: {}", status_word(*status)),
            cancelled, std::nullopt, false));
    }
    if (std::holds_alternative<SenderGone>(first)) {
        const auto cancelled = query.cancel();
        return std::unexpected(cancelled_failure("Bluetooth inventory completion ended without a terminal status",
                                                 cancelled, std::nullopt, false));
    }
    const auto cancelled = query.cancel();
    // Cancellation is only a request, so the operation gets a further 250 ms to reach a terminal
    // status that allows results() and close().
    const Waited late = wait_for_status(*channel, timing, bluetooth_cancel_grace);
    const std::string deadline_text = "Bluetooth inventory exceeded its deadline and cancellation was requested";
    if (const auto* status = std::get_if<AsyncStatus>(&late)) {
        if (is_terminal(*status)) {
            // The query is finished for cleanup only; its collection is dropped even if it
            // completed during the grace period. A late Canceled makes finish_terminal fail, so
            // its text is appended as the cleanup report, while a late Completed that closes well
            // adds nothing.
            const auto finished = finish_terminal(query, *status);
            return std::unexpected(cancelled_failure(deadline_text, cancelled,
                                                     finished ? std::nullopt : std::optional(finished.error()), true));
        }
        return std::unexpected(cancelled_failure(
            fmt::format("Bluetooth inventory exceeded its deadline; cancellation returned a non-terminal status: {}",
                        status_word(*status)),
            cancelled, std::nullopt, false));
    }
    // Reached when the grace period brought no status, whether the sender went away or the time
    // ran out.
    return std::unexpected(cancelled_failure(deadline_text, cancelled, std::nullopt, false));
}

// A flag property: yes or no when it holds a boolean; unknown when it is missing or holds
// anything else (which also makes the observation incomplete).
YesNoUnknown read_flag(const platform::BluetoothDeviceRecord& record, std::string_view name) {
    const auto found = record.properties.find(name);
    if (found == record.properties.end()) return YesNoUnknown::Unknown;
    if (const bool* value = std::get_if<bool>(&found->second)) return *value ? YesNoUnknown::Yes : YesNoUnknown::No;
    return YesNoUnknown::Unknown;
}

// A property of another type counts as missing. Either way the observation becomes incomplete, and
// the merge keys the device by its id instead.
std::optional<Guid128> read_container(const platform::BluetoothDeviceRecord& record) {
    const auto found = record.properties.find(container_property);
    if (found == record.properties.end()) return std::nullopt;
    if (const auto* guid = std::get_if<Guid128>(&found->second)) return *guid;
    return std::nullopt;
}

// The record must have an id, since it is dereferenced unchecked; run_bluetooth_audio_inventory
// skips records without one. A missing name gets the placeholder and does not make the observation
// incomplete.
BluetoothDeviceObservation observe(const platform::BluetoothDeviceRecord& record) {
    BluetoothDeviceObservation observation{.container = read_container(record),
                                           .device_id = *record.id,
                                           .name = record.name ? *record.name : std::string(unnamed_device),
                                           .paired = read_flag(record, paired_property),
                                           .connected = read_flag(record, connected_property)};
    observation.complete = observation.paired != YesNoUnknown::Unknown &&
                           observation.connected != YesNoUnknown::Unknown && observation.container.has_value();
    return observation;
}

// Gives one entry per endpoint, in the same order. An endpoint whose container can't be read keeps
// ok false instead of being left out, because active_for_audio must know about the gap before it
// answers No.
std::vector<EndpointContainer> read_endpoint_containers(platform::BluetoothInventoryPort& port,
                                                        std::span<const TopologyEndpoint> endpoints) {
    std::vector<EndpointContainer> containers;
    containers.reserve(endpoints.size());
    for (const TopologyEndpoint& endpoint : endpoints) {
        EndpointContainer container;
        // An id with an embedded zero or beyond the character limit is not passed to the port at
        // all.
        if (endpoint.id.find('\0') == std::string::npos && count_characters(endpoint.id) <= id_character_limit) {
            if (const auto text = port.endpoint_container_id(endpoint.id)) {
                if (const auto guid = parse_container_guid(*text)) container = {true, *guid};
            }
        }
        containers.push_back(container);
    }
    return containers;
}

// Zero padding gives 32 digits for every GUID, so high 1 and low 2 become fifteen zeros, 1,
// fifteen zeros, 2. Without it, different GUIDs could share one key.
std::string guid_hex(const Guid128& guid) { return fmt::format("{:016x}{:016x}", guid.high, guid.low); }

// One Yes decides, and No needs both sides. Yes with Unknown gives Yes, while No with Unknown
// gives Unknown, since the unknown side might have been a Yes.
YesNoUnknown either(YesNoUnknown left, YesNoUnknown right) {
    if (left == YesNoUnknown::Yes || right == YesNoUnknown::Yes) return YesNoUnknown::Yes;
    if (left == YesNoUnknown::No && right == YesNoUnknown::No) return YesNoUnknown::No;
    return YesNoUnknown::Unknown;
}

// The state gathered under one device key. The container is the same for all observations of a
// key, so only the other fields change while merging.
struct MergedDevice {
    std::optional<Guid128> container;
    std::string display_name;
    YesNoUnknown paired;
    YesNoUnknown connected;
    bool complete;
};

// A match gives Yes even if other endpoints could not be read. No is given only when every
// endpoint was read, and an empty endpoint list counts as that.
YesNoUnknown active_for_audio(const std::optional<Guid128>& container, std::span<const EndpointContainer> containers) {
    if (!container) return YesNoUnknown::Unknown;
    if (std::ranges::any_of(containers, [&](const EndpointContainer& c) { return c.ok && c.container == *container; }))
        return YesNoUnknown::Yes;
    return std::ranges::all_of(containers, &EndpointContainer::ok) ? YesNoUnknown::No : YesNoUnknown::Unknown;
}

}  // namespace

// For example, "{00112233-4455-6677-8899-aabbccddeeff}" gives high 0x0011223344556677 and low
// 0x8899aabbccddeeff.
std::optional<Guid128> parse_container_guid(std::u16string_view text) {
    const auto decoded = utf16_to_utf8(text.substr(0, text.find(u'\0')));
    if (!decoded) return std::nullopt;
    std::string_view digits = trim_unicode_whitespace(*decoded);
    while (!digits.empty() && (digits.front() == '{' || digits.front() == '}')) digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == '{' || digits.back() == '}')) digits.remove_suffix(1);
    // 32 hexadecimal digits and 4 dashes.
    if (digits.size() != 36) return std::nullopt;
    std::string hex;
    for (std::size_t index = 0; index < digits.size(); ++index) {
        const char c = digits[index];
        const bool dash_place = index == 8 || index == 13 || index == 18 || index == 23;
        // Rejects both a dash in a wrong place and another character where a dash belongs.
        if (dash_place != (c == '-')) return std::nullopt;
        if (dash_place) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        hex.push_back(c);
    }
    // The loop has left exactly 32 hexadecimal digits, so each half of 16 fits 64 bits and
    // std::stoull has no reason to throw.
    return Guid128{std::stoull(hex.substr(0, 16), nullptr, 16), std::stoull(hex.substr(16), nullptr, 16)};
}

// Observations with the same container become one device, and those without a container stay apart
// by device id. The work runs in fixed steps: sort, merge by key, drop devices of no interest,
// sort for display.
BluetoothInventoryResult merge_bluetooth_inventory(std::vector<BluetoothDeviceObservation> observations,
                                                   std::span<const EndpointContainer> containers, bool all_read) {
    // Sorting first makes the result independent of the order in which the records came. Devices
    // without a container go first, then the order is by container and device id.
    std::ranges::stable_sort(observations, [](const auto& left, const auto& right) {
        if (left.container.has_value() != right.container.has_value()) return !left.container.has_value();
        // Past the line above, both containers are present or both are missing. Two missing ones
        // compare equal, so the dereference happens only when both hold a value.
        if (left.container != right.container) return *left.container < *right.container;
        return left.device_id < right.device_id;
    });
    bool complete = all_read && std::ranges::all_of(containers, &EndpointContainer::ok);
    std::map<std::string, MergedDevice> merged;
    for (const auto& observation : observations) {
        // The observation is dropped, but the gap is recorded so that the result becomes partial.
        if (count_characters(observation.device_id) > id_character_limit) {
            complete = false;
            continue;
        }
        std::string key = observation.container ? "container:" + guid_hex(*observation.container)
                                                : "association-endpoint:" + observation.device_id;
        std::string name = bounded_display_text(observation.name, unnamed_device);
        // If the key already exists, try_emplace leaves the stored device as it is, and the code
        // below folds this observation into it.
        auto [entry, inserted] = merged.try_emplace(
            std::move(key),
            MergedDevice{observation.container, name, observation.paired, observation.connected, observation.complete});
        if (inserted) continue;
        MergedDevice& device = entry->second;
        device.paired = either(device.paired, observation.paired);
        device.connected = either(device.connected, observation.connected);
        device.complete = device.complete && observation.complete;
        // The name that sorts first in lower case wins. Names equal apart from case keep the
        // earlier one, which the sort above has made the one with the lower device id.
        if (unicode_lower(name) < unicode_lower(device.display_name)) device.display_name = std::move(name);
    }
    BluetoothInventoryResult result;
    for (const auto& [key, device] : merged) {
        // Done before the filter below, so an incomplete device makes the result partial even when
        // it is not listed.
        complete = complete && device.complete;
        const YesNoUnknown active = active_for_audio(device.container, containers);
        // A device is listed only if at least one of the three answers is Yes. One that is
        // unpaired, disconnected and of unknown audio use is left out.
        if (active != YesNoUnknown::Yes && device.paired != YesNoUnknown::Yes && device.connected != YesNoUnknown::Yes)
            continue;
        result.devices.push_back({key, device.display_name, device.paired, device.connected, active});
    }
    std::ranges::stable_sort(result.devices, [](const BluetoothAudioDevice& left, const BluetoothAudioDevice& right) {
        const std::string left_name = unicode_lower(left.display_name);
        const std::string right_name = unicode_lower(right.display_name);
        // Keys are unique, so they settle the order of devices whose names differ only in case.
        if (left_name != right_name) return left_name < right_name;
        return left.device_key < right.device_key;
    });
    result.partial = !complete;
    result.detail = i18n::translate(complete ? "backend.audioBluetoothInventory.bluetoothInventoryCompletedIn"
                                             : "backend.audioBluetoothInventory.windowsReturnedIncompleteBluetooth");
    return result;
}

// The endpoints are not touched until the Bluetooth query has succeeded and its records have been
// copied.
std::expected<BluetoothInventoryResult, std::string> run_bluetooth_audio_inventory(
    platform::BluetoothInventoryPort& port, std::span<const TopologyEndpoint> endpoints, const WaitTiming& timing) {
    if (auto begun = port.begin_inventory(); !begun)
        return std::unexpected("could not initialise the Bluetooth inventory apartment: " +
                               platform::describe(begun.error()));
    // Created only after begin_inventory succeeded, so a failed begin is not followed by an end.
    // Because it is declared before query and collection, they are destroyed first, while the
    // inventory is still begun.
    struct EndInventory {
        platform::BluetoothInventoryPort& port;
        ~EndInventory() { port.end_inventory(); }
    } end_inventory{port};

    auto query = port.find_association_endpoints(association_selector, extra_properties);
    if (!query) return std::unexpected("could not start Bluetooth inventory: " + platform::describe(query.error()));
    auto collection = await_inventory_completion(**query, timing);
    if (!collection) return std::unexpected(std::move(collection).error());
    if (!collection->size)
        return std::unexpected("could not size Bluetooth inventory: " + platform::describe(collection->size.error()));
    // Too many devices fail the run instead of being cut to the first 64.
    if (*collection->size > bluetooth_device_limit)
        return std::unexpected(std::string("the Bluetooth inventory exceeded its compiled device limit"));

    std::vector<BluetoothDeviceObservation> observations;
    bool all_read = true;
    for (std::size_t index = 0; index < *collection->size; ++index) {
        // The loop follows the reported size, not the number of records. With a size of 3 and only
        // 2 records, index 2 counts as unreadable and the result becomes partial.
        const bool readable = index < collection->records.size() && collection->records[index] &&
                              collection->records[index]->id.has_value();
        if (!readable) {
            all_read = false;
            continue;
        }
        observations.push_back(observe(*collection->records[index]));
    }
    // Without the enumerator no endpoint could be matched, so this fails the whole run, unlike a
    // single unreadable endpoint.
    if (auto opened = port.open_endpoint_enumerator(); !opened)
        return std::unexpected("could not create the audio endpoint enumerator: " + platform::describe(opened.error()));
    const auto containers = read_endpoint_containers(port, endpoints);
    return merge_bluetooth_inventory(std::move(observations), containers, all_read);
}

}  // namespace zelvo::audio_routing
