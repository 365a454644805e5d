#pragma once
// What counts as one and the same application in audio routing, and the names the user sees:
// the identity of a live process (its package, or a digest of its normalised executable path),
// identity matching, and the display names of endpoints and applications.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/audio_devices.hpp"

namespace zelvo::platform {
class AudioTopologyPort;
}

namespace zelvo::audio_routing {

// A process inside an app package.
struct PackagedIdentity {
    std::string package_family_name;
    std::optional<std::string> application_user_model_id;
    friend bool operator==(const PackagedIdentity&, const PackagedIdentity&) = default;
};
// Any other process: a digest of its normalised image path, and a name to show.
struct ExecutableIdentity {
    std::string image_path_sha256;  // 64 hexadecimal digits
    std::string display_name;
    friend bool operator==(const ExecutableIdentity&, const ExecutableIdentity&) = default;
};
using ApplicationIdentity = std::variant<PackagedIdentity, ExecutableIdentity>;

// Same variant; package family names and user model ids equal ignoring ASCII case (both ids
// absent, or both present), or image digests equal ignoring ASCII case. The executable's display
// name does not take part.
[[nodiscard]] bool identities_match(const ApplicationIdentity& a, const ApplicationIdentity& b);

inline constexpr std::size_t display_name_limit = 180;  // characters

// The first 180 characters of the name, trimmed of Unicode white space; the fallback when
// nothing is left.
[[nodiscard]] std::string bounded_display_text(std::string_view name, std::string_view fallback);
// The friendly name, unless it is blank or just the endpoint id: then the translated
// "unnamed input" or "unnamed output" text.
[[nodiscard]] std::string endpoint_display_name(std::string_view friendly_name, std::string_view endpoint_id,
                                                platform::DataFlow direction);
// The session's name trimmed and bounded; a bare "Process <digits>" name becomes the
// translated "unnamed application" text.
[[nodiscard]] std::string application_display_name(std::string_view session_name);

// Lower-case hexadecimal SHA-256 of "zelvo-audio-win32-image/1", a zero byte and the path
// normalised: a leading \\?\ removed, every "/" made "\", fully lower-cased.
[[nodiscard]] std::string executable_path_digest(std::string_view image_path);

struct LiveApplication {
    ApplicationIdentity identity;
    std::uint64_t creation_time_100ns = 0;
};

// The identity of a running process and its start time, or why it cannot be had. The start
// time and the image path come from the process itself, the package through the port.
[[nodiscard]] std::expected<LiveApplication, std::string> resolve_application_identity(
    platform::AudioTopologyPort& port, std::uint32_t process_id, std::string_view session_name);

}  // namespace zelvo::audio_routing
