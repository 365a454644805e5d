#pragma once
// The one error of the engine client, its threads and the checks on what the engine sends,
// and the client's phase. The text form is what the client keeps as its last failure and
// what user messages quote:
//   RequestDisconnected   EngineFailed("engine stdout closed")   Busy(ShuttingDown)
//   UnexpectedResponse { expected: "pong", received: "stopped" }
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace zelvo::camera {

enum class EngineClientState : std::uint8_t {
    Stopped,       // no engine session; the initial phase
    Starting,      // the process is started and the handshake is running
    Ready,         // requests are allowed
    ShuttingDown,  // a shutdown is in progress
    Failed,        // a failure ended the session; only a shutdown leaves it
};

[[nodiscard]] std::string_view to_text(EngineClientState state);

namespace engine_error {

template <class Tag>
struct Bare {
    static constexpr std::string_view name = Tag::name;
    friend bool operator==(const Bare&, const Bare&) = default;
};
template <class Tag>
struct WithText {
    static constexpr std::string_view name = Tag::name;
    std::string text;
    friend bool operator==(const WithText&, const WithText&) = default;
};

struct MissingPackagedHashTag {
    static constexpr std::string_view name = "MissingPackagedHash";
};
struct InvalidPackagedHashTag {
    static constexpr std::string_view name = "InvalidPackagedHash";
};
struct EngineMissingTag {
    static constexpr std::string_view name = "EngineMissing";
};
struct EngineOutsideTrustedRootTag {
    static constexpr std::string_view name = "EngineOutsideTrustedRoot";
};
struct EngineHashMismatchTag {
    static constexpr std::string_view name = "EngineHashMismatch";
};
struct SpawnFailedTag {
    static constexpr std::string_view name = "SpawnFailed";
};
struct JobObjectFailedTag {
    static constexpr std::string_view name = "JobObjectFailed";
};
struct MissingPipeTag {
    static constexpr std::string_view name = "MissingPipe";
};
struct NotStartedTag {
    static constexpr std::string_view name = "NotStarted";
};
struct ProtocolTag {
    static constexpr std::string_view name = "Protocol";
};
struct IoTag {
    static constexpr std::string_view name = "Io";
};
struct RequestTimeoutTag {
    static constexpr std::string_view name = "RequestTimeout";
};
struct RequestDisconnectedTag {
    static constexpr std::string_view name = "RequestDisconnected";
};
struct InvalidResponseTag {
    static constexpr std::string_view name = "InvalidResponse";
};
struct InvalidHandshakeTag {
    static constexpr std::string_view name = "InvalidHandshake";
};
struct EngineFailedTag {
    static constexpr std::string_view name = "EngineFailed";
};

using MissingPackagedHash = Bare<MissingPackagedHashTag>;            // the program carries no pinned digest
using InvalidPackagedHash = Bare<InvalidPackagedHashTag>;            // the pinned digest is not 64 hex digits
using EngineMissing = Bare<EngineMissingTag>;                        // the executable cannot be resolved or opened
using EngineOutsideTrustedRoot = Bare<EngineOutsideTrustedRootTag>;  // not under the trusted root
using EngineHashMismatch = Bare<EngineHashMismatchTag>;              // its SHA-256 is not the pinned one
struct InvalidRandomStatus {                                         // the system random generator failed
    static constexpr std::string_view name = "InvalidRandomStatus";
    std::int32_t status = 0;
    friend bool operator==(const InvalidRandomStatus&, const InvalidRandomStatus&) = default;
};
using SpawnFailed = WithText<SpawnFailedTag>;          // the process or a thread could not be started
using JobObjectFailed = WithText<JobObjectFailedTag>;  // the system's text
using MissingPipe = WithText<MissingPipeTag>;          // "stdin" or "stdout"
using NotStarted = Bare<NotStartedTag>;
struct Busy {  // the phase is not the one the operation needs
    static constexpr std::string_view name = "Busy";
    EngineClientState phase = EngineClientState::Stopped;
    friend bool operator==(const Busy&, const Busy&) = default;
};
using Protocol = WithText<ProtocolTag>;              // a protocol violation, or a message that cannot be encoded
using Io = WithText<IoTag>;                          // reading or writing the pipes or the executable
using RequestTimeout = WithText<RequestTimeoutTag>;  // the requestId
using RequestDisconnected = Bare<RequestDisconnectedTag>;
struct UnexpectedResponse {  // reply names
    static constexpr std::string_view name = "UnexpectedResponse";
    std::string expected;
    std::string received;
    friend bool operator==(const UnexpectedResponse&, const UnexpectedResponse&) = default;
};
struct EngineRejected {  // the engine answered "error"
    static constexpr std::string_view name = "EngineRejected";
    std::string code;
    std::string user_message;
    bool retryable = false;
    friend bool operator==(const EngineRejected&, const EngineRejected&) = default;
};
using InvalidResponse = WithText<InvalidResponseTag>;    // a fixed label naming what was refused
using InvalidHandshake = WithText<InvalidHandshakeTag>;  // a fixed label
struct IncompatibleEngineProtocol {
    static constexpr std::string_view name = "IncompatibleEngineProtocol";
    std::string expected;
    std::string received;
    friend bool operator==(const IncompatibleEngineProtocol&, const IncompatibleEngineProtocol&) = default;
};
using EngineFailed = WithText<EngineFailedTag>;  // the session ended

}  // namespace engine_error

// The variants in their fixed order; the index is the variant's position.
using CameraEngineError =
    std::variant<engine_error::MissingPackagedHash, engine_error::InvalidPackagedHash, engine_error::EngineMissing,
                 engine_error::EngineOutsideTrustedRoot, engine_error::EngineHashMismatch,
                 engine_error::InvalidRandomStatus, engine_error::SpawnFailed, engine_error::JobObjectFailed,
                 engine_error::MissingPipe, engine_error::NotStarted, engine_error::Busy, engine_error::Protocol,
                 engine_error::Io, engine_error::RequestTimeout, engine_error::RequestDisconnected,
                 engine_error::UnexpectedResponse, engine_error::EngineRejected, engine_error::InvalidResponse,
                 engine_error::InvalidHandshake, engine_error::IncompatibleEngineProtocol, engine_error::EngineFailed>;

// The name alone; Name(value) for one value; "Name { field: value, ... }" for named fields.
// Texts are quoted with '"' and '\' escaped, \n \r \t, and other control characters as
// \u{hex}; flags as true or false; the phase by its name.
[[nodiscard]] std::string to_text(const CameraEngineError& error);

}  // namespace zelvo::camera
