/*
 * Works out which application a running process belongs to and prepares the names shown for
 * applications and endpoints. Resolving goes from the process's start time to a package query
 * through the port, whose answer picks the packaged or the executable path. Package texts are
 * fetched in two calls, the first with an empty buffer to learn the length, the second with a
 * buffer of that size, and lengths are bounded before memory is taken. The identities built here
 * are compared by identities_match, and application names go through the same cleaning as endpoint
 * names.
 */
#include "modules/audio_routing/application_identity.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"
#include "modules/audio_routing/audio_topology.hpp"
#include "platform/audio_topology_port.hpp"
#include "platform/process_identity.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio_routing {
namespace {

// Works on single bytes and leaves those above 127 alone, so UTF-8 letters outside ASCII must
// match exactly.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool optional_equal_ignoring_ascii_case(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return equal_ignoring_ascii_case(*a, *b);
}

// "Process " and one or more ASCII digits, nothing else: the name the topology gives a
// session it could not name.
bool is_bare_process_name(std::string_view name) {
    constexpr std::string_view prefix = "Process ";
    // The size test is needed because all_of is true for no characters. "Process 1234" passes,
    // "Process 12a" does not.
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    return std::ranges::all_of(name.substr(prefix.size()), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::size_t family_length_bound = 512;
constexpr std::size_t model_id_length_bound = 1024;

// The units before the first zero unit, within the smaller of the two lengths reported.
std::u16string_view text_before_zero(const std::vector<char16_t>& buffer, std::uint32_t first, std::uint32_t second) {
    const std::size_t within = std::min<std::size_t>({first, second, buffer.size()});
    const std::u16string_view units(buffer.data(), within);
    // When there is no zero unit, find gives npos and the minimum turns it into the whole length.
    // With lengths 10 and 6 and a zero at index 5, five units remain.
    return units.substr(0, std::min(units.find(u'\0'), units.size()));
}

bool goes_on(std::uint32_t code) {
    // A length query with an empty buffer normally reports an insufficient buffer, so that code
    // counts as progress here.
    return code == platform::app_model_success || code == platform::app_model_insufficient_buffer;
}

// GetApplicationUserModelId's two calls: nothing when the package has no application.
std::expected<std::optional<std::string>, std::string> read_model_id(platform::AudioTopologyPort& port,
                                                                     std::uint32_t process_id) {
    std::uint32_t length = 0;
    const std::uint32_t asked = port.application_user_model_id(process_id, length, {});
    if (asked == platform::app_model_no_application) return std::nullopt;
    if (!goes_on(asked))
        return std::unexpected(fmt::format("could not inspect the application user model identity: {}", asked));
    if (length < 1 || length > model_id_length_bound)
        return std::unexpected("the application user model identity length was outside the safe bound");
    std::vector<char16_t> buffer(length, u'\0');
    std::uint32_t written = length;
    const std::uint32_t read = port.application_user_model_id(process_id, written, buffer);
    if (read == platform::app_model_no_application) return std::nullopt;
    if (read != platform::app_model_success)
        return std::unexpected(fmt::format("could not read the application user model identity: {}", read));
    auto text = utf16_to_utf8(text_before_zero(buffer, length, written));
    if (!text) return std::unexpected("the application user model identity was not valid UTF-16");
    if (text->empty()) return std::nullopt;
    return std::move(*text);
}

std::expected<ApplicationIdentity, std::string> read_packaged(platform::AudioTopologyPort& port,
                                                              std::uint32_t process_id, std::uint32_t length) {
    if (length < 1 || length > family_length_bound)
        return std::unexpected("the application package family length was outside the safe bound");
    std::vector<char16_t> buffer(length, u'\0');
    std::uint32_t written = length;
    const std::uint32_t read = port.package_family_name(process_id, written, buffer);
    if (read != platform::app_model_success)
        return std::unexpected(fmt::format("could not read the application package family: {}", read));
    auto family = utf16_to_utf8(text_before_zero(buffer, length, written));
    if (!family) return std::unexpected("the application package family was not valid UTF-16");
    // The family is the required part of a packaged identity, so an empty one is an error, where
    // an empty model id just counts as absent.
    if (family->empty()) return std::unexpected("the application package family was empty");
    auto model_id = read_model_id(port, process_id);
    // A failed read of the id fails the whole identity: taken as absent, it would not match the
    // same application with its id present.
    if (!model_id) return std::unexpected(std::move(model_id).error());
    return PackagedIdentity{std::move(*family), std::move(*model_id)};
}

std::expected<ApplicationIdentity, std::string> read_executable_identity(std::uint32_t process_id,
                                                                         std::string_view session_name) {
    auto path = platform::process_image_path(process_id);
    if (!path) return std::unexpected("could not read the application image path: " + path.error());
    if (!is_valid_utf8(*path)) return std::unexpected("the application image path was not valid UTF-16");
    // The session name feeds only the display name; matching rests on the digest.
    return ExecutableIdentity{executable_path_digest(*path), application_display_name(session_name)};
}

}  // namespace

bool identities_match(const ApplicationIdentity& a, const ApplicationIdentity& b) {
    if (const auto* pa = std::get_if<PackagedIdentity>(&a)) {
        const auto* pb = std::get_if<PackagedIdentity>(&b);
        return pb != nullptr && equal_ignoring_ascii_case(pa->package_family_name, pb->package_family_name) &&
               optional_equal_ignoring_ascii_case(pa->application_user_model_id, pb->application_user_model_id);
    }
    const auto* wb = std::get_if<ExecutableIdentity>(&b);
    return wb != nullptr &&
           equal_ignoring_ascii_case(std::get<ExecutableIdentity>(a).image_path_sha256, wb->image_path_sha256);
}

std::string bounded_display_text(std::string_view name, std::string_view fallback) {
    const std::string readable = remove_bidi_controls(remove_control_characters(name));
    // Removed characters do not use up the limit, as cleaning comes first, but leading white space
    // does, as trimming comes last: five spaces and 180 letters leave 175 letters.
    const std::string_view text = trim_unicode_whitespace(truncate_to_characters(readable, display_name_limit));
    return std::string(text.empty() ? fallback : text);
}

std::string endpoint_display_name(std::string_view friendly_name, std::string_view endpoint_id,
                                  platform::DataFlow direction) {
    // A name made of control characters such as U+0001 is not blank to the trim and gets past this
    // test; cleaning then empties it and the neutral device text is used.
    if (!trim_unicode_whitespace(friendly_name).empty() && friendly_name != endpoint_id)
        return bounded_display_text(friendly_name, i18n::translate("backend.audioRouting.unnamedAudioDevice"));
    return i18n::translate(direction == platform::DataFlow::Capture ? "backend.audioRouting.unnamedAudioInput"
                                                                    : "backend.audioRouting.unnamedAudioOutput");
}

std::string application_display_name(std::string_view session_name) {
    // Testing the trimmed name lets " Process 42 " count as unnamed too, and trimming before the
    // cut keeps outer white space from using up the limit.
    const std::string_view trimmed = trim_unicode_whitespace(session_name);
    if (is_bare_process_name(trimmed)) return i18n::translate("backend.audioRouting.unnamedApplication");
    return bounded_display_text(trimmed, i18n::translate("backend.audioRouting.unnamedApplication"));
}

std::string executable_path_digest(std::string_view image_path) {
    // Different spellings of one path must give one digest: \\?\C:\Apps\A.exe and c:/apps/a.exe
    // both become c:\apps\a.exe. The digest is stored with the rules, so a change to these steps
    // would stop stored executable rules from matching.
    std::string path(image_path);
    if (path.starts_with(R"(\\?\)")) path.erase(0, 4);
    std::ranges::replace(path, '/', '\\');
    std::string input = "zelvo-audio-win32-image/1";
    // The zero byte is added by itself because a string built from a literal ends at the first
    // zero.
    input.push_back('\0');
    input += unicode_lower(path);
    return hex_lower(crypto::sha256(bytes_of(input)));
}

std::expected<LiveApplication, std::string> resolve_application_identity(platform::AudioTopologyPort& port,
                                                                         std::uint32_t process_id,
                                                                         std::string_view session_name) {
    if (process_id == 0) return std::unexpected("the application process identifier was unavailable");
    const auto process = platform::process_identity_of(process_id);
    if (!process) return std::unexpected("could not open the application process: " + process.error());
    // Process ids are reused, and the start time is what tells two processes with the same id
    // apart, so an identity without one is refused.
    if (process->creation_time_100ns == 0) return std::unexpected("the application creation time was unavailable");
    std::uint32_t length = 0;
    const std::uint32_t asked = port.package_family_name(process_id, length, {});
    std::expected<ApplicationIdentity, std::string> identity;
    if (goes_on(asked)) {
        identity = read_packaged(port, process_id, length);
    } else if (asked == platform::app_model_no_package) {
        identity = read_executable_identity(process_id, session_name);
    } else {
        // Only the plain answer that there is no package leads to the path digest; another error
        // ends here, so that a packaged process is not taken for an ordinary executable.
        return std::unexpected(fmt::format("could not inspect the application package family: {}", asked));
    }
    if (!identity) return std::unexpected(std::move(identity).error());
    return LiveApplication{std::move(*identity), process->creation_time_100ns};
}

}  // namespace zelvo::audio_routing
