/*
 * Checks a downloaded file in two independent ways: its size and SHA-256 against expected values,
 * and its Authenticode signer against a list of accepted subjects. The signer check asks the
 * platform for trust first and compares the subject only afterwards. Its detailed errors are
 * turned into a stable code and a sentence for the log before they leave this code.
 */
#include "modules/updates/file_checks.hpp"

#include <fcntl.h>

#include <fmt/format.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/overloaded.hpp"
#include "core/text.hpp"
#include "platform/authenticode.hpp"
#include "platform/utf16.hpp"

namespace zelvo::updates {
namespace {

// The length test must come first: std::equal is given no end for b and would read past a shorter
// one.
bool hex_equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Turns each kind of signer error into its code and log sentence; std::visit makes the build fail
// if a new kind is added without a case here.
PublisherCheckFailure publisher_failure(const SignerError& error) {
    return std::visit(
        Overloaded{
            [](const SignerTrustFailed& failed) {
                using namespace platform::trust_status;
                // Kept apart from a revoked certificate: here the revocation state could not be
                // learned, which says nothing against the publisher.
                if (failed.status == CRYPT_E_NO_REVOCATION_CHECK || failed.status == CRYPT_E_REVOCATION_OFFLINE)
                    return PublisherCheckFailure{
                        "payload-revocation-unavailable",
                        fmt::format("the revocation responder could not be reached for an incoming payload (0x{:08X})",
                                    failed.status)};
                if (failed.status == CERT_E_REVOKED)
                    return PublisherCheckFailure{
                        "publisher-revoked",
                        fmt::format("WinVerifyTrust reported a revoked certificate (0x{:08X})", failed.status)};
                return PublisherCheckFailure{"publisher-untrusted",
                                             fmt::format("WinVerifyTrust rejected the file (0x{:08X})", failed.status)};
            },
            [](const SignerUnreadable& unreadable) {
                return PublisherCheckFailure{
                    "publisher-unreadable",
                    "the installer has no readable embedded Authenticode signer: " + unreadable.text};
            },
            [](const SignerSubjectMismatch& mismatch) {
                return PublisherCheckFailure{
                    "publisher-mismatch",
                    fmt::format("the file is signed by '{}', which is not a pinned subject", mismatch.actual)};
            },
        },
        error);
}

}  // namespace

FileCheck verify_file(const std::filesystem::path& path, std::string_view expected_sha256,
                      std::uint64_t expected_size) {
    // The size and the bytes both come from this one open file, so replacing the path during the
    // check cannot mix two files.
    auto file = file_ops::open_regular(AT_FDCWD, path);
    if (!file) return FileCheckFailed{file.error().message()};
    if (file->size != expected_size) return FileMismatch{};
    crypto::Sha256 hasher;
    std::vector<char> buffer(verify_read_size);
    for (;;) {
        auto read = file_ops::read_some(file->fd.get(), buffer.data(), buffer.size());
        if (!read) return FileCheckFailed{read.error().message()};
        // A read of zero bytes is the end of the file. The loop goes by this and not by the
        // expected size, so bytes added after the size was taken also enter the digest.
        if (*read == 0) break;
        // Only the bytes just read are hashed; after a short read the rest of the buffer still
        // holds older data.
        hasher.update({reinterpret_cast<const std::uint8_t*>(buffer.data()), *read});
    }
    if (hex_equal_ignoring_case(hex_lower(hasher.finish()), expected_sha256)) return FileMatch{};
    return FileMismatch{};
}

std::expected<std::string, SignerError> read_authenticode_signer(const platform::Authenticode& authenticode,
                                                                 const std::filesystem::path& path,
                                                                 std::string_view expected_subject) {
    // Trust comes before the subject, since a name in a certificate proves nothing until the
    // signature holds.
    if (const std::uint32_t status = authenticode.verify_trust(path); status != platform::trust_status::trusted)
        return std::unexpected(SignerTrustFailed{status});
    auto units = authenticode.signer_subject(path);
    if (!units) return std::unexpected(SignerUnreadable{units.error()});
    if (units->empty()) return std::unexpected(SignerUnreadable{"the signer certificate subject is empty"});
    // The strict conversion fails on malformed text instead of substituting characters, so the
    // comparison below sees the subject exactly as it was signed.
    auto subject = platform::utf8_strict(*units);
    if (!subject) return std::unexpected(SignerUnreadable{"the signer subject holds an unpaired UTF-16 surrogate"});
    // An exact comparison: a difference in letter case or spacing is a mismatch.
    if (*subject != expected_subject)
        return std::unexpected(SignerSubjectMismatch{std::string(expected_subject), std::move(*subject)});
    return std::move(*subject);
}

std::expected<std::string, PublisherCheckFailure> verify_installer_publisher(
    const platform::Authenticode& authenticode, const std::filesystem::path& path,
    const std::vector<std::string>& expected_subjects) {
    // Without this the loop would not run and the failure returned would have an empty code.
    if (expected_subjects.empty())
        return std::unexpected(
            PublisherCheckFailure{"publisher-not-compiled", "this build compiles no expected Authenticode subject"});
    PublisherCheckFailure last;
    for (const std::string& expected : expected_subjects) {
        auto signer = read_authenticode_signer(authenticode, path, expected);
        if (signer) return std::move(*signer);
        // Each failure replaces the one before. With subjects A and B and a trusted file signed by
        // C, both attempts mismatch and the one for B is returned, its detail naming C.
        last = publisher_failure(signer.error());
    }
    return std::unexpected(std::move(last));
}

}  // namespace zelvo::updates
