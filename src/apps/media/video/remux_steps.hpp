#pragma once
// What the remux operations (remux.cpp, audio_extract.cpp) share inside: opening a source and a
// writer with sessions of their own, reading with the stop flag, and the output's removal.
#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "apps/media/video/remux.hpp"
#include "core/result.hpp"

namespace zelvo::apps::media::remux {

[[nodiscard]] inline std::expected<void, VideoError> check_stop(const std::atomic<bool>& stop) {
    if (stop.load(std::memory_order_acquire)) return std::unexpected(VideoError::of(VideoError::Kind::Stopped));
    return {};
}

[[nodiscard]] inline std::expected<MfSourceReader, VideoError> open_source(const std::string& path) {
    return TRY_MAP(MfSourceReader::open(path), VideoError::from);
}

// Writers use software encoders only.
[[nodiscard]] inline std::expected<MfSinkWriter, VideoError> create_writer(const std::filesystem::path& output) {
    auto session = TRY_MAP(MediaFoundationSession::start(), VideoError::from);
    return TRY_MAP(MfSinkWriter::create(output, false, std::move(session)), VideoError::from);
}

// The stream's next sample, gaps passed over; none at the end of the stream. Stopped when the
// stop flag is up before a read.
[[nodiscard]] inline std::expected<std::optional<ReadOutcome>, VideoError> next_sample(MfSourceReader& reader,
                                                                                       std::uint32_t stream,
                                                                                       const std::atomic<bool>& stop) {
    for (;;) {
        TRY_VOID(check_stop(stop));
        auto outcome = TRY_MAP(reader.read_sample(stream), VideoError::from);
        if (outcome.kind == ReadOutcome::Kind::Gap) continue;
        if (outcome.kind == ReadOutcome::Kind::EndOfStream) return std::nullopt;
        return outcome;
    }
}

// An output stream carrying the source stream's samples as they are.
[[nodiscard]] inline std::expected<std::uint32_t, VideoError> add_copied_stream(MfSinkWriter& writer,
                                                                                MfSourceReader& reader,
                                                                                std::uint32_t source_stream) {
    const MediaType type = TRY_MAP(reader.current_media_type(source_stream), VideoError::from);
    const std::uint32_t stream = TRY_MAP(writer.add_stream(type), VideoError::from);
    TRY_VOID_MAP(writer.set_input_type(stream, type), VideoError::from);
    return stream;
}

// Removes the output file when it goes out of scope, unless the operation kept it. Made before
// the writer, so the writer is gone first.
class OutputGuard {
public:
    explicit OutputGuard(std::filesystem::path path) : path_(std::move(path)) {}
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;
    ~OutputGuard() {
        if (kept_) return;
        std::error_code ignored;  // a file that cannot be removed is the run's to clear
        std::filesystem::remove(path_, ignored);
    }
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

[[nodiscard]] inline std::uint32_t count32(std::uint64_t count) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// A time in 100 ns units as whole milliseconds; 0 when negative.
[[nodiscard]] inline std::uint64_t whole_ms(std::int64_t time) {
    return time > 0 ? static_cast<std::uint64_t>(time) / 10'000 : 0;
}

// (frames ÷ channels) × 1000 ÷ rate, 0 when the rate or the channels are 0.
[[nodiscard]] inline std::uint64_t sound_duration_ms(const DecodedAudio& audio) {
    if (audio.sample_rate == 0 || audio.channels == 0) return 0;
    return audio.samples.size() / audio.channels * 1000 / audio.sample_rate;
}

// The sound in blocks of one second (the last one shorter), with the stop flag read before each.
[[nodiscard]] inline std::expected<void, VideoError> write_sound_in_seconds(MfSinkWriter& writer, std::uint32_t stream,
                                                                            const DecodedAudio& audio,
                                                                            const std::atomic<bool>& stop) {
    const std::uint64_t frames = audio.channels == 0 ? 0 : audio.samples.size() / audio.channels;
    const std::uint64_t second = std::max<std::uint64_t>(audio.sample_rate, 1);
    for (std::uint64_t first = 0; first < frames; first += second) {
        TRY_VOID(check_stop(stop));
        TRY_VOID(write_pcm_chunk(writer, stream, audio, first, std::min(second, frames - first)));
    }
    return {};
}

}  // namespace zelvo::apps::media::remux
