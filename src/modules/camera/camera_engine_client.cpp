#include "modules/camera/camera_engine_client.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/encoding.hpp"
#include "core/random.hpp"
#include "core/result.hpp"
#include "modules/camera/camera_engine_reader.hpp"
#include "modules/camera/camera_engine_shared.hpp"
#include "platform/process_identity.hpp"

#ifndef ZELVOCAM_ENGINE_SHA256
#define ZELVOCAM_ENGINE_SHA256 ""
#endif

namespace zelvo::camera {
namespace {

using std::chrono::milliseconds;

std::unexpected<CameraEngineError> refuse(CameraEngineError error) { return std::unexpected(std::move(error)); }

std::string system_text(int error) { return std::system_category().message(error); }

std::expected<crypto::Sha256Digest, CameraEngineError> decode_digest(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return refuse(engine_error::MissingPackagedHash{});
    text = text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
    crypto::Sha256Digest digest{};
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() != digest.size() * 2) return refuse(engine_error::InvalidPackagedHash{});
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0) return refuse(engine_error::InvalidPackagedHash{});
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digest;
}

// The component-wise prefix test of two canonical paths.
bool lies_under(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto [root_end, path_at] = std::ranges::mismatch(root, path);
    return root_end == root.end() && path_at != path.end();
}

// The canonical executable, opened once without following a final link; what is hashed
// through this descriptor is what runs.
std::expected<UniqueFd, CameraEngineError> open_checked_executable(const EngineShared& shared) {
    std::error_code error;
    const auto executable = std::filesystem::canonical(shared.executable, error);
    if (error) return refuse(engine_error::EngineMissing{});
    const auto root = std::filesystem::canonical(shared.trusted_root, error);
    if (error || !lies_under(executable, root)) return refuse(engine_error::EngineOutsideTrustedRoot{});
    UniqueFd file(::open(executable.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return refuse(engine_error::EngineMissing{});
    const auto digest = crypto::sha256_of_descriptor(file.get());
    if (!digest) return refuse(engine_error::Io{system_text(digest.error().value())});
    if (*digest != shared.pinned_digest) return refuse(engine_error::EngineHashMismatch{});
    return file;
}

template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, CameraEngineError> draw(RandomSource& random) {
    std::array<std::uint8_t, N> bytes{};
    if (!random.fill(bytes)) return refuse(engine_error::InvalidRandomStatus{-1});
    return bytes;
}

// Writes the whole frame before the deadline; a full pipe is waited for, never longer.
enum class WriteEnd { Written, TimedOut, Failed };
std::pair<WriteEnd, int> write_frame(EngineWriter& writer, std::span<const std::uint8_t> bytes,
                                     MonotonicClock::time_point deadline) {
    const std::scoped_lock lock(writer.mutex);
    while (!bytes.empty()) {
        const ssize_t count = ::write(writer.input.get(), bytes.data(), bytes.size());
        if (count >= 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(count));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return {WriteEnd::Failed, errno};
        const auto left = std::chrono::ceil<milliseconds>(deadline - MonotonicClock::now()).count();
        if (left <= 0) return {WriteEnd::TimedOut, 0};
        pollfd watched{writer.input.get(), POLLOUT, 0};
        if (::poll(&watched, 1, static_cast<int>(std::min<long long>(left, 60'000))) < 0 && errno != EINTR)
            return {WriteEnd::Failed, errno};
    }
    return {WriteEnd::Written, 0};
}

std::expected<std::variant<ControlFrame, CameraEngineError>, CameraEngineError> wait_reply(
    ReplySlot& slot, const std::string& request_id, MonotonicClock::time_point deadline) {
    std::unique_lock lock(slot.mutex);
    if (!slot.arrived.wait_until(lock, deadline, [&] { return slot.value.has_value() || slot.closed; }))
        return refuse(engine_error::RequestTimeout{request_id});
    if (!slot.value) return refuse(engine_error::RequestDisconnected{});
    return std::move(*slot.value);
}

void forget_request(EngineShared& shared, std::string_view request_id) {
    auto pending = shared.pending.lock_ignoring_poison();
    if (const auto entry = pending->find(request_id); entry != pending->end()) pending->erase(entry);
}

// The error reply of a request: EngineRejected when it reads well, else the session's fault.
CameraEngineError engine_refusal(const ControlFrame& reply) {
    const auto wire = decode_engine_error(reply.payload);
    if (!wire) return engine_error::InvalidResponse{"control payload"};
    auto checked = check_engine_error(wire->code, wire->user_message, wire->retryable);
    if (!checked) return checked.error();
    return engine_error::EngineRejected{std::move(checked->code), std::move(checked->user_message), checked->retryable};
}

std::expected<void, CameraEngineError> failing(EngineShared& shared, CameraEngineError error) {
    fail(shared, error);
    return std::unexpected(std::move(error));
}

// The end of a recorded engine: its heartbeat stopped, its group killed, the engine reaped,
// its threads let go.
void end_process(EngineProcess& process) {
    process.stop->raise();
    if (!process.child.exited()) process.child.kill();
    if (process.job) process.job->close();
    process.job.reset();
    process.child.wait();
    if (process.reader) reap_thread(std::move(*process.reader));
    if (process.heartbeat) reap_thread(std::move(*process.heartbeat));
    process.reader.reset();
    process.heartbeat.reset();
}

}  // namespace

void StopSignal::raise() {
    {
        const std::scoped_lock lock(mutex);
        stop = true;
    }
    wake.notify_all();
}

ReplySender::~ReplySender() {
    if (!slot_) return;
    {
        const std::scoped_lock lock(slot_->mutex);
        slot_->closed = true;
    }
    slot_->arrived.notify_all();
}

void ReplySender::send(std::variant<ControlFrame, CameraEngineError> value) {
    {
        const std::scoped_lock lock(slot_->mutex);
        if (!slot_->value) slot_->value = std::move(value);
    }
    slot_->arrived.notify_all();
}

EngineShared::EngineShared(std::filesystem::path root, crypto::Sha256Digest digest,
                           platform::ProcessLauncher& launcher_port, RandomSource& random_source,
                           EngineTimeLimits time_limits)
    : executable(root / engine_entry_path),
      trusted_root(std::move(root)),
      pinned_digest(digest),
      launcher(launcher_port),
      random(random_source),
      limits(time_limits) {}

EngineShared::~EngineShared() {
    auto held = state.lock_ignoring_poison();
    if (held->process) end_process(*held->process);
    held->process.reset();
}

std::expected<ControlFrame, CameraEngineError> send_request(EngineShared& shared, std::string_view name,
                                                            JsonObject payload, std::string_view expected_reply,
                                                            milliseconds limit, EngineClientState required) {
    std::shared_ptr<EngineWriter> writer;
    SessionKey key{};
    {
        auto state = shared.state.lock_ignoring_poison();
        if (state->phase != required) {
            if (state->phase == EngineClientState::Stopped) return refuse(engine_error::NotStarted{});
            return refuse(engine_error::Busy{state->phase});
        }
        if (!state->process) return refuse(engine_error::NotStarted{});
        writer = state->process->writer;
        key = state->process->key;
    }
    const std::string request_id = "hub-" + std::to_string(shared.request_counter.fetch_add(1));
    auto message = ControlMessage::make(request_id, std::string(name), std::move(payload));
    if (!message) return refuse(engine_error::Protocol{to_text(message.error())});
    const auto frame = encode_control_frame(*message, key);
    if (!frame) return refuse(engine_error::Protocol{to_text(frame.error())});

    auto slot = std::make_shared<ReplySlot>();
    shared.pending.lock_ignoring_poison()->insert_or_assign(request_id, ReplySender(slot));
    // A failure sets the phase before it empties the table: one that emptied it before this
    // entry went in shows here, instead of leaving the request to wait out its limit.
    if (const auto phase = shared.state.lock_ignoring_poison()->phase; phase != required) {
        forget_request(shared, request_id);
        return refuse(engine_error::Busy{phase});
    }
    const auto deadline = MonotonicClock::now() + limit;
    // An engine that stops reading cannot hold a request past its limit.
    const auto [written, error] = write_frame(*writer, *frame, deadline);
    if (written != WriteEnd::Written) {
        forget_request(shared, request_id);
        const CameraEngineError failure = written == WriteEnd::TimedOut
                                              ? CameraEngineError(engine_error::RequestTimeout{request_id})
                                              : CameraEngineError(engine_error::Io{system_text(error)});
        fail(shared, failure);
        return refuse(failure);
    }
    auto arrived = wait_reply(*slot, request_id, deadline);
    if (!arrived || std::holds_alternative<CameraEngineError>(*arrived)) {
        const CameraEngineError failure = arrived ? std::get<CameraEngineError>(*arrived) : arrived.error();
        forget_request(shared, request_id);
        fail(shared, failure);
        return refuse(failure);
    }
    auto reply = std::get<ControlFrame>(std::move(*arrived));
    if (reply.name == message::error) {
        CameraEngineError refusal = engine_refusal(reply);
        if (!std::holds_alternative<engine_error::EngineRejected>(refusal)) fail(shared, refusal);
        return refuse(std::move(refusal));
    }
    if (reply.name != expected_reply) {
        const CameraEngineError failure = engine_error::UnexpectedResponse{std::string(expected_reply), reply.name};
        fail(shared, failure);
        return refuse(failure);
    }
    return reply;
}

std::expected<void, CameraEngineError> check_engine_state(EngineShared& shared, const CheckedEngineState& next) {
    {
        auto state = shared.state.lock_ignoring_poison();
        if (!state->process) return refuse(engine_error::NotStarted{});
        const auto& session = state->process->session_id;
        if (!session) return refuse(engine_error::InvalidResponse{"state before hello"});
        if (next.session_id != session || next.runtime.session_id != session ||
            next.runtime.process_id != state->process->process_id ||
            next.runtime.process_creation_time_100ns != state->process->creation_time_100ns)
            return refuse(engine_error::InvalidResponse{"state runtime identity"});
        if (state->engine_state && next.generation < state->engine_state->generation)
            return refuse(engine_error::InvalidResponse{"state generation"});
        CheckedEngineState accepted = next;
        if (auto pending = std::exchange(state->pending_error, std::nullopt)) {
            if (pending->generation > next.generation) {
                state->pending_error = std::move(pending);
            } else if (pending->generation == next.generation && !accepted.last_error) {
                accepted.last_error = std::move(pending->error);
            }
        }
        state->engine_state = std::move(accepted);
    }
    auto preview = shared.preview.lock_ignoring_poison();
    if (*preview &&
        (!next.preview_enabled || ((*preview)->newest() && (*preview)->newest()->generation != next.generation)))
        preview->reset();
    return {};
}

std::expected<CheckedEngineState, CameraEngineError> accept_state(EngineShared& shared, const ControlFrame& reply) {
    auto parsed = parse_engine_state(reply.payload);
    if (!parsed) {
        fail(shared, parsed.error());
        return parsed;
    }
    if (auto checked = check_engine_state(shared, *parsed); !checked) {
        fail(shared, checked.error());
        return refuse(checked.error());
    }
    return parsed;
}

void clear_preview(EngineShared& shared) { shared.preview.lock_ignoring_poison()->reset(); }

void fail(EngineShared& shared, const CameraEngineError& error) {
    {
        auto state = shared.state.lock_ignoring_poison();
        if (state->phase == EngineClientState::Stopped) return;
        state->phase = EngineClientState::Failed;
        state->last_failure = to_text(error);
        state->known_camera_ids.clear();
        state->pending_error.reset();
        if (auto& held = state->engine_state) {
            held->output_active = false;
            held->sidecar_ready = false;
            held->preview_enabled = false;
            held->phase = EnginePhase::Failed;
        }
        if (auto& process = state->process) {
            process->stop->raise();
            if (process->job) process->job->close();
            process->job.reset();
            process->child.kill();
        }
    }
    clear_preview(shared);
    PendingTable waiting = std::exchange(*shared.pending.lock_ignoring_poison(), {});
    for (auto& [id, sender] : waiting) sender.send(error);
}

std::string_view CameraEngineClient::packaged_digest() { return ZELVOCAM_ENGINE_SHA256; }

std::expected<CameraEngineClient, CameraEngineError> CameraEngineClient::create(
    const std::filesystem::path& resource_root, std::string_view pinned_digest, platform::ProcessLauncher& launcher,
    RandomSource& random, EngineTimeLimits limits) {
    const auto digest = TRY(decode_digest(pinned_digest));
    return CameraEngineClient(std::make_shared<EngineShared>(resource_root, digest, launcher, random, limits));
}

CameraEngineClient::~CameraEngineClient() = default;

namespace {

// Steps from the check of the file to a recorded process whose reader runs.
std::expected<std::string, CameraEngineError> start_engine(EngineShared& shared, std::weak_ptr<EngineShared> weak) {
    const UniqueFd file = TRY(open_checked_executable(shared));
    const auto key = TRY(draw<session_key_bytes>(shared.random));
    const auto nonce_bytes = TRY(draw<32>(shared.random));
    const std::string client_nonce = hex_encode_token(std::span(nonce_bytes).first(16));

    platform::AttachedLaunchRequest launch{
        .program_fd = file.get(),
        .argv = {shared.executable.filename().string()},
        .environment_additions = {{std::string(engine_token_variable), hex_encode_token(key)}}};
    auto child = shared.launcher.start_attached(launch);
    if (!child) return refuse(engine_error::SpawnFailed{std::string(platform::describe(child.error()))});
    // A failure from here drops `child`, which kills and reaps the engine.
    const auto pid = static_cast<std::uint32_t>(child->pid());
    const auto identity = platform::process_identity_of(pid);
    if (!identity) return refuse(engine_error::SpawnFailed{identity.error()});
    if (identity->creation_time_100ns == 0)
        return refuse(engine_error::SpawnFailed{"engine process creation time is unavailable"});
    UniqueFd input = child->take_input();
    if (!input.valid()) return refuse(engine_error::MissingPipe{"stdin"});
    UniqueFd output = child->take_output();
    if (!output.valid()) return refuse(engine_error::MissingPipe{"stdout"});
    auto job = platform::create_kill_on_close_job(child->pid());
    if (!job) return refuse(engine_error::JobObjectFailed{system_text(job.error().error)});
    const int flags = ::fcntl(input.get(), F_GETFL);
    if (flags < 0 || ::fcntl(input.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return refuse(engine_error::SpawnFailed{system_text(errno)});

    auto writer = std::make_shared<EngineWriter>();
    writer->input = std::move(input);
    {
        auto state = shared.state.lock_ignoring_poison();
        state->process.emplace(EngineProcess{.job = std::move(*job),
                                             .child = std::move(*child),
                                             .session_id = std::nullopt,
                                             .writer = std::move(writer),
                                             .stop = std::make_shared<StopSignal>(),
                                             .creation_time_100ns = identity->creation_time_100ns,
                                             .key = key,
                                             .reader = std::nullopt,
                                             .heartbeat = std::nullopt,
                                             .process_id = pid});
    }
    auto reader = start_engine_reader(std::move(weak), std::move(output), key);
    if (!reader) return refuse(reader.error());
    auto state = shared.state.lock_ignoring_poison();
    if (state->process) {
        state->process->reader = std::move(*reader);
    } else {
        reap_thread(std::move(*reader));
    }
    return client_nonce;
}

std::expected<void, CameraEngineError> handshake(EngineShared& shared, std::weak_ptr<EngineShared> weak,
                                                 const std::string& client_nonce) {
    JsonObject hello{{"clientNonce", client_nonce}, {"protocolMajor", 1}, {"protocolMinor", 4}};
    const auto reply = TRY(send_request(shared, message::hello, std::move(hello), message::hello_ack,
                                        shared.limits.hello, EngineClientState::Starting));
    const auto ack = decode_hello_ack(reply.payload);
    if (!ack) return refuse(engine_error::InvalidResponse{"control payload"});
    std::shared_ptr<StopSignal> stop;
    {
        auto state = shared.state.lock_ignoring_poison();
        if (!state->process) return refuse(engine_error::NotStarted{});
        TRY_VOID(check_hello_ack(*ack, client_nonce, state->process->process_id, state->process->creation_time_100ns));
        state->process->session_id = ack->session_id;
        state->phase = EngineClientState::Ready;
        state->last_good_pong = MonotonicClock::now();
        state->known_camera_ids.clear();
        stop = state->process->stop;
    }
    auto heartbeat = start_engine_heartbeat(std::move(weak), std::move(stop));
    if (!heartbeat) return refuse(heartbeat.error());
    auto state = shared.state.lock_ignoring_poison();
    if (state->process) {
        state->process->heartbeat = std::move(*heartbeat);
    } else {
        reap_thread(std::move(*heartbeat));
    }
    return {};
}

}  // namespace

std::expected<void, CameraEngineError> CameraEngineClient::spawn() {
    EngineShared& shared = *shared_;
    {
        auto state = shared.state.lock_ignoring_poison();
        if (state->phase != EngineClientState::Stopped) return refuse(engine_error::Busy{state->phase});
        state->phase = EngineClientState::Starting;
        state->last_failure.reset();
        state->last_good_pong.reset();
        state->engine_state.reset();
        state->known_camera_ids.clear();
        state->pending_error.reset();
        state->last_event = 0;
    }
    clear_preview(shared);
    auto started = start_engine(shared, shared_);
    if (!started) return failing(shared, started.error());
    if (auto done = handshake(shared, shared_, *started); !done) return failing(shared, done.error());
    return {};
}

std::expected<ControlFrame, CameraEngineError> CameraEngineClient::request(std::string_view name, JsonObject payload,
                                                                           std::string_view expected_reply,
                                                                           milliseconds limit,
                                                                           EngineClientState required) {
    return send_request(*shared_, name, std::move(payload), expected_reply, limit, required);
}

std::expected<CheckedEngineState, CameraEngineError> CameraEngineClient::accept_state(const ControlFrame& reply) {
    return camera::accept_state(*shared_, reply);
}

void CameraEngineClient::fail(const CameraEngineError& error) { camera::fail(*shared_, error); }

std::expected<void, CameraEngineError> CameraEngineClient::shutdown() {
    EngineShared& shared = *shared_;
    {
        auto state = shared.state.lock_ignoring_poison();
        if (state->phase == EngineClientState::Stopped) return {};
        if (!state->process) {
            state->phase = EngineClientState::Stopped;
            state->last_good_pong.reset();
            return {};
        }
        state->phase = EngineClientState::ShuttingDown;
        state->process->stop->raise();
    }
    std::expected<void, CameraEngineError> result;
    auto reply = send_request(shared, message::shutdown, {}, message::shutting_down, shared.limits.shutdown_request,
                              EngineClientState::ShuttingDown);
    if (!reply) {
        result = std::unexpected(reply.error());
    } else if (auto state = camera::accept_state(shared, *reply); !state) {
        result = std::unexpected(state.error());
    }

    const auto deadline = MonotonicClock::now() + shared.limits.shutdown_wait;
    for (;;) {
        {
            auto state = shared.state.lock_ignoring_poison();
            if (!state->process || state->process->child.exited()) break;
        }
        if (MonotonicClock::now() >= deadline) break;
        std::this_thread::sleep_for(shared.limits.exit_poll);
    }
    std::optional<EngineProcess> taken = std::exchange(shared.state.lock_ignoring_poison()->process, std::nullopt);
    if (taken) end_process(*taken);
    shared.pending.lock_ignoring_poison()->clear();
    clear_preview(shared);
    {
        auto state = shared.state.lock_ignoring_poison();
        state->phase = EngineClientState::Stopped;
        state->last_good_pong.reset();
        state->engine_state.reset();
        state->known_camera_ids.clear();
        state->pending_error.reset();
        state->last_event = 0;
    }
    return result;
}

EngineClientSnapshot CameraEngineClient::snapshot() const {
    EngineClientSnapshot out;
    auto state = shared_->state.lock_ignoring_poison();
    auto preview = shared_->preview.lock_ignoring_poison();
    out.phase = state->phase;
    if (const auto& process = state->process) {
        out.process_recorded = true;
        out.process_id = process->process_id;
        out.creation_time_100ns = process->creation_time_100ns;
        out.session_id = process->session_id;
        if (process->session_id)
            out.engine_identity =
                EngineIdentity{*process->session_id, process->process_id, process->creation_time_100ns};
    }
    if (state->last_good_pong) {
        const auto age = std::chrono::duration_cast<milliseconds>(MonotonicClock::now() - *state->last_good_pong);
        out.since_last_good_pong_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(age.count(), 0));
    }
    if (*preview && (*preview)->newest())
        out.newest_preview = std::pair((*preview)->newest()->generation, (*preview)->newest()->sequence);
    out.last_failure = state->last_failure;
    out.engine_state = state->engine_state;
    return out;
}

std::optional<std::pair<SharedPreviewImage, SharedPreviewImage>> CameraEngineClient::preview_pair() const {
    auto preview = shared_->preview.lock_ignoring_poison();
    if (!*preview || !(*preview)->before || !(*preview)->after) return std::nullopt;
    return std::pair((*preview)->before, (*preview)->after);
}

}  // namespace zelvo::camera
