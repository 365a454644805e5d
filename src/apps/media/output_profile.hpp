#pragma once
// The three output profiles a re-encoding uses in place of bit rates and sizes. Requests name
// them "enviar", "site", "guardar"; the list shown to the user names them "send", "site",
// "keep". Both name sets are fixed.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_table.hpp"

namespace zelvo::apps::media {

enum class OutputProfile : std::uint8_t { Send, Site, Keep };
constexpr auto json_enum(json::For<OutputProfile>) {
    using enum OutputProfile;
    return json::enum_names<OutputProfile>({{Send, "enviar"}, {Site, "site"}, {Keep, "guardar"}});
}

inline constexpr std::array<OutputProfile, 3> all_output_profiles{OutputProfile::Send, OutputProfile::Site,
                                                                  OutputProfile::Keep};

// "send", "site", "keep".
[[nodiscard]] std::string_view written_name(OutputProfile profile);
// The translated label ("Send", "Site", "Save").
[[nodiscard]] std::string profile_label(OutputProfile profile);
// The one-line description of the still-image sizes and formats the profile stands for.
[[nodiscard]] std::string describe_output_profile(OutputProfile profile);

// One entry of the profiles list: {profile, label, description}.
struct ProfileDescriptor {
    std::string profile{};
    std::string label{};
    std::string description{};
    friend bool operator==(const ProfileDescriptor&, const ProfileDescriptor&) = default;
};
constexpr auto json_record(json::For<ProfileDescriptor>) {
    using json::field;
    return json::record("ProfileDescriptor", field("profile", &ProfileDescriptor::profile),
                        field("label", &ProfileDescriptor::label),
                        field("description", &ProfileDescriptor::description));
}
// The three profiles in the order send, site, keep.
[[nodiscard]] std::array<ProfileDescriptor, 3> describe_output_profiles();

}  // namespace zelvo::apps::media
