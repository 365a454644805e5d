/*
 * Manages the microphone routes: each slot pairs a configured device and profile with a running
 * DSP lane, and slots naming the same device share one capture producer. Starting a slot takes the
 * device's lease, starts the capture, subscribes to its raw bus and then starts the lane, undoing
 * the earlier steps if a later one fails. Stopping works from the lane back to the device, which
 * is let go with its last route. Three maps hold the state: configured routes and running lanes by
 * slot, producers by device id.
 */
#include "modules/voice/multiroute.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "services/device_leases/lease_refusal.hpp"

namespace zelvo::voice {
namespace {

// Indexed by slot, so lanes sharing a raw bus each subscribe under their own id.
constexpr std::array<std::string_view, MultirouteRuntime::slot_count> raw_consumer_ids = {"zelvo-mic-a", "zelvo-mic-b",
                                                                                          "zelvo-mic-c", "zelvo-mic-d"};
constexpr std::size_t max_profile_id_bytes = 64;

MultiRouteError route_error(MultiRouteErrorCode code, std::string message) {
    return MultiRouteError::make(code, std::move(message));
}

// Joins a failure with the failure of its cleanup; the cleanup's code tells the caller what
// may still be held.
MultiRouteError with_cleanup_failure(std::string_view what, std::string_view first, const MultiRouteError& cleanup) {
    return route_error(cleanup.code, std::string(what) + std::string(first) + "; " + cleanup.message);
}

// Explicit ASCII ranges keep the locale out of the answer; each byte of an accented UTF-8 letter
// is refused.
bool is_profile_id_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

MultiRouteResult<VoiceCaptureLeases> VoiceCaptureLeases::create(
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases) {
    auto owner = device_leases::LeaseOwner::create("com.zelvo.voice", "gate-c-native-capture");
    if (!owner)
        return std::unexpected(route_error(MultiRouteErrorCode::LeaseAcquireFailed,
                                           "the compiled Zelvo Voice lease owner is invalid: " + text(owner.error())));
    return VoiceCaptureLeases{std::move(*owner), std::move(leases)};
}

MultiRouteResult<std::string> validate_profile_id(std::string profileId) {
    // The limit counts bytes and is inclusive: 64 pass, 65 are refused.
    if (profileId.empty() || profileId.size() > max_profile_id_bytes ||
        !std::ranges::all_of(profileId, is_profile_id_character))
        return std::unexpected(route_error(MultiRouteErrorCode::InvalidProfile,
                                           "DSP profile id is empty, unbounded, or contains unsupported characters"));
    return profileId;
}

MultiRouteResult<MicrophoneLease> acquire_microphone_lease(const VoiceCaptureLeases& leases,
                                                           const std::string& deviceId) {
    // The key is checked before anything is acquired, so this failure leaves nothing to release.
    auto key = device_leases::ResourceKey::create(device_leases::ResourceKind::Microphone, deviceId);
    if (!key)
        return std::unexpected(
            route_error(MultiRouteErrorCode::LeaseAcquireFailed,
                        "the enumerated microphone identity is not canonical: " + text(key.error())));
    const device_leases::LeaseClaim claim{*key, std::nullopt, 0, device_leases::LeaseMode::ExclusiveProducer};
    if (auto acquired = leases.coordinator->acquire({claim}, leases.owner); !acquired)
        return std::unexpected(
            route_error(MultiRouteErrorCode::LeaseAcquireFailed, device_leases::refusal_text(acquired.error())));
    // The lease carries its own key, owner and coordinator, so it can be released later without
    // the VoiceCaptureLeases it came from.
    return MicrophoneLease{std::move(*key), leases.owner, leases.coordinator, false};
}

MultiRouteResult<> release_microphone_lease(MicrophoneLease& lease) {
    // The flag makes a repeated release a no-op. It is set only after the coordinator agrees, so a
    // failed release can be tried again.
    if (lease.released) return {};
    if (auto released = lease.coordinator->release_keys({lease.key}, lease.owner); !released)
        return std::unexpected(route_error(MultiRouteErrorCode::LeaseReleaseFailed,
                                           "the microphone lease could not be released: " + released.error().text()));
    lease.released = true;
    return {};
}

MultirouteRuntime::~MultirouteRuntime() {
    (void)stop_all_routes();
    // A producer normally leaves the map with its last route, so this loop stops only those still
    // there without one. A destructor has nobody to report to, hence the discarded results.
    for (auto& [id, entry] : producers_) (void)stop_physical_input(entry);
}

MultiRouteResult<> MultirouteRuntime::configure_slot(RouteConfig config) {
    // A running lane keeps its own copy of the device id and profile, so replacing the route under
    // it would make the two disagree.
    if (lanes_.contains(config.slot))
        return std::unexpected(route_error(MultiRouteErrorCode::RouteActive,
                                           "stop a route before changing its physical input or DSP profile"));
    const std::uint8_t slot = config.slot;
    routes_.insert_or_assign(slot, std::move(config));
    return {};
}

MultiRouteResult<MultirouteStatus> MultirouteRuntime::update_slot_profile(std::uint8_t slot,
                                                                          const DspLaneProfile& profile) {
    const auto route = routes_.find(slot);
    if (route == routes_.end())
        return std::unexpected(route_error(MultiRouteErrorCode::RouteNotConfigured,
                                           "configure the fixed Zelvo Mic slot before updating its profile"));
    // The route changes first, so the next start uses the new profile even if the running lane
    // refuses it. The lane's own copy changes only once the lane has accepted, which keeps the
    // snapshot true to what was handed to the worker.
    route->second.profile = profile;
    if (const auto lane = lanes_.find(slot); lane != lanes_.end()) {
        if (auto updated = lane->second.lane->update_profile(profile); !updated)
            return std::unexpected(std::move(updated).error());
        lane->second.profile = profile;
    }
    return snapshot();
}

MultiRouteResult<MultirouteStatus> MultirouteRuntime::start_physical_input(std::uint8_t slot) {
    if (lanes_.contains(slot)) return snapshot();
    const auto route = routes_.find(slot);
    // The range check also protects the raw_consumer_ids lookup below, since configure_slot stores
    // a route under whatever slot number it is given.
    if (route == routes_.end() || slot >= slot_count)
        return std::unexpected(route_error(MultiRouteErrorCode::RouteNotConfigured,
                                           "configure the fixed Zelvo Mic slot before starting it"));
    const RouteConfig& config = route->second;

    // Remembered for the failure paths: a producer that was already there serves other slots and
    // must survive this slot's failed start.
    const bool existed = producers_.contains(config.deviceId);
    if (!existed) {
        auto rawBus = AudioBusRegistry::create_standard();
        // The lease comes before the capture, so the device is not opened while someone else holds
        // it. If the capture then fails, the lease is given back here, because no map entry owns
        // it yet.
        auto lease = acquire_microphone_lease(leases_, config.deviceId);
        if (!lease) return std::unexpected(std::move(lease).error());
        auto producer = NativeCaptureDispatcher::start(options_.capture, config.deviceId, rawBus);
        if (!producer) {
            auto released = release_microphone_lease(*lease);
            if (released) return std::unexpected(std::move(producer).error());
            return std::unexpected(with_cleanup_failure(
                "physical input start failed and its lease could not be released: ", producer.error().message,
                released.error()));
        }
        // From here on the entry owns lease, producer and bus, and the later failure paths undo
        // all three through rollback_producer.
        producers_.emplace(config.deviceId,
                           ProducerEntry{std::move(*lease), std::move(*producer), std::move(rawBus), {}});
    }
    ProducerEntry& entry = producers_.at(config.deviceId);

    auto raw = entry.rawBus->subscribe(raw_consumer_ids[slot]);
    if (!raw) {
        const std::string why(text(raw.error()));
        if (auto rolled_back = rollback_producer(config.deviceId, existed); !rolled_back)
            return std::unexpected(with_cleanup_failure(
                "the raw-bus subscription failed and producer rollback also failed: ", why, rolled_back.error()));
        return std::unexpected(route_error(MultiRouteErrorCode::AudioBusUnavailable, why));
    }

    // Each start makes a new processed bus, so a consumer subscribed during an earlier run of the
    // slot must subscribe again after a restart.
    auto processed = AudioBusRegistry::create_standard();
    auto lane = DspLane::start(slot, config.profile, std::move(*raw), processed, options_.laneThreads);
    if (!lane) {
        if (auto rolled_back = rollback_producer(config.deviceId, existed); !rolled_back)
            return std::unexpected(with_cleanup_failure(
                "the DSP lane failed and producer rollback also failed: ", lane.error().message, rolled_back.error()));
        return std::unexpected(std::move(lane).error());
    }
    // The slot is recorded only once its lane runs, so a failed start never counts as a route of
    // the producer.
    entry.routes.insert(slot);
    lanes_.emplace(slot, LaneEntry{std::move(*lane), config.deviceId, config.profile, std::move(processed)});
    return snapshot();
}

MultiRouteResult<> MultirouteRuntime::rollback_producer(const std::string& deviceId, bool existed) {
    if (existed) return {};
    // Extracting takes the entry out of the map before it is stopped, while the node keeps it
    // alive until this call returns.
    auto node = producers_.extract(deviceId);
    if (node.empty()) return {};
    return stop_physical_input(node.mapped());
}

// Stops the capture before releasing the lease, so the device is not offered to others while still
// being read. A failed stop does not prevent the release attempt; when both fail, the stop error
// is the one returned.
MultiRouteResult<> MultirouteRuntime::stop_physical_input(ProducerEntry& entry) {
    std::optional<MultiRouteError> stop_error;
    // The exchange leaves the entry without a producer, so a second call does not stop it twice.
    if (auto producer = std::exchange(entry.producer, nullptr)) {
        if (auto stopped = producer->stop(); !stopped) stop_error = std::move(stopped).error();
    }
    std::optional<MultiRouteError> release_error;
    if (entry.lease) {
        if (auto released = release_microphone_lease(*entry.lease); !released) {
            release_error = std::move(released).error();
        } else {
            entry.lease.reset();
        }
    }
    if (stop_error) return std::unexpected(std::move(*stop_error));
    if (release_error) return std::unexpected(std::move(*release_error));
    return {};
}

MultiRouteResult<> MultirouteRuntime::stop_route(std::uint8_t slot) {
    // The node keeps the lane entry, and the device id read below, alive to the end of the call. A
    // slot that is not running is a success.
    auto node = lanes_.extract(slot);
    if (node.empty()) return {};
    LaneEntry& lane = node.mapped();
    auto lane_stopped = lane.lane->stop();
    MultiRouteResult<> input_stopped;
    if (const auto producer = producers_.find(lane.deviceId); producer != producers_.end()) {
        producer->second.routes.erase(slot);
        // If slots 0 and 1 share a microphone, stopping 0 leaves route 1 and the capture goes on;
        // stopping 1 then empties the set and stops the device.
        if (producer->second.routes.empty()) {
            auto entry = producers_.extract(producer);
            input_stopped = stop_physical_input(entry.mapped());
        }
    }
    // The input has been dealt with by now whatever the lane answered; the lane's error takes
    // precedence over the input's.
    if (!lane_stopped) return lane_stopped;
    return input_stopped;
}

MultiRouteResult<MultirouteStatus> MultirouteRuntime::stop_all_routes() {
    std::optional<MultiRouteError> first;
    // A signed counter is needed: an unsigned one would never fall below 0 and end the loop. Every
    // slot is tried from 3 down to 0, and only the first error met is returned.
    for (int slot = slot_count - 1; slot >= 0; --slot) {
        auto stopped = stop_route(static_cast<std::uint8_t>(slot));
        if (!stopped && !first) first = std::move(stopped).error();
    }
    if (first) return std::unexpected(std::move(*first));
    return snapshot();
}

MultiRouteResult<std::shared_ptr<AudioBusSubscription>> MultirouteRuntime::subscribe_processed(
    std::uint8_t slot, std::string_view consumerId) {
    // A slot that is configured but not running has no processed bus, so it is refused like an
    // unknown one.
    const auto lane = lanes_.find(slot);
    if (lane == lanes_.end())
        return std::unexpected(
            route_error(MultiRouteErrorCode::RouteNotConfigured, "the Zelvo Mic route is not active"));
    auto subscription = lane->second.processedBus->subscribe(consumerId);
    if (!subscription)
        return std::unexpected(
            route_error(MultiRouteErrorCode::AudioBusUnavailable, std::string(text(subscription.error()))));
    return std::move(*subscription);
}

MultirouteStatus MultirouteRuntime::snapshot() {
    MultirouteStatus status;
    for (auto& [id, entry] : producers_) {
        ProducerStatus producer{{entry.routes.begin(), entry.routes.end()}, {}};
        // An entry whose producer has been taken out for stopping reports default telemetry.
        if (entry.producer) producer.telemetry = entry.producer->telemetry();
        status.producers.push_back(std::move(producer));
    }
    // A producer serving no route orders first.
    std::ranges::stable_sort(status.producers, [](const ProducerStatus& a, const ProducerStatus& b) {
        // Two empty lists compare as equal, which the sort's ordering rules require, and front()
        // is never called on an empty one. Producers with routes {2} and {0, 1} come out as {0,
        // 1}, then {2}.
        if (a.routes.empty() || b.routes.empty()) return a.routes.empty() && !b.routes.empty();
        return a.routes.front() < b.routes.front();
    });
    // Every slot gets an entry, configured or not, so the position in the list equals the slot
    // number.
    for (std::uint8_t slot = 0; slot < slot_count; ++slot) {
        LaneStatus lane_status;
        lane_status.slot = slot;
        const auto route = routes_.find(slot);
        const auto lane = lanes_.find(slot);
        lane_status.configured = route != routes_.end();
        const DspLaneProfile* profile = nullptr;
        if (lane != lanes_.end()) {
            // The running lane's profile wins over the configured one; the two differ after an
            // update the lane refused.
            profile = &lane->second.profile;
            lane_status.counters = lane->second.lane->counters();
            lane_status.peaks = lane->second.lane->peaks();
            lane_status.running = true;
            const auto producer = producers_.find(lane->second.deviceId);
            // True when at least one other slot is fed by the same capture.
            lane_status.shared = producer != producers_.end() && producer->second.routes.size() > 1;
        } else if (route != routes_.end()) {
            profile = &route->second.profile;
        }
        if (profile) {
            lane_status.hasProfile = true;
            lane_status.revision = profile->revision();
            lane_status.profileId = profile->profileId();
        }
        status.lanes.push_back(std::move(lane_status));
    }
    status.producerCount = producers_.size();
    status.laneCount = lanes_.size();
    return status;
}

DspLane* MultirouteRuntime::lane_for_test(std::uint8_t slot) {
    const auto lane = lanes_.find(slot);
    // The pointer is borrowed: it is good only until the slot is stopped.
    return lane == lanes_.end() ? nullptr : lane->second.lane.get();
}

}  // namespace zelvo::voice
