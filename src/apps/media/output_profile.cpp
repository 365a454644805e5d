/*
 * Turns each output profile into the texts shown for it: a fixed name, a translated label and a
 * one-line description. The descriptions are assembled from translated fragments, and the full
 * list is built by walking all_output_profiles, so that array sets the order.
 */
#include "apps/media/output_profile.hpp"

#include "core/message.hpp"

namespace zelvo::apps::media {

namespace {

[[nodiscard]] std::string text(std::string key, Message::Values values = {}) {
    return render(Message::key(std::move(key), std::move(values)));
}

// The size phrase is rendered first and then placed inside the outer sentence as its "edge" value.
// Pixels and quality are inserted as written, so they only change the text.
[[nodiscard]] std::string jpeg_description(std::string_view pixels, std::string_view quality) {
    return text("backend.media.profiles.withQuality",
                {{"edge", text("backend.media.profiles.longestSideUpTo", {{"pixels", std::string(pixels)}})},
                 {"self", "JPEG"},
                 {"self2", std::string(quality)}});
}

}  // namespace

std::string_view written_name(OutputProfile profile) {
    switch (profile) {
        case OutputProfile::Send: return "send";
        case OutputProfile::Site: return "site";
        case OutputProfile::Keep: return "keep";
    }
    // Reached only for a value outside the enumerators. The name falls back to "send", while the
    // label and the description fall back to an empty string.
    return "send";
}

std::string profile_label(OutputProfile profile) {
    switch (profile) {
        case OutputProfile::Send: return text("backend.media.profiles.profileSend");
        case OutputProfile::Site: return text("backend.media.profiles.profileSite");
        case OutputProfile::Keep: return text("backend.media.profiles.profileKeep");
    }
    return {};
}

std::string describe_output_profile(OutputProfile profile) {
    switch (profile) {
        case OutputProfile::Send: return jpeg_description("1600", "78");
        case OutputProfile::Site: return jpeg_description("2048", "85");
        case OutputProfile::Keep:
            return text("backend.media.profiles.lossless",
                        {{"edge", text("backend.media.profiles.originalSize")}, {"self", "PNG"}});
    }
    return {};
}

std::array<ProfileDescriptor, 3> describe_output_profiles() {
    std::array<ProfileDescriptor, 3> list;
    // The list and all_output_profiles both have three entries, so one index serves both; a fourth
    // profile needs both sizes raised.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const OutputProfile profile = all_output_profiles[i];
        list[i] = ProfileDescriptor{std::string(written_name(profile)), profile_label(profile),
                                    describe_output_profile(profile)};
    }
    return list;
}

}  // namespace zelvo::apps::media
