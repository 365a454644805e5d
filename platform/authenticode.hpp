#pragma once
// Authenticode: whether the system trusts a file's embedded signature (WinVerifyTrust with
// the whole chain checked for revocation), and the subject of its signer's certificate.
// Linux has no counterpart: the one back-end is the table model of sim/.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace zelvo::platform {

namespace trust_status {
constexpr std::uint32_t trusted = 0;
constexpr std::uint32_t TRUST_E_NOSIGNATURE = 0x800B0100;
constexpr std::uint32_t CERT_E_REVOKED = 0x800B010C;
constexpr std::uint32_t CRYPT_E_FILE_ERROR = 0x80092003;
constexpr std::uint32_t CRYPT_E_NO_REVOCATION_CHECK = 0x80092012;
constexpr std::uint32_t CRYPT_E_REVOCATION_OFFLINE = 0x80092013;
}  // namespace trust_status

class Authenticode {
public:
    virtual ~Authenticode() = default;
    // 0 when the file's signature is trusted, otherwise the refusal's status.
    [[nodiscard]] virtual std::uint32_t verify_trust(const std::filesystem::path& file) const = 0;
    // The first signer's certificate subject, X.500 form, common name first, comma-separated,
    // in UTF-16 units without the terminating NUL; or why it cannot be read.
    [[nodiscard]] virtual std::expected<std::u16string, std::string> signer_subject(
        const std::filesystem::path& file) const = 0;
};

}  // namespace zelvo::platform
