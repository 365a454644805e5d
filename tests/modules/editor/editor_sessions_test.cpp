// The session table: creation up to its limit, the counters, the checks before a write and
// the commit after it, and the texts of its refusals.
#include <limits>

#include <gtest/gtest.h>

#include "editor_fixtures.hpp"
#include "modules/editor/editor_authority.hpp"
#include "support/test_support.hpp"

namespace zelvo::editor {
namespace {

using SessionCode = EditorSessionError::Code;
using zelvo::testing::HoldsError;

// Gives out the scripted first bytes in turn, the rest of each draw zero.
class ScriptedRandom final : public RandomSource {
public:
    // The list must not be empty, since `fill` takes the draw number modulo its size.
    explicit ScriptedRandom(std::vector<std::uint8_t> firsts) : firsts_(std::move(firsts)) {}
    // Never fails, and needs room for at least one byte. The script starts over when it runs out:
    // with {7} each draw is the same, with three values the fourth draw repeats the first.
    std::expected<void, RandomError> fill(std::span<std::uint8_t> out) override {
        std::ranges::fill(out, 0);
        out[0] = firsts_.at(next_++ % firsts_.size());
        return {};
    }

private:
    std::vector<std::uint8_t> firsts_;
    std::size_t next_ = 0;
};

// Sets only the document id and leaves the rest at its defaults, so the session is of kind
// Document, at revision 0 and without a destination.
EditorSession native(std::string id = std::string(64, 'd')) { return {.document_id = std::move(id)}; }

TEST(EditorSessions, ANewSessionIsNativeCleanAndNamedByAFreshToken) {
    // The folder does not exist, and the session calls still succeed.
    EditorFileAuthority authority("/nonexistent/editor", "0.4.0");
    const auto view = authority.insert_session(native());
    ASSERT_TRUE(view.has_value());
    // Four characters of prefix and 64 after it.
    EXPECT_EQ(view->token.size(), 68u);
    EXPECT_TRUE(view->token.starts_with("zes_"));
    EXPECT_EQ(view->file_name, std::nullopt);
    EXPECT_FALSE(view->has_destination || view->read_only);
    EXPECT_EQ(view->revision + view->saved_revision + view->last_autosave_revision, 0u);
    EXPECT_EQ(authority.open_session_count(), 1u);
    EXPECT_TRUE(authority.dirty_sessions().empty());
    const auto id = authority.new_random_hex_id();
    EXPECT_TRUE(id && id->size() == 64 && is_lower_hex_digest(*id));
}

TEST(EditorSessions, ThirtyTwoAtMostAndAClosedOneMakesRoom) {
    EditorFileAuthority authority("/nonexistent/editor", "0.4.0");
    std::string first;
    // Fills the table to its limit and keeps the first token, so that one known session can be
    // closed later to make room.
    for (std::size_t i = 0; i < max_open_sessions; ++i) {
        auto view = authority.insert_session(native());
        ASSERT_TRUE(view.has_value());
        if (i == 0) first = view->token;
    }
    const auto refused = authority.insert_session(native());
    EXPECT_THAT(refused, HoldsError(EditorSessionError{.code = SessionCode::TooManySessions, .maximum = 32}));
    EXPECT_EQ(testing::text_of(refused.error()), "There are already 32 files open in the editor");
    // The text names the maximum, not a count the error may carry beside it.
    EXPECT_EQ(testing::text_of(EditorSessionError{.code = SessionCode::TooManySessions, .current = 5, .maximum = 32}),
              "There are already 32 files open in the editor");
    ASSERT_TRUE(authority.close_session(first).has_value());
    EXPECT_TRUE(authority.insert_session(native()).has_value());
    // The freed place has gone to another session, but the old token does not come back to life:
    // closing or describing it finds nothing.
    EXPECT_THAT(authority.close_session(first), HoldsError(EditorSessionError{SessionCode::SessionNotFound}));
    EXPECT_THAT(authority.describe_session(first), HoldsError(EditorSessionError{SessionCode::SessionNotFound}));
}

TEST(EditorSessions, NoTokenNoSession) {
    FailingRandom failing;
    EditorFileAuthority broken("/nonexistent/editor", "0.4.0", failing);
    EXPECT_THAT(broken.insert_session(native()), HoldsError(EditorSessionError{SessionCode::IdentityUnavailable}));
    // Each draw gives the same bytes, so the second session can only get a token already in use.
    // It is refused and the first session is not replaced, hence the count of 1 below.
    ScriptedRandom same({7});
    EditorFileAuthority repeating("/nonexistent/editor", "0.4.0", same);
    ASSERT_TRUE(repeating.insert_session(native()).has_value());
    EXPECT_THAT(repeating.insert_session(native()), HoldsError(EditorSessionError{SessionCode::IdentityUnavailable}));
    EXPECT_EQ(repeating.open_session_count(), 1u);
    EXPECT_EQ(testing::text_of(EditorSessionError{SessionCode::IdentityUnavailable}),
              "The system could not create a session identity");
}

TEST(EditorSessions, MarksEditsAndListsTheDirtyByToken) {
    // The first bytes make the order by token differ from the order of insertion: 0x0f is drawn
    // second but sorts before 0xa1. The third session is never edited and so must be missing from
    // the dirty list.
    ScriptedRandom random({0xa1, 0x0f, 0x55});
    EditorFileAuthority authority("/nonexistent/editor", "0.4.0", random);
    const auto a1 = authority.insert_session(native())->token;
    const auto zero_f = authority.insert_session(native())->token;
    (void)authority.insert_session(native());
    EXPECT_THAT(authority.mark_session_edited(a1, EditorKind::Sheet),
                HoldsError(EditorSessionError{SessionCode::KindMismatch}));
    // A mark with the wrong kind leaves the revision where it was.
    EXPECT_EQ(authority.describe_session(a1)->revision, 0u);
    EXPECT_EQ(authority.mark_session_edited(a1, EditorKind::Document)->revision, 1u);
    EXPECT_EQ(authority.mark_session_edited(zero_f, EditorKind::Document)->revision, 1u);
    const auto dirty = authority.dirty_sessions();
    ASSERT_EQ(dirty.size(), 2u);
    EXPECT_EQ(dirty[0].token, zero_f);
    EXPECT_EQ(dirty[1].token, a1);
}

TEST(EditorSessions, TheChecksBeforeAWriteRefuseInTheirOrder) {
    EditorFileAuthority authority("/nonexistent/editor", "0.4.0");
    const auto fresh = authority.insert_session(native())->token;
    // Unlike the fresh session, this one comes from a file, yet `save_target` refuses it below
    // even with the right kind and revision.
    const auto imported =
        authority.open_file_session(EditorKind::Sheet, DocumentForm::Imported, "id", "/docs/Livro.xlsx", std::nullopt)
            ->token;
    const auto opened =
        authority.open_file_session(EditorKind::Document, DocumentForm::Native, "id", "/docs/a.zdoc", std::nullopt);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->file_name, "a.zdoc");
    // Some rows break more than one rule, and that is what fixes the order. The fresh session has
    // no destination, yet a wrong kind answers KindMismatch and an expected revision of 4 against
    // the current 0 answers StaleRevision. NoDestination appears only when kind and revision both
    // match.
    const struct {
        const char* name;
        std::string token;
        EditorKind kind;
        std::uint64_t expected;
        EditorSessionError refused;
    } cases[] = {
        {"no such session", "zes_x", EditorKind::Document, 0, {SessionCode::SessionNotFound}},
        {"another kind", fresh, EditorKind::Pdf, 0, {SessionCode::KindMismatch}},
        {"stale", fresh, EditorKind::Document, 4, {SessionCode::StaleRevision, 4, 0}},
        {"imported", imported, EditorKind::Sheet, 0, {SessionCode::ImportedFile}},
        {"no destination", fresh, EditorKind::Document, 0, {SessionCode::NoDestination}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(authority.save_target(c.token, c.kind, c.expected), HoldsError(c.refused));
    }
    // After the code come the expected revision and then the current one; swapping them would
    // still compile but give the wrong text.
    EXPECT_EQ(testing::text_of(EditorSessionError{SessionCode::StaleRevision, 4, 7}),
              "The file changed in another operation (expected revision 4, current 7)");
    // Save As and recovery take imported and new sessions.
    EXPECT_TRUE(authority.save_as_source(imported, EditorKind::Sheet, 0).has_value());
    // Recovery answers with the document id, here the 64 characters that `native` gives by
    // default.
    EXPECT_EQ(authority.recovery_source(fresh, EditorKind::Document, 0), std::string(64, 'd'));
    EXPECT_EQ(authority.save_target(opened->token, EditorKind::Document, 0)->destination, "/docs/a.zdoc");
}

TEST(EditorSessions, OpenedFilesNeedAnIdentityOfOneTo128Bytes) {
    EditorFileAuthority authority("/nonexistent/editor", "0.4.0");
    // The two lengths just outside the range; 128, the longest allowed, is accepted below.
    for (const std::size_t length : {0u, 129u})
        EXPECT_THAT(authority.open_file_session(EditorKind::Pdf, DocumentForm::Native, std::string(length, 'x'),
                                                "/a.zpdf", std::nullopt),
                    HoldsError(EditorSessionError{SessionCode::InvalidDocumentId}));
    const auto once = authority.open_file_session(EditorKind::Pdf, DocumentForm::Native, std::string(128, 'x'),
                                                  "/a.zpdf", std::nullopt);
    // Opening the same path and identity again is no error and does not return the first session:
    // it makes a second one with its own token and counters.
    const auto twice = authority.open_file_session(EditorKind::Pdf, DocumentForm::Native, std::string(128, 'x'),
                                                   "/a.zpdf", std::nullopt);
    ASSERT_TRUE(once && twice);
    EXPECT_NE(once->token, twice->token);
    EXPECT_EQ(once->document_id, twice->document_id);
    EXPECT_EQ(authority.open_session_count(), 2u);
}

TEST(EditorSessions, ASaveCleansOnlyWhatItWrote) {
    EditorFileAuthority authority("/nonexistent/editor", "0.4.0");
    const auto token = authority.insert_session(native())->token;
    // Five marks bring the revision to 5, the value that the commit below names as written.
    for (int i = 0; i < 5; ++i) (void)authority.mark_session_edited(token, EditorKind::Document);
    // The commit counts as a change itself: revision 5 becomes 6, and the saved revision follows
    // to 6 because nothing was edited since the write. It also gives the session its destination,
    // without which the `save_target` call below would be refused.
    const auto saved = authority.commit_saved(token, "/docs/n.zdoc", std::nullopt, 5);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->revision, 6u);
    EXPECT_EQ(saved->saved_revision, 6u);
    EXPECT_TRUE(saved->has_destination);
    EXPECT_TRUE(authority.dirty_sessions().empty());

    // An edit marked between the check and the commit is not in the file.
    const auto checked = authority.save_target(token, EditorKind::Document, 6);
    ASSERT_TRUE(checked.has_value());
    (void)authority.mark_session_edited(token, EditorKind::Document);
    // The mark has moved the revision to 7 while the file holds 6. The commit still succeeds and
    // raises the revision to 8, but the saved revision stays at 6, so the session remains dirty
    // and the late edit is not taken for saved.
    const auto raced = authority.commit_saved(token, checked->destination, std::nullopt, 6);
    EXPECT_EQ(raced->revision, 8u);
    EXPECT_EQ(raced->saved_revision, 6u);
    EXPECT_EQ(authority.dirty_sessions().size(), 1u);
    // The autosave counter is kept apart from the saved revision.
    EXPECT_EQ(authority.record_autosave(token, 8)->last_autosave_revision, 8u);
}

TEST(EditorSessions, AnExhaustedRevisionStaysUsableForReading) {
    EditorFileAuthority authority("/nonexistent/editor", "0.4.0");
    EditorSession session = native();
    // One more step would wrap the unsigned counter to 0, which would make an edited session look
    // untouched.
    session.revision = std::numeric_limits<std::uint64_t>::max();
    const auto token = authority.insert_session(session)->token;
    const EditorSessionError exhausted{SessionCode::RevisionExhausted};
    EXPECT_THAT(authority.mark_session_edited(token, EditorKind::Document), HoldsError(exhausted));
    // A commit raises the revision too, so it is refused just like an edit, and the description
    // below shows the counter unchanged.
    EXPECT_THAT(authority.commit_saved(token, "/a.zdoc", std::nullopt, session.revision), HoldsError(exhausted));
    EXPECT_EQ(authority.describe_session(token)->revision, session.revision);
    // The saved revision is still 0, so the session counts as dirty, and it can still be closed.
    EXPECT_EQ(authority.dirty_sessions().size(), 1u);
    EXPECT_TRUE(authority.close_session(token).has_value());
}

TEST(EditorSessions, APoisonedTableIsUnavailable) {
    EditorFileAuthority authority("/nonexistent/editor", "0.4.0");
    // The session is edited before the table is poisoned, so a count of 0 and an empty dirty list
    // afterwards cannot come from the table's real content.
    const auto token = authority.insert_session(native())->token;
    (void)authority.mark_session_edited(token, EditorKind::Document);
    authority.poison_sessions_for_test();
    EXPECT_THAT(authority.describe_session(token), HoldsError(EditorSessionError{SessionCode::StateUnavailable}));
    EXPECT_THAT(authority.insert_session(native()), HoldsError(EditorSessionError{SessionCode::StateUnavailable}));
    // These two return plain values with no place for an error, so they answer as if nothing were
    // open.
    EXPECT_EQ(authority.open_session_count(), 0u);
    EXPECT_TRUE(authority.dirty_sessions().empty());
}

TEST(EditorClock, StampsTheTimeOfItsClock) {
    using namespace std::chrono;
    // 1234500 nanoseconds are 0.0012345 seconds, so the expected text checks that the zeros after
    // the point are kept.
    const auto at = sys_days(year(2026) / 12 / 19) + hours(12) + minutes(3) + seconds(4) + nanoseconds(1234500);
    // The clock is passed in as a function that returns a fixed instant, which makes the text
    // exact on every run.
    EditorFileAuthority authority("/nonexistent/editor", "0.4.0", system_random(), [at] { return at; });
    EXPECT_EQ(authority.now_utc_text(), "2026-12-19T12:03:04.0012345Z");
}

}  // namespace
}  // namespace zelvo::editor
