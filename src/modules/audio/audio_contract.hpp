/*
 * Lists at compile time the audio commands with the argument and answer type of each. An argument
 * record here is a plain struct with a constexpr json_record overload beside it, selected by the
 * json::For tag, that ties its members to JSON keys. The audio_contract tuple then refers to those
 * structs by type, so a command's shape changes by editing its record and its name by editing the
 * tuple.
 */
#pragma once
// The audio commands' arguments and answers (recording, audio files, factory profiles and
// the media preview), as the interface's contract is written from them
// (hub/command_contract.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json_typescript.hpp"
#include "hub/command_contract.hpp"
#include "modules/audio/audio_recorder.hpp"
#include "modules/audio/media_preview.hpp"
#include "modules/audio/zelvo_audio_engine.hpp"
#include "modules/voice/voice.hpp"
#include "services/audio_dsp/sound_profiles.hpp"
#include "services/audio_inspection/audio_inspection.hpp"

namespace zelvo::audio {

// A union tagged by `kind`, written by a hook of its own: tables describe records and
// enumerations only.
constexpr json::TypeScript json_typescript(json::For<RecordingSource>) {
    // The keys and kind strings must match what json_write for RecordingSource in
    // audio_recorder.cpp emits. They are snake_case there, unlike the camelCase keys of the
    // argument records below.
    return {"RecordingSource",
            "\n  | { kind: 'application'; process_id: number; include_tree: boolean }\n"
            "  | { kind: 'systemOutput' | 'microphone'; endpoint_id: string | null }"};
}

namespace contract {

// Without an endpoint the default output is recorded; a chosen one names its discovery revision.
struct SystemRecordingArgs {
    std::optional<std::string> endpoint_key;
    std::optional<std::uint64_t> expected_discovery_revision;
    std::optional<std::uint32_t> max_duration_seconds;
};
constexpr auto json_record(json::For<SystemRecordingArgs>) {
    using json::field;
    using A = SystemRecordingArgs;
    // Passed for all three fields, so an absent key leaves its optional empty and an empty object
    // describes a request with no choices made.
    constexpr auto keep = json::IfMissing::KeepDefault;
    return json::record("SystemRecordingArgs", field("endpointKey", &A::endpoint_key, keep),
                        field("expectedDiscoveryRevision", &A::expected_discovery_revision, keep),
                        field("maxDurationSeconds", &A::max_duration_seconds, keep));
}

struct AudioFileArgs {
    std::string path;
};
constexpr auto json_record(json::For<AudioFileArgs>) {
    // The path has no IfMissing argument, unlike the optional recording fields above.
    return json::record("AudioFileArgs", json::field("path", &AudioFileArgs::path));
}

struct PreviewCaptureArgs {
    // Value-initialised, so a default-constructed record holds a defined kind before anything is
    // read into it.
    MediaPreviewKind kind = MediaPreviewKind{};
    std::uint32_t duration_seconds = 0;
};
constexpr auto json_record(json::For<PreviewCaptureArgs>) {
    return json::record("PreviewCaptureArgs", json::field("kind", &PreviewCaptureArgs::kind),
                        json::field("durationSeconds", &PreviewCaptureArgs::duration_seconds));
}

// The first type is the argument record and the second the answer, with void for a command that
// takes no arguments. The three recording commands share one answer type, and so do the four media
// preview capture commands, so a change to either type reaches all of its commands.
inline constexpr auto audio_contract = std::tuple{
    hub::command<SystemRecordingArgs, AudioEngineStatus>("start_audio_system_recording"),
    hub::command<void, AudioEngineStatus>("stop_audio_recording"),
    hub::command<void, AudioEngineStatus>("get_audio_recording_status"),
    hub::command<AudioFileArgs, audio_inspection::AudioMediaInspection>("inspect_audio_media_file"),
    hub::command<void, audio_inspection::AudioDecoderStatus>("get_audio_file_runtime_status"),
    hub::command<void, std::vector<audio_dsp::SoundProfileSummary>>("get_audio_factory_profiles"),
    hub::command<PreviewCaptureArgs, MediaPreviewCaptureStatus>("start_media_preview_capture"),
    hub::command<void, MediaPreviewCaptureStatus>("stop_media_preview_capture"),
    hub::command<void, MediaPreviewCaptureStatus>("get_media_preview_capture_status"),
    hub::command<void, MediaPreviewCaptureStatus>("clear_media_preview"),
    hub::command<hub::InRequest<voice::AudioPreviewRenderRequest>, MediaPreviewRenderResult>("render_audio_preview"),
    hub::command<hub::InRequest<audio_dsp::VoicePreviewRenderRequest>, MediaPreviewRenderResult>(
        "render_voice_preview"),
};

}  // namespace contract

using contract::audio_contract;

}  // namespace zelvo::audio
