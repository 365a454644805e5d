#pragma once
// Owning handles over the FFmpeg libraries, shared by the media port's back-end and the
// media app's audio decoder, and the one table from libav errors to the media port's status
// values:
//   AVERROR(ENOMEM)                                  e_outofmemory
//   AVERROR(EINVAL)                                  e_invalidarg
//   AVERROR_INVALIDDATA                              mf_e_unsupported_format
//   AVERROR(ENOENT), a decoder, encoder, demuxer,
//   muxer, stream or protocol not found              mf_e_not_found
//   anything else                                    e_fail
//
// open_local_input() and open_local_descriptor() are the only ways in: the file protocol
// alone, and only demuxers that never open other files named inside the input (no lists,
// playlists or image sequences), so no path text reaches a network stream, a device or
// another file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include "platform/media_io.hpp"

namespace zelvo::platform::media {
// A stream's codec parameters, time base and side data (the display matrix, HDR mastering
// and light levels, stereo and spherical layouts...), as read, for copying the stream unchanged.
struct CodecConfig {
    struct SideData {
        AVPacketSideDataType type;
        std::vector<std::uint8_t> bytes;
    };
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    AVRational time_base{1, 10'000'000};
    std::vector<SideData> side_data{};
    CodecConfig() = default;
    CodecConfig(const CodecConfig&) = delete;
    CodecConfig& operator=(const CodecConfig&) = delete;
    ~CodecConfig() { avcodec_parameters_free(&parameters); }
};
}  // namespace zelvo::platform::media

namespace zelvo::platform::libav {

[[nodiscard]] media::Status status_from_av_error(int error);
// libav's description of one of its errors (av_strerror): "No such file or directory".
[[nodiscard]] std::string error_text(int error);

// An opened input: the demuxer over a read-only descriptor of the file, read through a buffer
// of io_buffer_size bytes.
class FormatInput {
public:
    FormatInput() = default;
    FormatInput(FormatInput&& other) noexcept;
    FormatInput& operator=(FormatInput&& other) noexcept;
    ~FormatInput();
    [[nodiscard]] AVFormatContext* get() const { return context_; }
    AVFormatContext* operator->() const { return context_; }
    // The descriptor the input reads; for positioned reads (pread) only.
    [[nodiscard]] int descriptor() const { return fd_; }

private:
    friend struct InputOpener;
    void reset();
    AVFormatContext* context_ = nullptr;
    AVIOContext* io_ = nullptr;
    int fd_ = -1;
};
struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// The demuxers a local media file may need; every other one is refused.
inline constexpr const char* local_demuxers = "mov,mp4,m4a,3gp,3g2,mj2,mp3,aac,flac,ogg,wav,matroska,webm,avi";

// Opens a local file for reading and finds its streams' parameters (without `search_streams`,
// the header's alone, as open_again below); gives the libav error. The demuxer picks the
// format from the contents and the file's extension (case-insensitive). Encoder delay and
// padding that the container declares are trimmed by the decoders.
inline constexpr int default_io_buffer_size = 64 * 1024;
[[nodiscard]] std::expected<FormatInput, int> open_local_input(const std::filesystem::path& path,
                                                               int io_buffer_size = default_io_buffer_size,
                                                               bool search_streams = true);

// Another input over the file `held` reads, opened again through its descriptor
// (/proc/self/fd/N): the same file whatever its name holds by now, with an offset of its own,
// read as the format `held` found (`name` is the file's name for the demuxer). Without `search_streams` there is no
// search for the streams' parameters, which decodes the first frames of every stream: packets and parameters as the
// container's header declares them, for a second reader of a file whose parameters were found already.
[[nodiscard]] std::expected<FormatInput, int> open_again(const FormatInput& held, const std::string& name,
                                                         bool search_streams);

// How far a header-only reading may go: the demuxers it may use (a subset of what is safe
// for local files), how many bytes and how much stream time the search for the streams'
// parameters may read, and no decoder at all, so the audio is never decoded.
struct HeaderProbe {
    const char* demuxers = local_demuxers;
    std::int64_t probe_bytes = 1 << 20;
    std::int64_t analyze_microseconds = 2'000'000;
};

// Reads the headers of the file open on `fd` (the input owns it from here, even on
// failure); `name` is the file's name, whose extension guides the probe. Gives the libav
// error.
[[nodiscard]] std::expected<FormatInput, int> open_local_descriptor(int fd, const std::string& name,
                                                                    const HeaderProbe& probe);

// A 100 ns count from a stream time, and back.
[[nodiscard]] std::int64_t to_hns(std::int64_t time, AVRational time_base);
[[nodiscard]] std::int64_t from_hns(std::int64_t hns, AVRational time_base);

}  // namespace zelvo::platform::libav
