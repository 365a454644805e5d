/*
 * Runs the payload download against a local hub whose answers are scripted per path. The fixture
 * derives a release from 5000 known bytes, and each test sets up a partial file or an answer,
 * calls download() and compares the error, the files left on disk and the requests the hub saw.
 * The partial file is the state that links one run to the next: its size decides the Range of the
 * next request. Progress and cancellation pass through hooks that the tests read and steer.
 */
#include "modules/games/payload_download.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/games/games_fixtures.hpp"
#include "modules/updates/hub_fixture_scope.hpp"
#include "modules/updates/updates.hpp"
#include "support/test_support.hpp"

namespace zelvo::games {
namespace {

namespace fs = std::filesystem;
using hub_fixture::Answer;
using zelvo::testing::HoldsError;
using zelvo::testing::read_text;
using zelvo::testing::write_text;
using Kind = GameInstallError::Kind;

std::string download_payload_bytes() {
    std::string bytes(5000, '\0');
    // The values repeat every 256 bytes (1, 14, 27 and so on). 1000 is no multiple of 256, so a
    // block of 1000 bytes that was lost or written twice would change the content and not just the
    // length.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 1);
    return bytes;
}

class PayloadDownloadTest : public ::testing::Test {
protected:
    updates::testing::TestHub test_hub;
    zelvo::testing::TempDir dir;
    // From here on the order of declaration matters: the release is computed from these bytes, and
    // the path and folder names follow from the release.
    const std::string bytes = download_payload_bytes();
    // Inside this namespace `testing` means zelvo::games::testing, which is why the GoogleTest
    // base class is written with a leading ::.
    const GameRelease release = testing::release_for(bytes);
    const std::string path = "/" + release.payload_path;
    const fs::path folder = dir / "downloads" / "1.4.0";
    updates::HubHttpClient client = updates::HubHttpClient::build_trusting(test_hub.certificates().ca).value();
    // Not cleared between runs, so a test with several downloads sees the numbers of all of them
    // in one list.
    std::vector<std::uint64_t> progress;
    std::function<bool()> cancel_when = [] { return false; };
    // The hook calls cancel_when through `this` each time, so a test can replace the function
    // after the fixture is built.
    TransferHooks hooks{.progress = [this](std::uint64_t so_far, std::uint64_t) { progress.push_back(so_far); },
                        .is_cancelled = [this] { return cancel_when(); }};

    [[nodiscard]] fs::path archive() const { return folder / (release.payload_sha256 + "-payload.zip"); }
    // The partial file lies beside the archive and carries the payload's digest, so bytes of
    // another payload are not taken up as its beginning.
    [[nodiscard]] fs::path partial() const { return folder / (release.payload_sha256 + "-payload.zip.partial"); }
    std::expected<fs::path, GameInstallError> download() {
        return download_game_payload(client, release, folder,
                                     payload_url_for(test_hub.hub().base_url(), release).value(), hooks);
    }
};

TEST_F(PayloadDownloadTest, TheAddressIsTheCanonicalPathBelowTheHub) {
    EXPECT_EQ(payload_url_for("https://hub.example", release).value(), "https://hub.example/" + release.payload_path);
    GameRelease other = release;
    // The path must match the canonical form exactly. A leading slash is refused and not trimmed,
    // and so is another file name after the right folder and digest.
    other.payload_path.insert(0, "/");
    EXPECT_THAT(payload_url_for("https://hub.example", other), HoldsError(GameInstallError{Kind::PayloadPath}));
    other.payload_path = "v1/games/com.zelvo.brindlemoor/1.4.0/" + release.payload_sha256 + "-other.zip";
    EXPECT_THAT(payload_url_for("https://hub.example", other), HoldsError(GameInstallError{Kind::PayloadPath}));
}

TEST_F(PayloadDownloadTest, EachAnswerOfTheHubEndsAsTheRulesSay) {
    const std::string head = bytes.substr(0, 1000);
    const Answer whole{.body = bytes};
    const Answer ranged{.body = bytes, .honour_range = true};
    // An empty optional stands for success in the table.
    const std::optional<GameInstallError> ok;
    const auto failed = [](std::string text) { return std::optional(download_failed(std::move(text))); };
    const auto length_refused = failed("declared Content-Length disagrees with the published size");
    struct Case {
        std::string name;
        std::optional<std::string> partial_before;
        std::vector<Answer> answers;
        std::optional<GameInstallError> error;
        std::vector<std::string> ranges;                // the Range of each request, "" for none
        // Left empty, it demands that no partial file remains, which holds after a success too.
        std::optional<std::size_t> partial_after = {};  // its size, when one must remain
    };
    // The status is hardly looked at: length and digest decide. A 404 text of 8 bytes without a
    // length is stored and counts as short, and a 500 with 5000 bytes fails only on its digest.
    // What was kept depends on the answer. A refused 206 leaves the 1000 bytes alone, but a 500
    // while resuming starts from zero and so removes them. A refused encoding changes nothing on
    // disk. Too many bytes delete the file, while 4999 are kept for resuming.
    const std::vector<Case> cases = {
        {"whole", std::nullopt, {whole}, ok, {""}},
        {"resumed from byte 1000", head, {ranged}, ok, {"bytes=1000-"}},
        {"a 206 declaring the whole size",
         head,
         {{.status = 206, .body = bytes.substr(1000), .content_length = 5000}},
         length_refused,
         {"bytes=1000-"},
         1000},
        {"a wrong Content-Range is not examined",
         head,
         {{.status = 206, .headers = {{"Content-Range", "bytes 7-9/9"}}, .body = bytes.substr(1000)}},
         ok,
         {"bytes=1000-"}},
        {"200 to a Range replaces the partial file", head, {whole}, ok, {"bytes=1000-"}},
        {"416, then the whole", head, {{.status = 416}, whole}, ok, {"bytes=1000-", "", ""}},
        {"416 twice",
         head,
         {{.status = 416}},
         failed("server refused the byte range for the published size"),
         {"bytes=1000-", ""}},
        {"a full-length partial file starts again", bytes, {whole}, ok, {""}},
        {"a longer partial file starts again", bytes + "x", {whole}, ok, {""}},
        {"a 404 body of another length", std::nullopt, {{.status = 404, .body = "not here"}}, length_refused, {""}},
        {"a 404 body without a length",
         std::nullopt,
         {{.status = 404, .body = "not here", .no_length = true}},
         GameInstallError{Kind::DownloadShort},
         {""},
         8},
        {"a 500 body of the published length",
         std::nullopt,
         {{.status = 500, .body = std::string(5000, 'e')}},
         GameInstallError{Kind::HashMismatch},
         {""},
         5000},
        {"a 500 while resuming deletes the partial file",
         head,
         {{.status = 500, .body = "oops"}},
         length_refused,
         {"bytes=1000-"}},
        {"gzip",
         head,
         {{.headers = {{"Content-Encoding", "gzip"}}, .body = bytes}},
         failed("response carried a Content-Encoding after identity was asked"),
         {"bytes=1000-"},
         1000},
        {"identity said aloud",
         std::nullopt,
         {{.headers = {{"Content-Encoding", "identity"}}, .body = bytes}},
         ok,
         {""}},
        {"one byte more",
         std::nullopt,
         {{.body = bytes + "x", .no_length = true}},
         GameInstallError{Kind::DownloadOvershoot},
         {""}},
        {"one byte less",
         std::nullopt,
         {{.body = bytes.substr(1), .no_length = true}},
         GameInstallError{Kind::DownloadShort},
         {""},
         4999},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one release and so the same file names; without this an archive from an
        // earlier case would end the next one without a request.
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (test.partial_before) write_text(partial(), *test.partial_before);
        // The hub's list of requests grows over all cases, so this count marks where the case's
        // own requests begin.
        const std::size_t before = test_hub.hub().requests().size();
        test_hub.hub().script(path, test.answers);
        const auto result = download();
        if (test.error) {
            EXPECT_THAT(result, HoldsError(*test.error));
            EXPECT_FALSE(fs::exists(archive()));
        } else {
            ASSERT_THAT(result, zelvo::testing::HasValue());
            EXPECT_EQ(*result, archive());
            EXPECT_EQ(read_text(archive()), bytes);
        }
        // Compares existence and size in one step: a missing file gives an empty optional, which
        // matches a case that expects none.
        EXPECT_EQ(fs::exists(partial()) ? std::optional(fs::file_size(partial())) : std::nullopt, test.partial_after);
        const auto requests = test_hub.hub().requests();
        // Stops on a different count, because the loop below indexes the requests by the expected
        // one.
        ASSERT_EQ(requests.size() - before, test.ranges.size());
        for (std::size_t i = 0; i < test.ranges.size(); ++i) {
            const auto& headers = requests[before + i].headers;
            EXPECT_EQ(headers.contains("range") ? headers.at("range") : "", test.ranges[i]);
            // Sizes and ranges refer to the bytes of the archive itself, so an encoded body must
            // be ruled out in every request, resumed or not.
            EXPECT_EQ(headers.at("accept-encoding"), "identity");
            EXPECT_EQ(headers.at("user-agent"), "Zelvo/0.4.0 hub-update/1");
        }
    }
}

TEST_F(PayloadDownloadTest, ProgressCountsFromTheArchiveStartAndACompleteArchiveIsNeverFetchedAgain) {
    write_text(partial(), bytes.substr(0, 1000));
    test_hub.hub().script(path, {{.body = bytes, .honour_range = true, .piece = 1000}});
    ASSERT_THAT(download(), zelvo::testing::HasValue());
    ASSERT_FALSE(progress.empty());
    // The first number already includes the 1000 bytes on disk. Counted from the start of this
    // transfer, it could be 1000 or less.
    EXPECT_GT(progress.front(), 1000U);
    EXPECT_EQ(progress.back(), 5000U);
    EXPECT_TRUE(std::ranges::is_sorted(progress));

    const std::size_t before = test_hub.hub().requests().size();
    EXPECT_EQ(download().value(), archive());
    // The right length with the wrong content. The digest is checked again on each run, and the
    // unchanged request count shows that a mismatch does not lead to a new download.
    write_text(archive(), std::string(5000, 'c'));
    EXPECT_THAT(download(), HoldsError(GameInstallError{Kind::HashMismatch}));
    EXPECT_THAT(download(), HoldsError(GameInstallError{Kind::HashMismatch}));
    EXPECT_EQ(test_hub.hub().requests().size(), before);
}

TEST_F(PayloadDownloadTest, ACancelledOrCutTransferKeepsEveryBlockWrittenForTheNextRun) {
    test_hub.hub().script(path, {{.body = bytes, .piece = 1000, .pause = std::chrono::milliseconds(5)}});
    // Asks for the cancel as soon as one block has been reported; the pauses between the five
    // pieces give it time to be seen before the body is complete.
    cancel_when = [this] { return !progress.empty(); };
    EXPECT_THAT(download(), HoldsError(GameInstallError{Kind::Cancelled}));
    ASSERT_TRUE(fs::exists(partial()));
    // The last number reported equals the size on disk, so progress does not run ahead of what the
    // next run can resume from.
    EXPECT_EQ(fs::file_size(partial()), progress.back());

    cancel_when = [] { return false; };
    const std::size_t kept = fs::file_size(partial());
    // The connection breaks after 1000 more bytes. With 1000 bytes kept, the partial file then
    // holds 2000 and the last run asks for the remaining 3000.
    test_hub.hub().script(path, {{.body = bytes, .honour_range = true, .cut_after = 1000}});
    EXPECT_EQ(download().error().kind, Kind::DownloadFailed);
    EXPECT_EQ(fs::file_size(partial()), kept + 1000);
    test_hub.hub().script(path, {{.body = bytes, .honour_range = true}});
    ASSERT_THAT(download(), zelvo::testing::HasValue());
    // Three runs wrote this file in pieces, so equal bytes prove that each one continued exactly
    // where the one before had stopped.
    EXPECT_EQ(read_text(archive()), bytes);
}

}  // namespace
}  // namespace zelvo::games
