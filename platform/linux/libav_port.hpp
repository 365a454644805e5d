#pragma once
// What the two halves of the media port's back-end share (libav_media_io.cpp, the reading
// side, and libav_media_writer.cpp, the writing side): failures with their call names and libav's
// descriptions, the
// planted faults of the tests, and the owning handles of the converters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

extern "C" {
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "core/faults.hpp"
#include "platform/linux/libav.hpp"

namespace zelvo::platform::media::backend {

// A failure of a libav error, with libav's description of it; the status follows from the
// error unless one is given.
[[nodiscard]] inline Failure failure(std::string_view call, int av_error) {
    return Failure{libav::status_from_av_error(av_error), call, libav::error_text(av_error)};
}
[[nodiscard]] inline Failure failure(std::string_view call, int av_error, Status status) {
    return Failure{status, call, libav::error_text(av_error)};
}
// A scripted failure of the test face, when one is waiting for this call.
[[nodiscard]] inline std::optional<Failure> scripted(std::string_view call) {
    if (const Status status = faults::take(call)) return Failure{status, call};
    return std::nullopt;
}

// The codecs of the four-character family the port names, and their libav identifiers.
struct CodecCode {
    AVCodecID id;
    std::uint32_t code;
};
inline constexpr CodecCode codec_codes[] = {
    {AV_CODEC_ID_H264, codes::h264}, {AV_CODEC_ID_HEVC, codes::hevc}, {AV_CODEC_ID_VP9, codes::vp9},
    {AV_CODEC_ID_AV1, codes::av1},   {AV_CODEC_ID_AAC, codes::aac},   {AV_CODEC_ID_MP3, codes::mp3},
    {AV_CODEC_ID_FLAC, codes::flac},
};
// The libav codec of a subtype; AV_CODEC_ID_NONE outside the list.
[[nodiscard]] inline AVCodecID codec_of(const Subtype& subtype) {
    if (subtype != fourcc_subtype(subtype.data1)) return AV_CODEC_ID_NONE;
    for (const auto& known : codec_codes)
        if (known.code == subtype.data1) return known.id;
    return AV_CODEC_ID_NONE;
}

struct SwsFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct SwrFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

}  // namespace zelvo::platform::media::backend
