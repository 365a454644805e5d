/*
 * Plans audio and image batches by tying an output format to a file extension, a batch kind and
 * the inspection's planner for that family. Both entry points meet in one helper, which hands the
 * shared planning a callback that runs once the files and the output folder are known.
 */
#include "apps/media/jobs/format_planning.hpp"

#include "apps/media/inspection.hpp"

namespace zelvo::apps::media {

std::string_view audio_output_extension(AudioOutputFormat format) {
    switch (format) {
        case AudioOutputFormat::WavPcm16:
        case AudioOutputFormat::WavPcm24:
        case AudioOutputFormat::WavFloat32: return "wav";
        case AudioOutputFormat::Mp3: return "mp3";
        case AudioOutputFormat::Flac: return "flac";
        case AudioOutputFormat::Opus: return "opus";
        case AudioOutputFormat::M4aAac: return "m4a";
    }
    // Reached only by a value outside the listed formats, since every case above returns.
    return "wav";
}

std::string_view image_output_extension(ImageOutputFormat format) {
    switch (format) {
        case ImageOutputFormat::Png: return "png";
        case ImageOutputFormat::Jpeg: return "jpg";
        case ImageOutputFormat::Webp: return "webp";
    }
    return "png";
}

namespace {

using FilePlanner = MediaResult<std::vector<PlanItem>> (*)(std::span<const std::filesystem::path>, const OutputNaming&);

// The shared planning with one item per file from the planner, named with the extension.
MediaResult<PlannedBatch> plan_one_item_per_file(MediaState& state, std::span<const std::string> tokens,
                                                 std::uint64_t selection_revision, BatchKind kind,
                                                 FilePlanner plan_files, std::string_view suffix,
                                                 std::string_view extension) {
    // Capturing by reference holds because plan_media_batch calls the planner before it returns.
    // With suffix -edit and extension mp3, song.flac is planned as song-edit.mp3 in the output
    // folder.
    return plan_media_batch(state, tokens, selection_revision, kind, [&](const PlanningInputs& inputs) {
        return plan_files(
            inputs.files,
            {.folder = inputs.output_folder, .suffix = std::string(suffix), .extension = std::string(extension)});
    });
}

}  // namespace

// The format enters the plan only as the extension. run_audio_batch is given its format
// separately, so both calls need the same one for name and content to agree.
MediaResult<PlannedBatch> plan_audio(MediaState& state, std::span<const std::string> tokens,
                                     std::uint64_t selection_revision, AudioOutputFormat format,
                                     std::string_view suffix) {
    return plan_one_item_per_file(state, tokens, selection_revision, BatchKind::AudioTransform, plan_audio_items,
                                  suffix, audio_output_extension(format));
}

// A picked file that is not an image becomes a blocked item, and the others are still planned.
MediaResult<PlannedBatch> plan_images(MediaState& state, std::span<const std::string> tokens,
                                      std::uint64_t selection_revision, ImageOutputFormat format,
                                      std::string_view suffix) {
    return plan_one_item_per_file(state, tokens, selection_revision, BatchKind::ImageTransform, plan_image_items,
                                  suffix, image_output_extension(format));
}

}  // namespace zelvo::apps::media
