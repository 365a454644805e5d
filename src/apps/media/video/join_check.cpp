/*
 * Compares the compressed streams of a join's first input with those of another and lists the
 * properties that rule out joining by copying. The overloads taking paths open readers and end in
 * the one that takes two readers, where video and then audio add to one shared Differences list.
 * Values become text before they are compared, so the text shown to a person is the very text that
 * differed. A failed call leaves through TRY and drops the list gathered so far.
 * CompatibilityDifference::message later turns one entry into a sentence.
 */
#include "apps/media/video/join_check.hpp"

#include <array>
#include <optional>
#include <utility>

#include "apps/media/video/media_codec.hpp"
#include "core/message.hpp"
#include "core/result.hpp"

namespace zelvo::apps::media {

namespace {

namespace pm = platform::media;

// The internal labels and their catalogue texts.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> field_keys{{
    {"codec de vídeo", "backend.media.compatCheck.fieldVideoCodec"},
    {"perfil de vídeo", "backend.media.compatCheck.fieldVideoProfile"},
    {"dimensão", "backend.media.compatCheck.fieldDimension"},
    {"cadência", "backend.media.compatCheck.fieldFrameRate"},
    {"proporção de píxel", "backend.media.compatCheck.fieldPixelAspect"},
    {"rotação", "backend.media.compatCheck.fieldRotation"},
    {"faixa de som", "backend.media.compatCheck.fieldAudioTrack"},
    {"codec de som", "backend.media.compatCheck.fieldAudioCodec"},
    {"cadência do som", "backend.media.compatCheck.fieldAudioRate"},
    {"canais de som", "backend.media.compatCheck.fieldAudioChannels"},
}};

// The label given to a comparison must match the table letter by letter, accents included; a label
// without an entry is shown as it stands.
[[nodiscard]] std::string field_text(std::string_view field) {
    for (const auto& [label, key] : field_keys)
        if (label == field) return render(Message::key(std::string(key)));
    return std::string(field);
}

[[nodiscard]] std::string text_of(std::string_view key) { return render(Message::key(std::string(key))); }

// The list of one comparison, with the compared input's place.
class Differences {
public:
    explicit Differences(std::uint64_t index) : index_(index) {}
    void compare(std::string_view field, std::string first, std::string second) {
        // Equal texts leave no entry. The field is kept as a view, so callers must pass text that
        // outlives the list, as the string literals below do.
        if (first != second) found_.push_back({std::move(first), std::move(second), field, index_});
    }
    // A value that either side lacks makes no difference, so a stream that states no profile is
    // not refused for it; show runs only when both are present.
    template <typename T, typename Show>
    void compare_when_both(std::string_view field, const std::optional<T>& first, const std::optional<T>& second,
                           Show show) {
        if (first && second) compare(field, show(*first), show(*second));
    }
    [[nodiscard]] std::vector<CompatibilityDifference> take() && { return std::move(found_); }

private:
    std::uint64_t index_;
    std::vector<CompatibilityDifference> found_;
};

// Codecs compare by display name. A codec outside the enumeration always makes a difference,
// recognised against unknown, the unknown text on the side that has it (on the compared side
// when neither is known), so a join never copies a codec it cannot name.
void compare_codecs(Differences& differences, std::string_view field, const MediaType& first, const MediaType& second) {
    const auto codec_of = [](const MediaType& type) -> std::optional<MediaCodec> {
        return type.subtype ? media_codec_from_subtype(*type.subtype) : std::nullopt;
    };
    const auto first_codec = codec_of(first);
    const auto second_codec = codec_of(second);
    if (first_codec && second_codec) {
        differences.compare(field, std::string(label(*first_codec)), std::string(label(*second_codec)));
        return;
    }
    // compare records only unequal texts, so these two catalogue texts must differ for the unknown
    // codec to be reported.
    std::string recognised = text_of("backend.media.compatCheck.valueRecognised");
    std::string unknown = text_of("backend.media.compatCheck.valueUnknown");
    if (second_codec) differences.compare(field, std::move(unknown), std::move(recognised));
    else differences.compare(field, std::move(recognised), std::move(unknown));
}

[[nodiscard]] std::string size_text(FrameSize size) {
    return std::to_string(size.width) + "\u00D7" + std::to_string(size.height);
}

// A ratio with a zero part, such as 0:1, counts as not stated, so compare_when_both passes over it
// instead of setting it against a real ratio.
[[nodiscard]] std::optional<pm::Ratio> pixel_aspect(const MediaType& type) {
    const auto& ratio = type.pixel_aspect_ratio;
    if (!ratio || ratio->numerator == 0 || ratio->denominator == 0) return std::nullopt;
    return ratio;
}

[[nodiscard]] MfResult<void> compare_video(Differences& differences, MfSourceReader& first, MfSourceReader& second) {
    const auto first_stream = first.first_stream_of_kind(StreamKind::Video);
    const auto second_stream = second.first_stream_of_kind(StreamKind::Video);
    if (!first_stream || !second_stream) return {};
    const MediaType a = TRY(first.current_media_type(first_stream->index));
    const MediaType b = TRY(second.current_media_type(second_stream->index));
    compare_codecs(differences, "codec de vídeo", a, b);
    differences.compare_when_both("perfil de vídeo", a.profile, b.profile,
                                  [](std::uint32_t profile) { return std::to_string(profile); });
    differences.compare("dimensão", size_text(display_size(a)), size_text(display_size(b)));
    // Builds the formatter for one separator: 30000 over 1001 becomes 30000/1001, and 4 over 3
    // becomes 4:3. Both numbers are written as they stand, without reducing them.
    const auto ratio_text = [](std::string_view separator) {
        return [separator](const pm::Ratio& ratio) {
            return std::to_string(ratio.numerator) + std::string(separator) + std::to_string(ratio.denominator);
        };
    };
    differences.compare_when_both("cadência", frame_rate(a), frame_rate(b), ratio_text("/"));
    differences.compare_when_both("proporção de píxel", pixel_aspect(a), pixel_aspect(b), ratio_text(":"));
    differences.compare("rotação", std::to_string(video_rotation(a)) + "°", std::to_string(video_rotation(b)) + "°");
    return {};
}

// Two inputs without an audio stream match. Sound on one side only is a difference of its own and
// ends the comparison, as there is no second type to set the codec, rate or channels against.
[[nodiscard]] MfResult<void> compare_audio(Differences& differences, MfSourceReader& first, MfSourceReader& second) {
    const auto first_stream = first.first_stream_of_kind(StreamKind::Audio);
    const auto second_stream = second.first_stream_of_kind(StreamKind::Audio);
    if (!first_stream && !second_stream) return {};
    if (!first_stream || !second_stream) {
        const auto presence = [](const std::optional<StreamInfo>& stream) {
            return text_of(stream ? "backend.media.compatCheck.withSound" : "backend.media.compatCheck.withoutSound");
        };
        differences.compare("faixa de som", presence(first_stream), presence(second_stream));
        return {};
    }
    const MediaType a = TRY(first.current_media_type(first_stream->index));
    const MediaType b = TRY(second.current_media_type(second_stream->index));
    compare_codecs(differences, "codec de som", a, b);
    // Streams of the same codec can still differ here, for example 44100 Hz against 48000 Hz.
    const AudioFormat format_a = audio_format(a);
    const AudioFormat format_b = audio_format(b);
    differences.compare_when_both("cadência do som", format_a.rate, format_b.rate,
                                  [](std::uint32_t rate) { return std::to_string(rate) + " Hz"; });
    differences.compare_when_both("canais de som", format_a.channels, format_b.channels,
                                  [](std::uint16_t channels) { return std::to_string(channels); });
    return {};
}

}  // namespace

MfResult<MfSourceReader> open_join_input(const std::string& path) { return MfSourceReader::open(path); }

// Places are shown from 1, so index 1 reads as input 2. The field and the first input's value are
// each passed twice, under separate names, to fill separate placeholders of the text.
std::string CompatibilityDifference::message(std::string_view first_label) const {
    const std::string self =
        render(Message::key("backend.media.compatCheck.inputOrdinal", {{"number", std::to_string(index + 1)}}));
    const std::string field_name = field_text(field);
    return render(Message::key("backend.media.compatCheck.nOPodeJuntar", {{"self", self},
                                                                          {"firstLabel", std::string(first_label)},
                                                                          {"field", field_name},
                                                                          {"second", second},
                                                                          {"first", first},
                                                                          {"field2", field_name},
                                                                          {"first2", first}}));
}

// Does the comparing for the other overloads; both readers stay with the caller. Video goes first,
// which fixes the order of the entries, and a failure in the audio part discards video differences
// already found.
MfResult<std::vector<CompatibilityDifference>> check_join_compatibility(MfSourceReader& first, MfSourceReader& compared,
                                                                        std::uint64_t index) {
    Differences differences(index);
    TRY_VOID(compare_video(differences, first, compared));
    TRY_VOID(compare_audio(differences, first, compared));
    return std::move(differences).take();
}

// The first reader can serve a whole list of calls, while the compared one lives only for this
// call.
MfResult<std::vector<CompatibilityDifference>> check_join_compatibility(MfSourceReader& first,
                                                                        const std::string& compared,
                                                                        std::uint64_t index) {
    MfSourceReader compared_reader = TRY(open_join_input(compared));
    return check_join_compatibility(first, compared_reader, index);
}

// Opens the first input before the compared one, so when neither opens, the first one's failure is
// returned.
MfResult<std::vector<CompatibilityDifference>> check_join_compatibility(const std::string& first,
                                                                        const std::string& compared,
                                                                        std::uint64_t index) {
    MfSourceReader first_reader = TRY(open_join_input(first));
    return check_join_compatibility(first_reader, compared, index);
}

}  // namespace zelvo::apps::media
