/*
 * Assembles what the interface is told about supported media: a table of formats, the output
 * choices and limits, the background model's state and the video abilities found by a probe. The
 * fixed table stores catalogue keys and an engine tag, which are rendered into text whenever the
 * matrix is built. The background model report is made first and handed to
 * build_media_capabilities, which moves its parts into the answer. The video functions work from a
 * probe result supplied by the caller and wrap the general scope text with that machine's details.
 */
#include "apps/media/capabilities.hpp"

#include <array>

#include <webp/encode.h>

extern "C" {
#include <libavcodec/version.h>
}

#include "apps/media/audio.hpp"
#include "apps/media/media_error.hpp"
#include "core/json_write.hpp"
#include "core/message.hpp"

namespace zelvo::apps::media {

namespace {

// What does the work of a row; the texts carry the libraries' versions.
enum class Engine : std::uint8_t {
    // Shown as a dash. It does not by itself mean unsupported: the Matroska and AVI rows use it
    // with a read level of Partial.
    None,
    ImageCodec,
    ImageCodecAndWebpEncoder,
    AudioDecoder,
    AudioDecoderAndOwnWriter,
    AudioDecoderSoundOnly,
    VideoPlatformCopyAndEncode,
    VideoPlatformAndGifEncoder,
};

// Each part takes one byte, major highest, as libwebp packs its version: 0x010302 becomes 1.3.2.
// The shift binds tighter than the mask, so no inner parentheses are needed.
[[nodiscard]] std::string version_text(int packed) {
    return std::to_string(packed >> 16 & 0xFF) + "." + std::to_string(packed >> 8 & 0xFF) + "." +
           std::to_string(packed & 0xFF);
}
// A literal, not a value read from the library, so it has to be edited by hand when the library
// changes.
[[nodiscard]] std::string image_codec_text() { return "stb_image 2.27"; }
[[nodiscard]] std::string audio_decoder_text() {
    // These macros are fixed at compile time, so the text names the version of the headers built
    // against, which can differ from a shared library loaded at run time.
    return "libavcodec " + std::to_string(LIBAVCODEC_VERSION_MAJOR) + "." + std::to_string(LIBAVCODEC_VERSION_MINOR) +
           "." + std::to_string(LIBAVCODEC_VERSION_MICRO);
}

[[nodiscard]] std::string engine_text(Engine engine) {
    // Leaving out a default lets compilers warn when a new enumerator has no case. The return
    // after the switch covers a value outside the enumeration.
    switch (engine) {
        case Engine::None: return "—";
        case Engine::ImageCodec: return image_codec_text();
        case Engine::ImageCodecAndWebpEncoder:
            return image_codec_text() + " + libwebp " + version_text(WebPGetEncoderVersion());
        case Engine::AudioDecoder: return audio_decoder_text();
        case Engine::AudioDecoderAndOwnWriter:
            return render(
                Message::key("backend.media.capability.readByAndWrittenByZelvo", {{"reader", audio_decoder_text()}}));
        case Engine::AudioDecoderSoundOnly:
            return render(Message::key("backend.media.capability.soundTrackOnly", {{"reader", audio_decoder_text()}}));
        case Engine::VideoPlatformCopyAndEncode:
            return render(Message::key("backend.media.capability.ffmpegCopiesAndEncodes"));
        case Engine::VideoPlatformAndGifEncoder:
            return render(
                Message::key("backend.media.capability.ffmpegReadsAndGiflibWrites", {{"writer", "giflib 5.2.1"}}));
    }
    return "—";
}

// One row before rendering. The views point at string literals, so rows can be constexpr and own
// nothing; trailing members left out of a row become empty.
struct MatrixRowData {
    FormatFamily family;
    // Either a name shown as it stands or a catalogue key; cell_text tells them apart, and the
    // codec is treated likewise.
    std::string_view format;
    std::string_view codec;
    Engine engine;
    SupportLevel read;
    SupportLevel preview;
    // Goes into the finished row twice, as the write level and as the baseline level, so changing
    // it here changes both.
    SupportLevel write;
    // Reported as the source of the baseline level, next to the citations.
    BaselineSource source;
    std::string_view note;                     // its catalogue key
    std::array<std::string_view, 9> proofs{};  // the first empty entry ends the list
    std::string_view citation{};
    std::string_view citation2{};
};

using enum SupportLevel;
using enum FormatFamily;
using enum BaselineSource;

// The BMP and TIFF rows share this note and the Matroska and AVI rows share the next one, so a
// change to either text reaches both of its rows.
constexpr std::string_view read_and_preview_note = "backend.media.capability.readAndPreviewNote";
constexpr std::string_view recognised_video_note = "backend.media.capability.recognisedVideoNote";

// The order here is the order of the finished matrix. The size is written out, so adding a row
// means raising it: too small a number does not compile, but too large a number compiles and
// leaves an empty row at the end.
constexpr std::array<MatrixRowData, 18> matrix_rows{{
    {Image,
     "PNG",
     "—",
     Engine::ImageCodec,
     Yes,
     Yes,
     Yes,
     Compiled,
     "backend.media.capability.pngNote",
     {"mm_02_transparency_survives_a_png_round_trip_and_is_reported"}},
    {Image,
     "JPEG",
     "—",
     Engine::ImageCodec,
     Yes,
     Yes,
     Yes,
     Compiled,
     "backend.media.capability.jpegNote",
     {"mm_02_jpeg_flattens_transparency_onto_the_chosen_colour_and_says_so"}},
    {Image,
     "WebP",
     "—",
     Engine::ImageCodecAndWebpEncoder,
     Yes,
     Yes,
     Partial,
     Compiled,
     "backend.media.capability.webpNote",
     {"mm_10_webp_is_written_losslessly_and_the_quality_value_is_declared_unused"}},
    {Image, "BMP", "—", Engine::ImageCodec, Yes, Yes, No, Nothing, read_and_preview_note},
    {Image, "TIFF", "—", Engine::ImageCodec, Yes, Yes, No, Nothing, read_and_preview_note},
    {Image,
     "GIF",
     "—",
     Engine::ImageCodec,
     Partial,
     Partial,
     Yes,
     Compiled,
     "backend.media.capability.gifNote",
     {"mm_07_a_gif_sequence_reopens_with_the_frames_and_order_that_were_planned",
      "mm_11_an_image_sequence_encodes_to_a_gif_that_reopens_in_order"}},
    {Image, "backend.media.matrix.cameraRaw", "CR2, NEF, ARW, DNG", Engine::None, No, No, No, Nothing,
     "backend.media.capability.rawNote"},
    {Audio,
     "WAV / RIFF",
     "backend.media.matrix.wavSamples",
     Engine::AudioDecoderAndOwnWriter,
     Yes,
     Yes,
     Yes,
     Compiled,
     "backend.media.capability.wavNote",
     {"mm_04_a_wav_round_trip_keeps_the_duration_rate_and_channels"}},
    {Audio, "MP3", "MPEG-1 Layer III", Engine::AudioDecoder, Yes, Yes, No, Nothing, "backend.media.capability.mp3Note"},
    {Audio, "FLAC", "FLAC", Engine::AudioDecoder, Yes, Yes, No, Nothing, "backend.media.capability.flacNote"},
    {Audio, "Ogg", "Vorbis", Engine::AudioDecoder, Yes, Yes, No, Nothing, "backend.media.capability.vorbisNote"},
    {Audio, "MP4 / M4A", "AAC", Engine::AudioDecoder, Yes, Yes, No, Nothing, "backend.media.capability.aacNote"},
    {Audio, "Opus", "Opus", Engine::None, No, No, No, Nothing, "backend.media.capability.opusNote"},
    {Video,
     "MP4 / MOV",
     "H.264 + AAC",
     Engine::VideoPlatformCopyAndEncode,
     Partial,
     No,
     Yes,
     InBoxWindows,
     "backend.media.capability.mp4Note",
     {"mm_03_a_stream_copy_changes_not_one_byte_of_the_kept_samples",
      "mm_04_an_extracted_audio_track_is_byte_identical_when_copied",
      "mm_04_an_extracted_track_reencoded_to_aac_reopens_with_sound",
      "mm_04_an_extracted_track_reencoded_to_mp3_reopens_with_sound_and_is_not_silence",
      "mm_07_a_replaced_track_keeps_the_video_bytes_identical",
      "mm_07_two_identical_streams_join_by_copy_and_the_result_is_the_sum",
      "mm_07_a_removed_track_is_absent_and_the_others_are_untouched",
      "mm_03_a_resize_produces_the_dimensions_it_promised", "mm_03_a_precise_cut_starts_exactly_where_it_was_asked"},
     "https://learn.microsoft.com/en-us/windows/win32/medfound/mpeg-4-file-sink",
     "https://learn.microsoft.com/en-us/windows/win32/medfound/h-264-video-encoder"},
    {Video,
     "GIF",
     "—",
     Engine::VideoPlatformAndGifEncoder,
     Partial,
     No,
     Yes,
     Compiled,
     "backend.media.capability.gifFromVideoNote",
     {"mm_11_a_video_segment_encodes_to_a_gif_that_reopens_with_its_frames"}},
    {Video, "MP4 / MOV", "HEVC", Engine::AudioDecoderSoundOnly, Partial, No, No, StoreExtension,
     "backend.media.capability.hevcNote"},
    {Video, "Matroska / WebM", "VP9, AV1", Engine::None, Partial, No, No, StoreExtension, recognised_video_note},
    {Video, "AVI", "backend.media.matrix.various", Engine::None, Partial, No, No, Nothing, recognised_video_note},
}};

// A format or codec cell: a catalogue key where the cell is words, the name itself otherwise.
[[nodiscard]] std::string cell_text(std::string_view cell) {
    // The prefix alone decides: "PNG" is returned unchanged, while
    // "backend.media.matrix.cameraRaw" is looked up and rendered. A plain name must therefore not
    // begin with "backend.".
    if (cell.starts_with("backend.")) return render(Message::key(std::string(cell)));
    return std::string(cell);
}

[[nodiscard]] std::optional<std::string> optional_text(std::string_view text) {
    // Turns a row's missing citation into an absent value instead of an empty string.
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

}  // namespace

std::vector<FormatSupportRow> format_support_matrix() {
    std::vector<FormatSupportRow> rows;
    rows.reserve(matrix_rows.size());
    // Keys are rendered anew on every call, and the finished strings belong to the returned rows.
    for (const auto& data : matrix_rows) {
        FormatSupportRow row{.family = data.family,
                             .format = cell_text(data.format),
                             .codec = cell_text(data.codec),
                             .engine = engine_text(data.engine),
                             .read = data.read,
                             .preview = data.preview,
                             .write = data.write,
                             .note = render(Message::key(std::string(data.note))),
                             .baseline = data.write,
                             .baseline_source = data.source,
                             .baseline_citation = optional_text(data.citation),
                             .baseline_citation2 = optional_text(data.citation2)};
        for (const auto proof : data.proofs) {
            // Unused places are empty views, so the first one ends the list and an empty entry in
            // the middle would hide those after it. The MP4 row with H.264 fills all nine places,
            // and there the loop ends with the array.
            if (proof.empty()) break;
            row.proof_tests.emplace_back(proof);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

BackgroundModelReport background_model_report(const MediaResult<BgModel>& model) {
    // Any loading error gives the same general notice; the error's own text is not passed on, and
    // status stays unset.
    if (!model)
        return BackgroundModelReport{.available = false,
                                     .notice = render(Message::key("backend.media.capability.backgroundModelMissing"))};
    BgModelStatus status = bg_model_status(*model);
    // Copied out because the notice is reported twice: inside the serialised status and as a
    // member of its own.
    std::string notice = status.notice;
    return BackgroundModelReport{.available = true, .status = json::to_value(status), .notice = std::move(notice)};
}

MediaCapabilities build_media_capabilities(bool ffmpeg_available, BackgroundModelReport model) {
    // The order carries meaning, because a prefix of this list is what gets offered. The names
    // match those json_enum gives AudioOutputFormat, so a renamed format has to change in both
    // places.
    constexpr std::array audio_formats{"wav_pcm16", "wav_pcm24", "wav_float32", "mp3", "flac", "opus", "m4a_aac"};
    constexpr std::size_t always_written = 3;  // the WAV formats are written in process
    // The report was taken by value, so its strings can be moved out. Notice and status are
    // separate members, which leaves the available flag readable after the first move. A status is
    // passed on only when the model is available; otherwise the field is empty.
    MediaCapabilities capabilities{
        .matrix = format_support_matrix(),
        .image_formats = {"png", "jpeg", "webp"},
        .profiles = describe_output_profiles(),
        .video_limitation = video_scope(),
        .background_removal_notice = std::move(model.notice),
        .background_removal_available = model.available,
        .background_removal_model = model.available ? std::move(model.status) : std::nullopt,
        .max_batch_items = max_image_batch_items,
        .max_inspect_bytes = max_inspected_file_bytes,
        .max_pixels = max_image_pixels,
        .max_audio_seconds = max_sound_seconds,
    };
    // Without ffmpeg the first 3 names are listed, wav_pcm16, wav_pcm24 and wav_float32; with it,
    // all 7.
    const std::size_t listed = ffmpeg_available ? audio_formats.size() : always_written;
    for (std::size_t i = 0; i < listed; ++i) capabilities.audio_formats.emplace_back(audio_formats[i]);
    return capabilities;
}

std::string video_limitation_text(const VideoCapabilityReport* probe) {
    // A null probe is a valid argument and gives the general scope text alone, with no machine
    // note or time.
    if (probe == nullptr) return video_scope();
    return render(
        Message::key("backend.media.inspect.verifiedOnThisMachine", {{"vIDEOLIMITATIONBASELINE", video_scope()},
                                                                     {"machineNote", probe->machine_note},
                                                                     {"probedAtUtc", probe->probed_at_utc}}));
}

VideoCapabilities build_video_capabilities(const VideoCapabilityReport& probe) {
    // The address of a reference is never null, so the limitation here always takes the form with
    // the machine's note and the probe time.
    VideoCapabilities capabilities{.probe = to_json(probe), .limitation = video_limitation_text(&probe)};
    // Each row is serialised on its own and keeps the order build_video_matrix gives.
    for (const auto& row : build_video_matrix(probe)) capabilities.machine_rows.push_back(row.serialize());
    return capabilities;
}

}  // namespace zelvo::apps::media
