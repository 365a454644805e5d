// Tags: adding, listing and removing on real files, with the handle store's checks.
#include "apps/files/files_tags.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/files/files_state.hpp"
#include "platform/sim/fake_environment.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::files {
namespace {

using testing::HasValue;
using testing::HoldsError;

// Runs the tag functions against a real file in a temporary folder that is also the chosen root.
// The members are built top down: the clock and handle store, the state, the revision that comes
// from choosing the root, then a token for the file. The add helper supplies that token and
// revision, and the test of the checks calls add_tag itself to pass wrong ones. Records are read
// back from the store to compare what was answered with what was kept.
class FilesTags : public ::testing::Test {
protected:
    // Runs after the members below are built, so the token is issued before notes.txt exists:
    // issuing a handle does not need the file, adding a tag does.
    FilesTags() { testing::write_text(file, "hello"); }

    std::string token_for(const std::filesystem::path& path, HandleKind kind = HandleKind::File) {
        return handles.issue(app_work::AppId::Files, kind, path, handle_lifetime_ms).value();
    }
    std::expected<std::vector<TagStatus>, std::string> add(std::string tag) {
        return add_tag(*files, handles, AddTagRequest{token, revision, std::move(tag)}, 1'700'000'000'000);
    }
    std::vector<std::uint64_t> stored_ids() {
        std::vector<std::uint64_t> ids;
        for (const auto& tag : read_tag_records(files->store().load_collection("tags").value().records))
            ids.push_back(tag.id);
        return ids;
    }

    testing::TempDir folder;
    std::filesystem::path file = folder / "notes.txt";
    // No test here moves this clock, so the token does not age during a test.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(0);
    HandleStore handles{clock};
    std::shared_ptr<FilesState> files =
        FilesState::create(folder / "data", nullptr, std::make_shared<platform::FakeEnvironment>());
    // Needs handles and files to be built first. Requests must repeat this revision; revision + 1
    // is refused as a changed selection.
    std::uint64_t revision = files->choose_roots(handles, {folder.path()}).value().revision;
    std::string token = token_for(file);
};

TEST_F(FilesTags, AnAddedTagIsTrimmedNumberedAndListedAsCurrent) {
    const auto rows = add("  work  ");
    ASSERT_THAT(rows, HasValue());
    EXPECT_EQ(*rows, (std::vector<TagStatus>{{1, "work", "notes.txt", TagState::Current, std::nullopt}}));
    const auto stored = read_tag_records(files->store().load_collection("tags").value().records);
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].path, file.string());
    EXPECT_EQ(stored[0].bytes, 5U);
    EXPECT_EQ(stored[0].at_ms, 1'700'000'000'000);
    EXPECT_THAT(list_tags(*files), testing::HoldsValue(*rows));
}

TEST_F(FilesTags, TagTextsAreCountedInCharacters) {
    std::string tag;
    for (int i = 0; i < 48; ++i) tag += "\u00e9";  // two bytes each
    EXPECT_THAT(add(tag), HasValue());
    EXPECT_THAT(add(tag + "a"), HoldsError(std::string("A tag has a maximum of 48 characters.")));
    // The ideographic space is trimmed like the tab and the blank, which leaves no text.
    EXPECT_THAT(add(" \u3000\t"), HoldsError(std::string("A tag needs a name.")));
    EXPECT_EQ(stored_ids(), std::vector<std::uint64_t>{1});
}

TEST_F(FilesTags, ChecksComeInOrderAndAFailedAddWritesNothing) {
    const std::string selection_changed = "The selection has changed. Review the list before continuing.";
    // Revision, token and text are all wrong here, and the revision is the one reported.
    EXPECT_THAT(add_tag(*files, handles, AddTagRequest{"unknown", revision + 1, ""}, 0), HoldsError(selection_changed));
    // With the revision right, the unknown token is reported before the empty text.
    EXPECT_THAT(add_tag(*files, handles, AddTagRequest{"unknown", revision, ""}, 0),
                HoldsError(render(HandleError{.code = HandleError::Code::UnknownId}.message())));
    const std::string folder_token = token_for(folder.path(), HandleKind::Folder);
    EXPECT_THAT(add_tag(*files, handles, AddTagRequest{folder_token, revision, "x"}, 0),
                HoldsError(render(HandleError{.code = HandleError::Code::WrongKind}.message())));
    EXPECT_THAT(add_tag(*files, handles, AddTagRequest{token_for(folder / "gone.txt"), revision, "x"}, 0),
                HoldsError(std::string("This item is no longer available.")));
    EXPECT_TRUE(stored_ids().empty());
    // Not even an empty collection may be written, which the empty id list alone would not show.
    EXPECT_FALSE(std::filesystem::exists(files->store().collection_path("tags")));
}

TEST_F(FilesTags, IdsFollowTheLargestStoredAndRemovalsAreFinal) {
    for (const auto* tag : {"a", "b", "c"}) ASSERT_THAT(add(tag), HasValue());
    ASSERT_THAT(remove_tag(*files, 3), HasValue());
    ASSERT_THAT(add("d"), HasValue());  // reuses 3, the largest + 1
    ASSERT_THAT(remove_tag(*files, 1), HasValue());
    EXPECT_THAT(remove_tag(*files, 1), HoldsError(std::string("This tag no longer exists.")));
    EXPECT_EQ(stored_ids(), (std::vector<std::uint64_t>{2, 3}));
}

TEST_F(FilesTags, ARewrittenFileIsStaleAndUnreadableRecordsGoAtTheNextChange) {
    ASSERT_THAT(files->store().save_collection("tags", 0, {json::Value::parse(R"({"id":"bad"})")}), HasValue());
    ASSERT_THAT(add("keep"), HasValue());
    // The new text has 13 bytes where 5 were recorded, so the size differs even if both writes
    // share a time.
    testing::write_text(file, "a longer text");
    const auto rows = list_tags(*files);
    ASSERT_THAT(rows, HasValue());
    ASSERT_EQ(rows->size(), 1U);
    EXPECT_EQ((*rows)[0].status, TagState::Stale);
    EXPECT_EQ((*rows)[0].note, std::string(stale_tag_note));
    // Counts the raw records rather than the readable ones, so it shows that the bad one has left
    // the store.
    EXPECT_EQ(files->store().load_collection("tags").value().records.size(), 1U);
}

TEST_F(FilesTags, TheStoredCountIsLimited) {
    std::vector<json::Value> full;
    // Ids 1 to max_tags are saved directly, which fills the store exactly, so a single add is one
    // too many.
    for (std::uint64_t id = 1; id <= max_tags; ++id)
        full.push_back(write_tag_records({TagRecord{id, "t", file.string(), "notes.txt", 5, std::nullopt, 0}})[0]);
    ASSERT_THAT(files->store().save_collection("tags", 0, std::move(full)), HasValue());
    EXPECT_THAT(add("one more"), HoldsError(std::string("Zelvo keeps at most 5000 tags. Delete some first.")));
}

TEST_F(FilesTags, ConcurrentAddsNeverLoseAWrite) {
    constexpr int adders = 8;
    // Sized before the threads start: each writes its own element, so the vector never grows while
    // they run.
    std::vector<std::expected<std::vector<TagStatus>, std::string>> results(adders);
    {
        // Leaving the block joins the threads, so the results are complete before they are read.
        std::vector<std::jthread> threads;
        for (int i = 0; i < adders; ++i) threads.emplace_back([&, i] { results[i] = add("t" + std::to_string(i)); });
    }
    std::size_t succeeded = 0;
    for (const auto& result : results) {
        if (result) {
            ++succeeded;
            continue;
        }
        // An add that lost the race may be refused, but with no other message than this one.
        EXPECT_EQ(result.error(), testing::english_key("backend.shared.store.thisDataWasChanged"));
    }
    EXPECT_GE(succeeded, 1U);
    // An add that answered with rows must be in the store, and a refused one must not be.
    EXPECT_EQ(stored_ids().size(), succeeded);
}

}  // namespace
}  // namespace zelvo::apps::files
