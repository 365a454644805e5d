/*
 * Condenses the audio inspection's result into an AudioDetails record, with one track entry for
 * each sound stream in the order reported, and answers none when the inspection fails.
 */
#include "apps/media/audio_summary.hpp"

#include "services/audio_inspection/audio_inspection.hpp"

namespace zelvo::apps::media {

std::optional<AudioDetails> inspect_audio_summary(const std::filesystem::path& path) {
    auto inspected = audio_inspection::inspect_audio_file(path);
    if (!inspected) return std::nullopt;  // any failure is no sound summary; its text is not shown
    // The first format name stands for the container, and a fixed word replaces an empty list. The
    // subtraction relies on attached pictures being counted among the video streams: 2 video
    // streams with 1 attached picture leave other_stream_count at 1 and set cover_art.
    AudioDetails details{.container = inspected->formatNames.empty() ? "desconhecido" : inspected->formatNames.front(),
                         .duration_ms = inspected->durationMs,
                         .other_stream_count = inspected->videoStreamCount - inspected->attachedPictureCount,
                         .tags = inspected->tags,
                         .cover_art = inspected->attachedPictureCount > 0};
    for (const audio_inspection::AudioStreamInfo& stream : inspected->audioStreams)
        details.tracks.push_back({.index = stream.index,
                                  .codec = stream.codecName,
                                  .sample_rate_hz = stream.sampleRateHz,
                                  .channels = stream.channels,
                                  .duration_ms = stream.durationMs});
    return details;
}

}  // namespace zelvo::apps::media
