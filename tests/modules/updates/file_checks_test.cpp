/*
 * Checks that a file on disk is the expected one, first by size and SHA-256 digest, then by who
 * signed it. The digest tests write real files into a temporary folder and compare the whole
 * FileCheck result, so a mismatch and a failure to read stay distinct outcomes. The publisher
 * tests put a status and a subject into SimAuthenticode under the digest of the installer's
 * content, then have verify_installer_publisher look at the file. What it finds therefore depends
 * on the bytes in the file, and a test must sign the content before it can expect a subject to be
 * accepted.
 */
#include "modules/updates/file_checks.hpp"

#include <gtest/gtest.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/faults.hpp"
#include "platform/sim/sim_authenticode.hpp"
#include "support/test_support.hpp"
#include "updates_fixtures.hpp"

namespace zelvo::updates {
namespace {

using zelvo::testing::HoldsError;
using zelvo::testing::HoldsValue;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;
using namespace platform::trust_status;

// Gives lower-case hex, the form that upper() below turns into its capital twin to show that
// letter case does not matter.
std::string digest_of(std::string_view content) { return hex_lower(crypto::sha256(testing::bytes_of(content))); }

// The cast to unsigned char is required: std::toupper has undefined behaviour for a negative
// value, which a plain char above 0x7F can be.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(VerifyFile, ComparesSizeThenDigest) {
    TempDir folder;
    const std::string content(600 * 1024, 'z');  // more than two reads
    write_text(folder / "installer.exe", content);
    write_text(folder / "empty", "");
    const std::string digest = digest_of(content);
    // Letter case in the digest is ignored, but the text is not trimmed, so one trailing space is
    // a mismatch. A missing file and a folder give FileCheckFailed with the system's message
    // rather than FileMismatch, although the size of 1 would not fit them either.
    const struct {
        std::string name;
        std::string file;
        std::string digest;
        std::uint64_t size;
        FileCheck check;
    } cases[] = {
        {"match", "installer.exe", digest, content.size(), FileMatch{}},
        {"upper-case digest", "installer.exe", upper(digest), content.size(), FileMatch{}},
        {"trailing space", "installer.exe", digest + " ", content.size(), FileMismatch{}},
        {"other digest", "installer.exe", digest_of("x"), content.size(), FileMismatch{}},
        {"one byte shorter than the file", "installer.exe", digest, content.size() - 1, FileMismatch{}},
        {"empty file", "empty", digest_of(""), 0, FileMatch{}},
        {"missing", "missing.exe", digest, 1, FileCheckFailed{"No such file or directory"}},
        {"a folder", ".", digest, 1, FileCheckFailed{"Is a directory"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verify_file(folder / c.file, c.digest, c.size), c.check);
    }
}

// The file holds 3 bytes. Asking for 4 must give a mismatch without using up the planted EIO; if
// the content were read first, the result would be a failed check instead.
TEST(VerifyFile, AFileOfTheWrongSizeIsNotRead) {
    TempDir folder;
    write_text(folder / "installer.exe", "abc");
    faults::Scope scope;
    faults::fail_next(faults::FsOp::Read, EIO);
    EXPECT_EQ(verify_file(folder / "installer.exe", digest_of("abc"), 4), FileCheck(FileMismatch{}));
    // The planted read failure is still waiting: the right size reads, and fails there.
    EXPECT_EQ(verify_file(folder / "installer.exe", digest_of("abc"), 3),
              FileCheck(FileCheckFailed{"Input/output error"}));
}

// Member order matters: installer is initialised from folder, so folder has to be declared before
// it.
class PublisherTest : public ::testing::Test {
protected:
    TempDir folder;
    platform::SimAuthenticode authenticode;
    std::filesystem::path installer = folder / "setup.exe";

    void SetUp() override { write_text(installer, "installer bytes"); }
    void sign(std::uint32_t status, std::expected<std::u16string, std::string> subject) {
        // The signature is filed under the digest of the text that SetUp writes, not under a path.
        // Change one of the two strings alone and the model no longer knows the file.
        authenticode.sign(digest_of("installer bytes"), {status, std::move(subject)});
    }
};

TEST_F(PublisherTest, GivesEachFailureItsCodeAndDetail) {
    const std::vector<std::string> pinned{"CN=Zelvo Lda, O=Zelvo Lda, C=PT"};
    // A non-zero status decides the result before the subject is considered: the rows with subject
    // "x", which is not pinned, still report the status. With status 0 the subject must be
    // present, non-empty and valid UTF-16 before it is compared with the pinned list.
    const struct {
        std::string name;
        std::uint32_t status;
        std::expected<std::u16string, std::string> subject;
        PublisherCheckFailure failure;
    } cases[] = {
        {"revoked",
         CERT_E_REVOKED,
         u"CN=Zelvo Lda, O=Zelvo Lda, C=PT",
         {"publisher-revoked", "WinVerifyTrust reported a revoked certificate (0x800B010C)"}},
        {"no revocation check",
         CRYPT_E_NO_REVOCATION_CHECK,
         u"x",
         {"payload-revocation-unavailable",
          "the revocation responder could not be reached for an incoming payload (0x80092012)"}},
        {"revocation offline",
         CRYPT_E_REVOCATION_OFFLINE,
         u"x",
         {"payload-revocation-unavailable",
          "the revocation responder could not be reached for an incoming payload (0x80092013)"}},
        {"another status", 0x0000002A, u"x", {"publisher-untrusted", "WinVerifyTrust rejected the file (0x0000002A)"}},
        {"no signer",
         0,
         std::unexpected(std::string("the primary signer certificate is missing from the embedded signature")),
         {"publisher-unreadable",
          "the installer has no readable embedded Authenticode signer: the primary signer certificate is missing from "
          "the embedded signature"}},
        {"empty subject",
         0,
         u"",
         {"publisher-unreadable",
          "the installer has no readable embedded Authenticode signer: the signer certificate subject is empty"}},
        {"unpaired surrogate",
         0,
         std::u16string(u"CN=") + char16_t(0xD800),
         {"publisher-unreadable",
          "the installer has no readable embedded Authenticode signer: the signer subject holds an unpaired UTF-16 "
          "surrogate"}},
        {"another publisher",
         0,
         u"CN=Other, O=Other, C=US",
         {"publisher-mismatch", "the file is signed by 'CN=Other, O=Other, C=US', which is not a pinned subject"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Signs the same digest again, so the test relies on the newest entry replacing that of
        // the previous row.
        sign(c.status, c.subject);
        EXPECT_THAT(verify_installer_publisher(authenticode, installer, pinned), HoldsError(c.failure));
    }
}

// The matching subject stands second in the list, so a check that looked at the first entry alone
// would fail here.
TEST_F(PublisherTest, AcceptsAnyPinnedSubjectAndNeedsOne) {
    sign(0, u"CN=Zelvo Lda, O=Zelvo Lda, C=PT");
    const std::vector<std::string> two{"CN=Old, O=Zelvo Lda, C=PT", "CN=Zelvo Lda, O=Zelvo Lda, C=PT"};
    EXPECT_THAT(verify_installer_publisher(authenticode, installer, two),
                HoldsValue(std::string("CN=Zelvo Lda, O=Zelvo Lda, C=PT")));
    // With no pinned subjects the refusal comes before the file matters: the path does not exist,
    // yet the code is publisher-not-compiled and not one about the file.
    EXPECT_THAT(verify_installer_publisher(authenticode, folder / "missing.exe", {}),
                HoldsError(PublisherCheckFailure{"publisher-not-compiled",
                                                 "this build compiles no expected Authenticode subject"}));
    // A file the model does not know is unsigned.
    write_text(installer, "unsigned");
    EXPECT_THAT(
        verify_installer_publisher(authenticode, installer, two),
        HoldsError(PublisherCheckFailure{"publisher-untrusted", "WinVerifyTrust rejected the file (0x800B0100)"}));
}

}  // namespace
}  // namespace zelvo::updates
