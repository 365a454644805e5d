#pragma once
// Reading sound files in process, the part of the media port (media_io.hpp) that the audio
// inspection and the media app's sound edits stand on: a file's headers read without decoding
// anything, and one sound track decoded whole. The back-end is
// platform/linux/libav_media_probe.cpp, over the FFmpeg libraries; like the rest of the port
// it opens local files only and never a file named inside the one it reads.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/unique_fd.hpp"

namespace zelvo::platform::media {

// The codecs callers tell apart; Other is any other one, None a stream of no known codec.
enum class SoundCodec : std::uint8_t {
    None,
    PcmS16Le,
    PcmS16Be,
    PcmS24Le,
    PcmS24Be,
    PcmS32Le,
    PcmS32Be,
    PcmU8,
    PcmF32Le,
    PcmF32Be,
    PcmF64Le,
    PcmF64Be,
    PcmS8,
    Vorbis,
    Mp3,
    Aac,
    Flac,
    Other,
};

// Tags as the file holds them: keys as written, in order, repeats kept.
using Tags = std::vector<std::pair<std::string, std::string>>;

// One stream as its headers declare it; 0 where they leave a value open.
struct HeaderStream {
    std::uint32_t index = 0;
    SoundCodec codec = SoundCodec::None;
    // The back-end's short name of the codec ("pcm_s16le") and its number for the codec,
    // which is all a reader can show of a codec it does not know.
    std::string codec_name{};
    std::uint32_t codec_number = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits_per_coded_sample = 0;
    std::uint32_t bits_per_raw_sample = 0;
    // The stream's declared length; none when undeclared or past 64 bits of milliseconds.
    std::optional<std::uint64_t> duration_ms{};
    Tags tags{};
    // A picture attached to the file rather than a stream of pictures: a cover.
    bool attached_picture = false;
};

struct FileHeaders {
    Tags tags{};
    std::vector<HeaderStream> streams{};
};

// The headers of the regular file open on `file` (read from its start), whose name's
// extension guides the reading. Only the sound containers are read (WAV, AIFF, CAF, FLAC, MP3,
// ADTS AAC, Ogg, MPEG-4), at most 1 MiB and two seconds of stream time of it; nothing is
// decoded: an MP3 or ADTS stream whose container leaves its rate or channels open takes them
// from the header of its first frame, within the first 64 packets. The failure is the
// back-end's sentence (English) saying why the file could not be read.
[[nodiscard]] std::expected<FileHeaders, std::string> read_sound_headers(UniqueFd file, std::string_view name);

// A sound track decoded: samples as 32-bit floats, interleaved by frame, at the rate and
// channel count of the last decoded block.
struct DecodedSound {
    std::vector<float> samples{};
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

enum class SoundFailure : std::uint8_t {
    NotReadable,     // the file could not be opened as media
    NoSuchTrack,     // no sound track with the asked index
    NoSoundTrack,    // no track with a known sound codec
    NoDecoder,       // the track's decoder could not be started
    DecodingFailed,  // a block could not be decoded, or the decoder could not be prepared
    ReadingStopped,  // the file could not be read to its end
    FormatChanges,   // the track's codec parameters change halfway
    TooLong,         // more samples than the limit
};

// The first track with a known sound codec, or the track of that index, decoded whole.
// Reads MP3, AAC (ADTS and MPEG-4), FLAC, Vorbis in Ogg and PCM in WAV, trims encoder delay
// and padding, and passes over damaged blocks. More than `sample_limit` samples fail as
// TooLong.
[[nodiscard]] std::expected<DecodedSound, SoundFailure> decode_sound_track(const std::filesystem::path& path,
                                                                           std::optional<std::uint32_t> track,
                                                                           std::uint64_t sample_limit);

}  // namespace zelvo::platform::media
