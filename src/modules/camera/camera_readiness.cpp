/*
 * Answers whether the virtual camera can be started, from one registry value and one file check.
 * The value's UTF-16 bytes become UTF-8, the path is freed of padding and quotes, and the file it
 * names is looked up. No usable path means not registered, a path without a regular file means
 * broken, and a registry error other than "not found" leaves the default answer, probe
 * unavailable.
 */
#include "modules/camera/camera_readiness.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "platform/environment.hpp"
#include "platform/registry.hpp"
#include "platform/utf16.hpp"

namespace zelvo::camera {
namespace {

constexpr std::size_t value_buffer_bytes = 2048;
constexpr std::size_t max_units = 1024;

// The code points with Unicode's White_Space property. The zero-width space U+200B is not one of
// them and stays in the text.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text is UTF-8 (decoded from the registry's UTF-16); a stray byte counts as one.
std::size_t sequence_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    // The lead byte gives the length: 0x41 gives 1, 0xC2 gives 2, 0xE2 gives 3, 0xF0 gives 4. The
    // cap below keeps a sequence cut off by the end inside the text.
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(length, text.size());
}

char32_t decode_at(std::string_view text, std::size_t at, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The mask removes the length bits of the lead byte. U+00A0 is stored as C2 A0: 0xC2 & 0x1F is
    // 2, and 2 << 6 | 0x20 is 0xA0.
    char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3Fu);
    return code;
}

std::string_view trimmed(std::string_view text, bool strip_nul) {
    auto strip = [&](char32_t c) { return is_white_space(c) || (strip_nul && c == 0); };
    while (!text.empty()) {
        const auto length = sequence_length(text);
        if (!strip(decode_at(text, 0, length))) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Steps back over continuation bytes (10xxxxxx) to the lead byte, so a multi-byte space is
        // removed whole.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!strip(decode_at(text, start, text.size() - start))) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

bool names_existing_file(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::optional<std::string> normalize_registered_path(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    auto path = trimmed(*text, true);
    // The size test keeps a lone quote from counting as both the opening and the closing one. A
    // pair with nothing inside gives an empty path, hence no path.
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = trimmed(path.substr(1, path.size() - 2), false);
    if (path.empty()) return std::nullopt;
    return std::string(path);
}

VirtualCameraReadiness virtual_camera_readiness(const platform::Registry& registry,
                                                const platform::Environment& environment) {
    const platform::RegistryKey key{
        platform::RegistryRoot::LocalMachine, platform::RegistryView::Bits64,
        u"SOFTWARE\\Classes\\CLSID\\" + platform::utf16(virtual_camera_clsid) + u"\\InprocServer32"};
    std::array<std::uint8_t, value_buffer_bytes> buffer{};
    std::uint32_t size = value_buffer_bytes;
    const auto error = platform::get_string_value(registry, key, u"", buffer, size,
                                                  [&](std::string_view name) { return environment.get(name); });
    std::optional<std::string> text;
    if (error == platform::win32::ERROR_SUCCESS) {
        std::u16string units;
        // The size is in bytes: 2048 bytes make 1024 units, and an odd last byte is dropped. Units
        // are read low byte first; a terminating NUL is kept here and stripped by
        // normalize_registered_path.
        for (std::size_t i = 0; i < std::min<std::size_t>(size / 2, max_units); ++i)
            units += static_cast<char16_t>(buffer[2 * i] | buffer[2 * i + 1] << 8);
        text = platform::utf8_lossy(units);
    } else if (error != platform::win32::ERROR_FILE_NOT_FOUND && error != platform::win32::ERROR_PATH_NOT_FOUND) {
        return VirtualCameraReadiness{};
    }
    const auto path = normalize_registered_path(std::move(text));
    if (!path) return {VirtualCameraRegistrationState::NotRegistered, false, false, false};
    if (names_existing_file(*path)) return {VirtualCameraRegistrationState::Registered, true, true, true};
    return {VirtualCameraRegistrationState::RegistrationBroken, true, false, false};
}

}  // namespace zelvo::camera
