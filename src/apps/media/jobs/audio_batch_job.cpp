/*
 * Carries out an audio item in two steps, stage and then read_back, which split the same way
 * between formats written in process and formats left to FFmpeg. stage decodes, edits and encodes
 * the source to WAV bytes, which become either the copy itself or FFmpeg's input. The summary goes
 * into details_ under the item's id, where read_back looks up the length to compare with. FFmpeg
 * gets the shared stop flag in both steps.
 */
#include "apps/media/jobs/audio_batch_job.hpp"

#include <utility>

#include "apps/media/ffmpeg/ffmpeg_arguments.hpp"
#include "apps/media/ffmpeg/ffmpeg_runner.hpp"
#include "core/message.hpp"
#include "core/result.hpp"

namespace zelvo::apps::media {
namespace {

std::string audio_job_text(const char* key, Message::Values values = {}) {
    return render(Message::key(key, std::move(values)));
}

std::string error_text(const MediaError& error) { return render(error.message()); }

// Both steps branch on this, so a format is treated alike when written and when reopened. A format
// not listed goes through FFmpeg.
bool written_in_process(AudioOutputFormat format) {
    return format == AudioOutputFormat::WavPcm16 || format == AudioOutputFormat::WavPcm24 ||
           format == AudioOutputFormat::WavFloat32;
}

// Whole milliseconds of sound, each division truncating; 0 without channels or rate.
std::uint64_t decoded_length_ms(const DecodedAudio& audio) {
    if (audio.channels == 0 || audio.sample_rate == 0) return 0;
    // The samples of all channels are counted together, so the channel count divides first: 88,300
    // samples in 2 channels at 44,100 Hz are 44,150 frames, and 44,150,000 / 44,100 gives 1001 ms.
    return audio.samples.size() / audio.channels * 1000 / audio.sample_rate;
}

}  // namespace

std::filesystem::path intermediate_wav_path(const std::filesystem::path& temp) {
    // Only the last extension is replaced: song.part.tmp becomes song.part.zelvo-pcm.wav.
    return std::filesystem::path(temp).replace_extension("zelvo-pcm.wav");
}

// stop must not be null, because both steps dereference it for the compressed formats.
AudioBatchJob::AudioBatchJob(AudioOutputFormat format, AudioEdit edit, std::shared_ptr<const std::atomic<bool>> stop,
                             std::optional<std::uint32_t> track)
    : format_(format), edit_(std::move(edit)), stop_(std::move(stop)), track_(track) {}

std::expected<void, std::string> AudioBatchJob::stage(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.source) return std::unexpected(audio_job_text("backend.media.queue.thisItemHasNo"));
    auto decoded = decode_audio_file(*item.source, track_);
    if (!decoded) return std::unexpected(error_text(decoded.error()));
    auto edited = apply_audio_edit(std::move(*decoded), edit_);
    if (!edited) return std::unexpected(error_text(edited.error()));
    // For a compressed format too this yields WAV bytes; FFmpeg compresses them from the
    // intermediate file.
    auto encoded = encode_audio_output(*edited, format_);
    if (!encoded) return std::unexpected(error_text(encoded.error()));

    if (written_in_process(format_)) {
        if (auto written = write_new_copy(temp, encoded->wav); !written)
            return std::unexpected(error_text(written.error()));
    } else {
        const std::filesystem::path intermediate = intermediate_wav_path(temp);
        // The lambda gathers a failed write and a failed FFmpeg run into one result, so the
        // removal below is reached either way.
        auto converted = [&]() -> std::expected<void, std::string> {
            if (auto written = write_new_copy(intermediate, encoded->wav); !written)
                return std::unexpected(error_text(written.error()));
            return encode_audio_with_ffmpeg(intermediate, format_, temp, *stop_);
        }();
        std::error_code ignored;
        std::filesystem::remove(intermediate, ignored);
        // A stop killed FFmpeg: the runner sees the flag and reports the item stopped.
        if (!converted && stop_->load()) return {};
        if (!converted) return std::unexpected(std::move(converted.error()));
    }

    encoded->wav = {};
    // Recorded only once the copy is written; a refused lock costs the record, not the item.
    if (auto details = details_.lock()) (**details)[item.id] = std::move(*encoded);
    return {};
}

std::expected<void, std::string> AudioBatchJob::read_back(const PlanItem& item, const std::filesystem::path& temp) {
    if (!written_in_process(format_)) {
        const FfmpegOutcome outcome = run_ffmpeg(audio_read_back_arguments(temp), *stop_);
        if (outcome.kind == FfmpegOutcome::Kind::Completed || outcome.kind == FfmpegOutcome::Kind::Stopped) return {};
        return std::unexpected(audio_job_text("backend.media.ffmpeg.newAudioCopyCould"));
    }
    const auto reopened = decode_audio_file(temp);
    if (!reopened) return std::unexpected(audio_job_text("backend.media.queue.newAudioCopyCould"));
    std::optional<std::uint64_t> expected;
    if (auto details = details_.lock()) {
        if (const auto found = (*details)->find(item.id); found != (*details)->end())
            expected = found->second.duration_ms;
    }
    const std::uint64_t decoded = decoded_length_ms(*reopened);
    // The lengths are unsigned, so the smaller is subtracted from the larger: 1001 against 1000
    // passes, 998 against 1000 is refused.
    if (!expected || (decoded > *expected ? decoded - *expected : *expected - decoded) <= 1) return {};
    return std::unexpected(
        audio_job_text("backend.media.queue.newCopyResultedIn",
                       {{"decoded", std::to_string(decoded)}, {"expected", std::to_string(*expected)}}));
}

MediaResult<PlanRunReport> run_audio_batch(MediaState& state, std::uint64_t batch_id, std::uint64_t revision,
                                           AudioOutputFormat format, const AudioEdit& edit) {
    StopFlag stop = TRY(state.queue().stop_flag(batch_id));
    AudioBatchJob job(format, edit, std::move(stop));
    return state.start_batch(batch_id, revision, job);
}

}  // namespace zelvo::apps::media
