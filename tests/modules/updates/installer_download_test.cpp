/*
 * Runs the installer download against a local test hub and then the checks on the received file. A
 * test scripts the hub's answers for one path, calls transfer(), and looks at the result, the
 * partial file in the folder and the requests the hub logged. Failed transfers carry a kind, which
 * download_error_of turns into the code that decides the update phase and whether the download
 * folder is removed. The last test covers the step after the transfer, where the file is pinned,
 * hashed and checked for its publisher in that order.
 */
#include "modules/updates/installer_download.hpp"

#include <gtest/gtest.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/faults.hpp"
#include "hub_fixture_scope.hpp"
#include "modules/updates/hub_client.hpp"
#include "platform/sim/sim_authenticode.hpp"

namespace zelvo::updates {
namespace {

using hub_fixture::Answer;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;
using TransferKind = InstallerTransferError::Kind;
namespace fs = std::filesystem;

// Produces 307200 bytes that vary with position: 3, 10, 17 and so on, modulo 256. Lost or shifted
// bytes therefore change the content, which a run of one repeated character would hide.
std::string installer_bytes() {
    std::string bytes(300 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

std::string sha_of(std::string_view bytes) {
    return hex_lower(crypto::sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

// Members are initialised in declaration order, and several depend on it. test_hub sets
// ZELVO_TEST_HUB_CA before build_hub_http_client runs, bytes must exist before sha, and sha before
// path.
class TransferTest : public ::testing::Test {
protected:
    testing::TestHub test_hub;
    TempDir folder;
    const std::string bytes = installer_bytes();
    const std::string sha = sha_of(bytes);
    const std::string path = "/v1/updates/hub/0.5.0/" + sha + "-setup.exe";
    HubHttpClient client = build_hub_http_client().value();
    std::vector<std::uint64_t> reports;
    bool cancel = false;
    // Both hooks capture this, so they see later changes to the members: a test cancels a running
    // transfer by setting cancel.
    ProgressHooks hooks{.report = [this](std::uint64_t received, std::uint64_t) { reports.push_back(received); },
                        .cancelled = [this] { return cancel; }};

    // The partial file's name is built from the digest, so it must match what
    // download_installer_file writes. Tests plant a file here to force a resume.
    [[nodiscard]] fs::path partial() const { return folder / (sha + "-setup.exe.partial"); }
    [[nodiscard]] std::expected<fs::path, InstallerTransferError> transfer() {
        return download_installer_file(client, test_hub.hub().base_url() + path, folder.path(), sha, bytes.size(),
                                       hooks);
    }
};

TEST_F(TransferTest, ReceivesResumesAndRefusesWhatTheHubMustNotSend) {
    // Half of 307200 is 153600, which is where the Range values in the table come from.
    const std::string half = bytes.substr(0, bytes.size() / 2);
    const Answer full{.body = bytes};
    const Answer ranged{.body = bytes, .honour_range = true};
    // An unusable reply to a Range request leads to exactly one more request, without a Range;
    // that is why those rows expect "bytes=153600-" and then "". A second 416 ends the transfer. A
    // partial file that already has the full size is not resumed but fetched anew. The rows one
    // byte off send no length, so the count of received bytes has to catch them rather than the
    // declared length.
    const struct {
        std::string name;
        std::optional<std::string> partial_before;
        std::vector<Answer> answers;
        std::optional<TransferKind> error;
        std::vector<std::string> ranges;  // the Range header of each request, "" for none
    } cases[] = {
        {"whole", std::nullopt, {full}, std::nullopt, {""}},
        {"resumed", half, {ranged}, std::nullopt, {"bytes=153600-"}},
        {"200 to a Range restarts once", half, {full, full}, std::nullopt, {"bytes=153600-", ""}},
        {"wrong Content-Range restarts once",
         half,
         {{.status = 206, .headers = {{"Content-Range", "bytes 5-9/999"}}, .body = "x"}, full},
         std::nullopt,
         {"bytes=153600-", ""}},
        {"416 twice", half, {{.status = 416}, {.status = 416}}, TransferKind::Transport, {"bytes=153600-", ""}},
        {"a complete partial file starts again", bytes, {full}, std::nullopt, {""}},
        {"404", std::nullopt, {{.status = 404}}, TransferKind::Transport, {""}},
        {"any Content-Encoding",
         std::nullopt,
         {{.headers = {{"Content-Encoding", "identity"}}, .body = bytes}},
         TransferKind::ContentEncoding,
         {""}},
        {"declared length off",
         std::nullopt,
         {{.body = bytes, .content_length = bytes.size() + 5}},
         TransferKind::ContentLength,
         {""}},
        {"one byte too many", std::nullopt, {{.body = bytes + "x", .no_length = true}}, TransferKind::Overshoot, {""}},
        {"one byte too few", std::nullopt, {{.body = bytes.substr(1), .no_length = true}}, TransferKind::Short, {""}},
        {"other bytes", std::nullopt, {{.body = std::string(bytes.size(), 'q')}}, TransferKind::HashMismatch, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the folder so that a file left by the previous row cannot turn this one into a
        // resume.
        fs::remove_all(folder.path());
        fs::create_directories(folder.path());
        if (c.partial_before) write_text(partial(), *c.partial_before);
        // The hub's log grows over the whole loop, so this row's requests are those after the
        // count taken here.
        const std::size_t before = test_hub.hub().requests().size();
        test_hub.hub().script(path, c.answers);
        auto result = transfer();
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, *c.error) << result.error().text;
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().text;
            EXPECT_EQ(read_text(*result), bytes);
            // On success the partial name is gone, so a later transfer has nothing left to resume.
            EXPECT_FALSE(fs::exists(partial()));
        }
        const auto requests = test_hub.hub().requests();
        ASSERT_EQ(requests.size() - before, c.ranges.size());
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            const auto& headers = requests[before + i].headers;
            EXPECT_EQ(headers.contains("range") ? headers.at("range") : "", c.ranges[i]);
            // The client must ask for identity because a compressed body would make the size, the
            // resume offset and the digest refer to different bytes.
            EXPECT_EQ(headers.at("accept-encoding"), "identity");
        }
    }
}

TEST_F(TransferTest, KeepsThePartialFileForALaterResume) {
    // Cut short by the hub: what arrived stays.
    test_hub.hub().script(path, {{.body = bytes, .cut_after = 100 * 1024}});
    auto cut = transfer();
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().kind, TransferKind::Transport);
    ASSERT_TRUE(fs::exists(partial()));
    // Only asks that something was kept; how much of the 102400 bytes sent reached the file is
    // left open.
    EXPECT_GT(fs::file_size(partial()), 0U);
    EXPECT_EQ(download_error_of(cut.error()), DownloadError{"download-failed"});

    // Cancelled after the first piece: flushed and kept.
    fs::remove(partial());
    // At 16 KiB a piece the body takes 19 pieces with pauses between them, so the cancellation
    // lands while much of it is still unsent.
    test_hub.hub().script(path, {{.body = bytes, .piece = 16 * 1024, .pause = std::chrono::milliseconds(5)}});
    // Replaces the recording hook. The first report with a non-zero count sets cancel, which the
    // cancelled hook then returns.
    hooks.report = [this](std::uint64_t received, std::uint64_t) { cancel = received > 0; };
    auto cancelled = transfer();
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, TransferKind::Cancelled);
    EXPECT_EQ(download_error_of(cancelled.error()), DownloadError{"download-cancelled"});
    EXPECT_TRUE(fs::exists(partial()));
    EXPECT_LT(fs::file_size(partial()), bytes.size());
}

TEST_F(TransferTest, AFullDiskIsKnownByItsCode) {
    test_hub.hub().script(path, {{.body = bytes}});
    faults::Scope scope;
    // The failed write gives kind Local, and the kind alone does not say why. ENOSPC is what makes
    // the code no-disk-space, whereas EIO below ends as download-failed.
    faults::fail_next(faults::FsOp::Write, ENOSPC);
    auto full = transfer();
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error().kind, TransferKind::Local);
    EXPECT_EQ(download_error_of(full.error()), DownloadError{"no-disk-space"});
    faults::fail_next(faults::FsOp::Write, EIO);
    EXPECT_EQ(download_error_of(transfer().error()), DownloadError{"download-failed"});
}

TEST(DownloadErrors, SayWhatTheyDoToTheDownload) {
    // In these rows the folder is removed exactly when the phase is FileTampered. A short download
    // keeps it, so the partial file can still be resumed, while too many bytes or a wrong digest
    // discard it. A revocation check that could not be made counts as tampered too. Cancelling
    // returns to UpdateAvailable, so the update can be offered again.
    const struct {
        std::string code;
        UpdatePhase phase;
        bool removes;
    } cases[] = {
        {"download-failed", UpdatePhase::DownloadFailed, false},
        {"download-short", UpdatePhase::DownloadFailed, false},
        {"download-overshoot", UpdatePhase::FileTampered, true},
        {"hash-mismatch", UpdatePhase::FileTampered, true},
        {"publisher-mismatch", UpdatePhase::FileTampered, true},
        {"payload-revocation-unavailable", UpdatePhase::FileTampered, true},
        {"exclusive-handle", UpdatePhase::DownloadFailed, false},
        {"download-cancelled", UpdatePhase::UpdateAvailable, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(DownloadError{c.code}.phase(), c.phase);
        EXPECT_EQ(DownloadError{c.code}.removes_folder(), c.removes);
    }
}

TEST(VerifyDownloadedInstaller, PinsThenChecksDigestAndPublisher) {
    TempDir folder;
    const std::string bytes = "installer";
    const fs::path file = folder / "setup.exe";
    write_text(file, bytes);
    platform::SimAuthenticode authenticode;
    const std::vector<std::string> subjects{"CN=Zelvo"};
    // The calls go through the stages in order, with 9 being the length of "installer". A missing
    // file fails at the pin, before there is anything to hash.
    EXPECT_EQ(verify_downloaded_installer(authenticode, folder / "missing.exe", sha_of(bytes), 9, subjects).error(),
              DownloadError{"exclusive-handle"});
    // The file is unsigned at this point as well, so getting hash-mismatch shows that the digest
    // is checked before the publisher.
    EXPECT_EQ(verify_downloaded_installer(authenticode, file, sha_of("other"), 9, subjects).error(),
              DownloadError{"hash-mismatch"});
    EXPECT_EQ(verify_downloaded_installer(authenticode, file, sha_of(bytes), 9, subjects).error(),
              DownloadError{"publisher-untrusted"});
    // Signing the digest of the unchanged file is the only difference from the refused call above.
    authenticode.sign(sha_of(bytes), {0, u"CN=Zelvo"});
    auto verified = verify_downloaded_installer(authenticode, file, sha_of(bytes), 9, subjects);
    ASSERT_TRUE(verified.has_value()) << verified.error().code;
    EXPECT_EQ(verified->publisher, "CN=Zelvo");
    // The caller receives the pin along with the publisher, so the file is still held when the
    // verification returns.
    EXPECT_TRUE(verified->pin.valid());
}

}  // namespace
}  // namespace zelvo::updates
