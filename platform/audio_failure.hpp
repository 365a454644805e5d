#pragma once
// The failures of the audio ports (topology, settings pages and audio policy). Each carries
// texts for the program's own diagnostics; a failed system call's text is its operation
// label, ": " and the system's description (platform::describe).
#include <cstdint>
#include <string>

namespace zelvo::platform {

enum class AudioFailureKind : std::uint8_t {
    NotWindows,         // the system audio layer is not there
    WindowsCallFailed,  // detail: the labelled call and its code
    EndpointNotFound,   // detail: endpoint id
    SessionNotFound,    // detail: session id
    VolumeOutOfRange,
    SettingsPageFailed,
    NoDefaultRole,
    EndpointFlowMismatch,  // detail: endpoint id and its flow
    ProcessIdZero,
    PolicyUnavailable,   // detail: what could not be obtained
    ChangeNotConfirmed,  // detail: what was read back
    RestoreFailed,       // detail: the change's text; restore_detail: the restore's
};

struct WindowsAudioFailure {
    AudioFailureKind kind = AudioFailureKind::WindowsCallFailed;
    std::string detail;
    std::string restore_detail;
    friend bool operator==(const WindowsAudioFailure&, const WindowsAudioFailure&) = default;
};

}  // namespace zelvo::platform
