/*
 * Checks how JSON texts are read into request records. Tables pair a text with the exact message
 * its reader must give, and the `refusal` template hides the record's type, so readers of many
 * types share one table and one loop. Separate checks then read a few texts and look at the values
 * that were kept. Requests are expected to refuse keys they do not know, while the records nested
 * inside them and the video operations pass over such keys.
 */
#include <functional>
#include <span>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/media_requests.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

// The reader's message for a value of T, or "" when it reads.
template <typename T>
std::string refusal(std::string_view text) {
    // Only an error of the reading step comes back as a message. The parse result is unwrapped
    // without a check, so each text in the tables has to be well-formed JSON, even where its
    // content is wrong.
    auto value = json::read<T>(json::parse(text).value().value());
    return value ? std::string() : value.error().message;
}

// `read` holds `refusal` for one record type, which fixes the type that `text` is read as.
struct ReaderCase {
    const char* name;
    std::function<std::string(std::string_view)> read;
    const char* text;
    const char* refusal;  // "" when the value reads
};

// The batch id 18446744073709551615 is 2^64 - 1, the largest u64, and reads. -1 is an integer out
// of range, hence "invalid value", while 1.0 is "invalid type" although it is whole. The gif delay
// 4294967296 is one more than a u32 can hold. Ranges come from the type alone: a
// `scaleDenominator` of 0 reads, so code that divides by it cannot rely on the reader. The extra
// key inside `edit` passes, but one beside `tokens` does not.
const ReaderCase request_cases[] = {
    {"empty request", refusal<EmptyRequest>, "{}", ""},
    {"empty request with a key", refusal<EmptyRequest>, R"({"a":1})", "unknown field `a`, there are no fields"},
    {"empty request as null", refusal<EmptyRequest>, "null", "invalid type: null, expected struct EmptyRequest"},
    {"batch", refusal<BatchRequest>, R"({"batchId":18446744073709551615})", ""},
    {"batch id -1", refusal<BatchRequest>, R"({"batchId":-1})", "invalid value: integer `-1`, expected u64"},
    {"batch id 1.0", refusal<BatchRequest>, R"({"batchId":1.0})", "invalid type: floating point `1.0`, expected u64"},
    {"batch id \"1\"", refusal<BatchRequest>, R"({"batchId":"1"})", "invalid type: string \"1\", expected u64"},
    {"batch id missing", refusal<BatchRequest>, "{}", "missing field `batchId`"},
    {"audio plan with empty lists", refusal<PlanAudioRequest>,
     R"({"tokens":[],"revision":0,"format":"mp3","suffix":""})", ""},
    {"audio plan with one more key", refusal<PlanAudioRequest>,
     R"({"tokens":[],"revision":0,"format":"mp3","suffix":"","x":1})",
     "unknown field `x`, expected one of `tokens`, `revision`, `format`, `suffix`"},
    {"audio format in capitals", refusal<PlanAudioRequest>, R"({"tokens":[],"revision":0,"format":"MP3","suffix":""})",
     "unknown variant `MP3`, expected one of `wav_pcm16`, `wav_pcm24`, `wav_float32`, `mp3`, `flac`, `opus`, "
     "`m4a_aac`"},
    {"image plan with an audio format", refusal<PlanImagesRequest>,
     R"({"tokens":[],"revision":0,"format":"mp3","suffix":""})",
     "unknown variant `mp3`, expected one of `png`, `jpeg`, `webp`"},
    {"image plan as an array", refusal<PlanImagesRequest>, R"([[],0,"png",""])",
     "invalid type: sequence, expected struct PlanImagesRequest"},
    {"a token that is a number", refusal<TokensRequest>, R"({"tokens":[1]})",
     "invalid type: integer `1`, expected a string"},
    {"subtitles with a negative shift", refusal<SubtitlesRequest>,
     R"({"token":"t","shiftMs":-5,"scaleNumerator":1,"scaleDenominator":0,"format":"vtt"})", ""},
    {"audio run with an edit carrying extra keys", refusal<RunAudioBatchRequest>,
     R"({"batchId":1,"revision":1,"format":"wav_pcm16","edit":{"fadeInMs":0,"fadeOutMs":0,"gainDecidb":0,"extra":1}})",
     ""},
    {"gif delay of 2^32", refusal<EncodeGifRequest>, R"({"tokens":[],"revision":0,"delayMs":4294967296,"suffix":""})",
     "invalid value: integer `4294967296`, expected u32"},
};

// Leaving out `crop` is accepted, but leaving out `mirror` is not. A quality of 255 fits a u8 and
// 256 does not. A background needs exactly three numbers, and both shorter and longer lists are
// refused with their length. The background removal settings are all optional, so an object with
// nothing but an unknown key still reads.
const ReaderCase nested_cases[] = {
    {"image operation with only rotate and mirror", refusal<ImageOperation>,
     R"({"rotate":"none","mirror":"none","other":[]})", ""},
    {"image operation with only rotate", refusal<ImageOperation>, R"({"rotate":"left"})", "missing field `mirror`"},
    {"crop of a negative width", refusal<ImageOperation>,
     R"({"rotate":"none","mirror":"none","crop":{"x":0,"y":0,"width":-1,"height":1}})",
     "invalid value: integer `-1`, expected u32"},
    {"white background", refusal<ImageEncodeSpec>, R"({"format":"png","quality":255,"background":[255,255,255]})", ""},
    {"background of two numbers", refusal<ImageEncodeSpec>, R"({"format":"png","quality":1,"background":[1,2]})",
     "invalid length 2, expected an array of three u8"},
    {"background of four numbers", refusal<ImageEncodeSpec>, R"({"format":"png","quality":1,"background":[1,2,3,4]})",
     "invalid length 4, expected an array of three u8"},
    {"background as an object", refusal<ImageEncodeSpec>, R"({"format":"png","quality":1,"background":{"r":1}})",
     "invalid type: map, expected an array of three u8"},
    {"quality 256", refusal<ImageEncodeSpec>, R"({"format":"png","quality":256,"background":[0,0,0]})",
     "invalid value: integer `256`, expected u8"},
    {"background removal with nothing set", refusal<BackgroundRemovalConfig>, R"({"x":1})", ""},
};

TEST(MediaRequests, ReadTheirRecordsStrictlyAndNestedOnesLeniently) {
    // The two tables are arrays of different lengths and so of different types. Viewing both as
    // spans lets one loop go through them, and the name printed with a failure tells which case it
    // was.
    for (const std::span<const ReaderCase> table :
         {std::span<const ReaderCase>(request_cases), std::span<const ReaderCase>(nested_cases)})
        for (const ReaderCase& c : table) EXPECT_EQ(c.read(c.text), c.refusal) << c.name;
}

TEST(MediaRequests, KeepWhatTheyRead) {
    const auto run = json::read<BgRemoveRunRequest>(
        json::parse(R"({"token":"t","revision":3,"config":{"thresholdLow":0.1,"featherRadius":2},"suffix":"-x",
                        "format":"webp"})")
            ->value());
    ASSERT_TRUE(run.has_value());
    ASSERT_TRUE(run->config.has_value());
    // The JSON number has to arrive as the float nearest to 0.1, so it is compared with a float
    // and not with the double 0.1.
    EXPECT_EQ(run->config->threshold_low, Float32{0.1f});
    // A setting that was not given stays empty instead of taking a default, so later code can
    // still tell "not set" from a chosen value.
    EXPECT_EQ(run->config->threshold_high, std::nullopt);
    EXPECT_EQ(run->config->feather_radius, 2U);
    // A missing `config` and a null one must mean the same: no settings at all, which is not the
    // same as a config with empty fields.
    for (const char* without : {R"({"token":"t","revision":3,"suffix":"","format":"png"})",
                                R"({"token":"t","revision":3,"config":null,"suffix":"","format":"png"})"}) {
        const auto read = json::read<BgRemoveRunRequest>(json::parse(without)->value());
        ASSERT_TRUE(read.has_value()) << without;
        EXPECT_FALSE(read->config.has_value());
    }
    const auto spec = json::read<ImageEncodeSpec>(
        json::parse(R"({"format":"jpeg","quality":80,"background":[255,128,0],"maximumBytes":null})")->value());
    ASSERT_TRUE(spec.has_value());
    // Three different numbers make a changed channel order visible.
    EXPECT_EQ(spec->background, (Rgb{{255, 128, 0}}));
    EXPECT_EQ(spec->maximum_bytes, std::nullopt);
}

// `kind` is read first and decides which parameters are needed. Kinds are in camelCase but their
// parameters in snake_case, so `fromMs` is passed over as unknown and `from_ms` is reported
// missing. Only the type limits the numbers: 300 quarter turns do not fit a u8, but 5 read, so
// whoever carries out the rotation still has to deal with values above 3. A size limit may be left
// out or null.
const ReaderCase operation_cases[] = {
    {"cut", refusal<VideoOperation>, R"({"kind":"cut","from_ms":1000,"to_ms":5000})", ""},
    {"cut in camelCase", refusal<VideoOperation>, R"({"kind":"cut","fromMs":1000,"to_ms":5000})",
     "missing field `from_ms`"},
    {"kind in capitals", refusal<VideoOperation>, R"({"kind":"Cut","from_ms":1,"to_ms":2})",
     "unknown variant `Cut`, expected one of `cut`, `extractFrame`, `extractFrames`, `segmentGif`, `removeTrack`, "
     "`preciseCut`, `resize`, `rotate`, `extractAudio`, `replaceTrack`, `concat`, `convert`"},
    {"no kind", refusal<VideoOperation>, R"({"from_ms":1,"to_ms":2})", "missing field `kind`"},
    {"kind as a number", refusal<VideoOperation>, R"({"kind":3})", "invalid type: integer `3`, expected a string"},
    {"not an object", refusal<VideoOperation>, R"(["cut"])",
     "invalid type: sequence, expected internally tagged enum VideoOperation"},
    {"precise cut without a limit", refusal<VideoOperation>,
     R"({"kind":"preciseCut","from_ms":1,"to_ms":2,"profile":"site","hardware":false})", ""},
    {"precise cut with a null limit", refusal<VideoOperation>,
     R"({"kind":"preciseCut","from_ms":1,"to_ms":2,"profile":"site","hardware":true,"size_limit_bytes":null})", ""},
    {"hardware as 1", refusal<VideoOperation>,
     R"({"kind":"preciseCut","from_ms":1,"to_ms":2,"profile":"site","hardware":1})",
     "invalid type: integer `1`, expected a boolean"},
    {"rotate 300 quarter turns", refusal<VideoOperation>,
     R"({"kind":"rotate","quarter_turns":300,"profile":"enviar","hardware":false})",
     "invalid value: integer `300`, expected u8"},
    {"rotate 5 quarter turns", refusal<VideoOperation>,
     R"({"kind":"rotate","quarter_turns":5,"profile":"guardar","hardware":false})", ""},
    {"profile written as send", refusal<VideoOperation>,
     R"({"kind":"resize","longest_edge":720,"profile":"send","hardware":false})",
     "unknown variant `send`, expected one of `enviar`, `site`, `guardar`"},
    {"frame format in capitals", refusal<VideoOperation>, R"({"kind":"extractFrame","at_ms":0,"format":"JPEG"})",
     "unknown variant `JPEG`, expected `png` or `jpeg`"},
    {"concat with a leftover key", refusal<VideoOperation>, R"({"kind":"concat","from_ms":3})", ""},
    {"every n below zero", refusal<VideoOperation>, R"({"kind":"extractFrames","every_n":-1,"format":"png"})",
     "invalid value: integer `-1`, expected u32"},
};

TEST(VideoOperationReader, ReadsTheKindThenItsParameters) {
    for (const ReaderCase& c : operation_cases) EXPECT_EQ(c.read(c.text), c.refusal) << c.name;
    const auto rotate = json::read<VideoOperation>(
        json::parse(R"({"kind":"rotate","quarter_turns":3,"profile":"guardar","hardware":true,"size_limit_bytes":9})")
            ->value());
    ASSERT_TRUE(rotate.has_value());
    // std::get throws if another kind was read, so a wrong choice fails the test before any field
    // is compared.
    const auto& turned = std::get<operation::Rotate>(*rotate);
    EXPECT_EQ(turned.quarter_turns, 3);
    // The profile's name in JSON differs from the one in code: `guardar` is read as `Keep`.
    EXPECT_EQ(turned.profile, OutputProfile::Keep);
    EXPECT_TRUE(turned.hardware);
    EXPECT_EQ(turned.size_limit_bytes, 9u);
    // The same reader has to work for an operation held inside a request, where `kind` lies one
    // level deeper than the request's own keys.
    const auto inside = json::read<PlanVideoRequest>(
        json::parse(R"({"tokens":["a"],"revision":1,"operation":{"kind":"convert","target":"mkv"},"suffix":"-c"})")
            ->value());
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(std::get<operation::Convert>(inside->operation).target, ConvertTarget::Mkv);
}

}  // namespace
}  // namespace zelvo::apps::media
