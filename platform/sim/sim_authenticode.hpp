#pragma once
// Authenticode as a table: a file's SHA-256 (lowercase hex) names its trust status and its
// signer. A file the table does not know is unsigned; a file that cannot be read is a file
// error. The table starts empty; tests fill it through the test face.
#include <expected>
#include <map>
#include <mutex>
#include <string>

#include "platform/authenticode.hpp"

namespace zelvo::platform {

class SimAuthenticode final : public Authenticode {
public:
    struct Signature {
        std::uint32_t status = trust_status::trusted;
        std::expected<std::u16string, std::string> subject;
    };

    [[nodiscard]] std::uint32_t verify_trust(const std::filesystem::path& file) const override;
    [[nodiscard]] std::expected<std::u16string, std::string> signer_subject(
        const std::filesystem::path& file) const override;

    // Test face: files with this content digest answer as `signature` says.
    void sign(std::string sha256_hex, Signature signature);

private:
    [[nodiscard]] std::expected<Signature, std::uint32_t> lookup(const std::filesystem::path& file) const;

    mutable std::mutex mutex_;
    std::map<std::string, Signature> signatures_;
};

}  // namespace zelvo::platform
