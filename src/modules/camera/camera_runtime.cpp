/*
 * Runs at most one virtual-camera session: an engine process, its device leases, its GPU budget
 * and its entry in the ledger of active work. The public operations take the state lock and pass
 * through check_engine, which reads the engine's health, closes a session that has ended and
 * builds the status. That status carries a revision, and most changing calls must name the current
 * one or are refused. A start lists the cameras, takes the leases, starts the output and registers
 * the work, in that order; closing stops the engine before it gives up the entry and the leases.
 * Engine and session are stored together only once all of a start has succeeded.
 */
#include "modules/camera/camera_runtime.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/crypto.hpp"
#include "core/json_write.hpp"
#include "core/random.hpp"
#include "core/result.hpp"
#include "modules/camera/camera_engine_shared.hpp"
#include "modules/camera/camera_messages.hpp"
#include "modules/camera/saved_settings.hpp"
#include "services/device_leases/lease_refusal.hpp"
#include "services/i18n/i18n.hpp"
#include "services/settings/settings.hpp"

namespace zelvo::camera {

namespace fs = std::filesystem;

// What must be given back when the session ends. gpu_budget_units is the figure last granted for
// the lease; update_live compares against it to tell a raise from a cut.
struct ZelvoCamRuntime::Session {
    device_leases::LeaseOwner lease_owner;
    active_work::ActiveWorkOwner work_owner;
    std::uint64_t generation = 0;
    std::uint32_t gpu_budget_units = 0;
};

// The fields whose change raises the revision.
struct PublishedStatus {
    // Frame counts, rates, effects and the preview sequence are left out on purpose of the
    // comparison: they change while the camera runs, and a revision following them would make
    // callers' expected revisions stale at once.
    std::optional<std::uint64_t> generation;
    std::optional<std::string> last_error;
    bool sidecar_ready = false;
    bool output_active = false;
    bool preview_enabled = false;
    ZelvoCamPhase phase = ZelvoCamPhase::Unavailable;
    friend bool operator==(const PublishedStatus&, const PublishedStatus&) = default;
};

// Everything the lock guards. An empty published value differs from any status, which is how
// reset_published forces a new revision.
struct ZelvoCamRuntime::State {
    std::optional<PublishedStatus> published;
    std::optional<fs::path> engine_root;
    std::unique_ptr<Session> session;
    std::optional<std::string> last_error;
    std::shared_ptr<CameraEngineClient> engine;
    std::uint64_t revision = 0;

    void raise_revision() {
        // Stays at the maximum instead of wrapping to 0, so a number handed out long ago does not
        // come round again.
        if (revision != std::numeric_limits<std::uint64_t>::max()) ++revision;
    }
    // The next status raises the revision.
    void reset_published() { published.reset(); }
    // Forgetting the published status makes a repeat of the same error text raise the revision
    // too.
    void record(std::string text) {
        last_error = std::move(text);
        reset_published();
    }
};

namespace {

// Both labels are hashed into work ids by derive_work_id, so changing one changes the ids it
// yields.
constexpr std::string_view instance_label = "zelvocam-instance";
constexpr std::string_view operation_label = "zelvocam-virtual-camera";
// The same text as virtual_camera_clsid in camera_readiness.hpp; here it names the virtual camera
// to be leased.
constexpr std::string_view session_virtual_camera_clsid = "{6F2C9A41-3D7E-4B08-9C1E-2A5F7D3B6E10}";

std::string message_text(const CameraEngineError& error) { return render(engine_error_message(error)); }

// Drops the result, for paths that already have another error to report or nobody to report to.
void shut_down(CameraEngineClient& client) { (void)client.shutdown(); }

bool one_of(std::string_view value, std::initializer_list<std::string_view> accepted) {
    return std::ranges::find(accepted, value) != accepted.end();
}

// Decides from the outside in: no engine folder, then no client, then the client's own phase. Only
// a Ready client lets the engine's reported state count, so a stale engine state cannot hide a
// failed client.
ZelvoCamPhase phase_of(const std::optional<fs::path>& root, const std::optional<EngineClientSnapshot>& snapshot,
                       bool has_last_error) {
    if (!root) return ZelvoCamPhase::Unavailable;
    // With no engine held, a recorded error is all that tells a failure from a normal stop.
    if (!snapshot) return has_last_error ? ZelvoCamPhase::Failed : ZelvoCamPhase::Stopped;
    switch (snapshot->phase) {
        case EngineClientState::Stopped: return ZelvoCamPhase::Stopped;
        case EngineClientState::Starting: return ZelvoCamPhase::Starting;
        case EngineClientState::ShuttingDown: return ZelvoCamPhase::Stopping;
        case EngineClientState::Failed: return ZelvoCamPhase::Failed;
        case EngineClientState::Ready: break;
    }
    if (!snapshot->engine_state) return ZelvoCamPhase::SidecarReady;
    const auto& state = *snapshot->engine_state;
    switch (state.phase) {
        case EnginePhase::WaitingForHello:
        case EnginePhase::Stopped: return ZelvoCamPhase::SidecarReady;
        case EnginePhase::Starting: return ZelvoCamPhase::Starting;
        // A running engine without output is shown as merely ready, since nothing reaches the
        // virtual camera yet.
        case EnginePhase::Running: return state.output_active ? ZelvoCamPhase::Running : ZelvoCamPhase::SidecarReady;
        case EnginePhase::Stopping:
        case EnginePhase::ShuttingDown: return ZelvoCamPhase::Stopping;
        case EnginePhase::Failed: return ZelvoCamPhase::Failed;
    }
    return ZelvoCamPhase::Failed;
}

// The wire carries whole numbers: 29970 thousandths become 29.97 frames per second, and 12500
// microseconds become 12.5 ms.
ZelvoCamStats stats_of(const WireEngineStats& wire) {
    return {.capture_fps = static_cast<double>(wire.capture_fps_milli) / 1000.0,
            .output_fps = static_cast<double>(wire.output_fps_milli) / 1000.0,
            .capture_frames = wire.capture_frames,
            .output_frames = wire.output_frames,
            .dropped_capture_frames = wire.dropped_capture_frames,
            .latency_ms = static_cast<double>(wire.latency_us) / 1000.0,
            .actual_width = wire.actual_width,
            .actual_height = wire.actual_height,
            .target_fps = wire.target_fps};
}

// Writes the highest byte first. With 4 bytes the shifts are 24, 16, 8 and 0, so 640 (0x280)
// becomes 00 00 02 80. Bits above the given width are lost, so the caller must know that the value
// fits.
void put_be(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Compares what identifies the captured frame, not the image bytes, which may differ between the
// picture before and after processing.
bool same_picture(const PreviewImage& a, const PreviewImage& b) {
    return a.generation == b.generation && a.sequence == b.sequence && a.timestamp_ns == b.timestamp_ns &&
           a.width == b.width && a.height == b.height;
}

// The first size that no longer fits the payload's 4-byte length fields.
constexpr std::uint64_t max_pair_half = std::uint64_t{1} << 32;

}  // namespace

std::string_view to_text(ZelvoCamPhase phase) { return json::name_of(phase); }

// The header holds the identity and size of the first picture only, so both must show the same
// frame; preview_pair checks that, and the two lengths, before it calls this.
std::vector<std::uint8_t> preview_pair_payload(const PreviewImage& before, const PreviewImage& after) {
    std::vector<std::uint8_t> out;
    // The header takes 44 bytes: 4 for the tag, 3 times 8 for generation, sequence and timestamp,
    // and 4 times 4 for width, height and the two lengths.
    out.reserve(44 + before.jpeg.size() + after.jpeg.size());
    out.insert(out.end(), {'Z', 'P', 'P', '1'});
    put_be(out, before.generation, 8);
    put_be(out, before.sequence, 8);
    put_be(out, before.timestamp_ns, 8);
    put_be(out, before.width, 4);
    put_be(out, before.height, 4);
    put_be(out, before.jpeg.size(), 4);
    put_be(out, after.jpeg.size(), 4);
    out.insert(out.end(), before.jpeg.begin(), before.jpeg.end());
    out.insert(out.end(), after.jpeg.begin(), after.jpeg.end());
    return out;
}

// The same label and data give the same id. The id is the first 16 bytes of a SHA-256 digest, read
// highest byte first into two 64-bit halves.
active_work::Uint128 derive_work_id(std::string_view label, std::string_view data) {
    std::vector<std::uint8_t> bytes(label.begin(), label.end());
    // The zero byte marks where the label ends: without it, "ab" with "c" and "a" with "bc" would
    // hash alike.
    bytes.push_back(0);
    bytes.insert(bytes.end(), data.begin(), data.end());
    const auto digest = crypto::sha256(bytes);
    active_work::Uint128 id;
    for (std::size_t i = 0; i < 8; ++i) id.high = (id.high << 8) | digest[i];
    for (std::size_t i = 8; i < 16; ++i) id.low = (id.low << 8) | digest[i];
    // Zero is kept from being used as an id, so an all-zero result becomes 1.
    if (id.is_zero()) id.low = 1;
    return id;
}

// Only equality passes. A caller holding 4 while the runtime is at 5 has not seen the latest
// change and is refused, with both numbers in the text.
std::expected<void, std::string> check_runtime_revision(std::uint64_t expected, std::uint64_t actual) {
    if (expected == actual) return {};
    return std::unexpected(
        i18n::translate_with("backend.zelvocamRuntime.zelvocamStateChangedIn",
                             {{"expected", std::to_string(expected)}, {"actual", std::to_string(actual)}}));
}

// Gives back the folder, not the executable. The error code overload makes an unreadable path
// count as missing instead of throwing.
std::optional<fs::path> resource_engine_root(const fs::path& candidate) {
    std::error_code ignored;
    const fs::path executable = candidate / std::string(engine_entry_path);
    if (!fs::is_regular_file(executable, ignored)) return std::nullopt;
    return candidate;
}

ZelvoCamRuntime::ZelvoCamRuntime(ZelvoCamRuntimeParts parts)
    : parts_(std::move(parts)), state_(std::make_unique<State>()) {
    // The folder shipped with the program comes first; the feature pack is asked only when the
    // engine's entry file is not there.
    if (parts_.resource_folder) resource_engine_root_ = resource_engine_root(*parts_.resource_folder);
    auto guard = lock();
    (*guard)->engine_root = resource_engine_root_;
    if (!(*guard)->engine_root && parts_.feature_packs)
        (*guard)->engine_root = parts_.feature_packs->resolve_pack_entry(camera_module_id, engine_entry_path);
}

ZelvoCamRuntime::~ZelvoCamRuntime() {
    auto guard = state_.lock();
    // Without a guard nothing is torn down here. The other methods go through lock(), which
    // ignores poison.
    if (!guard) return;
    tear_down(***guard);
}

// Closes without reporting errors, for a failed session and for destruction; close_session is the
// variant that collects them. Does nothing when neither engine nor session is held.
void ZelvoCamRuntime::tear_down(State& state) {
    // Both are moved out first, so the state already reads as closed whatever the steps below
    // return.
    auto engine = std::move(state.engine);
    auto session = std::move(state.session);
    // The engine goes first: the leases must not be free for another owner while the process may
    // still use the camera.
    if (engine) shut_down(*engine);
    if (session) {
        (void)parts_.ledger->remove_entry(session->work_owner, active_work::ActiveWorkKind::VirtualCamera);
        (void)parts_.leases->release_all(session->lease_owner);
    }
}

ZelvoCamRuntime::Guard ZelvoCamRuntime::lock() const { return state_.lock_ignoring_poison(); }

// Looks again as long as no folder is known, so a feature pack that arrives after construction is
// found by the next listing or start. A folder once found is kept and not checked again.
std::optional<fs::path> ZelvoCamRuntime::resolve_engine_root(State& state) const {
    if (state.engine_root) return state.engine_root;
    if (resource_engine_root_) {
        state.engine_root = resource_engine_root_;
    } else if (parts_.feature_packs) {
        state.engine_root = parts_.feature_packs->resolve_pack_entry(camera_module_id, engine_entry_path);
    }
    return state.engine_root;
}

// Only builds the client; the process starts with spawn(), which the caller must call and later
// balance with a shutdown.
std::expected<std::shared_ptr<CameraEngineClient>, CameraEngineError> ZelvoCamRuntime::make_client(
    const fs::path& root) const {
    RandomSource& random = parts_.random != nullptr ? *parts_.random : system_random();
    auto client = TRY(CameraEngineClient::create(root, parts_.pinned_digest, *parts_.launcher, random, parts_.limits));
    return std::make_shared<CameraEngineClient>(std::move(client));
}

// The reason is recorded after the teardown. With no engine left, it is what makes phase_of answer
// Failed instead of Stopped.
void ZelvoCamRuntime::fail_session(State& state, std::string reason) {
    tear_down(state);
    state.record(std::move(reason));
}

namespace {

// Why a running session has ended, read from one snapshot of its engine; none while it runs.
std::optional<std::string> session_end_reason(const EngineClientSnapshot& health) {
    const auto& engine_state = health.engine_state;
    // Checked first: once the client has failed, the engine state in the snapshot is only the last
    // one received.
    if (health.phase == EngineClientState::Failed)
        return health.last_failure.value_or(in_active_locale(fixed_text::engine_stopped_responding));
    // Generation 0 stands for no session, so an engine that is stopped but has not started one is
    // not taken for a session that ended.
    if (engine_state && engine_state->phase == EnginePhase::Stopped && !engine_state->output_active &&
        engine_state->generation != 0)
        return i18n::translate("backend.zelvocamRuntime.zelvocamVirtualCameraStopped");
    if (engine_state && engine_state->phase == EnginePhase::Failed)
        return engine_state->last_error ? render(engine_code_message(engine_state->last_error->code))
                                        : i18n::translate("backend.zelvocamRuntime.zelvocamEngineFailedDuring");
    return std::nullopt;
}

}  // namespace

ZelvoCamStatus ZelvoCamRuntime::check_engine(State& state) {
    // The status is built from the snapshot the health check read, so a failure it shows has
    // always been recorded with its reason first.
    std::optional<EngineClientSnapshot> snapshot;
    if (state.engine) snapshot = state.engine->snapshot();
    if (snapshot && state.session) {
        // The health check has a side effect: a session that ended by itself is closed here, its
        // leases are released and its reason is kept, even when the caller only asked for the
        // status.
        if (auto reason = session_end_reason(*snapshot)) {
            fail_session(state, std::move(*reason));
            // The old snapshot describes an engine that has just been shut down; kept, it could
            // still show output as active.
            snapshot.reset();
            if (state.engine) snapshot = state.engine->snapshot();
        }
    }
    // Points into the snapshot, so it may be taken only after the last assignment to it.
    const CheckedEngineState* engine_state = snapshot && snapshot->engine_state ? &*snapshot->engine_state : nullptr;

    ZelvoCamStatus status;
    status.phase = phase_of(state.engine_root, snapshot, state.last_error.has_value());
    if (engine_state != nullptr) {
        status.sidecar_ready = engine_state->sidecar_ready;
        status.output_active = engine_state->output_active;
        status.preview_enabled = engine_state->preview_enabled;
        // Generation 0 is left out, so the status shows a generation only for a real session.
        if (engine_state->generation != 0) status.generation = engine_state->generation;
        status.stats = stats_of(engine_state->stats);
        if (engine_state->effects) status.effects = *engine_state->effects;
    }
    if (snapshot && snapshot->newest_preview) status.latest_preview_sequence = snapshot->newest_preview->second;
    // A recorded error wins over the engine's own, which may be older or less exact about why the
    // session ended.
    if (state.last_error) {
        status.last_error = state.last_error;
    } else if (engine_state != nullptr && engine_state->last_error) {
        status.last_error = render(engine_code_message(engine_state->last_error->code));
    }
    status.available = state.engine_root.has_value();
    status.busy = status.phase == ZelvoCamPhase::Starting || status.phase == ZelvoCamPhase::Stopping;
    // Sent on each check, whether or not the status has changed.
    report_activity(status);

    const PublishedStatus now{status.generation,    status.last_error,      status.sidecar_ready,
                              status.output_active, status.preview_enabled, status.phase};
    // The first check of a new runtime finds nothing published and goes from revision 0 to 1; a
    // second one with the same fields stays at 1.
    if (state.published != now) {
        state.raise_revision();
        state.published = now;
    }
    status.runtime_revision = state.revision;
    return status;
}

void ZelvoCamRuntime::report_activity(const ZelvoCamStatus& status) {
    if (!parts_.camera_safe_mode) return;
    // The number is taken while the caller holds the state lock, so it gives the true order even
    // when the reports are delivered later and out of turn.
    const std::uint64_t sequence = activity_sequence_.fetch_add(1);
    // Starting already counts as active, before the first frame is put out.
    const bool active = status.output_active || status.phase == ZelvoCamPhase::Starting;
    // Copies the sink and captures no "this", so a report that is run later does not reach into
    // the runtime.
    auto report = [sink = parts_.camera_safe_mode, active, sequence] {
        sink->report_camera_activity(active, sequence);
    };
    if (parts_.blocking) {
        parts_.blocking(std::move(report));
    } else {
        // Without a runner the sink is called right here, with the state lock still held.
        report();
    }
}

// More than a read: through check_engine it can close an ended session and raise the revision.
ZelvoCamStatus ZelvoCamRuntime::status() {
    auto guard = lock();
    return check_engine(**guard);
}

// Checks the engine again at once, so the failure has its new revision before the caller gets the
// text.
std::string ZelvoCamRuntime::record_failure(State& state, const CameraEngineError& error) {
    std::string text = message_text(error);
    state.record(text);
    (void)check_engine(state);
    return text;
}

// Uses an engine of its own for the listing and never stores it in the state. Each way out after
// spawn() shuts it down, and it is refused while a session is held, as that session's engine has
// the camera.
std::expected<ZelvoCamCameraList, std::string> ZelvoCamRuntime::list_cameras() {
    auto guard = lock();
    State& state = **guard;
    const auto before = check_engine(state);
    if (before.output_active || before.busy || state.session)
        return std::unexpected(i18n::translate("backend.zelvocamRuntime.stopVirtualCameraBefore"));
    const auto root = resolve_engine_root(state);
    if (!root) return std::unexpected(in_active_locale(fixed_text::engine_not_available));
    auto client = make_client(*root);
    if (!client) return std::unexpected(message_text(client.error()));
    CameraEngineClient& engine = **client;
    if (auto spawned = engine.spawn(); !spawned) {
        shut_down(engine);
        // From spawn on, a failure is recorded and shows in the status; a missing folder or a
        // client that cannot be built is only returned.
        return std::unexpected(record_failure(state, spawned.error()));
    }
    auto devices = engine.list_cameras();
    if (!devices) {
        shut_down(engine);
        return std::unexpected(record_failure(state, devices.error()));
    }
    // Devices already read are given up when the engine does not close cleanly; the caller gets
    // the error instead.
    if (auto closed = engine.shutdown(); !closed) return std::unexpected(record_failure(state, closed.error()));
    state.last_error.reset();
    state.reset_published();
    return ZelvoCamCameraList{check_engine(state), std::move(*devices)};
}

// The units are the new total, not a difference: going from 40 to 70 passes 70, and going back
// passes 40.
std::expected<void, std::string> ZelvoCamRuntime::grant_gpu_budget(const device_leases::LeaseOwner& owner,
                                                                   std::uint32_t units) const {
    auto key = device_leases::ResourceKey::create(device_leases::ResourceKind::Gpu, std::string(gpu_endpoint));
    if (!key) return std::unexpected(text(key.error()));
    auto claim = device_leases::LeaseClaim::gpu_budget(std::move(*key), units);
    if (!claim) return std::unexpected(claim.error().text());
    if (auto granted = parts_.leases->set_budget(*claim, owner); !granted)
        return std::unexpected(granted.error().text());
    return {};
}

namespace {

// Builds the full set before anything is reserved, so a bad key or budget needs no release. The
// physical and the virtual camera are claimed exclusively; the GPU is shared by units.
std::expected<std::vector<device_leases::LeaseClaim>, std::string> session_claims(const std::string& camera_id,
                                                                                  std::uint32_t gpu_units) {
    auto camera = device_leases::ResourceKey::create(device_leases::ResourceKind::Camera, camera_id);
    if (!camera) return std::unexpected(text(camera.error()));
    auto virtual_camera = device_leases::ResourceKey::virtual_camera(session_virtual_camera_clsid);
    if (!virtual_camera) return std::unexpected(text(virtual_camera.error()));
    auto gpu = device_leases::ResourceKey::create(device_leases::ResourceKind::Gpu, std::string(gpu_endpoint));
    if (!gpu) return std::unexpected(text(gpu.error()));
    auto budget = device_leases::LeaseClaim::gpu_budget(std::move(*gpu), gpu_units);
    if (!budget) return std::unexpected(budget.error().text());
    return std::vector<device_leases::LeaseClaim>{
        device_leases::LeaseClaim{.key = std::move(*camera),
                                  .producer = std::nullopt,
                                  .budget_units = 0,
                                  .mode = device_leases::LeaseMode::ExclusiveProducer},
        device_leases::LeaseClaim{.key = std::move(*virtual_camera),
                                  .producer = std::nullopt,
                                  .budget_units = 0,
                                  .mode = device_leases::LeaseMode::ExclusiveProducer},
        std::move(*budget),
    };
}

EngineStartRequest engine_start_request(const StartZelvoCamInput& input) {
    return {.camera_id = input.camera_id,
            .live = static_cast<const LiveSettings&>(input),
            .width = input.width,
            .height = input.height,
            .requested_fps = input.requested_fps,
            .output_fps = input.output_fps,
            .low_latency = input.low_latency,
            .preview_enabled = input.preview_enabled};
}

}  // namespace

// Steps 6 to 15 of a start, with the engine spawned; a failure leaves the engine for the caller
// to shut down and has released whatever was granted here.
std::expected<void, std::string> ZelvoCamRuntime::start_session(State& state, CameraEngineClient& client,
                                                                const StartZelvoCamInput& input,
                                                                std::unique_ptr<Session>& session) {
    auto devices = client.list_cameras();
    if (!devices) {
        std::string text = message_text(devices.error());
        state.record(text);
        return std::unexpected(std::move(text));
    }
    // The saved id is checked against what this engine lists now, before any lease is taken,
    // because a camera may have been unplugged since it was saved.
    const bool listed = std::ranges::any_of(*devices, [&](const auto& d) { return d.camera_id == input.camera_id; });
    if (!listed) return std::unexpected(in_active_locale(fixed_text::saved_camera_not_listed));
    const auto identity = client.snapshot().engine_identity;
    if (!identity) return std::unexpected(i18n::translate("backend.zelvocamRuntime.zelvocamEngineDidNot"));
    // The engine's session id becomes part of the owner, so leases belong to one engine run and
    // not to the module as a whole.
    auto owner = device_leases::LeaseOwner::create(std::string(camera_module_id), identity->session_id);
    if (!owner) return std::unexpected(text(owner.error()));
    auto claims = TRY(session_claims(input.camera_id, input.resource_intensity));
    // Reserved before the engine is told to start, so it does not open a camera that another owner
    // holds.
    if (auto granted = parts_.leases->acquire(claims, *owner); !granted)
        return std::unexpected(i18n::translate_with("backend.zelvocamRuntime.zelvocamCouldNotReserve",
                                                    {{"error", device_leases::refusal_text(granted.error())}}));
    const auto release = [&] { (void)parts_.leases->release_all(*owner); };

    auto started = client.start_virtual_camera(engine_start_request(input));
    if (!started) {
        std::string text = message_text(started.error());
        release();
        state.record(text);
        return std::unexpected(std::move(text));
    }
    // Zero cannot name a session: check_engine and session_end_reason both read it as none.
    if (started->generation == 0) {
        release();
        return std::unexpected(i18n::translate("backend.zelvocamRuntime.zelvocamReturnedInvalidSession"));
    }
    const std::uint64_t generation = started->generation;
    // The operation id is derived from session id and generation, such as "abc:3", the instance id
    // from the session id alone. The process is named by id and creation time together, because
    // the system reuses process ids.
    auto work_owner = active_work::ActiveWorkOwner::create(
        active_work::ActiveWorkModule::ZelvoCam,
        active_work::OperationId{
            derive_work_id(operation_label, identity->session_id + ":" + std::to_string(generation))},
        platform::ProcessIdentity{identity->process_id, identity->creation_time_100ns},
        active_work::RuntimeInstanceId{derive_work_id(instance_label, identity->session_id)});
    // From here on the output is running, so a failure first stops it and only then frees the
    // devices.
    if (!work_owner) {
        (void)client.stop(generation);
        release();
        return std::unexpected(work_owner.error().text());
    }
    // Only Unavailable fails the start; any other outcome of the insert is accepted.
    if (parts_.ledger->insert_entry(*work_owner, active_work::ActiveWorkKind::VirtualCamera) ==
        active_work::InsertOutcome::Unavailable) {
        (void)client.stop(generation);
        release();
        return std::unexpected(i18n::translate_with(
            "backend.zelvocamRuntime.hubCouldNotRegister",
            {{"error", active_work::ActiveWorkError{active_work::ActiveWorkError::Code::Unavailable, {}}.text()}}));
    }
    // Filled in as the last step, so the caller receives a session only when leases, output and
    // ledger entry all exist.
    session = std::make_unique<Session>(Session{*owner, *work_owner, generation, input.resource_intensity});
    return {};
}

std::expected<ZelvoCamStatus, std::string> ZelvoCamRuntime::start_virtual_camera(const StartZelvoCamInput& input) {
    auto guard = lock();
    State& state = **guard;
    // The revision is compared after a fresh health check. If that check itself finds a change,
    // the caller's number is already stale and the start is refused.
    TRY_VOID(check_runtime_revision(input.expected_revision, check_engine(state).runtime_revision));
    if (state.session || state.engine)
        return std::unexpected(i18n::translate("backend.zelvocamRuntime.zelvocamVirtualCameraIs"));
    const auto root = resolve_engine_root(state);
    if (!root) return std::unexpected(in_active_locale(fixed_text::engine_not_available));
    auto client = make_client(*root);
    if (!client) return std::unexpected(message_text(client.error()));
    if (auto spawned = (*client)->spawn(); !spawned) {
        shut_down(**client);
        std::string text = message_text(spawned.error());
        state.record(text);
        return std::unexpected(std::move(text));
    }
    std::unique_ptr<Session> session;
    if (auto started = start_session(state, **client, input, session); !started) {
        // The client is not in the state yet, so nothing else would shut it down.
        shut_down(**client);
        return std::unexpected(std::move(started).error());
    }
    // Stored together, and under the same lock as the check above, so no other call sees an engine
    // without its session.
    state.engine = std::move(*client);
    state.session = std::move(session);
    state.last_error.reset();
    state.reset_published();
    return check_engine(state);
}

// Success guarantees both a session and an engine, and the callers rely on it when they use the
// two without a test. It must be called under the same lock as the change that follows.
std::expected<void, std::string> ZelvoCamRuntime::check_live_change(State& state, std::uint64_t expected_revision) {
    TRY_VOID(check_runtime_revision(expected_revision, check_engine(state).runtime_revision));
    if (!state.session) return std::unexpected(i18n::translate("backend.zelvocamRuntime.zelvocamVirtualCameraIs2"));
    if (!state.engine) return std::unexpected(i18n::translate("backend.zelvocamRuntime.zelvocamEngineIsNot"));
    return {};
}

std::expected<ZelvoCamStatus, std::string> ZelvoCamRuntime::update_live(std::uint64_t expected_revision,
                                                                        const ZelvoCamLivePatchInput& patch) {
    auto guard = lock();
    State& state = **guard;
    TRY_VOID(check_live_change(state, expected_revision));
    Session& session = *state.session;
    const std::uint32_t old_units = session.gpu_budget_units;
    const auto new_units = patch.resource_intensity;
    const bool raised = new_units && *new_units > old_units;
    // A raise is reserved before the engine gets it, a cut is released after, so the engine is not
    // told to use more than is reserved. From 40 to 70 the lease moves first; from 70 to 40 the
    // engine does. Equal units leave the lease alone.
    if (raised) TRY_VOID(grant_gpu_budget(session.lease_owner, *new_units));

    if (auto updated = state.engine->update_live(session.generation, patch); !updated) {
        // The engine kept its old settings, so the lease goes back to the old units. If that fails
        // too, lease and session no longer agree and the session is closed. The session reference
        // is dead after this call.
        if (raised && !grant_gpu_budget(session.lease_owner, old_units))
            fail_session(state, in_active_locale(fixed_text::gpu_reservation_inconsistent));
        return std::unexpected(message_text(updated.error()));
    }
    if (new_units && *new_units < old_units) {
        // The engine already runs with the new settings, so this error says that the change was
        // applied. The session keeps its old unit count on this path.
        if (auto lowered = grant_gpu_budget(session.lease_owner, *new_units); !lowered) {
            std::string text =
                i18n::translate_with("backend.zelvocamRuntime.changeWasAppliedBut", {{"error", lowered.error()}});
            state.record(text);
            return std::unexpected(std::move(text));
        }
    }
    if (new_units) session.gpu_budget_units = *new_units;
    state.last_error.reset();
    // Raised here and once more by check_engine, which finds nothing published: a caller who sent
    // revision 7 gets 9 back.
    state.raise_revision();
    state.reset_published();
    return check_engine(state);
}

std::expected<ZelvoCamStatus, std::string> ZelvoCamRuntime::set_preview_enabled(std::uint64_t expected_revision,
                                                                                bool enabled) {
    auto guard = lock();
    State& state = **guard;
    TRY_VOID(check_live_change(state, expected_revision));
    if (auto switched = state.engine->set_preview_enabled(state.session->generation, enabled); !switched)
        return std::unexpected(message_text(switched.error()));
    // Raises the revision even when the preview was already in the wanted state.
    state.raise_revision();
    state.reset_published();
    return check_engine(state);
}

namespace {

// Refuses unknown names before the lock is taken or the engine asked, worded like an invalid
// response from the engine.
std::expected<void, std::string> check_slot(std::string_view slot) {
    if (one_of(slot, {"camera", "face"})) return {};
    return std::unexpected(message_text(engine_error::InvalidResponse{"effect slot"}));
}

}  // namespace

// Forces no new revision: it rises only if a published field has changed, so several commands in a
// row can use the same number.
std::expected<ZelvoCamStatus, std::string> ZelvoCamRuntime::send_effect_command(std::uint64_t expected_revision,
                                                                                std::string_view command,
                                                                                std::string_view slot) {
    if (!one_of(command, {"toggle_animation", "next_variant", "reset"}))
        return std::unexpected(message_text(engine_error::InvalidResponse{"effect command"}));
    TRY_VOID(check_slot(slot));
    auto guard = lock();
    State& state = **guard;
    TRY_VOID(check_live_change(state, expected_revision));
    if (auto sent = state.engine->send_effect_command(state.session->generation, command, slot); !sent)
        return std::unexpected(message_text(sent.error()));
    return check_engine(state);
}

// Returns no status and raises nothing after the check, so a run of pointer moves can go on with
// one revision until something else changes.
std::expected<void, std::string> ZelvoCamRuntime::set_interaction(std::uint64_t expected_revision, std::uint32_t x,
                                                                  std::uint32_t y, bool pressed, std::string_view slot,
                                                                  bool resolved) {
    TRY_VOID(check_slot(slot));
    auto guard = lock();
    State& state = **guard;
    TRY_VOID(check_live_change(state, expected_revision));
    if (auto sent = state.engine->set_interaction(state.session->generation, x, y, pressed, slot, resolved); !sent)
        return std::unexpected(message_text(sent.error()));
    return {};
}

// Each step is tried even if the one before it failed, so an engine that does not answer cannot
// keep the leases or the ledger entry. The errors are collected, not returned as a failure.
ZelvoCamStatus ZelvoCamRuntime::close_session(State& state, ZelvoCamStatus status) {
    if (!state.engine && !state.session) return status;
    // Emptied before the first step, so the final check_engine sees no engine and no session.
    auto engine = std::move(state.engine);
    auto session = std::move(state.session);
    std::vector<std::string> errors;
    // The stop needs the session's generation, so it is sent only when both are held; the shutdown
    // needs the engine alone.
    if (engine && session)
        if (auto stopped = engine->stop(session->generation); !stopped) errors.push_back(message_text(stopped.error()));
    if (engine)
        if (auto closed = engine->shutdown(); !closed) errors.push_back(message_text(closed.error()));
    if (session) {
        if (parts_.ledger->remove_entry(session->work_owner, active_work::ActiveWorkKind::VirtualCamera) ==
            active_work::RemoveOutcome::Unavailable)
            errors.push_back(i18n::translate_with(
                "backend.zelvocamRuntime.couldNotCloseSession",
                {{"error", active_work::ActiveWorkError{active_work::ActiveWorkError::Code::Unavailable, {}}.text()}}));
        if (auto released = parts_.leases->release_all(session->lease_owner); !released)
            errors.push_back(i18n::translate_with("backend.zelvocamRuntime.couldNotReleaseAll",
                                                  {{"error", released.error().text()}}));
    }
    state.last_error.reset();
    // Joins the errors with a space and drops any earlier one. With no engine left, one error is
    // enough for the status to read Failed; none gives Stopped.
    for (const auto& error : errors) state.last_error = state.last_error ? *state.last_error + " " + error : error;
    state.reset_published();
    return check_engine(state);
}

// When the check finds that the session has ended by itself, it closes it and raises the revision,
// so this call is refused as stale although nothing runs any more.
std::expected<ZelvoCamStatus, std::string> ZelvoCamRuntime::stop_virtual_camera(std::uint64_t expected_revision) {
    auto guard = lock();
    State& state = **guard;
    auto status = check_engine(state);
    TRY_VOID(check_runtime_revision(expected_revision, status.runtime_revision));
    return close_session(state, std::move(status));
}

// Takes no revision: on exit the session must close whatever the caller last saw.
ZelvoCamStatus ZelvoCamRuntime::stop_for_exit() {
    auto guard = lock();
    State& state = **guard;
    return close_session(state, check_engine(state));
}

std::expected<void, std::string> ZelvoCamRuntime::close_for_exit() {
    (void)stop_for_exit();
    // Reports success in any case; errors from closing remain in the recorded last error.
    return {};
}

std::vector<std::uint8_t> ZelvoCamRuntime::latest_preview() {
    auto guard = lock();
    State& state = **guard;
    if (!state.engine) return {};
    // Takes the preview lock while holding the runtime's own lock, in that order.
    const auto pair = state.engine->shared()->preview.lock_ignoring_poison();
    SharedPreviewImage after = *pair ? (*pair)->after : nullptr;
    if (!after) return {};
    // Returns a copy of the bytes, so the caller needs no lock. Without an engine or a processed
    // picture the result is empty.
    return after->jpeg;
}

// No engine and no pair yet are normal and give empty bytes; an error is returned only for a pair
// that cannot be sent.
std::expected<std::vector<std::uint8_t>, std::string> ZelvoCamRuntime::preview_pair() {
    auto guard = lock();
    State& state = **guard;
    if (!state.engine) return std::vector<std::uint8_t>{};
    const auto pair = state.engine->preview_pair();
    if (!pair) return std::vector<std::uint8_t>{};
    const auto& [before, after] = *pair;
    // The payload states one identity for both pictures, so halves from different frames must not
    // be packed together.
    if (!same_picture(*before, *after))
        return std::unexpected(i18n::translate("backend.zelvocamRuntime.zelvocamPreviewPairBecame"));
    // The length is written in 4 bytes; a larger one would lose its high bits and the reader would
    // split the data in the wrong place.
    if (before->jpeg.size() >= max_pair_half)
        return std::unexpected(i18n::translate("backend.zelvocamRuntime.previousZelvocamFrameIs"));
    if (after->jpeg.size() >= max_pair_half)
        return std::unexpected(i18n::translate("backend.zelvocamRuntime.enhancedZelvocamFrameIs"));
    return preview_pair_payload(*before, *after);
}

CameraShortcutStatus ZelvoCamRuntime::shortcut_status() const {
    // The cast is needed because status() changes state: it may close an ended session and raise
    // the revision. The runtime must therefore not be a const object.
    const auto status = const_cast<ZelvoCamRuntime*>(this)->status();
    // An engine that is up without output does not count as loaded here.
    const bool loaded = status.phase == ZelvoCamPhase::Starting || status.phase == ZelvoCamPhase::Running ||
                        status.phase == ZelvoCamPhase::Stopping;
    return {.engine_loaded = loaded,
            .output_active = status.output_active,
            .revision = status.runtime_revision,
            .toggle_allowed = status.available,
            .transitional = status.phase == ZelvoCamPhase::Stopping};
}

std::optional<bool> ZelvoCamRuntime::engine_installed() const {
    return const_cast<ZelvoCamRuntime*>(this)->status().available;
}

std::expected<std::string, std::string> ZelvoCamRuntime::run_quick_action(std::string_view action_id,
                                                                          std::uint64_t expected_revision) {
    // The stop action stops whatever the phase and also succeeds when nothing is open; the toggle
    // decides from the current status.
    const bool stop_only = action_id == "camera.stop_session";
    if (!stop_only && action_id != "camera.toggle_virtual_output")
        return std::unexpected(in_active_locale(fixed_text::unknown_shortcut));
    // status() has released the lock by the next line, so the stop and start below compare the
    // same revision again. A change in between gets the action refused instead of acting on an
    // outdated view.
    const auto current = status();
    TRY_VOID(check_runtime_revision(expected_revision, current.runtime_revision));
    // Busy counts as on, so a second press during a start ends the session and does not try to
    // start another.
    if (current.output_active || current.busy || stop_only) {
        if (auto stopped = stop_virtual_camera(expected_revision); !stopped)
            return std::unexpected(std::move(stopped).error());
        return i18n::translate("backend.zelvocamRuntime.virtualCameraWasStopped");
    }
    if (!parts_.settings) return std::unexpected(in_active_locale(fixed_text::engine_not_available));
    auto saved = parts_.settings->load(camera_module_id);
    if (!saved)
        return std::unexpected(
            i18n::translate_with("backend.zelvocamRuntime.couldNotReadZelvocam", {{"error", saved.error().text()}}));
    // Saved settings carry no revision of their own; the caller's is passed in, and
    // start_virtual_camera checks it.
    auto input = TRY(read_saved_camera_settings(saved->settings, expected_revision));
    // Stored values get the start input's validation before an engine is spawned.
    input = TRY(validate_start_input(std::move(input)));
    if (auto started = start_virtual_camera(input); !started) return std::unexpected(std::move(started).error());
    return i18n::translate("backend.zelvocamRuntime.virtualCameraIsStarting");
}

std::optional<std::uint32_t> ZelvoCamRuntime::session_gpu_units_for_test() {
    auto guard = lock();
    if (!(*guard)->session) return std::nullopt;
    return (*guard)->session->gpu_budget_units;
}

void ZelvoCamRuntime::set_revision_for_test(std::uint64_t revision) {
    // Leaves the published status alone, so the next check reports this number unless a published
    // field has changed.
    auto guard = lock();
    (*guard)->revision = revision;
}

}  // namespace zelvo::camera
