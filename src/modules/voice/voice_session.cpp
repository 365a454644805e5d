/*
 * Runs one live microphone route through a DSP profile and plays the processed sound on up to two
 * render endpoints. A refresh turns a device listing into tokens, a start trades a token for a
 * running route, outputs then subscribe to that route, and a close takes it all down in reverse.
 * The work guard in the shared state is the mark of a running session: it is set last in a start
 * and taken out in a close, and the other operations test it. Commands that carry an expected
 * revision are refused when the state has moved on, so callers go on from the revision in the last
 * status.
 */
#include "modules/voice/voice_session.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "core/saturating.hpp"
#include "core/text.hpp"
#include "modules/voice/voice_devices.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::voice {
namespace {

// The one runtime slot this session configures, starts, updates, subscribes to and reads telemetry
// from; these uses must agree.
constexpr std::uint8_t microphone_slot = 0;
constexpr std::string_view profile_prefix = "hub-mica-";
constexpr std::string_view transition_key = "backend.voiceSession.midTransition";
constexpr std::string_view identity_mismatch_key = "backend.voiceSession.identityNotConfirmed";
constexpr std::string_view unknown_action_key = "backend.voiceSession.unknownShortcut";
constexpr std::string_view no_session_key = "backend.voiceSession.noPhysicalSession";
constexpr std::string_view ledger_poisoned_text =
    "the active-work ledger is unavailable because its state lock was poisoned";
constexpr std::string_view toggle_action = "voice.toggle_engine";

// The state and reason are fixed codes, the same in every status; only the message goes through
// translation.
VirtualMicrophoneAvailability no_virtual_microphone() {
    return {"unavailable", "endpointNotInstalled", i18n::translate("backend.voiceSession.noVirtualMicrophone")};
}

// Saturating, so a counter at its maximum stays there instead of wrapping to 0, where revisions
// handed out long ago would match again.
void raise(std::uint64_t& counter) { counter = saturating_add(counter, 1); }

std::string with_message(std::string_view key, const std::string& message) {
    return i18n::translate_with(key, {{"message", message}});
}

// The devices a refresh keeps: ids not blank, each id once, at most 32, defaults first.
template <class Device>
std::vector<Device> kept_devices(const std::vector<Device>& devices) {
    std::vector<Device> kept;
    for (const Device& device : devices) {
        // Counts the devices kept so far, not those looked at, so blank and repeated ids use up
        // none of the places.
        if (kept.size() == candidate_token_limit) break;
        if (trim_unicode_whitespace(device.id).empty()) continue;
        // The first entry with an id wins; a later one is dropped even if its name or default flag
        // differs.
        if (std::ranges::any_of(kept, [&](const Device& k) { return k.id == device.id; })) continue;
        kept.push_back(device);
    }
    // Stable, so the listing order survives within each group: A, B (default), C becomes B, A, C.
    std::ranges::stable_sort(kept, [](const Device& a, const Device& b) { return a.isDefault && !b.isDefault; });
    return kept;
}

// Starts a registry's new listing: no token of an earlier one verifies any more. The
// identities of the kept devices, in their order.
template <class Device>
std::vector<DeviceIdentity> renew_registry(VoiceCandidateRegistry& registry, const std::vector<Device>& kept) {
    // Entry i of the result belongs to kept[i]. Both refreshes index the two lists together when
    // they issue tokens, so no device may be skipped here.
    std::vector<DeviceIdentity> identities;
    for (const Device& device : kept) identities.push_back(device_identity(device.id));
    registry.clear_tokens();
    registry.advance_revision();
    registry.observe_candidate_set(identities);
    return identities;
}

// The index into the per-role arrays of the state: Monitor is 0 and VirtualCable is 1, from the
// order of the enum. Those arrays hold two entries, so a further role needs them enlarged, and
// other_role and output_roles extended.
std::size_t slot_of(VoiceOutputRole role) { return static_cast<std::size_t>(role); }

VoiceOutputRole other_role(VoiceOutputRole role) {
    return role == VoiceOutputRole::Monitor ? VoiceOutputRole::VirtualCable : VoiceOutputRole::Monitor;
}

// The close and teardown order.
constexpr std::array output_roles = {VoiceOutputRole::Monitor, VoiceOutputRole::VirtualCable};

// Reads the first producer and the microphone lane only. Without a producer, or with a lane that
// does not run, the matching counters stay 0 and the optional values stay empty.
VoicePhysicalTelemetry telemetry_of(const MultirouteStatus& runtime) {
    VoicePhysicalTelemetry telemetry;
    std::uint64_t producer_losses = 0;
    if (!runtime.producers.empty()) {
        const ProducerTelemetry& producer = runtime.producers.front().telemetry;
        // The rate is given only while the device captures; the counters below are taken over even
        // when it does not.
        if (producer.capturing) telemetry.sampleRate = producer.sampleRate;
        telemetry.capturedFrames = producer.framesCaptured;
        telemetry.callbackDropouts = producer.dropped;
        producer_losses = producer.busLosses;
    }
    std::uint64_t lane_losses = 0;
    const LaneStatus& lane = runtime.lanes.at(microphone_slot);
    if (lane.running) {
        telemetry.processedFrames = lane.counters.samples;
        lane_losses = lane.counters.losses;
        // Before the first counted frame the peaks stay empty, which a reader can tell apart from
        // a measured peak of 0.
        if (lane.counters.frames != 0) {
            telemetry.inputPeak = lane.peaks.input;
            telemetry.processedPeak = lane.peaks.processed;
        }
    }
    // Losses on both sides of the bus in one number: 3 lost by the producer and 2 by the lane give
    // 5.
    telemetry.busDrops = saturating_add(producer_losses, lane_losses);
    return telemetry;
}

// True once the first producer has had a callback. This looks at the capture side and says nothing
// about the monitor or virtual cable output, whose state is in output_status.
bool outputs_active(const MultirouteStatus& runtime) {
    return !runtime.producers.empty() && runtime.producers.front().telemetry.callbacks != 0;
}

}  // namespace

std::expected<std::vector<EnumeratedMicrophone>, std::string> enumerate_physical_microphones(
    platform::AudioDevices& devices) {
    auto inputs = NativeCaptureDispatcher::list_inputs(devices);
    if (!inputs)
        return std::unexpected(
            with_message("backend.voiceSession.couldNotEnumerateMicrophones", inputs.error().message));
    std::vector<EnumeratedMicrophone> microphones;
    for (NativeInput& input : *inputs) microphones.push_back({input.id.text(), std::move(input.name), input.isDefault});
    return microphones;
}

// The random source is dereferenced for both registries, so setup.random must not be null. The
// input and output registries are separate, so renewing the tokens of one listing leaves the
// other's alone.
std::expected<std::shared_ptr<VoicePhysicalSession>, std::string> VoicePhysicalSession::create(
    VoiceSessionSetup setup) {
    auto leases = VoiceCaptureLeases::create(setup.leases);
    if (!leases) return std::unexpected(leases.error().message);
    if (!setup.outputs.clock) setup.outputs.clock = std::make_shared<MonotonicClock>();
    // Copied before setup.runtime is moved into the runtime below; taken later, it would read a
    // moved-from value.
    CaptureSetup capture = setup.runtime.capture;
    State state{
        .inputRegistry = VoiceCandidateRegistry(*setup.random),
        .inputCandidates = {},
        .profileId = std::nullopt,
        .profileRevision = 0,
        .outputRegistry = VoiceCandidateRegistry(*setup.random),
        .outputCandidates = {},
        .outputErrors = {},
        .workGuard = std::nullopt,
        .runtimeRevision = 0,
        .ledger = std::move(setup.ledger),
        .inputDisplayName = std::nullopt,
        .lastError = std::nullopt,
        .multiroute = std::make_unique<MultirouteRuntime>(std::move(*leases), std::move(setup.runtime)),
        .outputs = {},
        .phase = VoiceSessionPhase::Stopped,
        .busy = false,
    };
    // The constructor is private, which rules out std::make_shared; hence the plain new.
    return std::shared_ptr<VoicePhysicalSession>(new VoicePhysicalSession(
        std::move(state), std::move(capture), std::move(setup.leases), std::move(setup.outputs)));
}

VoicePhysicalSession::~VoicePhysicalSession() {
    auto state = state_.lock_ignoring_poison();
    for (const VoiceOutputRole role : output_roles) (void)stop_output_role(*state, role);
    (void)state->multiroute->stop_all_routes();
}

// An exact match is required, so a number that is too high is refused like one that is too low.
// With the state at 5, a caller that expects 4 gets a text naming both numbers.
std::expected<void, std::string> VoicePhysicalSession::check_revision(const State& state, std::uint64_t expected) {
    if (expected == state.runtimeRevision) return {};
    return std::unexpected(i18n::translate_with(
        "backend.voiceSession.zelvoVoiceStateChanged",
        {{"expected", std::to_string(expected)}, {"runtimeRevision", std::to_string(state.runtimeRevision)}}));
}

// Builds the whole status from the state; the caller must hold the session lock.
VoicePhysicalSessionStatus VoicePhysicalSession::status_of(State& state) {
    VoicePhysicalSessionStatus status;
    status.active = state.workGuard.has_value();
    status.busy = state.busy;
    status.phase = state.phase;
    // While the guard is held, the status shows Stopping or Running and nothing else. A start that
    // was broken off after the guard was stored, with the phase still at Starting, is therefore
    // reported as Running.
    if (status.active)
        status.phase =
            state.phase == VoiceSessionPhase::Stopping ? VoiceSessionPhase::Stopping : VoiceSessionPhase::Running;
    status.runtimeRevision = state.runtimeRevision;
    status.candidatesRevision = state.inputRegistry.revision();
    status.inputDisplayName = state.inputDisplayName;
    status.lastError = state.lastError;
    status.virtualMicrophone = no_virtual_microphone();
    // Without a session the runtime is not asked, and the telemetry keeps its zeros and empty
    // values.
    if (status.active) {
        const MultirouteStatus runtime = state.multiroute->snapshot();
        status.telemetry = telemetry_of(runtime);
        status.outputActive = outputs_active(runtime);
    }
    status.outputs.monitor = output_status(state, VoiceOutputRole::Monitor);
    status.outputs.virtualCable = output_status(state, VoiceOutputRole::VirtualCable);
    return status;
}

VoiceOutputStatus VoicePhysicalSession::output_status(const State& state, VoiceOutputRole role) {
    VoiceOutputStatus status = VoiceOutputStatus::inactive(role);
    const std::optional<std::string>& recorded = state.outputErrors[slot_of(role)];
    const std::optional<RunningOutput>& running = state.outputs[slot_of(role)];
    if (!running) {
        status.lastError = recorded;
        return status;
    }
    status.active = true;
    status.displayName = running->displayName;
    status.telemetry = running->output->stats()->snapshot();
    // The worker's end outranks the running flag in the snapshot, so an output whose thread is
    // gone is not shown as running. It stays active, because it keeps its slot until it is
    // stopped.
    if (running->output->worker_ended()) status.telemetry.running = false;
    // Running alone is not enough: playing turns true only after at least one frame was rendered.
    status.playing = status.telemetry.running && status.telemetry.renderedFrames > 0;
    // An error from the live output comes before the one recorded for the role.
    status.lastError = status.telemetry.error ? status.telemetry.error : recorded;
    return status;
}

VoicePhysicalSessionStatus VoicePhysicalSession::status() {
    auto state = state_.lock_ignoring_poison();
    return status_of(*state);
}

std::expected<PhysicalInputRefresh, std::string> VoicePhysicalSession::refresh_inputs(
    const std::vector<EnumeratedMicrophone>& microphones) {
    auto guard = state_.lock_ignoring_poison();
    State& state = *guard;
    const std::vector<EnumeratedMicrophone> kept = kept_devices(microphones);
    // From here the tokens of the last listing are void. If an id or a token fails in the loop
    // below, the old candidate map stays in place, but start still refuses its tokens when it
    // verifies them.
    const std::vector<DeviceIdentity> identities = renew_registry(state.inputRegistry, kept);

    std::map<std::string, PhysicalInputCandidate, std::less<>> candidates;
    std::vector<PhysicalInputRow> rows;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        auto id = NativeDeviceId::create(kept[i].id);
        if (!id)
            return std::unexpected(i18n::translate_with("backend.voiceSession.enumeratedMicrophoneHasInvalid",
                                                        {{"error", id.error().display()}}));
        auto token = state.inputRegistry.issue(identities[i]);
        if (!token) return std::unexpected(text(CandidateTokenError::KeyUnavailable));
        // The token is copied as the map key here and moved into the row on the next line, so the
        // two statements cannot change places.
        candidates.insert_or_assign(*token, PhysicalInputCandidate{std::move(*id), kept[i].displayName, identities[i]});
        rows.push_back({std::move(*token), kept[i].displayName, kept[i].isDefault});
    }
    state.inputCandidates = std::move(candidates);
    // A refresh counts as a state change: a start that still carries the revision from before it
    // is refused. A running session goes on untouched.
    raise(state.runtimeRevision);
    return PhysicalInputRefresh{status_of(state), std::move(rows)};
}

// Does the fallible part of a start and leaves phase, busy flag and last error to the caller. Each
// failure after the route was started stops it again, and the state's guard and profile are
// written only once everything has succeeded.
std::expected<void, std::string> VoicePhysicalSession::open_route(State& state, const PhysicalInputCandidate& input,
                                                                  const StartVoicePhysicalSessionRequest& request,
                                                                  const audio_dsp::VoiceDspSettings& settings) {
    // The preset becomes part of the profile id, so a preset "x" gives "hub-mica-x".
    auto profile_id = validate_profile_id(std::string(profile_prefix) + request.preset);
    if (!profile_id)
        return std::unexpected(with_message("backend.voiceSession.compiledDspProfileIs", profile_id.error().message));
    // The number start raises runtimeRevision to once this returns: with the state at 7, the
    // profile gets 8. Later effects updates count on from there on their own.
    const std::uint64_t revision = saturating_add(state.runtimeRevision, 1);
    auto profile = DspLaneProfile::create(*profile_id, revision, settings);
    if (!profile)
        return std::unexpected(with_message("backend.voiceSession.dspProfileWasRejected", profile.error().message));
    if (auto configured = state.multiroute->configure_slot(RouteConfig{input.id.text(), *profile, microphone_slot});
        !configured)
        return std::unexpected(with_message("backend.voiceSession.physicalPathCouldNot", configured.error().message));
    if (auto started = state.multiroute->start_physical_input(microphone_slot); !started) {
        (void)state.multiroute->stop_all_routes();
        const MultiRouteError& error = started.error();
        // Two causes get a text of their own, a lease that could not be acquired and a device
        // identity that did not match; other codes share the general text.
        if (error.code == MultiRouteErrorCode::LeaseAcquireFailed)
            return std::unexpected(with_message("backend.voiceSession.physicalMicrophoneIsBeing", error.message));
        if (error.code == MultiRouteErrorCode::ProducerIdentityMismatch)
            return std::unexpected(i18n::translate(identity_mismatch_key));
        return std::unexpected(with_message("backend.voiceSession.zelvoVoiceCouldNot", error.message));
    }
    // The route already runs at this point, so a refusal by the ledger has to stop it before
    // returning; otherwise the microphone would stay open with no session that owns it.
    auto guard =
        state.ledger->begin(active_work::ActiveWorkModule::ZelvoVoice, active_work::ActiveWorkKind::VirtualMicrophone);
    if (!guard) {
        (void)state.multiroute->stop_all_routes();
        return std::unexpected(
            i18n::translate_with("backend.voiceSession.hubCouldNotRegister", {{"error", guard.error().text()}}));
    }
    // From here on the session counts as active for status_of, start_output, update_effects and
    // close_locked.
    state.workGuard.emplace(std::move(*guard));
    state.profileId = std::move(*profile_id);
    state.profileRevision = revision;
    return {};
}

std::expected<VoicePhysicalSessionStatus, std::string> VoicePhysicalSession::start(
    const StartVoicePhysicalSessionRequest& request) {
    auto guard = state_.lock_ignoring_poison();
    State& state = *guard;
    if (auto current = check_revision(state, request.expectedRevision); !current)
        return std::unexpected(current.error());
    // A start during a running session succeeds without effect: neither the token nor the settings
    // of the request are looked at. New settings go through update_effects.
    if (state.workGuard) return status_of(state);
    // A start or close holds the lock until it has left these phases, so they are seen here only
    // when one was broken off midway. A close leads back to Stopped.
    if (state.phase == VoiceSessionPhase::Starting || state.phase == VoiceSessionPhase::Stopping)
        return std::unexpected(i18n::translate(transition_key));
    const auto candidate = state.inputCandidates.find(request.candidateToken);
    if (candidate == state.inputCandidates.end()) return std::unexpected(text(CandidateTokenError::NotIssued));
    // Finding the token in the map is not enough. A close voids the tokens but leaves the map
    // filled, and this check is what refuses them then.
    if (auto verified = state.inputRegistry.verify(request.candidateToken, candidate->second.identity); !verified)
        return std::unexpected(text(verified.error()));
    // The settings are checked before anything is changed, so bad ones leave the phase, the last
    // error and the revision as they were.
    auto settings = to_dsp_settings(request.processing());
    if (!settings) return std::unexpected(settings.error());

    state.phase = VoiceSessionPhase::Starting;
    state.busy = true;
    const PhysicalInputCandidate input = candidate->second;
    auto opened = open_route(state, input, request, *settings);
    state.busy = false;
    // Raised on failure too, since phase and last error change then. After a failed start at
    // revision 5 the state is at 6, and a retry has to carry 6.
    raise(state.runtimeRevision);
    if (!opened) {
        state.inputDisplayName.reset();
        state.lastError = opened.error();
        // Failed does not block a retry; only Starting and Stopping do.
        state.phase = VoiceSessionPhase::Failed;
        return std::unexpected(opened.error());
    }
    state.inputDisplayName = input.displayName;
    state.lastError.reset();
    state.phase = VoiceSessionPhase::Running;
    return status_of(state);
}

// Takes no expected revision and leaves runtimeRevision alone, so moving a slider does not make
// the caller's next stop or output command stale.
std::expected<VoicePhysicalSessionStatus, std::string> VoicePhysicalSession::update_effects(
    const VoiceProcessingRequest& request) {
    auto guard = state_.lock_ignoring_poison();
    State& state = *guard;
    // Checked before the test for a running session, so invalid settings are reported even when
    // there is nothing to apply them to.
    auto settings = to_dsp_settings(request);
    if (!settings) return std::unexpected(settings.error());
    if (!state.profileId || !state.workGuard) return status_of(state);
    const std::uint64_t revision = saturating_add(state.profileRevision, 1);
    // The profile id stays the one from the start, even if the request names another preset; only
    // the revision and the settings change.
    auto profile = DspLaneProfile::create(*state.profileId, revision, *settings);
    if (!profile)
        return std::unexpected(with_message("backend.voiceSession.dspProfileWasRejected", profile.error().message));
    if (auto updated = state.multiroute->update_slot_profile(microphone_slot, *profile); !updated)
        return std::unexpected(with_message("backend.voiceSession.physicalPathCouldNot", updated.error().message));
    // Stored only after the runtime took the profile. After a rejected update from 8 to 9, the
    // next attempt uses 9 again.
    state.profileRevision = revision;
    return status_of(state);
}

std::expected<VoicePhysicalSessionStatus, std::string> VoicePhysicalSession::stop(
    const StopVoicePhysicalSessionRequest& request) {
    auto guard = state_.lock_ignoring_poison();
    if (auto current = check_revision(*guard, request.expectedRevision); !current)
        return std::unexpected(current.error());
    return close_locked(*guard);
}

VoicePhysicalSessionStatus VoicePhysicalSession::close() {
    auto guard = state_.lock_ignoring_poison();
    return close_locked(*guard);
}

// The shared end of stop, close and the quick action; the caller must hold the session lock. A
// failing step does not end the sequence: its text is collected and the remaining steps still run.
VoicePhysicalSessionStatus VoicePhysicalSession::close_locked(State& state) {
    if (!state.workGuard) {
        // With no session, a leftover phase such as Failed goes back to Stopped and counts as a
        // change, while lastError is kept. When already Stopped the revision stays, so repeated
        // closes do not make it move.
        if (state.phase != VoiceSessionPhase::Stopped) {
            state.phase = VoiceSessionPhase::Stopped;
            state.busy = false;
            raise(state.runtimeRevision);
        }
        return status_of(state);
    }
    state.phase = VoiceSessionPhase::Stopping;
    state.busy = true;
    std::vector<std::string> failures;
    // Outputs go first because they are fed by the lane that stop_all_routes ends.
    for (const VoiceOutputRole role : output_roles)
        if (auto stopped = stop_output_role(state, role); !stopped) failures.push_back(std::move(stopped).error());
    if (auto stopped = state.multiroute->stop_all_routes(); !stopped)
        failures.push_back(with_message("backend.voiceSession.zelvoVoiceEncounteredError", stopped.error().message));
    // The exchange empties the slot before finish runs, so the session is inactive whatever finish
    // reports. A true result means failure here.
    if (std::move(*std::exchange(state.workGuard, std::nullopt)).finish())
        failures.push_back(i18n::translate_with("backend.voiceSession.couldNotCloseSession",
                                                {{"error", std::string(ledger_poisoned_text)}}));
    // The microphone tokens end with the session, so the next start needs a new refresh_inputs.
    // The output tokens are not touched.
    state.inputRegistry.advance_revision();
    state.inputRegistry.clear_tokens();
    state.inputDisplayName.reset();
    state.profileId.reset();
    // Failed here still means the session is over: the guard is gone, and lastError holds the
    // collected texts joined by spaces.
    state.phase = failures.empty() ? VoiceSessionPhase::Stopped : VoiceSessionPhase::Failed;
    state.busy = false;
    state.lastError.reset();
    if (!failures.empty()) state.lastError = fmt::format("{}", fmt::join(failures, " "));
    raise(state.runtimeRevision);
    return status_of(state);
}

std::expected<VoiceOutputRefresh, std::string> VoicePhysicalSession::refresh_outputs(
    const std::vector<RenderEndpoint>& endpoints) {
    auto guard = state_.lock_ignoring_poison();
    State& state = *guard;
    const std::vector<RenderEndpoint> kept = kept_devices(endpoints);
    // Voids the output tokens only. Outputs that already play keep their own endpoint id and name,
    // and need no token to go on or to be stopped.
    const std::vector<DeviceIdentity> identities = renew_registry(state.outputRegistry, kept);

    std::map<std::string, OutputCandidate, std::less<>> candidates;
    VoiceOutputRefresh refresh;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Only tests that the id is well formed; the candidate keeps the plain text, which
        // start_output compares and passes on.
        if (auto id = NativeDeviceId::create(kept[i].id); !id) return std::unexpected(id.error().message);
        auto token = state.outputRegistry.issue(identities[i]);
        if (!token) return std::unexpected(text(CandidateTokenError::KeyUnavailable));
        const bool cable = is_virtual_cable_name(kept[i].name);
        candidates.insert_or_assign(*token, OutputCandidate{kept[i].id, kept[i].name, identities[i], cable});
        refresh.outputs.push_back({std::move(*token), kept[i].name, kept[i].isDefault, cable});
        refresh.virtualCableDetected = refresh.virtualCableDetected || cable;
    }
    state.outputCandidates = std::move(candidates);
    raise(state.runtimeRevision);
    refresh.status = status_of(state);
    return refresh;
}

std::expected<VoicePhysicalSessionStatus, std::string> VoicePhysicalSession::start_output(
    const StartVoiceOutputRequest& request) {
    auto guard = state_.lock_ignoring_poison();
    State& state = *guard;
    const VoiceOutputRole role = request.role;
    if (auto current = check_revision(state, request.expectedRevision); !current)
        return std::unexpected(current.error());
    // A role that already has an output returns the current status, even if the request names
    // another device. To switch devices, stop the role first.
    if (state.outputs[slot_of(role)]) return status_of(state);
    if (!state.workGuard) return std::unexpected(i18n::translate("backend.voiceOutput.startMicrophoneFirst"));
    const auto found = state.outputCandidates.find(request.candidateToken);
    if (found == state.outputCandidates.end() ||
        !state.outputRegistry.verify(request.candidateToken, found->second.identity))
        return std::unexpected(i18n::translate("backend.voiceOutput.chosenOutputIsStale"));
    const OutputCandidate candidate = found->second;
    // The rule is one-sided: the virtual cable role accepts only a cable, while the monitor role
    // accepts any listed endpoint.
    if (role == VoiceOutputRole::VirtualCable && !candidate.isVirtualCable)
        return std::unexpected(i18n::translate("backend.voiceOutput.notAVirtualCable"));
    // The two roles may not share an endpoint; the comparison is by endpoint id, not by token or
    // name.
    if (const auto& other = state.outputs[slot_of(other_role(role))];
        other && other->endpointId == candidate.endpointId)
        return std::unexpected(i18n::translate("backend.voiceOutput.outputAlreadyUsed"));
    // The subscription is made first because the output takes it over. A failure here returns
    // before the revision is raised and records no error for the role.
    auto subscription = state.multiroute->subscribe_processed(microphone_slot, output_label(role));
    if (!subscription) return std::unexpected(subscription.error().message);

    auto output = VoiceOutput::start(leases_, outputContext_, role, candidate.endpointId, std::move(*subscription));
    // Raised before the result is looked at, because a failed start changes the state as well: it
    // records the role's error, which then shows in the status.
    raise(state.runtimeRevision);
    if (!output) {
        std::string failure = i18n::translate_with("backend.voiceOutput.couldNotPlayOn",
                                                   {{"name", candidate.displayName}, {"message", output.error()}});
        state.outputErrors[slot_of(role)] = failure;
        return std::unexpected(std::move(failure));
    }
    state.outputErrors[slot_of(role)].reset();
    state.outputs[slot_of(role)] = RunningOutput{std::move(*output), candidate.endpointId, candidate.displayName};
    return status_of(state);
}

std::expected<VoicePhysicalSessionStatus, std::string> VoicePhysicalSession::stop_output(
    const StopVoiceOutputRequest& request) {
    auto guard = state_.lock_ignoring_poison();
    State& state = *guard;
    if (auto current = check_revision(state, request.expectedRevision); !current)
        return std::unexpected(current.error());
    auto stopped = stop_output_role(state, request.role);
    // Raised on every path past the check, also when the role had no output, since the stop has
    // cleared its recorded error.
    raise(state.runtimeRevision);
    if (!stopped) return std::unexpected(std::move(stopped).error());
    return status_of(state);
}

std::expected<void, std::string> VoicePhysicalSession::stop_output_role(State& state, VoiceOutputRole role) {
    state.outputErrors[slot_of(role)].reset();
    // The output leaves its slot before it is stopped, so the role is free for a new start even if
    // stopping fails. The object itself is destroyed when this method returns.
    const std::optional<RunningOutput> running = std::exchange(state.outputs[slot_of(role)], std::nullopt);
    if (!running) return {};
    if (auto stopped = running->output->stop(); !stopped) {
        std::string failure = with_message("backend.voiceOutput.couldNotStopOutput", stopped.error());
        state.outputErrors[slot_of(role)] = failure;
        return std::unexpected(std::move(failure));
    }
    return {};
}

VoiceShortcutStatus VoicePhysicalSession::shortcut_status() const {
    auto state = state_.lock_ignoring_poison();
    const VoicePhysicalSessionStatus status = status_of(*state);
    // Stopped and Failed both remain Inactive; the other three phases map one to one.
    VoicePhase phase = VoicePhase::Inactive;
    if (status.phase == VoiceSessionPhase::Starting) phase = VoicePhase::Starting;
    if (status.phase == VoiceSessionPhase::Running) phase = VoicePhase::Running;
    if (status.phase == VoiceSessionPhase::Stopping) phase = VoicePhase::Stopping;
    return {phase, status.outputActive, status.runtimeRevision};
}

// The action only ends a running session. Without one it is refused rather than starting anything,
// as a start needs a token and settings that an action does not carry.
hub::ShellActionResult VoicePhysicalSession::run_quick_action(std::string_view action_id,
                                                              std::uint64_t expected_revision) {
    if (action_id != toggle_action) return {false, i18n::translate(unknown_action_key)};
    auto guard = state_.lock_ignoring_poison();
    State& state = *guard;
    if (!state.workGuard) return {false, i18n::translate(no_session_key)};
    // The same comparison as check_revision, but with a text of its own for shortcuts.
    if (expected_revision != state.runtimeRevision)
        return {false, i18n::translate_with("backend.voiceSession.stateChangedInMeantime",
                                            {{"expected", std::to_string(expected_revision)},
                                             {"current", std::to_string(state.runtimeRevision)}})};
    (void)close_locked(state);
    // Reported as done even if a step of the close failed; such failures are found in lastError of
    // the status.
    return {true, i18n::translate("backend.voiceSession.zelvoVoicePhysicalProcessing")};
}

std::expected<void, std::string> VoicePhysicalSession::close_for_exit() {
    (void)close();
    // Succeeds in every case, as close puts its failures into the status, which is dropped here.
    return {};
}

}  // namespace zelvo::voice
