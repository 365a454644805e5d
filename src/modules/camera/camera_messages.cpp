/*
 * Turns the engine client's errors, and the error codes an engine reports, into text for the user.
 * An error is matched on its type; a rejection by the engine goes on to the lookup by code, and so
 * does one failure recognised by its wording, so both routes end in the same sentence. What has no
 * text of its own gets a general message carrying the code or the error's description.
 */
#include "modules/camera/camera_messages.hpp"

#include <array>
#include <utility>
#include <variant>

#include "services/i18n/i18n.hpp"

namespace zelvo::camera {
namespace {

// Codes answered through a catalogue key. Two further codes are answered with a sentence from
// fixed_text, in engine_code_message.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> code_keys{{
    {"notRunning", "backend.zelvocamRuntime.zelvocamVirtualCameraIs3"},
    {"startFailed", "backend.zelvocamRuntime.couldNotStartZelvocam"},
    {"pipelineFailed", "backend.zelvocamRuntime.zelvocamVideoProcessingFailed"},
    {"staleGeneration", "backend.zelvocamRuntime.zelvocamSessionHasChanged"},
}};

// Translates at once, so the message holds finished text instead of a key.
Message said(std::string_view sentence) { return Message::fixed(in_active_locale(sentence)); }

Message refused_with(const CameraEngineError& error) {
    return Message::key("backend.zelvocamRuntime.zelvocamEngineRefusedOperation", {{"other", to_text(error)}});
}

}  // namespace

std::string in_active_locale(std::string_view sentence) { return i18n::translate_source_text(sentence); }

Message engine_code_message(std::string_view code) {
    for (const auto& [known, key] : code_keys)
        if (code == known) return Message::key(std::string(key));
    if (code == "cameraUnavailable") return said(fixed_text::camera_gone);
    if (code == "nativeOutputUnavailable") return said(fixed_text::virtual_camera_missing);
    // A code with no text of its own is shown to the user as it came.
    return Message::key("backend.zelvocamRuntime.zelvocamEngineReportedError", {{"code", std::string(code)}});
}

Message engine_error_message(const CameraEngineError& error) {
    using namespace engine_error;
    return std::visit(
        [&error]<class E>(const E& variant) -> Message {
            if constexpr (std::is_same_v<E, MissingPackagedHash> || std::is_same_v<E, EngineMissing> ||
                          std::is_same_v<E, EngineOutsideTrustedRoot>) {
                return Message::key("backend.zelvocamRuntime.zelvocamInternalEngineIs");
            } else if constexpr (std::is_same_v<E, InvalidPackagedHash> || std::is_same_v<E, EngineHashMismatch>) {
                return said(fixed_text::integrity_failed);
            } else if constexpr (std::is_same_v<E, Busy>) {
                return Message::key("backend.zelvocamRuntime.zelvocamIsAlreadyPerforming");
            } else if constexpr (std::is_same_v<E, RequestTimeout>) {
                return said(fixed_text::engine_too_slow);
            } else if constexpr (std::is_same_v<E, EngineRejected>) {
                return engine_code_message(variant.code);
            } else if constexpr (std::is_same_v<E, InvalidResponse>) {
                // Compared as a whole: any other wording gets the general refusal below.
                if (variant.text == "manual zoom exceeds enabled limit") return said(fixed_text::zoom_exceeds_limit);
                return refused_with(error);
            } else if constexpr (std::is_same_v<E, IncompatibleEngineProtocol>) {
                return Message::key("backend.zelvocamRuntime.zelvocamEngineStagedIn",
                                    {{"expected", variant.expected}, {"received", variant.received}});
            } else if constexpr (std::is_same_v<E, EngineFailed>) {
                // Found anywhere in the text, in exactly this case, and then worded as if the
                // engine had reported the code.
                if (variant.text.find("Virtual Camera is unavailable") != std::string::npos)
                    return engine_code_message("nativeOutputUnavailable");
                return Message::key("backend.zelvocamRuntime.zelvocamSessionFailed", {{"message", variant.text}});
            } else {
                // An alternative added to CameraEngineError lands here without a compile error and
                // is shown through to_text until it gets a branch.
                return refused_with(error);
            }
        },
        error);
}

}  // namespace zelvo::camera
