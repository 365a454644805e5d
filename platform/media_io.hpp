#pragma once
// Reading and writing video and audio files: the port the media app's video layer stands on.
// The interface keeps the shape of the Windows media platform the app was designed over
// (a counted session, a source reader that hands out one stream's samples at a time, a sink
// writer, an inventory of codec implementations). Every failure carries a status value and
// the name of the call that failed, which the app and its tests tell failures apart by, and
// the platform's own description of what went wrong, which is what a person reads.
// The back-end is platform/linux/libav_media_io.cpp, over the FFmpeg libraries.
//
// Only local files are opened: a reader or writer never reaches a network stream, a device
// or another file named inside the one it opens.
//
// Tests fail the next call of a given name with a given status through the planted faults
// (core/faults.hpp), and read how often the platform was started and shut down.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::platform::media {

// A status value in the platform's HRESULT numbering: negative is a failure.
using Status = std::int32_t;

namespace status {
inline constexpr Status ok = 0;
inline constexpr Status s_false = 1;
inline constexpr Status e_nointerface = static_cast<Status>(0x80004002u);
inline constexpr Status e_fail = static_cast<Status>(0x80004005u);
inline constexpr Status e_outofmemory = static_cast<Status>(0x8007000Eu);
inline constexpr Status e_invalidarg = static_cast<Status>(0x80070057u);
inline constexpr Status regdb_e_classnotreg = static_cast<Status>(0x80040154u);
inline constexpr Status class_e_classnotavailable = static_cast<Status>(0x80040111u);
inline constexpr Status rpc_e_wrong_thread = static_cast<Status>(0x8001010Eu);
inline constexpr Status rpc_e_changed_mode = static_cast<Status>(0x80010106u);
inline constexpr Status mf_e_platform_not_initialized = static_cast<Status>(0xC00D36B0u);
inline constexpr Status mf_e_not_found = static_cast<Status>(0xC00D36D5u);
inline constexpr Status mf_e_unsupported_format = static_cast<Status>(0xC00D3E98u);
inline constexpr Status mf_e_sink_no_samples_processed = static_cast<Status>(0xC00D4A44u);
inline constexpr Status mf_e_shutdown = static_cast<Status>(0xC00D3E85u);
inline constexpr Status mf_e_transform_type_not_set = static_cast<Status>(0xC00D6D60u);
}  // namespace status

// A failed call: its status, for named calls the call's name ("IMFSourceReader::ReadSample"),
// and the platform's own words for the failure, as the FFmpeg libraries write them ("Invalid
// data found when processing input"); empty for a planted fault.
struct Failure {
    Status status = status::e_fail;
    std::string_view call{};
    std::string description{};
    friend bool operator==(const Failure&, const Failure&) = default;
};
template <typename T>
using Result = std::expected<T, Failure>;

// ---- the counted session's hooks ----

// Prepares the calling thread (the component runtime's "CoInitializeEx"): ok, s_false when it
// was prepared already, or a failure status.
[[nodiscard]] Status initialize_thread();
void uninitialize_thread();
// Starts the platform ("MFStartup") and shuts it down ("MFShutdown"). The media app's session
// calls startup for its first user and shutdown after its last.
[[nodiscard]] Status startup();
void shutdown();
// How often startup() and shutdown() reached the platform since the process began.
[[nodiscard]] std::uint64_t startups();
[[nodiscard]] std::uint64_t shutdowns();

// ---- media types ----

enum class StreamKind : std::uint8_t { Video = 0, Audio = 1, Other = 2 };

// A subtype identifier. Codecs of the four-character family have data2 0, data3 0x0010 and
// data4 80 00 00 AA 00 38 9B 71, with the code in data1.
struct Subtype {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
    friend bool operator==(const Subtype&, const Subtype&) = default;
};
[[nodiscard]] Subtype fourcc_subtype(std::uint32_t code);
inline constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}
namespace codes {
inline constexpr std::uint32_t h264 = fourcc('H', '2', '6', '4');
inline constexpr std::uint32_t hevc = fourcc('H', 'E', 'V', 'C');
inline constexpr std::uint32_t vp9 = fourcc('V', 'P', '9', '0');
inline constexpr std::uint32_t av1 = fourcc('A', 'V', '0', '1');
inline constexpr std::uint32_t rgb32 = 22;  // the platform's uncompressed 32-bit RGB
// Planar 4:2:0 YUV, 8 bits: the Y plane, then U, then V, each row tightly packed (the chroma
// planes half the size on both sides, rounded up).
inline constexpr std::uint32_t i420 = fourcc('I', '4', '2', '0');
inline constexpr std::uint32_t aac = 0x1610;
inline constexpr std::uint32_t mp3 = 0x55;
inline constexpr std::uint32_t flac = 0xF1AC;
inline constexpr std::uint32_t pcm = 1;
inline constexpr std::uint32_t float_pcm = 3;
}  // namespace codes

struct Ratio {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
    friend bool operator==(const Ratio&, const Ratio&) = default;
};

// A rectangle of the frame, whole pixels.
struct Area {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const Area&, const Area&) = default;
};

// What the platform's codec needs to carry a stream over unchanged (parameters and headers);
// opaque to the app.
struct CodecConfig;

// The attributes of one stream's media type; an attribute the stream does not declare is absent.
struct MediaType {
    StreamKind major = StreamKind::Other;
    std::optional<Subtype> subtype{};
    // The coded frame, and the display aperture inside it when it is smaller.
    std::optional<Ratio> frame_size{};  // width, height
    std::optional<Ratio> frame_rate{};
    // The codec's profile number (H.264: 66 baseline, 77 main, 100 high, ...).
    std::optional<std::uint32_t> profile{};
    std::optional<Ratio> pixel_aspect_ratio{};
    std::optional<std::uint32_t> interlace_mode{};  // 2: progressive
    std::optional<Area> minimum_display_aperture{};
    std::optional<Area> geometric_aperture{};
    std::optional<Area> pan_scan_aperture{};
    bool pan_scan_enabled = false;
    // Clockwise degrees to turn the picture for display.
    std::optional<std::uint32_t> rotation{};
    // Signed bytes per row of an uncompressed frame; negative for bottom-up frames.
    std::optional<std::int32_t> default_stride{};
    std::optional<std::uint32_t> audio_samples_per_second{};
    std::optional<std::uint32_t> audio_channels{};
    std::optional<std::uint32_t> audio_bits_per_sample{};
    std::optional<std::uint32_t> audio_block_alignment{};
    std::optional<std::uint32_t> audio_average_bytes_per_second{};
    std::optional<std::uint32_t> average_bitrate{};
    std::shared_ptr<const CodecConfig> codec_config{};
};

// One sample: compressed as stored, or one decoded frame of a stream set to RGB32 or I420.
struct Sample {
    std::vector<std::uint8_t> bytes{};
    std::optional<std::int64_t> time{};  // presentation time, 100 ns units
    std::int64_t duration = 0;           // 100 ns units; 0 when undeclared
    std::optional<std::int64_t> decode_time{};
    std::optional<bool> clean_point{};  // absent when the sample does not say
};

// What a stream carries, as the container declares it, before the rest of its type is read.
struct StreamFormat {
    StreamKind major = StreamKind::Other;
    Subtype subtype{};
    friend bool operator==(const StreamFormat&, const StreamFormat&) = default;
};

struct StreamDescription {
    std::uint32_t index = 0;
    MediaType type{};
};

struct ReadResult {
    enum class Kind : std::uint8_t { Sample, EndOfStream, Gap };
    Kind kind = Kind::EndOfStream;
    std::optional<Sample> sample{};
};

// ---- the source reader ----

// What holds a source's streams, as a person tells the formats apart.
enum class Container : std::uint8_t { Mpeg4, QuickTime, Matroska, WebM, Ogg, Avi, Other };

// How many threads decode a stream: one, for a reader that takes a frame here and there, or
// every processor, for one that decodes a whole stretch.
enum class DecodeThreads : std::uint8_t { One, EveryProcessor };

class SourceReader {
public:
    virtual ~SourceReader() = default;
    // The source's container, from its header (an ISO file's brand, a Matroska file's type).
    [[nodiscard]] virtual Container container() const = 0;
    // The current media type of a stream ("IMFSourceReader::GetCurrentMediaType"); fails
    // for an index past the last stream. At most 16 streams are listed.
    [[nodiscard]] virtual Result<MediaType> current_media_type(std::uint32_t stream) = 0;
    // The kind and subtype of the stream's current type alone, which reads no sample
    // ("IMFSourceReader::GetNativeMediaType"); fails for an index past the last stream.
    [[nodiscard]] virtual Result<StreamFormat> stream_format(std::uint32_t stream) = 0;
    // From now on the stream's samples are decoded frames of 32-bit RGB (B, G, R, X in memory),
    // width × height ("IMFSourceReader::SetCurrentMediaType"), decoded on `threads`.
    [[nodiscard]] virtual Result<void> set_rgb32_output(std::uint32_t stream, std::uint32_t width, std::uint32_t height,
                                                        DecodeThreads threads) = 0;
    // From now on the stream's samples are decoded frames in I420: the display area (the
    // frame without its cropped margins) scaled to width × height with a Lanczos filter, the
    // pixels never leaving YUV ("IMFSourceReader::SetCurrentMediaType").
    [[nodiscard]] virtual Result<void> set_i420_output(std::uint32_t stream, std::uint32_t width,
                                                       std::uint32_t height) = 0;
    // The stream's next sample in decode order ("IMFSourceReader::ReadSample"). Streams are
    // read independently of one another; nothing of one stream is buffered for another.
    [[nodiscard]] virtual Result<ReadResult> read_sample(std::uint32_t stream) = 0;
    // The stream's next sample is a key frame whose presentation time is at or before `time`
    // (100 ns units), or its first sample when no such key frame is found
    // ("IMFSourceReader::SetCurrentPosition"). What follows in decode order is what reading
    // from the first sample would give from that key frame on.
    [[nodiscard]] virtual Result<void> seek(std::uint32_t stream, std::int64_t time) = 0;
    // "IMFSourceReader::SetStreamSelection".
    [[nodiscard]] virtual Result<void> deselect(std::uint32_t stream) = 0;
};

// Opens a local file ("MFCreateSourceReaderFromURL").
[[nodiscard]] Result<std::unique_ptr<SourceReader>> open_source_reader(const std::filesystem::path& path);

// ---- the sink writer ----

struct EncoderIdentity {
    std::string friendly_name{};
    bool hardware = false;
    friend bool operator==(const EncoderIdentity&, const EncoderIdentity&) = default;
};

class SinkWriter {
public:
    virtual ~SinkWriter() = default;
    // A stream of this output type ("IMFSinkWriter::AddStream"): a type read from a source
    // (carrying its codec_config) is copied unchanged; a type without codec_config names an
    // encoder by its subtype (H.264, AAC, MP3) with its frame size, rate and bit rate, or
    // rate and channels.
    [[nodiscard]] virtual Result<std::uint32_t> add_stream(const MediaType& output) = 0;
    // What the encoder of a stream receives ("IMFSinkWriter::SetInputMediaType"): RGB32 or
    // I420 frames of the output's size for H.264, 16-bit PCM for the audio encoders.
    [[nodiscard]] virtual Result<void> set_input_type(std::uint32_t stream, const MediaType& input) = 0;
    [[nodiscard]] virtual Result<void> begin() = 0;  // "IMFSinkWriter::BeginWriting"
    // A copied stream's sample as read (times kept, decode times too); an encoded stream's
    // uncompressed frame or block ("IMFSinkWriter::WriteSample").
    [[nodiscard]] virtual Result<void> write_sample(std::uint32_t stream, const Sample& sample) = 0;
    [[nodiscard]] virtual Result<void> finalize() = 0;  // "IMFSinkWriter::Finalize"
    // The encoder of a stream; none for a stream copied without one
    // ("IMFSinkWriterEx::GetTransformForStream" when the stream does not exist).
    [[nodiscard]] virtual Result<std::optional<EncoderIdentity>> encoder_identity(std::uint32_t stream) = 0;
};

enum class Hardware : std::uint8_t { Refused, Allowed };
// A writer whose container follows the extension: "mp4" and "m4a" MPEG-4, "mov" QuickTime,
// "mkv" and "mka" Matroska, "ogg" Ogg, "mp3" MP3 ("MFCreateSinkWriterFromURL"). Nothing is
// written before begin().
[[nodiscard]] Result<std::unique_ptr<SinkWriter>> create_sink_writer(const std::filesystem::path& path,
                                                                     Hardware hardware);
// Whether a writer of the container that the extension ("mov", with or without its dot) names
// takes a stream of this type: a copied stream by its codec, an encoded one by its subtype.
[[nodiscard]] bool writer_holds(std::string_view extension, const MediaType& type);

// ---- the codec inventory ----

enum class Direction : std::uint8_t { Decode, Encode };
struct Implementation {
    std::string friendly_name{};  // may be empty
    bool hardware = false;
};
// The implementations of one codec and direction on this machine ("MFTEnumEx"). A hardware
// implementation is listed only when it opens here.
[[nodiscard]] Result<std::vector<Implementation>> enumerate_codecs(Direction direction, StreamKind kind,
                                                                   const Subtype& subtype);

// Whether an MPEG-4 file with one 640×360 H.264 stream can be written: its header is written
// to a temporary file, which is removed ("MFCreateMPEG4MediaSink").
[[nodiscard]] Result<void> check_mp4_writer();

}  // namespace zelvo::platform::media
