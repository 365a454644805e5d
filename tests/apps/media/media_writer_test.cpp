#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/video/capability.hpp"
#include "apps/media/video/mf/sink_writer.hpp"
#include "core/faults.hpp"
#include "media_fixtures.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace pm = platform::media;
using testing::english_key;

MfSinkWriter create_writer(const std::filesystem::path& path) {
    auto session = MediaFoundationSession::start();
    EXPECT_TRUE(session.has_value());
    auto writer = MfSinkWriter::create(path, false, std::move(*session));
    EXPECT_TRUE(writer.has_value());
    return std::move(*writer);
}

// One second of a 16-bit stereo tone, written in blocks of a tenth of a second.
TEST(MfSinkWriter, EncodesSoundFromPcm) {
    testing::TempDir dir;
    const struct {
        const char* name;
        MediaCodec codec;
        const char* codec_name;
    } cases[] = {{"a.m4a", MediaCodec::Aac, "aac"}, {"a.mp3", MediaCodec::Mp3, "mp3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MfSinkWriter writer = create_writer(dir / c.name);
        auto output = compressed_audio_type(c.codec, 44'100, 2, 16'000);
        ASSERT_TRUE(output.has_value());
        auto stream = writer.add_stream(*output);
        ASSERT_TRUE(stream.has_value());
        ASSERT_TRUE(writer.set_input_type(*stream, pcm_audio_type(44'100, 2)).has_value());
        ASSERT_TRUE(writer.begin().has_value());
        const auto identity = writer.identify_encoder(*stream);
        ASSERT_TRUE(std::holds_alternative<EncoderIdentity>(identity));
        EXPECT_EQ(encoder_identity_text(identity),
                  english_key("backend.media.writer.encodedWithSoftware",
                              {{"friendlyName", std::get<EncoderIdentity>(identity).friendly_name}}));
        for (int block = 0; block < 10; ++block) {
            std::vector<std::uint8_t> pcm(4'410 * 4);
            for (std::size_t frame = 0; frame < 4'410; ++frame) {
                const auto value = static_cast<std::int16_t>(frame % 100 < 50 ? 8'000 : -8'000);
                for (std::size_t byte = 0; byte < 4; ++byte)
                    pcm[frame * 4 + byte] =
                        static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> (8 * (byte % 2)));
            }
            ASSERT_TRUE(
                writer.write_sample(*stream, sample_from_bytes(pcm, block * 1'000'000LL, 1'000'000)).has_value());
        }
        ASSERT_TRUE(writer.finalize().has_value());
        EXPECT_EQ(testing::ffprobe_stream_entry(dir / c.name, "a:0", "codec_name,sample_rate,channels"),
                  std::string(c.codec_name) + ",44100,2");
        EXPECT_NEAR(static_cast<double>(testing::ffmpeg_decoded_frames(dir / c.name, 2)), 44'100.0, 1'152.0);
    }
}

// A red-and-blue picture goes in as RGBA and comes back, decoded, in the same colours.
TEST(MfSinkWriter, WritesRgbaFramesThatDecodeToTheSamePicture) {
    testing::TempDir dir;
    const auto file = dir / "frames.mp4";
    {
        MfSinkWriter writer = create_writer(file);
        auto stream = writer.add_stream(video_output_type(false, 64, 48, 25, 800'000));
        ASSERT_TRUE(stream.has_value());
        ASSERT_TRUE(writer.set_input_type(*stream, rgb32_input_type(64, 48, 25)).has_value());
        ASSERT_TRUE(writer.begin().has_value());
        RgbaImage image{64, 48, std::vector<std::uint8_t>(64 * 48 * 4)};
        for (std::size_t pixel = 0; pixel < 64 * 48; ++pixel) {
            const bool left = pixel % 64 < 32;
            image.pixels[pixel * 4] = left ? 230 : 20;
            image.pixels[pixel * 4 + 2] = left ? 20 : 230;
            image.pixels[pixel * 4 + 3] = 0;  // ignored: frames are opaque
        }
        for (std::int64_t frame = 0; frame < 25; ++frame)
            ASSERT_TRUE(writer.write_rgba_frame(*stream, image, frame * 400'000, 400'000).has_value());
        ASSERT_TRUE(writer.finalize().has_value());
        EXPECT_THAT(writer.begin(),
                    testing::HoldsError(MediaFoundationError::writer_missing(pm::status::mf_e_shutdown)));
    }
    EXPECT_EQ(testing::ffprobe_stream_entry(file, "v:0", "codec_name,width,height"), "h264,64,48");
    EXPECT_EQ(testing::ffprobe_packet_count(file, "v:0"), 25u);

    auto session = MediaFoundationSession::start();
    ASSERT_TRUE(session.has_value());
    auto reader = MfSourceReader::open(file.string(), std::move(*session));
    ASSERT_TRUE(reader.has_value());
    ASSERT_TRUE(reader->set_output_type(0, 64, 48).has_value());
    auto decoded = reader->read_sample(0);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->kind, ReadOutcome::Kind::Sample);
    auto type = reader->current_media_type(0);
    ASSERT_TRUE(type.has_value());
    auto picture = sample_to_rgb32_image(decoded->sample, *type, 64, 48);
    ASSERT_TRUE(picture.has_value());
    const auto pixel_at = [&](std::size_t x, std::size_t y) { return picture->pixels.data() + (y * 64 + x) * 4; };
    EXPECT_GT(pixel_at(8, 24)[0], 180);
    EXPECT_LT(pixel_at(8, 24)[2], 70);
    EXPECT_LT(pixel_at(56, 24)[0], 70);
    EXPECT_GT(pixel_at(56, 24)[2], 180);
}

TEST(MfSinkWriter, FailuresAreWriterErrorsAndGiveTheSessionBack) {
    testing::TempDir dir;
    faults::Scope scope;
    const auto stops = pm::shutdowns();
    auto session = MediaFoundationSession::start();
    ASSERT_TRUE(session.has_value());
    EXPECT_THAT(
        MfSinkWriter::create(dir / "x.avi", false, std::move(*session)),
        testing::HoldsError(MediaFoundationError::writer_missing(pm::status::mf_e_not_found, "Muxer not found")));
    EXPECT_EQ(pm::shutdowns(), stops + 1);

    MfSinkWriter writer = create_writer(dir / "copy.mp4");
    faults::fail_next("IMFSinkWriter::AddStream", pm::status::e_outofmemory);
    EXPECT_THAT(writer.add_stream(video_output_type(false, 64, 48, 25, 1)),
                testing::HoldsError(MediaFoundationError::writer_missing(pm::status::e_outofmemory)));
    EXPECT_EQ(std::get<std::string>(writer.identify_encoder(7)),
              english_key("backend.media.writer.recorderDidNotReveal", {{"reason", "Stream not found"}}));

    faults::fail_next("MFCreateMPEG4MediaSink", pm::status::e_fail);
    EXPECT_THAT(probe_h264_mp4_sink(),
                testing::HoldsError(MediaFoundationError::call_failed(pm::status::e_fail, "MFCreateMPEG4MediaSink")));
    EXPECT_TRUE(probe_h264_mp4_sink().has_value());
}

TEST(MfSinkWriter, ACopiedStreamHasNoEncoder) {
    testing::TempDir dir;
    testing::make_media(
        {"-f", "lavfi", "-i", "testsrc2=size=64x48:duration=1", "-c:v", "libx264", (dir / "in.mp4").string()});
    auto session = MediaFoundationSession::start();
    ASSERT_TRUE(session.has_value());
    auto reader = MfSourceReader::open((dir / "in.mp4").string(), std::move(*session));
    ASSERT_TRUE(reader.has_value());
    auto type = reader->current_media_type(0);
    ASSERT_TRUE(type.has_value());
    MfSinkWriter writer = create_writer(dir / "out.mp4");
    auto stream = writer.add_stream(*type);
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE(writer.begin().has_value());
    const auto identification = writer.identify_encoder(*stream);
    EXPECT_EQ(encoder_identity_text(identification),
              english_key("backend.media.writer.couldNotIdentifyEncoder",
                          {{"reason", english_key("backend.media.writer.recorderHasNoTransformation")}}));
}

TEST(MediaTypes, BuildAndReadTheWritingTypes) {
    const MediaType pcm = pcm_audio_type(48'000, 6);
    EXPECT_EQ(pcm.audio_block_alignment, 12u);
    EXPECT_EQ(pcm.audio_average_bytes_per_second, 576'000u);
    EXPECT_EQ(pcm_audio_type(4'000'000'000u, 2).audio_average_bytes_per_second, 4'294'967'295u);
    EXPECT_EQ(audio_format(pcm), (AudioFormat{48'000, 6}));
    MediaType many = pcm;
    many.audio_channels = 65'536;
    EXPECT_EQ(audio_format(many), (AudioFormat{48'000, std::nullopt}));
    EXPECT_EQ(audio_format(MediaType{}), AudioFormat{});

    const MediaType hevc = video_output_type(true, 1280, 720, 30, 4'000'000);
    EXPECT_EQ(subtype(hevc), pm::fourcc_subtype(pm::codes::hevc));
    EXPECT_EQ(hevc.interlace_mode, 2u);
    EXPECT_EQ(hevc.frame_rate, (pm::Ratio{30, 1}));

    const struct {
        MediaCodec codec;
        std::optional<std::uint32_t> bit_rate;
    } audio[] = {{MediaCodec::Aac, 128'000}, {MediaCodec::Mp3, 128'000}, {MediaCodec::Flac, std::nullopt}};
    for (const auto& c : audio) {
        auto type = compressed_audio_type(c.codec, 44'100, 2, 16'000);
        ASSERT_TRUE(type.has_value());
        EXPECT_EQ(type->subtype, subtype_of(c.codec));
        EXPECT_EQ(type->average_bitrate, c.bit_rate);
    }
    EXPECT_THAT(
        compressed_audio_type(MediaCodec::H264, 44'100, 2, 16'000),
        testing::HoldsError(MediaFoundationError::call_failed(pm::status::e_invalidarg, "compressed_audio_type")));
}

}  // namespace
}  // namespace zelvo::apps::media
