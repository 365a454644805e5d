/*
 * Follows a failure from the libav code that caused it up to the sentence a person reads. A code
 * first becomes a status with a description; MediaFoundationError, VideoError and MediaError then
 * wrap what happened, and each one's message is rendered through english() for comparison.
 * Expected sentences are written out in most places, so a change of wording, rounding or
 * punctuation shows here. Where one error sits inside another, the outer rendering is checked
 * against the inner one. The tests share no state and can run in any order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/media_error.hpp"
#include "apps/media/video/mf/media_foundation_error.hpp"
#include "apps/media/video/video_error.hpp"
#include "platform/linux/libav.hpp"
#include "platform/linux/libav_port.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::media {
namespace {

using testing::english;
namespace status = platform::media::status;

// Without a third argument the status is derived from the libav code. ENOSPC has no named status
// among these, so it ends as e_fail and the description alone still tells a full disk from other
// failures.
TEST(LibavFailure, CarriesTheStatusAndLibavsOwnDescription) {
    using platform::media::Failure;
    using platform::media::backend::failure;
    const struct {
        Failure failure;
        Failure expected;
    } cases[] = {
        {failure("open", AVERROR_INVALIDDATA),
         {status::mf_e_unsupported_format, "open", "Invalid data found when processing input"}},
        {failure("open", AVERROR(ENOENT)), {status::mf_e_not_found, "open", "No such file or directory"}},
        {failure("write", AVERROR(ENOSPC)), {status::e_fail, "write", "No space left on device"}},
        // A status of the port's own keeps libav's words for the cause.
        {failure("read", AVERROR_STREAM_NOT_FOUND, status::e_invalidarg),
         {status::e_invalidarg, "read", "Stream not found"}},
    };
    // All rows share one assertion, so the trace is what names the failing row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.description);
        EXPECT_EQ(c.failure, c.expected);
    }
}

// The mapping loses detail: a missing file and a missing decoder both become mf_e_not_found, so
// code that holds the status alone cannot tell them apart.
TEST(LibavStatus, MapsOntoTheNamedValues) {
    using platform::libav::status_from_av_error;
    EXPECT_EQ(status_from_av_error(AVERROR(ENOMEM)), status::e_outofmemory);
    EXPECT_EQ(status_from_av_error(AVERROR(EINVAL)), status::e_invalidarg);
    EXPECT_EQ(status_from_av_error(AVERROR_INVALIDDATA), status::mf_e_unsupported_format);
    EXPECT_EQ(status_from_av_error(AVERROR(ENOENT)), status::mf_e_not_found);
    EXPECT_EQ(status_from_av_error(AVERROR_DECODER_NOT_FOUND), status::mf_e_not_found);
    EXPECT_EQ(status_from_av_error(AVERROR(EIO)), status::e_fail);
}

// A person reads the platform's description, never the status value or the call's name.
TEST(MediaFoundationErrorMessage, FramesEachVariantWithThePlatformsWords) {
    // The frame supplies the final full stop, because libav's words come without one. A missing
    // description is replaced by "they gave no reason". message_text is the exception to framing:
    // its text passes through unchanged, with no stop added.
    const struct {
        MediaFoundationError error;
        std::string text;
    } cases[] = {
        {MediaFoundationError::call_failed(status::mf_e_unsupported_format, "MFCreateSourceReaderFromURL",
                                           "Invalid data found when processing input"),
         "FFmpeg's video libraries failed: Invalid data found when processing input."},
        {MediaFoundationError::call_failed(status::e_fail, "IMFSourceReader::ReadSample"),
         "FFmpeg's video libraries failed: they gave no reason."},
        {MediaFoundationError::writer_missing(status::e_outofmemory, "Cannot allocate memory"),
         "FFmpeg's video libraries could not write the file: Cannot allocate memory."},
        {MediaFoundationError::writer_missing(status::mf_e_shutdown),
         "FFmpeg's video libraries could not write the file: they gave no reason."},
        {MediaFoundationError::com_setup_failed(-1), "Could not prepare FFmpeg's video libraries."},
        {MediaFoundationError::platform_missing(status::mf_e_platform_not_initialized),
         "This computer is missing FFmpeg's video libraries. Only whoever manages the computer can install them. "
         "Zelvo does not install anything."},
        {MediaFoundationError::message_text("como está"), "como está"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(english(c.error.message()), c.text);
    }
}

TEST(VideoErrorMessage, FramesEachVariant) {
    using Kind = VideoError::Kind;
    // Made without a description. VideoError::from must hand its message on with no extra frame,
    // which is why both renderings below are equal.
    const auto platform = MediaFoundationError::call_failed(status::e_fail, "MFCreateSourceReaderFromURL");
    EXPECT_EQ(english(VideoError::from(platform).message()), english(platform.message()));
    EXPECT_EQ(english(VideoError::too_large(20000).message()),
              "This video is too large for this version (limit: 20000 samples).");
    // The index is shown as given: 3 reads "number 3", with no shift between counting from zero
    // and from one.
    EXPECT_EQ(english(VideoError{.kind = Kind::MissingTrack, .index = 3}.message()),
              "Track number 3 does not exist in this file.");
    EXPECT_EQ(english(VideoError::of(Kind::CouldNotRead, "x y").message()), "Could not read this video: x y.");
    EXPECT_EQ(english(VideoError::of(Kind::UnsupportedAudio, "FLAC").message()),
              "Zelvo does not handle audio in FLAC within a video.");
    // The number is in milliseconds and is shown as minutes, seconds and tenths: 1500 becomes
    // 00:01.5.
    EXPECT_EQ(english(VideoError{.kind = Kind::NoLosslessCutPoint, .number = 1500}.message()),
              "There is no lossless cut point near 00:01.5. To start exactly there, re-encoding is required.");
    EXPECT_EQ(english(VideoError::of(Kind::Stopped).message()),
              "You stopped this operation. The original was not changed.");
}

TEST(MediaErrorMessage, ConvertsLimitsForDisplayRoundingDown) {
    using Code = MediaError::Code;
    // Megabytes are binary and fractions are dropped: 2'147'483'648 / 1'048'576 is exactly 2048,
    // while 1'500'000 / 1'048'576 is about 1.43 and shows as 1. Pixels are divided by a million
    // and seconds by 3600, so 7'200 gives 2 hours. TooManyItems shows the limit of 500, not the
    // count of 501.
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
        {MediaError::of(Code::VideoScope), testing::english_key("backend.media.capability.videoScope")},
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

// PlanRefused and HandleRefused add no words of their own, so the outer message must equal the
// nested one exactly.
TEST(MediaErrorMessage, NestedErrorsSpeakForThemselves) {
    const PlanError plan{.code = PlanError::Code::NotOpen};
    const MediaError error{.code = MediaError::Code::PlanRefused, .nested = plan};
    EXPECT_EQ(english(error.message()), english(plan.message()));
    const HandleError handle{.code = HandleError::Code::EarlierSelection, .issued = 1, .current = 2};
    EXPECT_EQ(english(MediaError{.code = MediaError::Code::HandleRefused, .nested = handle}.message()),
              english(handle.message()));
}

// Unlike the nested refusals, NotPossible puts a prefix before the inner sentence. That sentence
// brings its own full stop and no second one may follow.
TEST(MediaErrorFromVideo, CarriesTheWholeVideoSentence) {
    MediaError error = media_error_from_video(VideoError{.kind = VideoError::Kind::MissingTrack, .index = 3});
    // Checked before the move on the next statement, after which the error's contents can no
    // longer be relied on.
    EXPECT_EQ(error.code, MediaError::Code::NotPossible);
    EXPECT_EQ(std::move(error).into_message(),
              "It is not possible to do this: Track number 3 does not exist in this file.");
}

}  // namespace
}  // namespace zelvo::apps::media
