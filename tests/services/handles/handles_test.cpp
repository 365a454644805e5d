/*
 * Drives the handle store through its public calls: an identifier is issued for one app, then
 * resolved by identifier, app and kind until time or a renewal ends it. Time comes from a manual
 * clock that the fixture and the store share, so expiry happens when a test advances that clock,
 * not by waiting. Results are compared as whole values, so an error must match in its extra
 * fields, such as the expected kind or the maximum, as well as in its code. The last table needs
 * no store: it builds error values by hand and checks their two wordings.
 */
#include "services/handles/handles.hpp"

#include <functional>
#include <limits>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "services/handles/handles_printers.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps {
namespace {

using testing::english;
using testing::HasValue;
using testing::HoldsError;
using testing::HoldsValue;
using HandleCode = HandleError::Code;

// Tests advance the clock by exactly this amount, so they keep landing on the expiry boundary if
// the constant changes.
constexpr std::uint64_t lifetime = handle_lifetime_ms;

// Each test, and each table row that needs a store, builds its own fixture, so clock moves and
// renewals do not leak. The clock must stay declared before the store: members are initialised in
// declaration order and the store is built from it. Time starts at 1000 ms, so a lifetime of 10
// ends at 1010.
struct StoreFixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'000);
    HandleStore store{clock};

    // Uses EXPECT because gtest's ASSERT macros only work in functions returning void. If issuing
    // fails, the test is marked failed and carries on with an empty identifier.
    std::string issue_file(app_work::AppId app, const std::string& path, std::uint64_t life = lifetime) {
        auto id = store.issue(app, HandleKind::File, std::filesystem::path(path), life);
        EXPECT_THAT(id, HasValue());
        return id.value_or("");
    }
};

// Sets the code alone and leaves the other fields at their defaults; errors that carry a kind, a
// maximum or generations are spelled out where they are expected.
HandleError error(HandleCode code) { return HandleError{.code = code}; }

// Changes only a to z, so digits stay as they are: "3fa" becomes "3FA". This gives a different
// spelling of the same hex value, which the store must not accept.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// App and path are the same for all 50 identifiers, so the differences cannot come from what is
// being stored.
TEST(HandleStore, IdentifiersAre64LowercaseHexDigitsAndNeverRepeat) {
    StoreFixture f;
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string id = f.issue_file(app_work::AppId::Files, "/data/a.txt");
        EXPECT_EQ(id.size(), 64U);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        // The insertion reports false when the set already holds the identifier, which is how a
        // repeat shows up.
        EXPECT_TRUE(seen.insert(id).second);
    }
}

// The generation can be asked for before anything is issued, and issuing leaves it alone. Only a
// renewal moves it, and the renewal returns the new number.
TEST(HandleStore, GenerationsStartAtOneAndGrowWithEachRenewal) {
    StoreFixture f;
    EXPECT_THAT(f.store.current_generation(app_work::AppId::Media), HoldsValue(1U));
    (void)f.issue_file(app_work::AppId::Media, "/m/a.mp4");
    EXPECT_THAT(f.store.current_generation(app_work::AppId::Media), HoldsValue(1U));
    EXPECT_THAT(f.store.renew_selection(app_work::AppId::Media), HoldsValue(2U));
    EXPECT_THAT(f.store.renew_selection(app_work::AppId::Media), HoldsValue(3U));
    EXPECT_THAT(f.store.current_generation(app_work::AppId::Media), HoldsValue(3U));
    // Each app has its own.
    EXPECT_THAT(f.store.current_generation(app_work::AppId::Backup), HoldsValue(1U));
}

// Each row prepares a store, then resolves one identifier. Rows that break two rules at once fix
// the order of the checks, because only the first failure is reported.
TEST(HandleStore, ResolveAnswersTheTargetOrTheFirstFailingCheck) {
    const struct {
        const char* name;
        // Issues what the case needs and returns the identifier to resolve.
        std::function<std::string(StoreFixture&)> prepare;
        // The app that asks, which may differ from the one the identifier was issued to inside
        // prepare.
        app_work::AppId app;
        HandleKind kind;
        std::expected<HandleTarget, HandleError> expected;
    } cases[] = {
        {"issued and live", [](StoreFixture& f) { return f.issue_file(app_work::AppId::Files, "/d/a.txt"); },
         app_work::AppId::Files, HandleKind::File, HandleTarget(std::filesystem::path("/d/a.txt"))},
        {"never issued", [](StoreFixture&) { return std::string(64, 'a'); }, app_work::AppId::Files, HandleKind::File,
         std::unexpected(error(HandleCode::UnknownId))},
        {"upper-case form of a valid one",
         [](StoreFixture& f) { return upper(f.issue_file(app_work::AppId::Files, "/d/a.txt")); },
         app_work::AppId::Files, HandleKind::File, std::unexpected(error(HandleCode::UnknownId))},
        {"another app's", [](StoreFixture& f) { return f.issue_file(app_work::AppId::House, "/d/a.txt"); },
         app_work::AppId::Files, HandleKind::File, std::unexpected(error(HandleCode::OtherApp))},
        {"another app's, expired too",
         [](StoreFixture& f) {
             // This identifier is both foreign and expired. Expecting OtherApp means ownership is
             // checked before expiry, so an app learns nothing about the age of another app's
             // identifier.
             auto id = f.issue_file(app_work::AppId::House, "/d/a.txt");
             f.clock->advance_ms(lifetime);
             return id;
         },
         app_work::AppId::Files, HandleKind::File, std::unexpected(error(HandleCode::OtherApp))},
        {"the wrong kind", [](StoreFixture& f) { return f.issue_file(app_work::AppId::Files, "/d/a.txt"); },
         app_work::AppId::Files, HandleKind::Folder,
         std::unexpected(HandleError{.code = HandleCode::WrongKind, .expected = HandleKind::Folder})},
        {"one millisecond before expiry",
         [](StoreFixture& f) {
             auto id = f.issue_file(app_work::AppId::Files, "/d/a.txt");
             // Issued at 1000, the identifier ends at 1000 + lifetime; the clock now reads 999 +
             // lifetime, the last moment at which it resolves.
             f.clock->advance_ms(lifetime - 1);
             return id;
         },
         app_work::AppId::Files, HandleKind::File, HandleTarget(std::filesystem::path("/d/a.txt"))},
        {"at expiry",
         [](StoreFixture& f) {
             auto id = f.issue_file(app_work::AppId::Files, "/d/a.txt");
             // The end is exclusive: once the clock equals issue time plus lifetime, the
             // identifier is already expired.
             f.clock->advance_ms(lifetime);
             return id;
         },
         app_work::AppId::Files, HandleKind::File, std::unexpected(error(HandleCode::Expired))},
        {"issued before the last renewal: removed, not an earlier selection",
         [](StoreFixture& f) {
             auto id = f.issue_file(app_work::AppId::Files, "/d/a.txt");
             // Renewing drops the app's existing identifiers, so the later lookup finds no entry
             // at all.
             EXPECT_THAT(f.store.renew_selection(app_work::AppId::Files), HasValue());
             return id;
         },
         app_work::AppId::Files, HandleKind::File, std::unexpected(error(HandleCode::UnknownId))},
        {"another app's renewal leaves it alone",
         [](StoreFixture& f) {
             auto id = f.issue_file(app_work::AppId::Files, "/d/a.txt");
             EXPECT_THAT(f.store.renew_selection(app_work::AppId::Media), HasValue());
             return id;
         },
         app_work::AppId::Files, HandleKind::File, HandleTarget(std::filesystem::path("/d/a.txt"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        // Must run before resolving, since it may also move the clock or renew a selection.
        const std::string id = c.prepare(f);
        EXPECT_EQ(f.store.resolve(id, c.app, c.kind), c.expected);
        // Resolving does not use the identifier up.
        EXPECT_EQ(f.store.resolve(id, c.app, c.kind), c.expected);
    }
}

// Every row passes File to issue. Window, device and session targets override that with the kind
// that fits them, while a path takes the kind it was given.
TEST(HandleStore, WindowsDevicesAndSessionsKeepTheirOwnKind) {
    const struct {
        const char* name;
        HandleTarget target;
        HandleKind stored;
    } cases[] = {
        {"window", WindowTarget{42}, HandleKind::Window},
        {"device", DeviceTarget{"usb-1"}, HandleKind::Device},
        {"session", SessionTarget{"s-9"}, HandleKind::Session},
        {"folder path", std::filesystem::path("/d"), HandleKind::File},  // a path keeps the kind given
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        const auto id = f.store.issue(app_work::AppId::Desktop, HandleKind::File, c.target, lifetime);
        // Stops here on failure, because the lines below dereference the result.
        ASSERT_THAT(id, HasValue());
        EXPECT_EQ(f.store.resolve(*id, app_work::AppId::Desktop, c.stored), c.target);
        // The path row is left out: File is its right kind, so resolving it as File would succeed.
        if (c.stored != HandleKind::File) {
            EXPECT_THAT(f.store.resolve(*id, app_work::AppId::Desktop, HandleKind::File),
                        HoldsError(HandleError{.code = HandleCode::WrongKind, .expected = HandleKind::File}));
        }
    }
}

// Adding the largest 64-bit value to the start time of 1000 would wrap round to 999, which is
// already past, and the identifier would be dead at birth. The sum must therefore not be allowed
// to wrap.
TEST(HandleStore, ALifetimePastTheClocksEndNeverExpires) {
    StoreFixture f;
    const std::string id = f.issue_file(app_work::AppId::Files, "/d/a.txt", std::numeric_limits<std::uint64_t>::max());
    f.clock->set_ms(std::numeric_limits<std::uint64_t>::max() - 1);
    EXPECT_THAT(f.store.resolve(id, app_work::AppId::Files, HandleKind::File), HasValue());
}

TEST(HandleStore, ResolveAllAnswersEveryTargetInOrderOrTheFirstFailure) {
    StoreFixture f;
    const std::vector<std::string> good = {f.issue_file(app_work::AppId::Focus, "/f/1"),
                                           f.issue_file(app_work::AppId::Focus, "/f/2"),
                                           f.issue_file(app_work::AppId::Focus, "/f/3")};
    EXPECT_THAT(f.store.resolve_all(good, app_work::AppId::Focus, HandleKind::File),
                HoldsValue(std::vector<HandleTarget>{std::filesystem::path("/f/1"), std::filesystem::path("/f/2"),
                                                     std::filesystem::path("/f/3")}));
    // An empty list is a success with no targets, not an error.
    EXPECT_THAT(f.store.resolve_all({}, app_work::AppId::Focus, HandleKind::File),
                HoldsValue(std::vector<HandleTarget>{}));

    // The bad identifier sits between two good ones, so one failure must void the whole answer
    // instead of returning the targets that did resolve.
    const std::vector<std::string> one_bad = {good[0], f.issue_file(app_work::AppId::House, "/h/x"), good[2]};
    EXPECT_THAT(f.store.resolve_all(one_bad, app_work::AppId::Focus, HandleKind::File),
                HoldsError(error(HandleCode::OtherApp)));
}

TEST(HandleStore, AnAppHoldsAtMost4096LiveIdentifiers) {
    StoreFixture f;
    // The clock stands still, so all of these stay live and fill the app exactly to its limit.
    // ASSERT ends the test at the first refusal, and the index tells how far it got.
    for (std::uint64_t i = 0; i < max_handles_per_app; ++i)
        ASSERT_THAT(f.store.issue(app_work::AppId::Files, HandleKind::File, std::filesystem::path("/d/x"), lifetime),
                    HasValue())
            << i;
    // Written as a number while the loop uses the constant, so changing the limit makes this test
    // fail until it is updated too.
    const HandleError too_many{.code = HandleCode::TooMany, .maximum = 4096};
    EXPECT_THAT(f.store.issue(app_work::AppId::Files, HandleKind::File, std::filesystem::path("/d/x"), lifetime),
                HoldsError(too_many));
    // Other apps are not affected.
    EXPECT_THAT(f.store.issue(app_work::AppId::Media, HandleKind::File, std::filesystem::path("/d/x"), lifetime),
                HasValue());
    // A new selection frees the app.
    ASSERT_THAT(f.store.renew_selection(app_work::AppId::Files), HasValue());
    EXPECT_THAT(f.store.issue(app_work::AppId::Files, HandleKind::File, std::filesystem::path("/d/x"), lifetime),
                HasValue());
}

// An app that never renews its selection must not be locked out for good by identifiers
// that can no longer be used.
TEST(HandleStore, ExpiredIdentifiersDoNotCountTowardsTheLimit) {
    StoreFixture f;
    // Even indexes live 10 ms and odd ones the full lifetime, giving 2048 of each.
    for (std::uint64_t i = 0; i < max_handles_per_app; ++i) {
        // Half of them short-lived.
        const std::uint64_t life = i % 2 == 0 ? 10 : lifetime;
        ASSERT_THAT(f.store.issue(app_work::AppId::Agenda, HandleKind::File, std::filesystem::path("/a/x"), life),
                    HasValue());
    }
    // Nothing has expired yet, so short-lived identifiers still count in full.
    EXPECT_THAT(f.store.issue(app_work::AppId::Agenda, HandleKind::File, std::filesystem::path("/a/x"), lifetime),
                HoldsError(HandleError{.code = HandleCode::TooMany, .maximum = 4096}));

    f.clock->advance_ms(10);  // the short-lived half expires
    // At 1010 the 2048 short-lived ones are gone, and 2048 new ones fit beside the 2048 still
    // live.
    for (std::uint64_t i = 0; i < max_handles_per_app / 2; ++i)
        ASSERT_THAT(f.store.issue(app_work::AppId::Agenda, HandleKind::File, std::filesystem::path("/a/y"), lifetime),
                    HasValue())
            << i;
    // A refusal at this point shows that only the expired half was freed: 2048 + 2048 is the limit
    // again.
    EXPECT_THAT(f.store.issue(app_work::AppId::Agenda, HandleKind::File, std::filesystem::path("/a/y"), lifetime),
                HoldsError(HandleError{.code = HandleCode::TooMany, .maximum = 4096}));

    // The clock reaches 1010 + lifetime, which is the exact end of the second batch and 10 ms past
    // the end of the first.
    f.clock->advance_ms(lifetime);  // everything expires
    EXPECT_THAT(f.store.issue(app_work::AppId::Agenda, HandleKind::File, std::filesystem::path("/a/z"), lifetime),
                HasValue());
}

TEST(HandleStore, NoRandomnessIssuesNothing) {
    FailingRandom failing;
    HandleStore store(std::make_shared<ManualClock>(), failing);
    EXPECT_THAT(store.issue(app_work::AppId::Files, HandleKind::File, std::filesystem::path("/d"), lifetime),
                HoldsError(error(HandleCode::NoRandomness)));
    // The failed issue did not disturb the app's generation, and the store still answers other
    // calls.
    EXPECT_THAT(store.current_generation(app_work::AppId::Files), HoldsValue(1U));
}

TEST(HandleStore, APoisonedLockMakesEveryOperationUnavailable) {
    StoreFixture f;
    // Issued before the poisoning, so the identifier is a good one and the errors below can only
    // come from the lock.
    const std::string id = f.issue_file(app_work::AppId::Files, "/d/a.txt");
    f.store.poison_for_test();
    const auto unavailable = error(HandleCode::Unavailable);
    EXPECT_THAT(f.store.issue(app_work::AppId::Files, HandleKind::File, std::filesystem::path("/d"), lifetime),
                HoldsError(unavailable));
    EXPECT_THAT(f.store.resolve(id, app_work::AppId::Files, HandleKind::File), HoldsError(unavailable));
    EXPECT_THAT(f.store.resolve_all(std::vector<std::string>{id}, app_work::AppId::Files, HandleKind::File),
                HoldsError(unavailable));
    EXPECT_THAT(f.store.renew_selection(app_work::AppId::Files), HoldsError(unavailable));
    EXPECT_THAT(f.store.current_generation(app_work::AppId::Files), HoldsError(unavailable));
    // The description has no error to return, so it must still produce text and mention the state
    // there.
    EXPECT_NE(f.store.describe().find("poisoned"), std::string::npos);
}

// Four threads issue 300 identifiers each for one app, 1200 in total, which stays below the limit
// of 4096 so that no call is refused for lack of room.
TEST(HandleStore, ConcurrentIssuersGetDistinctIdentifiersThatAllResolve) {
    StoreFixture f;
    constexpr int per_thread = 300;
    std::vector<std::vector<std::string>> issued(4);
    {
        // Leaving the enclosing block destroys the threads, and a jthread joins when destroyed.
        // The checks below therefore read the lists only after all writing has ended.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < issued.size(); ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < per_thread; ++i) {
                    auto id = f.store.issue(app_work::AppId::Link, HandleKind::Session,
                                            SessionTarget{std::to_string(t)}, lifetime);
                    // Each thread appends only to its own list and the outer vector is never
                    // resized meanwhile, so no lock is needed here. A failed issue is skipped and
                    // shows up later as a list shorter than 300.
                    if (id) issued[t].push_back(*id);
                }
            });
    }
    std::set<std::string> all;
    for (std::size_t t = 0; t < issued.size(); ++t) {
        ASSERT_EQ(issued[t].size(), static_cast<std::size_t>(per_thread));
        for (const auto& id : issued[t]) {
            all.insert(id);
            // The target carries the number of the thread that issued it, so an identifier tied to
            // another thread's target would be noticed.
            EXPECT_EQ(f.store.resolve(id, app_work::AppId::Link, HandleKind::Session),
                      HandleTarget(SessionTarget{std::to_string(t)}));
        }
    }
    // The set drops duplicates, so it reaches 1200 only if no two threads ever received the same
    // identifier.
    EXPECT_EQ(all.size(), issued.size() * per_thread);
}

TEST(HandleError, MessagesAndEnglishTextForms) {
    // The message is what the person sees, rendered here in English, while the text is the plain
    // English form. Both fill in the error's fields where they apply: issued 3 and current 5 read
    // "revision 3, now 5", and a maximum of 4096 appears in both wordings.
    const struct {
        HandleError error;
        std::string_view message;
        std::string_view text;
    } cases[] = {
        {error(HandleCode::UnknownId), "This item is no longer recognized by Zelvo. Choose again.",
         "this identifier was never issued by Zelvo"},
        {error(HandleCode::OtherApp), "This item belongs to another Zelvo app and cannot be used here.",
         "this identifier belongs to another Zelvo app"},
        {HandleError{.code = HandleCode::WrongKind, .expected = HandleKind::Folder},
         "This item is not the expected type (folder). Try again.", "this identifier does not stand for a folder"},
        {HandleError{.code = HandleCode::WrongKind, .expected = HandleKind::Session},
         "This item is not the expected type (session). Try again.", "this identifier does not stand for a session"},
        {HandleError{.code = HandleCode::EarlierSelection, .issued = 3, .current = 5},
         "The selection has changed. Review the list before continuing.",
         "this identifier belongs to an earlier selection (revision 3, now 5)"},
        {error(HandleCode::Expired), "This selection expired for security reasons. Choose the folders or files again.",
         "this identifier has expired"},
        {HandleError{.code = HandleCode::TooMany, .maximum = 4096},
         "This app already has 4096 items selected. Close the ones you do not need.",
         "this app already holds the maximum of 4096 identifiers"},
        {error(HandleCode::NoRandomness),
         "The system could not generate a secure identifier. The operation did not go ahead.",
         "the operating system refused to produce randomness"},
        {error(HandleCode::Unavailable), "The internal state of Zelvo is unavailable.",
         "the Zelvo handle store is unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(english(c.error.message()), c.message);
        EXPECT_EQ(c.error.text(), c.text);
    }
    // Every message is worded in the person's language, none is a fixed text.
    for (const auto& c : cases) EXPECT_FALSE(c.error.message().is_fixed()) << c.text;
}

}  // namespace
}  // namespace zelvo::apps
