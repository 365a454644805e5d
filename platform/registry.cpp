/*
 * Turns text and 32-bit numbers into the bytes a registry stores, and reads stored strings back.
 * get_string_value asks the given Registry for the raw value, rebuilds its UTF-16 units, expands
 * %NAME% references for REG_EXPAND_SZ alone and copies the result out. No state is kept between
 * calls.
 */
#include "platform/registry.hpp"

#include <cstring>

#include "platform/utf16.hpp"

namespace zelvo::platform {

using namespace win32;

// Low byte first, then one NUL unit: u"A" becomes 41 00 00 00.
RegistryValue string_value(std::u16string_view text, std::uint32_t type) {
    RegistryValue value{type, {}};
    for (char16_t unit : text) {
        value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    value.data.insert(value.data.end(), {0, 0});
    return value;
}

// Least significant byte first: 0x12345678 is stored as 78 56 34 12.
RegistryValue dword_value(std::uint32_t number) {
    return RegistryValue{REG_DWORD,
                         {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                          static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
}

namespace {

std::u16string units_of(const std::vector<std::uint8_t>& data) {
    std::u16string text;
    // The bound i + 1 drops an odd last byte; a stored NUL stays in the text.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    return text;
}

// %NAME% replaced by the variable's value; an unknown name or a lone % stays as written.
std::u16string expand(std::u16string_view text, const EnvironmentLookup& lookup) {
    std::u16string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto open = text.find(u'%', at);
        const auto close = open == std::u16string_view::npos ? open : text.find(u'%', open + 1);
        if (close == std::u16string_view::npos) {
            out += text.substr(at);
            break;
        }
        out += text.substr(at, open - at);
        const auto name = utf8_lossy(text.substr(open + 1, close - open - 1));
        auto value = name.empty() || !lookup ? std::nullopt : lookup(name);
        if (value) {
            out += utf16(*value);
            // Goes on behind the inserted value, so a % inside that value is not expanded again.
            at = close + 1;
        } else {
            out += text.substr(open, close - open);
            // The closing % may open the next reference: with A unknown and B set, "%A%B%" writes
            // "%A" and goes on at "%B%", so B is still expanded.
            at = close;
        }
    }
    return out;
}

}  // namespace

std::uint32_t get_string_value(const Registry& registry, const RegistryKey& key, std::u16string_view name,
                               std::span<std::uint8_t> buffer, std::uint32_t& size, const EnvironmentLookup& lookup) {
    RegistryValue value;
    if (auto error = registry.query_value(key, name, value)) return error;
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
    auto text = units_of(value.data);
    if (value.type == REG_EXPAND_SZ) text = expand(text, lookup);
    // The stored text, with a terminating NUL added when it lacks one, as RegGetValueW answers it.
    if (text.empty() || text.back() != u'\0') text += u'\0';
    const auto bytes = static_cast<std::uint32_t>(text.size() * 2);
    // Both the caller's size and the real buffer must hold the text: "ab" needs 6 bytes with its
    // NUL. Otherwise the buffer stays untouched.
    if (bytes > size || bytes > buffer.size()) {
        size = bytes;
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer.data(), text.data(), bytes);
    size = bytes;
    return ERROR_SUCCESS;
}

}  // namespace zelvo::platform
