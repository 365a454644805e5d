#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/media_error.hpp"
#include "apps/media/video/mf/media_foundation_error.hpp"
#include "apps/media/video/video_error.hpp"
#include "platform/linux/libav.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::media {
namespace {

using testing::english;
namespace status = platform::media::status;

TEST(HresultName, NamesTheTableAndNothingElse) {
    const struct {
        HResult value;
        std::string_view name;
        std::string_view code;
    } cases[] = {
        {status::ok, "S_OK", "0x00000000"},
        {status::e_fail, "E_FAIL", "0x80004005"},
        {status::e_invalidarg, "E_INVALIDARG", "0x80070057"},
        {status::rpc_e_changed_mode, "RPC_E_CHANGED_MODE", "0x80010106"},
        {status::mf_e_unsupported_format, "MF_E_UNSUPPORTED_FORMAT", "0xC00D3E98"},
        {status::mf_e_transform_type_not_set, "MF_E_TRANSFORM_TYPE_NOT_SET", "0xC00D6D60"},
        {static_cast<HResult>(0xC00D36B3u), "HRESULT desconhecido", "0xC00D36B3"},
        {-1, "HRESULT desconhecido", "0xFFFFFFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hresult_name(c.value), c.name);
        EXPECT_EQ(hresult_code(c.value), c.code);
    }
}

TEST(LibavStatus, MapsOntoTheNamedValues) {
    using platform::libav::status_from_av_error;
    EXPECT_EQ(status_from_av_error(AVERROR(ENOMEM)), status::e_outofmemory);
    EXPECT_EQ(status_from_av_error(AVERROR(EINVAL)), status::e_invalidarg);
    EXPECT_EQ(status_from_av_error(AVERROR_INVALIDDATA), status::mf_e_unsupported_format);
    EXPECT_EQ(status_from_av_error(AVERROR(ENOENT)), status::mf_e_not_found);
    EXPECT_EQ(status_from_av_error(AVERROR_DECODER_NOT_FOUND), status::mf_e_not_found);
    EXPECT_EQ(status_from_av_error(AVERROR(EIO)), status::e_fail);
}

TEST(MediaFoundationErrorMessage, FramesEachVariant) {
    EXPECT_EQ(english(MediaFoundationError::call_failed(status::e_fail, "IMFSourceReader::ReadSample").message()),
              "The system's video tools failed in IMFSourceReader::ReadSample (E_FAIL, 0x80004005).");
    EXPECT_EQ(english(MediaFoundationError::com_setup_failed(-1).message()),
              "Could not prepare the system video tools (HRESULT desconhecido, 0xFFFFFFFF).");
    EXPECT_EQ(english(MediaFoundationError::writer_missing(status::e_outofmemory).message()),
              "This system did not provide the MP4 file recorder (E_OUTOFMEMORY, 0x8007000E).");
    EXPECT_THAT(
        english(MediaFoundationError::platform_missing(status::mf_e_platform_not_initialized).message()),
        ::testing::StartsWith("This computer is missing the system's video tools (MF_E_PLATFORM_NOT_INITIALIZED, "
                              "0xC00D36B0)."));
    EXPECT_EQ(english(MediaFoundationError::message_text("como está").message()), "como está");
}

TEST(VideoErrorMessage, FramesEachVariant) {
    using Kind = VideoError::Kind;
    const auto platform = MediaFoundationError::call_failed(status::e_fail, "MFCreateSourceReaderFromURL");
    EXPECT_EQ(english(VideoError::from(platform).message()), english(platform.message()));
    EXPECT_EQ(english(VideoError::too_large(20000).message()),
              "This video is too large for this version (limit: 20000 samples).");
    EXPECT_EQ(english(VideoError{.kind = Kind::MissingTrack, .index = 3}.message()),
              "Track number 3 does not exist in this file.");
    EXPECT_EQ(english(VideoError::of(Kind::CouldNotRead, "x y").message()), "Could not read this video: x y.");
    EXPECT_EQ(english(VideoError::of(Kind::UnsupportedAudio, "FLAC").message()),
              "Zelvo does not handle audio in FLAC within a video.");
    EXPECT_EQ(english(VideoError{.kind = Kind::NoLosslessCutPoint, .number = 1500}.message()),
              "There is no lossless cut point near 1500 ms. To start exactly there, re-encoding is required.");
    EXPECT_EQ(english(VideoError::of(Kind::Stopped).message()),
              "You stopped this operation. The original was not changed.");
}

TEST(MediaErrorMessage, ConvertsLimitsForDisplayRoundingDown) {
    using Code = MediaError::Code;
    const struct {
        MediaError error;
        std::string text;
    } cases[] = {
        {MediaError::with_number(Code::FileTooLarge, 2'147'483'648),
         "This file exceeds the 2048 MB limit that Zelvo inspects at once."},
        {MediaError::with_number(Code::FileTooLarge, 1'500'000),
         "This file exceeds the 1 MB limit that Zelvo inspects at once."},
        {MediaError::with_number(Code::ImageTooLarge, 120'000'000),
         "This image exceeds the 120 million pixel limit of this version."},
        {MediaError::with_number(Code::SoundTooLong, 7'200),
         "This sound exceeds the 2 hour limit that Zelvo processes at once."},
        {MediaError{.code = Code::TooManyItems, .number = 500, .count = 501},
         "Zelvo processes a maximum of 500 items at a time."},
        {MediaError::of(Code::ReadyText, "Pronto."), "Pronto."},
        {MediaError::of(Code::VideoScope), std::string(video_scope_text)},
        {MediaError{.code = Code::IncompatibleSegments, .text = "H.264", .other = "HEVC (H.265)"},
         "The segments are incompatible: one is in H.264 and the other is in HEVC (H.265). Convert them to the same "
         "format before joining."},
        {MediaError::of(Code::StateUnavailable), "The internal state of Zelvo became unavailable."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(english(c.error.message()), c.text);
    }
}

TEST(MediaErrorMessage, NestedErrorsSpeakForThemselves) {
    const PlanError plan{.code = PlanError::Code::NotOpen};
    const MediaError error{.code = MediaError::Code::PlanRefused, .nested = plan};
    EXPECT_EQ(english(error.message()), english(plan.message()));
    const HandleError handle{.code = HandleError::Code::EarlierSelection, .issued = 1, .current = 2};
    EXPECT_EQ(english(MediaError{.code = MediaError::Code::HandleRefused, .nested = handle}.message()),
              english(handle.message()));
}

TEST(MediaErrorFromVideo, CarriesTheWholeVideoSentence) {
    MediaError error = media_error_from_video(VideoError{.kind = VideoError::Kind::MissingTrack, .index = 3});
    EXPECT_EQ(error.code, MediaError::Code::NotPossible);
    EXPECT_EQ(std::move(error).into_message(),
              "It is not possible to do this: Track number 3 does not exist in this file..");
}

}  // namespace
}  // namespace zelvo::apps::media
