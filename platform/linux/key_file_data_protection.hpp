#pragma once
// Data protection on Linux: AES-256-GCM under a 32-byte key of the user's own, kept in a file
// of the user's configuration folder that only the user may read. Sealed bytes are a version
// byte, the 12-byte nonce, the ciphertext and the 16-byte tag; the version byte is also the
// associated data.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data_protection.hpp"

namespace zelvo::platform {

class KeyFileDataProtection final : public DataProtection {
public:
    // The key file, created by the first seal (mode 0600); none where the user has no
    // configuration folder, and then every seal fails.
    explicit KeyFileDataProtection(std::optional<std::filesystem::path> key_file) : key_file_(std::move(key_file)) {}

    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> seal(
        std::span<const std::uint8_t> plain) override;
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> unseal(std::span<const std::uint8_t> sealed) override;

private:
    std::optional<std::filesystem::path> key_file_;
};

// "<XDG_CONFIG_HOME, else $HOME/.config>/zelvo/user-data.key"; nothing when neither is set to
// an absolute path.
[[nodiscard]] std::optional<std::filesystem::path> user_key_file(
    const std::function<std::optional<std::string>(std::string_view)>& environment);

}  // namespace zelvo::platform
