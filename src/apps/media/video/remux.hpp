#pragma once
// New files from a video without re-encoding its pictures: the lossless cut, the join by copy,
// the removal of one track, the replacement of the sound, and the three ways of taking the
// sound out (a copy, re-encoded to AAC or MP3, decoded to WAV). Each is one synchronous call
// that writes the output path it is given, checks what it wrote where it can, and never
// touches its sources.
//
// Every call reads the stop flag before each sample read and each block of sound it writes;
// once it is raised, the call removes its output and answers Stopped. A call that fails after
// creating its output removes it too.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/media/audio.hpp"
#include "apps/media/media_error.hpp"
#include "apps/media/video/cut_plan.hpp"
#include "apps/media/video/media_codec.hpp"
#include "apps/media/video/mf/sink_writer.hpp"
#include "apps/media/video/video_error.hpp"
#include "apps/media/video_operation.hpp"

namespace zelvo::apps::media {

// A lossless cut, a track removal or a sound replacement.
struct RemuxOutcome {
    std::string engine{};
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    std::uint64_t duration_ms = 0;
    std::uint32_t video_copied = 0;
    std::uint32_t audio_copied = 0;
    bool exact = false;
    friend bool operator==(const RemuxOutcome&, const RemuxOutcome&) = default;
};

struct JoinOutcome {
    std::string engine{};
    std::uint64_t duration_ms = 0;
    std::uint32_t segments = 0;
    std::uint32_t video_copied = 0;
    std::uint64_t audio_copied = 0;
    friend bool operator==(const JoinOutcome&, const JoinOutcome&) = default;
};

struct AudioExtractOutcome {
    std::string engine{};
    std::uint64_t duration_ms = 0;
    std::uint64_t measured_bytes = 0;
    std::uint32_t audio_samples = 0;
    AudioExtractFormat format = AudioExtractFormat::Copy;
    friend bool operator==(const AudioExtractOutcome&, const AudioExtractOutcome&) = default;
};

// The extension of the container a stream copy of the source is written in, for the cut, the
// track removal and the sound's copy: a Matroska or WebM source's pictures stay in Matroska,
// other pictures go to the first of MP4, MOV and Matroska whose writer holds the first video
// and sound tracks (ProRes or PCM: MOV), and a copied sound to the first of Ogg, M4A, MOV and
// MKA that holds it (Vorbis: Ogg). Other operations, and a source that does not open, take
// output_extension's.
[[nodiscard]] std::string_view copy_output_extension(const std::string& source, const VideoOperation& operation);

// Copies the plan's interval from its key frame on, times moved to start at 0. Only a stream
// copy plan runs; the first video stream is required, the first sound stream goes along, and
// so do the subtitle and other tracks that the output's container holds.
[[nodiscard]] std::expected<RemuxOutcome, VideoError> copy_video_interval(const std::string& source,
                                                                          const CutPlan& plan,
                                                                          const std::filesystem::path& output,
                                                                          const std::atomic<bool>& stop);
// The same from a source already open (its streams wherever an earlier read left them).
[[nodiscard]] std::expected<RemuxOutcome, VideoError> copy_video_interval(MfSourceReader& source, const CutPlan& plan,
                                                                          const std::filesystem::path& output,
                                                                          const std::atomic<bool>& stop);

// Joins at least two videos whose streams match the first one's. Each later segment starts,
// on both tracks, where the longer track of the segments before it ended, so picture and sound
// stay together however much their lengths differ.
[[nodiscard]] std::expected<JoinOutcome, VideoError> join_videos_by_copy(const std::vector<std::string>& sources,
                                                                         const std::filesystem::path& output,
                                                                         const std::atomic<bool>& stop);

// Copies every stream but the one of this index, unchanged.
[[nodiscard]] std::expected<RemuxOutcome, VideoError> remove_track(const std::string& source, std::uint32_t index,
                                                                   const std::filesystem::path& output,
                                                                   const std::atomic<bool>& stop);

// Copies the pictures and puts the replacement file's whole sound, encoded as AAC at
// 128 kbit/s, in place of the first sound stream (which must have this index). The sound is
// neither trimmed nor padded to the picture's length.
[[nodiscard]] std::expected<RemuxOutcome, VideoError> replace_audio_track(const std::string& source,
                                                                          std::uint32_t index,
                                                                          const std::filesystem::path& replacement,
                                                                          const std::filesystem::path& output,
                                                                          const std::atomic<bool>& stop);

// The first sound stream (which must have this index) copied unchanged; the container follows
// the output's extension.
[[nodiscard]] std::expected<AudioExtractOutcome, VideoError> extract_audio_copy(const std::string& source,
                                                                                std::uint32_t index,
                                                                                const std::filesystem::path& output,
                                                                                const std::atomic<bool>& stop);

// The file's sound decoded in process and encoded as AAC (an "m4a" output) or MP3 (an "mp3"
// output) at 128 kbit/s; any other codec is refused as UnsupportedAudio.
[[nodiscard]] std::expected<AudioExtractOutcome, VideoError> recode_audio_track(const std::string& source,
                                                                                std::uint32_t index, MediaCodec target,
                                                                                const std::filesystem::path& output,
                                                                                const std::atomic<bool>& stop);

// The file's sound decoded in process and written as 16-bit WAV.
[[nodiscard]] std::expected<AudioExtractOutcome, VideoError> extract_audio_wav(const std::string& source,
                                                                               std::uint32_t index,
                                                                               const std::filesystem::path& output,
                                                                               const std::atomic<bool>& stop);

// ---- steps the operations share ----

// The file's first sound stream exists (else NoAudioTrack) and has this index (else MissingTrack).
[[nodiscard]] std::expected<void, VideoError> check_audio_track_index(const std::string& file, std::uint32_t index);
// Opens the file afresh and counts the samples of its first video (sound) stream.
[[nodiscard]] std::expected<std::uint64_t, VideoError> count_video_samples(const std::string& file);
[[nodiscard]] std::expected<std::uint64_t, VideoError> count_audio_samples(const std::string& file);

// Frames [first, first + count) as interleaved little-endian 16-bit samples: each value
// clamped to [−1, 1], times 32767, rounded half away from zero; a sample past the end of the
// sound, or one that is not a number, is 0.
[[nodiscard]] std::vector<std::uint8_t> pcm16_chunk(const DecodedAudio& audio, std::uint64_t first,
                                                    std::uint64_t count);
// Writes those frames as one sample at first ÷ rate seconds.
[[nodiscard]] std::expected<void, VideoError> write_pcm_chunk(MfSinkWriter& writer, std::uint32_t stream,
                                                              const DecodedAudio& audio, std::uint64_t first,
                                                              std::uint64_t count);

// A failure of the in-process decoder: NoAudioTrack when the file has no readable sound or no
// such track, otherwise CouldNotRead with the media error's sentence.
[[nodiscard]] VideoError decode_error_to_video_error(const MediaError& error);

}  // namespace zelvo::apps::media
