// Offering picked files to a paired device: the handles the pick issues, every refusal before
// anything is stored, the sizes and digests (checked against sha256sum) of files read in
// pieces, the review line, one token given twice, the 1 to 512 files an offer holds, reading
// and cancelling an offer; and where an interrupted transfer goes on from.
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/link/link_fixture.hpp"
#include "apps/link/link_test_face.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"
#include "services/handles/handles.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::link::testing {
namespace {

using zelvo::testing::write_text;

// Resuming, reading and cancelling share this answer for an unknown id.
constexpr std::string_view transfer_gone = "This transfer no longer exists.";

// The digest sha256sum gives for each file, by path.
std::map<std::filesystem::path, std::string> sha256sum_of(const std::vector<std::filesystem::path>& files) {
    // One command reads all the files. Each path is put in single quotes, so that spaces and the
    // question mark in a test name reach sha256sum unchanged.
    std::string command = "sha256sum";
    for (const auto& file : files) command += " '" + file.string() + "'";
    std::map<std::filesystem::path, std::string> digests;
    FILE* output = ::popen(command.c_str(), "r");
    // Without a process the map stays empty, and the lookup with at() in the test then throws
    // instead of comparing with a blank digest.
    if (output == nullptr) return digests;
    char line[4096];
    while (std::fgets(line, sizeof line, output) != nullptr) {
        std::string text(line);
        // A line is 64 hex digits, two separator characters, the path and a newline. The path
        // therefore starts at 66 and is 67 shorter than the line: for a path of 4 characters the
        // line has 71, and 71 - 67 gives 4.
        if (text.size() > 67) digests[text.substr(66, text.size() - 67)] = text.substr(0, 64);
    }
    ::pclose(output);
    return digests;
}

// The base class is built first, so its state is ready when the session member below opens a
// session on it.
class LinkOfferTest : public LinkStateTest {
protected:
    zelvo::testing::TempDir picked_folder;
    // Nothing keeps a pointer to this clock, so it stays at 0 and no token can expire during a
    // test.
    HandleStore handles{std::make_shared<ManualClock>(0)};
    // Opened with the default scope, Transfer, which offering files requires. A session of the
    // other scope is refused.
    OpenedSession session = open();

    // A failed pick is reported here and gives an empty result, so the test goes on with no tokens
    // instead of reading a missing value.
    PickedItems pick(const std::vector<std::filesystem::path>& files) {
        const auto picked = state.adopt_picked_files(handles, files);
        EXPECT_TRUE(picked.has_value()) << refusal(picked);
        return picked.value_or(PickedItems{});
    }

    // Tokens and revision are taken from the same pick, because an offer is refused when its
    // revision is not the current one. The tests that need a mismatch build the request
    // themselves.
    LinkResult<OfferAnswer> offer(const PickedItems& picked, std::string device = "d1") {
        return state.offer_files(handles, OfferRequest{.session_id = session.session_id,
                                                       .device_id = std::move(device),
                                                       .file_tokens = picked.tokens,
                                                       .revision = picked.revision});
    }
};

TEST_F(LinkOfferTest, AnOfferKeepsEachFilesSafeNameSizeAndDigest) {
    std::string large;
    // Writes growing multiples of 7919 until the text reaches at least 716800 bytes, more than two
    // chunks of 262144. The content does not repeat in blocks, so a piece that is skipped or read
    // twice changes the digest.
    for (std::size_t i = 0; large.size() < 700 * 1024; ++i) large += std::to_string(i * 7919) + ",";
    const std::vector<std::filesystem::path> files = {picked_folder / "empty.txt", picked_folder / "relatório?.pdf",
                                                      picked_folder / "sub" / "large.bin"};
    std::filesystem::create_directories(picked_folder / "sub");
    write_text(files[0], "");
    write_text(files[1], "olá");
    write_text(files[2], large);
    const PickedItems picked = pick(files);
    // The label keeps the name as it is on disk, with its question mark. The offered item further
    // down carries the safe form without it.
    EXPECT_EQ(picked.labels, (std::vector<std::string>{"empty.txt", "relatório?.pdf", "large.bin"}));

    // The device is kept as the request names it, whether or not the session holds it.
    const auto made = offer(picked, "not-a-device-of-the-session");
    ASSERT_TRUE(made.has_value()) << refusal(made);
    const TransferOffer& offered = made->offer;
    EXPECT_EQ(offered.offer_id, 1U);
    EXPECT_EQ(offered.device_id, "not-a-device-of-the-session");
    EXPECT_EQ(offered.state, TransferState::Offered);
    const auto digests = sha256sum_of(files);
    ASSERT_EQ(offered.items.size(), 3U);
    const std::vector<std::string> names = {"empty.txt", "relatório.pdf", "large.bin"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(offered.items[i].item_id, i + 1);
        EXPECT_EQ(offered.items[i].name, names[i]);
        EXPECT_EQ(offered.items[i].bytes, std::filesystem::file_size(files[i]));
        // Compared with a separate program, so a mistake in the app's own hashing cannot confirm
        // itself.
        EXPECT_EQ(offered.items[i].digest, digests.at(files[i])) << files[i];
        EXPECT_EQ(offered.items[i].sent_bytes, 0U);
    }
    // The known SHA-256 of empty input, written out so that the empty file is also checked without
    // the outside tool.
    EXPECT_EQ(offered.items[0].digest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The 4 bytes are those of "olá", where á takes two in UTF-8. The empty file adds 0.
    EXPECT_EQ(offered.total_bytes, 4 + large.size());
    EXPECT_EQ(made->review_line, "3 files · " + std::to_string(4 + large.size()) + " bytes");
    EXPECT_EQ(made->chunk_bytes, 262144U);
    EXPECT_EQ(made->maximum_items, 512U);
    // The source paths never reach the interface.
    const std::string written = json::write_compact(json::to_value(*made)).value();
    EXPECT_EQ(written.find(picked_folder.path().string()), std::string::npos) << written;
    EXPECT_NE(written.find(R"({"itemId":1,"name":"empty.txt","bytes":0,"digest":"e3b0c442)"), std::string::npos)
        << written;

    // One token twice is two items of one file; one item reads "file".
    const auto twice =
        state.offer_files(handles, {session.session_id, "d1", {picked.tokens[1], picked.tokens[1]}, picked.revision});
    ASSERT_TRUE(twice.has_value()) << refusal(twice);
    EXPECT_EQ(twice->offer.offer_id, 2U);
    EXPECT_EQ(twice->offer.items[1].item_id, 2U);
    EXPECT_EQ(twice->offer.items[1].name, "relatório.pdf");
    // The same file of 4 bytes is counted once for each item, which gives 8.
    EXPECT_EQ(twice->review_line, "2 files · 8 bytes");
    EXPECT_EQ(state.offer_files(handles, {session.session_id, "d1", {picked.tokens[1]}, picked.revision})->review_line,
              "1 file · 4 bytes");

    // Cancelling sets the state whatever it was; the offer stays and reads the same.
    EXPECT_EQ(state.transfers().cancel_offer(1)->state, TransferState::Cancelled);
    EXPECT_EQ(state.transfers().cancel_offer(1)->state, TransferState::Cancelled);
    const auto kept = state.transfers().offer(1);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->items, offered.items);
    EXPECT_EQ(kept->state, TransferState::Cancelled);
    // Only three offers have been made so far, so 9 is an unknown id for reading and cancelling
    // alike.
    EXPECT_EQ(refusal(state.transfers().offer(9)), transfer_gone);
    EXPECT_EQ(refusal(state.transfers().cancel_offer(9)), transfer_gone);
}

TEST_F(LinkOfferTest, AnOfferHoldsOneTo512Files) {
    write_text(picked_folder / "a.txt", "a");
    const PickedItems picked = pick({picked_folder / "a.txt"});
    const std::string too_many = "Zelvo Link processes a maximum of 512 items at a time.";
    // Both limits are tried from each side. No files at all gets the same answer as too many,
    // although its text speaks only of the maximum.
    for (const auto& [count, answer] :
         std::vector<std::pair<std::size_t, std::string>>{{0, too_many}, {1, "(ok)"}, {512, "(ok)"}, {513, too_many}}) {
        // One token repeated is enough to reach 513 items, because repeated tokens are allowed and
        // each counts as an item.
        const std::vector<std::string> tokens(count, picked.tokens[0]);
        const auto made = state.offer_files(handles, {session.session_id, "d1", tokens, picked.revision});
        EXPECT_EQ(refusal(made), answer) << count;
        if (made) {
            EXPECT_EQ(made->offer.items.size(), count);
        }
    }
}

// The cases go through the checks on the session, the revision, the tokens and the files. The test
// then shows that none of them stored an offer or used up an id.
TEST_F(LinkOfferTest, EveryRefusalComesBeforeAnythingIsStored) {
    for (const std::string name : {"a.txt", "gone.txt", "con.txt"}) write_text(picked_folder / name, "x");
    const PickedItems picked = pick({picked_folder / "a.txt", picked_folder / "gone.txt", picked_folder / "con.txt"});
    // Removed after the pick, so its token is still valid and the failure comes only when the file
    // has to be read.
    std::filesystem::remove(picked_folder / "gone.txt");
    const OpenedSession present = open(LinkScope::Present);
    // Issued directly to get a token of the right app and the wrong kind. The next one has the
    // right kind and belongs to another app.
    const std::string folder =
        handles.issue(app_work::AppId::Link, HandleKind::Folder, picked_folder.path(), 60'000).value();
    const std::string other_app =
        handles.issue(app_work::AppId::Files, HandleKind::File, picked_folder / "a.txt", 60'000).value();
    struct Case {
        std::string what;
        OfferRequest request;
        std::string answer;
    };
    const std::string& a = picked.tokens[0];
    const std::uint64_t revision = picked.revision;
    // Where a case has two tokens, the good one comes first. The refusal then comes after an
    // acceptable item, which must not be kept either. The file named con.txt passes the pick and
    // is refused only when its name is made safe for the offer.
    const std::vector<Case> cases = {
        {"no such session", {"nope", "d1", {a}, revision}, "This connection is no longer open."},
        {"a present session",
         {present.session_id, "d1", {a}, revision},
         "This connection does not authorize this request. Open the correct type of session."},
        {"an older list",
         {session.session_id, "d1", {a}, revision + 1},
         "The file list changed after being viewed. Please choose again."},
        {"an unknown token",
         {session.session_id, "d1", {a, "f00d"}, revision},
         render(HandleError{.code = HandleError::Code::UnknownId}.message())},
        {"another app's token",
         {session.session_id, "d1", {other_app}, revision},
         render(HandleError{.code = HandleError::Code::OtherApp}.message())},
        {"a folder's token",
         {session.session_id, "d1", {a, folder}, revision},
         render(HandleError{.code = HandleError::Code::WrongKind, .expected = HandleKind::File}.message())},
        {"a file gone since",
         {session.session_id, "d1", {a, picked.tokens[1]}, revision},
         "Could not write to the destination. The file was not saved."},
        {"a device name",
         {session.session_id, "d1", {a, picked.tokens[2]}, revision},
         "The received name cannot be used as a file. Nothing was saved."},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(state.offer_files(handles, c.request)), c.answer) << c.what;
    // Nothing was stored, and the first offer that is made takes the first id.
    EXPECT_EQ(refusal(state.transfers().offer(1)), transfer_gone);
    EXPECT_EQ(state.offer_files(handles, {session.session_id, "d1", {a}, revision})->offer.offer_id, 1U);

    // Comes last, because the request that has just succeeded is refused from here on.
    TransferRegistryTestFace::poison_transfers(state);
    EXPECT_EQ(refusal(state.offer_files(handles, {session.session_id, "d1", {a}, revision})),
              "The internal state of Zelvo became unavailable.");
}

TEST_F(LinkStateTest, AnInterruptedTransferGoesOnFromItsNextChunkWhileItsSourceIsTheSame) {
    const std::string digest(64, 'a');
    TransferRegistryTestFace::arrive(state, {.transfer_id = 1, .source_digest = digest, .next_index = 7});
    TransferRegistryTestFace::arrive(state, {.transfer_id = 2, .source_digest = digest, .finished = true});
    // The digest is stored here in capitals, while the other transfers hold theirs in small
    // letters.
    TransferRegistryTestFace::arrive(state, {.transfer_id = 3, .source_digest = std::string(64, 'A')});
    // Every byte arrived, yet nothing marked it finished: not listed, still resumable.
    TransferRegistryTestFace::arrive(
        state, {.transfer_id = 4, .source_digest = digest, .expected_bytes = 9, .received_bytes = 9, .next_index = 3});
    const std::string changed =
        "The source file has changed since the interruption. The upload cannot continue where it left off.";
    struct Case {
        std::uint64_t id;
        std::string digest;
        std::string answer;
    };
    // Transfer 1 goes on from chunk 7, and a digest asked in capitals still matches its small
    // letters. Transfer 3 is refused even for its own text: only the asked digest is put in small
    // letters, so a stored one has to be in small letters already. Transfer 4 has 9 of 9 bytes but
    // is not marked finished, so it answers 3.
    const std::vector<Case> cases = {
        {1, digest, "7"},
        {1, std::string(64, 'A'), "7"},
        {1, std::string(64, 'b'), changed},
        {2, digest, "This transfer had already finished."},
        {3, std::string(64, 'A'), changed},
        {4, digest, "3"},
        {5, digest, std::string(transfer_gone)},
    };
    for (const Case& c : cases) {
        const auto next = state.transfers().resume_point(c.id, c.digest);
        // Both outcomes become text, the chunk number or the refusal, so that one column of the
        // table covers them.
        EXPECT_EQ(next ? std::to_string(*next) : text_of(next.error()), c.answer) << c.id << " " << c.digest;
    }
    // Transfers 1 and 4 can be resumed and are still not listed, so this list alone does not tell
    // what can go on.
    EXPECT_TRUE(state.transfers().status()->incomplete.empty());
}

}  // namespace
}  // namespace zelvo::apps::link::testing
