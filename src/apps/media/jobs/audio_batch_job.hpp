#pragma once
// The executor of an audio batch: each item's sound is decoded, edited and written in the
// batch's format, in process for WAV and through FFmpeg for the compressed formats, then
// reopened to verify it. FFmpeg reads the batch's stop flag, so a stop ends an encode or a
// read-back at once; the item is then left to the plan runner, which reports it stopped and
// removes its temporary file.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "apps/media/audio.hpp"
#include "apps/media/jobs/item_steps.hpp"
#include "apps/media/media_state.hpp"
#include "core/poisonable.hpp"

namespace zelvo::apps::media {

class AudioBatchJob final : public QueueItemExecutor {
public:
    // `track` picks the sound track of every source; none takes the first decodable one.
    AudioBatchJob(AudioOutputFormat format, AudioEdit edit, std::shared_ptr<const std::atomic<bool>> stop,
                  std::optional<std::uint32_t> track = std::nullopt);

    // For a compressed format the WAV goes first to "<temp stem>.zelvo-pcm.wav" beside the
    // temporary file, which is removed whatever FFmpeg did. The item's summary (without its
    // bytes) is kept for verify.
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;

    void poison_details_for_test() { details_.poison_for_test(); }

private:
    // FFmpeg formats: FFmpeg decodes the copy through. WAV: the copy is decoded in process and
    // its length must be within 1 ms of the recorded one (no record: any length passes).
    [[nodiscard]] std::expected<void, std::string> read_back(const PlanItem& item,
                                                             const std::filesystem::path& temp) override;

    AudioOutputFormat format_;
    AudioEdit edit_;
    std::shared_ptr<const std::atomic<bool>> stop_;
    std::optional<std::uint32_t> track_;
    Poisonable<std::map<std::uint64_t, EncodedAudio>> details_;
};

// zelvo_media_run_audio: the prepared batch run with an AudioBatchJob of the format and edit,
// taking the first decodable track of every source; the batch keeps the report.
[[nodiscard]] MediaResult<PlanRunReport> run_audio_batch(MediaState& state, std::uint64_t batch_id,
                                                         std::uint64_t revision, AudioOutputFormat format,
                                                         const AudioEdit& edit);

// The name of the intermediate WAV of a compressed audio item.
[[nodiscard]] std::filesystem::path intermediate_wav_path(const std::filesystem::path& temp);

}  // namespace zelvo::apps::media
