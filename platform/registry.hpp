#pragma once
// The Windows registry as the hub and the virtual camera use it: two roots, the 64- and
// 32-bit views of the machine root, string, expandable-string and 32-bit values, and
// Windows error codes as results (0 is success). Key paths and value names compare without
// regard to the case of ASCII letters; a value name "" is the key's default value.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::platform {

enum class RegistryRoot { LocalMachine, CurrentUser };
// Which view of HKEY_LOCAL_MACHINE a call sees; HKEY_CURRENT_USER has one view.
enum class RegistryView { Bits64, Bits32 };

namespace win32 {
constexpr std::uint32_t ERROR_SUCCESS = 0;
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_INVALID_DATA = 13;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_MORE_DATA = 234;
constexpr std::uint32_t ERROR_CANTREAD = 1012;
constexpr std::uint32_t ERROR_CANTWRITE = 1013;
constexpr std::uint32_t ERROR_UNSUPPORTED_TYPE = 1630;
}  // namespace win32

constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_EXPAND_SZ = 2;
constexpr std::uint32_t REG_DWORD = 4;

struct RegistryKey {
    RegistryRoot root = RegistryRoot::LocalMachine;
    RegistryView view = RegistryView::Bits64;
    std::u16string path;  // "SOFTWARE\Classes\..." with backslashes
};

struct RegistryValue {
    std::uint32_t type = REG_SZ;
    std::vector<std::uint8_t> data;  // as stored: strings are UTF-16LE with their NUL
};

class Registry {
public:
    virtual ~Registry() = default;
    // Creates the key and every missing parent (RegCreateKeyExW).
    [[nodiscard]] virtual std::uint32_t create_key(const RegistryKey& key) = 0;
    // Sets a value of an existing key; ERROR_FILE_NOT_FOUND when the key is missing.
    [[nodiscard]] virtual std::uint32_t set_value(const RegistryKey& key, std::u16string_view name,
                                                  const RegistryValue& value) = 0;
    // ERROR_FILE_NOT_FOUND when the key or the value is missing.
    [[nodiscard]] virtual std::uint32_t delete_value(const RegistryKey& key, std::u16string_view name) = 0;
    // The key with its subkeys and values (RegDeleteTreeW); ERROR_FILE_NOT_FOUND when missing.
    [[nodiscard]] virtual std::uint32_t delete_tree(const RegistryKey& key) = 0;
    // ERROR_FILE_NOT_FOUND when the key or the value is missing.
    [[nodiscard]] virtual std::uint32_t query_value(const RegistryKey& key, std::u16string_view name,
                                                    RegistryValue& value) const = 0;
};

// Helpers in the shape of the Windows calls the callers make.
[[nodiscard]] RegistryValue string_value(std::u16string_view text, std::uint32_t type = REG_SZ);
[[nodiscard]] RegistryValue dword_value(std::uint32_t number);

// RegGetValueW with RRF_RT_REG_SZ: a REG_SZ value, or a REG_EXPAND_SZ value with its
// %NAME% references expanded through `lookup`, copied with its terminating NUL into
// `buffer`; `size` receives the bytes written (or needed, with ERROR_MORE_DATA).
// ERROR_UNSUPPORTED_TYPE for a value of another type.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
[[nodiscard]] std::uint32_t get_string_value(const Registry& registry, const RegistryKey& key, std::u16string_view name,
                                             std::span<std::uint8_t> buffer, std::uint32_t& size,
                                             const EnvironmentLookup& lookup);

}  // namespace zelvo::platform
