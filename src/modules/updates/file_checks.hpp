#pragma once
// Whether a downloaded file is the one a signed document promised: its size and SHA-256,
// and the Authenticode signer of an installer against the subjects this build pins. Both
// read the file and leave it as it was; both block.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelvo::platform {
class Authenticode;
}

namespace zelvo::updates {

struct FileMatch {
    friend bool operator==(const FileMatch&, const FileMatch&) = default;
};
struct FileMismatch {
    friend bool operator==(const FileMismatch&, const FileMismatch&) = default;
};
struct FileCheckFailed {
    std::string text{};  // the system's description of the error
    friend bool operator==(const FileCheckFailed&, const FileCheckFailed&) = default;
};
using FileCheck = std::variant<FileMatch, FileMismatch, FileCheckFailed>;

inline constexpr std::size_t verify_read_size = 256 * 1024;

// The size from the file's metadata first (a file of another size is not read), then the
// digest in 256 KiB reads, compared with the expected hex text without regard to letter case.
[[nodiscard]] FileCheck verify_file(const std::filesystem::path& path, std::string_view expected_sha256,
                                    std::uint64_t expected_size);

struct SignerTrustFailed {
    std::uint32_t status;
    friend bool operator==(const SignerTrustFailed&, const SignerTrustFailed&) = default;
};
struct SignerUnreadable {
    std::string text{};
    friend bool operator==(const SignerUnreadable&, const SignerUnreadable&) = default;
};
struct SignerSubjectMismatch {
    std::string expected{};
    std::string actual{};
    friend bool operator==(const SignerSubjectMismatch&, const SignerSubjectMismatch&) = default;
};
using SignerError = std::variant<SignerTrustFailed, SignerUnreadable, SignerSubjectMismatch>;

// The signer's subject when the file is trusted and signed by exactly `expected_subject`.
[[nodiscard]] std::expected<std::string, SignerError> read_authenticode_signer(
    const platform::Authenticode& authenticode, const std::filesystem::path& path, std::string_view expected_subject);

struct PublisherCheckFailure {
    std::string code{};    // "publisher-untrusted", ...: what the updater records
    std::string detail{};  // a sentence for the log
    friend bool operator==(const PublisherCheckFailure&, const PublisherCheckFailure&) = default;
};

// The matching subject, trying each expected subject in order; the failure of the last one
// otherwise. An empty list is "publisher-not-compiled" without touching the file.
[[nodiscard]] std::expected<std::string, PublisherCheckFailure> verify_installer_publisher(
    const platform::Authenticode& authenticode, const std::filesystem::path& path,
    const std::vector<std::string>& expected_subjects);

}  // namespace zelvo::updates
