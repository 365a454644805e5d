/*
 * Estimates the size of a new video or audio file by integer arithmetic and words the result. The
 * estimate functions return a figure together with a translated basis, or mark it unavailable and
 * put the reason in the basis. estimate_sentence later reads that flag to decide whether a figure
 * is shown. Sums and products saturate, so very large inputs do not wrap around to small sizes.
 */
#include "apps/media/video/estimates.hpp"

#include "core/message.hpp"
#include "core/saturating.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::media {

namespace {

[[nodiscard]] std::string estimate_text(std::string key, Message::Values values = {}) {
    return render(Message::key(std::move(key), std::move(values)));
}

[[nodiscard]] SizeEstimate unavailable(const char* key) { return SizeEstimate{estimate_text(key), 0, true}; }

[[nodiscard]] std::string decimal(std::uint64_t value) { return std::to_string(value); }

}  // namespace

// An unknown or zero duration is refused before the division. Multiplying first keeps the
// precision that an integer share would lose: 10,000,000 bytes over 100,000 ms, cut from 20,000 to
// 50,000, keep 3,000,000 bytes, or 3,100,000 with the allowance.
SizeEstimate estimate_lossless_cut_bytes(std::uint64_t source_bytes, std::optional<std::uint64_t> duration_ms,
                                         std::uint64_t start_ms, std::uint64_t end_ms) {
    if (!duration_ms || *duration_ms == 0 || start_ms >= end_ms || end_ms > *duration_ms)
        return unavailable("backend.media.estimate.withoutVideoDurationZelvo");
    const std::uint64_t kept = saturating_mul(source_bytes, end_ms - start_ms) / *duration_ms;
    return SizeEstimate{estimate_text("backend.media.estimate.estimateBasedOnBytes",
                                      {{"sourceBytes", i18n::size_in_locale(source_bytes)},
                                       {"fromMs", i18n::clock_in_locale(start_ms)},
                                       {"toMs", i18n::clock_in_locale(end_ms)},
                                       {"durationMs", i18n::clock_in_locale(*duration_ms)}}),
                        saturating_add(kept, container_allowance_bytes), false};
}

// A set interval replaces the probe's duration, which then need not be known.
SizeEstimate estimate_reencode_bytes(const EncodeSettings& settings, const VideoProbe& probe) {
    std::uint64_t length_ms = 0;
    if (settings.interval) {
        if (settings.interval->end_ms <= settings.interval->start_ms)
            return unavailable("backend.media.estimate.withoutValidIntervalZelvo");
        length_ms = settings.interval->end_ms - settings.interval->start_ms;
    } else {
        if (!probe.duration_ms || *probe.duration_ms == 0)
            return unavailable("backend.media.estimate.withoutVideoDurationZelvo");
        length_ms = *probe.duration_ms;
    }
    // Bits per second times milliseconds, divided by 8 bits and 1,000 ms, gives bytes. At
    // 2,000,000 bits per second, 60,000 ms make 15,000,000 bytes of video, 960,000 of sound and
    // 16,060,000 in total.
    const std::uint64_t video = saturating_mul(length_ms, settings.bitrate) / 8'000;
    const std::uint64_t sound = saturating_mul(length_ms, 16);  // 128 kbit/s AAC
    return SizeEstimate{
        estimate_text("backend.media.estimate.estimateBasedOnKbit",
                      {{"limit", decimal(settings.bitrate / 1'000)}, {"durationMs", i18n::clock_in_locale(length_ms)}}),
        saturating_add(saturating_add(video, sound), container_allowance_bytes), false};
}

// A format's rate, message key and need for a duration value are set together, so a new format
// needs one complete row.
std::optional<AudioExtractionEstimate> estimate_audio_extraction(std::uint64_t duration_ms, AudioExtractFormat format) {
    struct Rate {
        std::uint64_t bytes_per_second;
        const char* key;
        bool names_duration;
    };
    Rate rate{};
    switch (format) {
        case AudioExtractFormat::Copy: return std::nullopt;
        case AudioExtractFormat::Aac: rate = {16'000, "backend.media.job.estimateBytesEstimateBased2", true}; break;
        case AudioExtractFormat::Mp3: rate = {40'000, "backend.media.job.estimateBytesEstimateBased3", true}; break;
        case AudioExtractFormat::Wav: rate = {88'200, "backend.media.job.estimateBytesEstimateBased", false}; break;
    }
    const std::uint64_t product = saturating_mul(duration_ms, rate.bytes_per_second);
    // Rounds up by testing the remainder, since adding 999 first could overflow a saturated
    // product. For Wav, 1 ms is 88,200 / 1,000, which becomes 89 bytes.
    const std::uint64_t bytes = product / 1'000 + (product % 1'000 != 0 ? 1 : 0);
    Message::Values values{{"bytes", i18n::size_in_locale(bytes)}};
    if (rate.names_duration) values.emplace_back("durationMs", i18n::clock_in_locale(duration_ms));
    return AudioExtractionEstimate{bytes, estimate_text(rate.key, std::move(values))};
}

// An unavailable estimate holds 0 bytes, so its basis is returned alone and the 0 is never shown
// as a size.
std::string estimate_sentence(const SizeEstimate& estimate) {
    if (estimate.unavailable) return estimate.basis;
    return estimate_text("backend.media.job.estimateBytesWithBasis",
                         {{"bytes", i18n::size_in_locale(estimate.bytes)}, {"basis", estimate.basis}});
}

std::string size_limit_sentence(std::optional<std::uint64_t> limit_bytes) {
    if (!limit_bytes) return {};
    return " " + estimate_text("backend.media.job.chosenLimitBytes", {{"limit", i18n::size_in_locale(*limit_bytes)}});
}

}  // namespace zelvo::apps::media
