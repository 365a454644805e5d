/*
 * Follows a selection from the system dialog to issued handles: paths are picked, sorted and
 * checked, base folders are validated, and items inside authorized folders are exchanged for
 * tokens that the store resolves. Fake dialogs, a fake environment and a manual clock replace the
 * machine's own, so a test sets an answer, a variable or a time first and then makes the call that
 * uses it. One fixture drives the pickers and another the issuing, with fresh state wherever it is
 * built. The remaining tests cover the path rules underneath, namely containment, segment names
 * and joining, and compare the message texts of two locales. Most rules sit in tables whose rows
 * pair an input with its exact result or error.
 */
#include "services/handles/picker.hpp"

#include <fstream>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "hub/runtime.hpp"
#include "platform/sim/fake_dialogs.hpp"
#include "platform/sim/fake_environment.hpp"
#include "services/handles/handles_printers.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps {
namespace {

using testing::english;
using testing::HasValue;
using testing::HoldsError;
using testing::HoldsValue;
using testing::TempDir;
using testing::write_text;
using Code = PickerError::Code;
using platform::DialogUrl;
using platform::FakeDialogs;
using platform::FakeEnvironment;
namespace fs = std::filesystem;

using Paths = std::vector<fs::path>;

// Members other than the code keep their defaults, so errors that carry a detail or a count are
// spelled out in full where they are expected.
PickerError picker_error(Code code) { return PickerError{.code = code}; }

// Windows system folders pointed at folders of this machine.
FakeEnvironment windows_like_environment() {
    // The tests create none of these folders. "/srv/Program Files (x86)" begins with the text of
    // "/srv/Program Files" but is a different component, so it needs its own variable to be
    // protected.
    return FakeEnvironment{{"SystemRoot", "/srv/windows"},
                           {"ProgramFiles", "/srv/Program Files"},
                           {"ProgramFiles(x86)", "/srv/Program Files (x86)"},
                           {"ProgramData", "/srv/ProgramData"}};
}

// The dialogs and the environment stay reachable to the test, which changes them between calls;
// files() and folders() read them at the moment they are called.
struct PickFixture {
    hub::Runtime runtime{1, 1};
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    FakeEnvironment environment = windows_like_environment();
    // Kept as a member because the sorting test compares the request recorded by the fake dialogs
    // with this same object.
    platform::OpenDialogRequest request{
        .title = "Choose photos", .filters = {{"Images", {"png", "jpg"}}}, .starting_folder = fs::path("/home/u")};

    std::expected<Paths, PickerError> files() { return pick_files(runtime, dialogs, request, environment); }
    std::expected<Paths, PickerError> folders() { return pick_folders(runtime, dialogs, request, environment); }
};

TEST(Pickers, AnswerTheChosenPathsSortedWithoutRepeats) {
    PickFixture f;
    // The repeated "/d/a.txt" must collapse into one, and "/c/z.txt", given last, must come out
    // first: four entries in, three out.
    f.dialogs->answer_next({fs::path("/d/b.txt"), fs::path("/d/a.txt"), fs::path("/d/a.txt"), fs::path("/c/z.txt")});
    EXPECT_THAT(f.files(), HoldsValue(Paths{"/c/z.txt", "/d/a.txt", "/d/b.txt"}));
    // "/m/a" and "/m//a/" are one folder; the first given stays.
    f.dialogs->answer_next({fs::path("/m/b"), fs::path("/m/a"), fs::path("/m//a/")});
    const auto chosen = f.folders();
    ASSERT_THAT(chosen, HasValue());
    EXPECT_EQ(chosen->size(), 2U);
    // native() compares the exact spelling. Path equality works by component and ignores a doubled
    // separator, so it is too loose to prove which spelling was kept.
    EXPECT_EQ(chosen->front().native(), "/m/a");
    EXPECT_EQ(chosen->back().native(), "/m/b");

    // Each picker shows its own kind of dialog, as the caller configured it.
    const auto shown = f.dialogs->shown();
    // An assertion rather than an expectation, because the next lines index both records and would
    // read out of range if one were absent.
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_EQ(shown[0], (FakeDialogs::Record{FakeDialogs::Shown::Files, f.request}));
    EXPECT_EQ(shown[1], (FakeDialogs::Record{FakeDialogs::Shown::Folders, f.request}));
}

TEST(Pickers, SortComponentByComponent) {
    PickFixture f;
    // As text "/a-b/x" < "/a/x" ('-' < '/'); by components "a" < "a-b".
    f.dialogs->answer_next({fs::path("/a-b/x"), fs::path("/a/x")});
    // The answer was queued in text order, so leaving it unsorted fails here just as sorting by
    // text would.
    EXPECT_THAT(f.files(), HoldsValue(Paths{"/a/x", "/a-b/x"}));
}

TEST(Pickers, DropEntriesThatAreOnlyUrls) {
    PickFixture f;
    // An entry with no path of its own is left out instead of causing a refusal; the real path
    // beside it survives.
    f.dialogs->answer_next({DialogUrl{"smb://server/share/a.txt"}, fs::path("/d/a.txt")});
    EXPECT_THAT(f.files(), HoldsValue(Paths{"/d/a.txt"}));
    f.dialogs->answer_next({DialogUrl{"smb://server/share/a.txt"}});
    // With each entry dropped the pick still succeeds, with an empty list. That differs from a
    // cancelled dialog, which is a NothingSelected error, so callers must handle both.
    EXPECT_THAT(f.files(), HoldsValue(Paths{}));
}

// In the first two rows a good path comes before the bad one, so returning the good part of the
// choice would fail. "/d/../etc/a.txt" is reported for its ".." component, without being resolved
// first to "/etc/a.txt".
TEST(Pickers, RefuseTheWholeChoiceForOneBadPath) {
    const struct {
        const char* name;
        Paths chosen;
        Code code;
    } cases[] = {
        {"a system folder", {"/d/a.txt", "/srv/windows/system32/x.dll"}, Code::SystemFolder},
        {"a relative path", {"/d/a.txt", "x.txt"}, Code::NotAbsolute},
        {"a parent component", {"/d/../etc/a.txt"}, Code::DotComponent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PickFixture f;
        // The iterator pair converts each path into a dialog entry, the element type that
        // answer_next queues.
        f.dialogs->answer_next(std::vector<platform::DialogEntry>(c.chosen.begin(), c.chosen.end()));
        EXPECT_THAT(f.files(), HoldsError(picker_error(c.code)));
    }
}

TEST(Pickers, ACancelledDialogIsNothingSelected) {
    PickFixture f;
    f.dialogs->cancel_next();
    const auto cancelled = f.files();
    EXPECT_THAT(cancelled, HoldsError(picker_error(Code::NothingSelected)));
    EXPECT_EQ(english(cancelled.error().message()), "Nothing was selected.");
    // The page tells this refusal by its code, whatever the language of its text.
    EXPECT_EQ(cancelled.error().refusal_code(), "nothing-selected");
}

TEST(Pickers, ADialogThatEndsWithoutAnAnswerIsFailed) {
    PickFixture f;
    f.dialogs->fail_next("the portal went away");
    const auto failed = f.folders();
    // The cause travels in detail, for whoever inspects the error, and stays out of the message
    // shown to the user.
    EXPECT_THAT(failed, HoldsError(PickerError{.code = Code::Failed, .detail = "the portal went away"}));
    // Whatever the cause, the user sees the same message.
    EXPECT_EQ(english(failed.error().message()), "The system dialog ended without a response.");
    // An empty code sets this apart from the cancelled dialog, whose code is "nothing-selected".
    EXPECT_EQ(failed.error().refusal_code(), "");

    class ThrowingDialogs final : public platform::Dialogs {
    public:
        platform::DialogAnswer choose_files(const platform::OpenDialogRequest&) override {
            // The exception must not escape pick_files: it comes back as a Failed error whose
            // detail is the text of what().
            throw std::runtime_error("dialog crashed");
        }
        // This test calls pick_files alone on the class, so the other three answers are never
        // looked at.
        platform::DialogAnswer choose_folders(const platform::OpenDialogRequest&) override { return {}; }
        platform::FileDialogAnswer open_file(const platform::OpenFileRequest&) override { return {}; }
        platform::FileDialogAnswer save_file(const platform::SaveFileRequest&) override { return {}; }
    };
    EXPECT_THAT(pick_files(f.runtime, std::make_shared<ThrowingDialogs>(), f.request, f.environment),
                HoldsError(PickerError{.code = Code::Failed, .detail = "dialog crashed"}));
    // A host without dialogs.
    EXPECT_THAT(pick_folders(f.runtime, nullptr, f.request, f.environment),
                HoldsError(PickerError{.code = Code::Failed, .detail = "no dialogs to show"}));
}

TEST(CheckPickedPath, RefusesRelativePathsParentsAndSystemFolders) {
    // An empty refused means the path is accepted. A "." component passes in an absolute path,
    // while ".." is refused wherever it stands, even at the end. Protection covers the folder
    // itself and what lies below it, by whole components: "/etc" and "/etc/passwd" are refused,
    // "/etcetera/x" is not. The Linux names count only at the root, so "/home/u/etc/x" is
    // accepted, and the doubled slash in "//etc/passwd" does not hide the folder.
    const struct {
        fs::path path;
        std::optional<Code> refused;
    } cases[] = {
        {"/home/u/a.txt", {}},
        {"/home/u/./a.txt", {}},
        {"x.txt", Code::NotAbsolute},
        {"./x.txt", Code::NotAbsolute},
        {"", Code::NotAbsolute},
        {"/home/u/../v/a.txt", Code::DotComponent},
        {"/home/u/..", Code::DotComponent},
        {"/srv/windows", Code::SystemFolder},
        {"/srv/windows/", Code::SystemFolder},
        {"/srv/windows/system32/x.dll", Code::SystemFolder},
        {"/srv/windowsApps/x", {}},
        {"/srv/Windows/x", {}},  // this file system tells case apart
        {"/srv/Program Files/app/a.exe", Code::SystemFolder},
        {"/srv/Program Files (x86)/a.exe", Code::SystemFolder},
        {"/srv/ProgramData/x", Code::SystemFolder},
        {"/srv/ProgramDataBackup/x", {}},
        {"/etc/passwd", Code::LinuxSystemFolder},
        {"/etc", Code::LinuxSystemFolder},
        {"/usr/share/doc", Code::LinuxSystemFolder},
        {"/proc/self/environ", Code::LinuxSystemFolder},
        {"/sys/kernel", Code::LinuxSystemFolder},
        {"/dev/sda", Code::LinuxSystemFolder},
        {"/dev/shm/x", Code::LinuxSystemFolder},
        {"/boot/vmlinuz", Code::LinuxSystemFolder},
        {"/bin/sh", Code::LinuxSystemFolder},
        {"/sbin/init", Code::LinuxSystemFolder},
        {"/lib/x86_64-linux-gnu/libc.so.6", Code::LinuxSystemFolder},
        {"/lib64/ld-linux-x86-64.so.2", Code::LinuxSystemFolder},
        {"/libx32", Code::LinuxSystemFolder},
        {"//etc/passwd", Code::LinuxSystemFolder},
        {"/etcetera/x", {}},
        {"/home/u/etc/x", {}},
        {"/home/u/lib/x", {}},
    };
    const FakeEnvironment environment = windows_like_environment();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The whole error is compared, so a refusal for a different reason fails as well. The
        // order of reasons matters to callers that branch on the code.
        if (c.refused) EXPECT_THAT(check_picked_path(c.path, environment), HoldsError(picker_error(*c.refused)));
        else EXPECT_THAT(check_picked_path(c.path, environment), HasValue());
    }
    // Only the folders the Windows variables name are called Windows's.
    EXPECT_EQ(english(check_picked_path("/dev/shm", environment).error().message()),
              "System folders are not used by Zelvo.");
    EXPECT_EQ(english(check_picked_path("/srv/windows", environment).error().message()),
              "System folders are not used by Zelvo.");
}

TEST(CheckPickedPath, ReadsTheSystemFoldersAgainAtEveryCheck) {
    FakeEnvironment environment = windows_like_environment();
    EXPECT_THAT(check_picked_path("/srv/ProgramData/x", environment), HoldsError(picker_error(Code::SystemFolder)));
    // The same path is refused before this line and accepted after it, which a list of folders
    // remembered from the first check would not allow.
    environment.unset("ProgramData");
    EXPECT_THAT(check_picked_path("/srv/ProgramData/x", environment), HasValue());
    // "windir" protects its folder as well as "SystemRoot" does; "/opt/win" is in no built-in
    // list.
    environment.set("windir", "/opt/win");
    EXPECT_THAT(check_picked_path("/opt/win/x", environment), HoldsError(picker_error(Code::SystemFolder)));
    // A variable set to nothing protects nothing (and certainly not everything).
    environment.set("SystemRoot", "");
    EXPECT_THAT(check_picked_path("/home/u/x", environment), HasValue());
    // With no variables at all the Linux folders remain protected, since they do not come from the
    // environment.
    EXPECT_TRUE(is_protected_system_path("/usr/bin", FakeEnvironment{}));
    EXPECT_FALSE(is_protected_system_path("/home/u", FakeEnvironment{}));
}

TEST(ValidatePickedRoots, TakesOneTo16ExistingFolders) {
    TempDir dir;
    // The folders are really created, because validation also checks that each one exists and is a
    // folder. Seventeen is one more than the maximum.
    for (int i = 0; i < 17; ++i) fs::create_directories(dir / ("f" + std::to_string(i)));
    write_text(dir / "file.txt", "x");
    const FakeEnvironment environment = windows_like_environment();

    // An empty list is an error here, though pick_files can return one when it drops each entry.
    EXPECT_THAT(validate_picked_roots({}, environment), HoldsError(picker_error(Code::NothingSelected)));
    Paths seventeen;
    for (int i = 0; i < 17; ++i) seventeen.push_back(dir / ("f" + std::to_string(i)));
    const auto too_many = validate_picked_roots(seventeen, environment);
    // The error carries both the number given and the limit; the message mentions the limit alone.
    EXPECT_THAT(too_many, HoldsError(PickerError{.code = Code::TooManyFolders, .count = 17, .maximum = 16}));
    EXPECT_EQ(english(too_many.error().message()), "This app works with a maximum of 16 base folders.");

    // Removing one leaves exactly 16, which must pass: the maximum is included.
    seventeen.pop_back();
    EXPECT_THAT(validate_picked_roots(seventeen, environment), HasValue());

    // Each row expects either the complete list or one error, never a shortened list. "gone" was
    // never created and refuses the valid "f1" along with it, and "file.txt" exists but is not a
    // folder. "/etc" is refused as a system folder.
    const struct {
        const char* name;
        Paths chosen;
        std::expected<Paths, PickerError> expected;
    } cases[] = {
        {"sorted without repeats", {dir / "f2", dir / "f1", dir / "f2"}, Paths{dir / "f1", dir / "f2"}},
        {"a deleted folder", {dir / "f1", dir / "gone"}, std::unexpected(picker_error(Code::ItemUnavailable))},
        {"a file", {dir / "file.txt"}, std::unexpected(picker_error(Code::ItemUnavailable))},
        {"a relative path", {"f1"}, std::unexpected(picker_error(Code::NotAbsolute))},
        {"a system folder", {"/etc"}, std::unexpected(picker_error(Code::LinuxSystemFolder))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validate_picked_roots(c.chosen, environment), c.expected);
    }
    EXPECT_EQ(english(picker_error(Code::ItemUnavailable).message()),
              "One of the selected items is no longer available.");
}

// Members are initialised in the order of declaration, so the clock must stay above the store that
// is built from it. The test keeps its own pointer to the clock in order to move time forward.
struct IssueFixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    HandleStore store{clock};
    FakeEnvironment environment = windows_like_environment();
    // The trailing slash on the first folder is deliberate: items such as "/home/u/Photos/b.jpg",
    // and "/home/u/Photos" itself, must still count as inside it.
    Paths authorized = {"/home/u/Photos/", "/media/disk"};

    std::expected<PickedItems, PickerError> issue(Paths items, HandleKind kind = HandleKind::File) {
        return issue_picked_file_handles(store, app_work::AppId::Media, kind, authorized, std::move(items),
                                         environment);
    }
};

TEST(IssuePickedFileHandles, IssuesOneIdentifierPerItemInTheirOrder) {
    IssueFixture f;
    // Renewing moves the selection of this app to revision 2, so the revision reported below has
    // to come from the store and cannot be a fixed first value.
    ASSERT_THAT(f.store.renew_selection(app_work::AppId::Media), HoldsValue(2U));
    // Unsorted on purpose. Issuing keeps the given order, unlike the pickers, because tokens,
    // labels and items are matched by position. The last item is an authorized folder itself,
    // which is allowed and is labelled by its final component.
    const Paths chosen = {"/home/u/Photos/b.jpg", "/media/disk/a.jpg", "/home/u/Photos"};
    const auto picked = f.issue(chosen);
    ASSERT_THAT(picked, HasValue());
    EXPECT_EQ(picked->revision, 2U);
    EXPECT_EQ(picked->labels, (std::vector<std::string>{"b.jpg", "a.jpg", "Photos"}));
    // Checked before the loop, which uses the indexes of chosen to read tokens.
    ASSERT_EQ(picked->tokens.size(), 3U);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        SCOPED_TRACE(chosen[i]);
        // A token is resolved with the app and the kind it was issued for, and gives back the path
        // that stood at the same position.
        EXPECT_EQ(f.store.resolve(picked->tokens[i], app_work::AppId::Media, HandleKind::File),
                  HandleTarget(chosen[i]));
    }
    // They live 30 minutes.
    f.clock->advance_ms(1'800'000);
    EXPECT_THAT(f.store.resolve(picked->tokens[0], app_work::AppId::Media, HandleKind::File),
                HoldsError(HandleError{.code = HandleError::Code::Expired}));

    // Comparing dumped text with an ordered object also fixes the order of the keys: tokens,
    // labels, revision.
    EXPECT_EQ(json::to_value(*picked).dump(),
              nlohmann::ordered_json({{"tokens", picked->tokens}, {"labels", picked->labels}, {"revision", 2}}).dump());
}

TEST(IssuePickedFileHandles, RefusesBeforeIssuingAnything) {
    // 513 copies of one path are still 513 items: the limit counts entries and not distinct paths.
    Paths too_many(513, "/media/disk/x");
    // One bad item refuses the whole request, as in the row where "/media/disk/a" is fine and the
    // music file is not. "/media/diskette/a" shares text with "/media/disk" but not a component.
    // "/media/disk/../../etc/passwd" starts with authorized components, yet is refused for its
    // "..". Relative and climbing paths have different codes and the same message.
    const struct {
        const char* name;
        Paths items;
        PickerError expected;
        std::string_view message;
    } cases[] = {
        {"nothing", {}, picker_error(Code::NothingSelected), "Nothing was selected."},
        {"513 items",
         too_many,
         {.code = Code::TooManyItems, .count = 513, .maximum = 512},
         "Select a maximum of 512 items at a time."},
        {"outside every authorized folder",
         {"/media/disk/a", "/home/u/Music/a.mp3"},
         picker_error(Code::OutsideAuthorizedFolders),
         "This item is outside the folders authorized for this app."},
        {"a sibling that shares a prefix",
         {"/media/diskette/a"},
         picker_error(Code::OutsideAuthorizedFolders),
         "This item is outside the folders authorized for this app."},
        {"a relative path", {"Photos/a.jpg"}, picker_error(Code::NotAbsolute), "One of the selected paths is invalid."},
        {"climbing out of an authorized folder",
         {"/media/disk/../../etc/passwd"},
         picker_error(Code::DotComponent),
         "One of the selected paths is invalid."},
        {"a system folder",
         {"/srv/windows/x"},
         picker_error(Code::SystemFolder),
         "System folders are not used by Zelvo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store and a new list of authorized folders for each row, so that the folder added
        // next does not pile up.
        IssueFixture f;
        f.authorized.push_back("/srv/windows");  // an authorized folder never lifts the system-folder guard
        const auto refused = f.issue(c.items);
        EXPECT_THAT(refused, HoldsError(c.expected));
        EXPECT_EQ(english(c.expected.message()), c.message);
    }
    IssueFixture f;
    // 512 passes, so the maximum is included, and repeated items are accepted.
    EXPECT_THAT(f.issue(Paths(512, "/media/disk/x")), HasValue());
}

TEST(IssuePickedFileHandles, AHandleStoreFailureIsFailedWithItsEnglishText) {
    {
        IssueFixture f;
        // Makes the store itself fail, to show that its error reaches the caller as a PickerError
        // with the store's text in detail.
        f.store.poison_for_test();
        EXPECT_THAT(f.issue({"/media/disk/a"}),
                    HoldsError(PickerError{.code = Code::Failed, .detail = "the Zelvo handle store is unavailable"}));
    }
    {
        // Declared before the store that is constructed with it, so it is destroyed after it.
        FailingRandom failing;
        HandleStore store(std::make_shared<ManualClock>(), failing);
        const Paths authorized = {"/media/disk"};
        // Called directly because the fixture builds its store without a random source of the
        // test's choosing. The path is authorized and valid, so the refusal can come only from
        // making the token.
        EXPECT_THAT(issue_picked_file_handles(store, app_work::AppId::Backup, HandleKind::Folder, authorized,
                                              {"/media/disk/a"}, windows_like_environment()),
                    HoldsError(PickerError{.code = Code::Failed,
                                           .detail = "the operating system refused to produce randomness"}));
    }
}

TEST(RootsContainPath, ComparesWholeComponents) {
    const Paths roots = {"/data/", "/home/u/Photos"};
    // "/database/x" shares text with the root "/data/" but no whole component. Letter case counts,
    // the parent "/home/u" is not inside its child, and "/home/u/Photos/../x" is rejected although
    // its first components match the second root, because ".." leads out again.
    const struct {
        fs::path path;
        bool inside;
    } cases[] = {
        {"/data", true},        {"/data/x", true},          {"/data//x/", true},
        {"/database/x", false}, {"/home/u/Photos/a", true}, {"/home/u/photos/a", false},
        {"/home/u", false},     {"data/x", false},          {"/home/u/Photos/../x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(roots_contain_path(roots, c.path), c.inside);
    }
    // An empty or relative root holds nothing.
    EXPECT_FALSE(roots_contain_path(Paths{""}, "/x"));
    // Both sides are relative and match component by component, yet the answer is still no: a root
    // has to be absolute.
    EXPECT_FALSE(roots_contain_path(Paths{"data"}, "data/x"));
}

TEST(CheckPathSegment, JudgesOneSegmentByTheWindowsRules) {
    using P = PathSegmentProblem;
    // Reserved names ignore letter case and are judged on the part before the first dot, so
    // "Com1.tar.gz" is refused as "Com1". The whole part must match: "CONSOLE", "COM10" and "LPT"
    // pass, while a single digit, 0 and superscripts included, makes the name reserved. "." is
    // reported as Empty, and ".." has a problem of its own, not that of a trailing dot.
    const struct {
        std::string segment;
        std::optional<P> problem;
    } cases[] = {
        {"report.txt", {}},
        {"CONSOLE", {}},
        {"my report.txt", {}},
        {"a<b|c", {}},  // other characters are not judged here
        {std::string(255, 'x'), {}},
        {"", P::Empty},
        {".", P::Empty},
        {"..", P::ParentDirectory},
        {std::string(256, 'x'), P::TooLong},
        {"a:b", P::DriveOrStream},
        {"C:", P::DriveOrStream},
        {"name.", P::TrailingDotOrSpace},
        {"name ", P::TrailingDotOrSpace},
        {"aux", P::ReservedName},
        {"Aux.log", P::ReservedName},
        {"CON", P::ReservedName},
        {"con.txt", P::ReservedName},
        {"Com1.tar.gz", P::ReservedName},
        {"com0", P::ReservedName},
        {"LPT0.txt", P::ReservedName},
        {"lpt9", P::ReservedName},
        {"lpt\u00B9", P::ReservedName},
        {"COM\u00B3.x", P::ReservedName},
        {"nul", P::ReservedName},
        {"COM10", {}},
        {"LPT", {}},
        {"con.", P::TrailingDotOrSpace},  // the trailing dot is judged first
    };
    for (const auto& c : cases) {
        // Shortened so that the rows of 255 and 256 characters do not flood the failure output.
        SCOPED_TRACE(c.segment.substr(0, 20));
        if (c.problem) EXPECT_THAT(check_path_segment(c.segment), HoldsError(*c.problem));
        else EXPECT_THAT(check_path_segment(c.segment), HasValue());
    }
    // 255 characters of two bytes each pass; 256 do not.
    std::string accented;
    for (int i = 0; i < 255; ++i) accented += "\u00E9";
    // These 255 characters take 510 bytes, so a limit counted in bytes would refuse them.
    EXPECT_THAT(check_path_segment(accented), HasValue());
    EXPECT_THAT(check_path_segment(accented + "\u00E9"), HoldsError(P::TooLong));
}

TEST(JoinRelativePath, PlacesAStoredPathStrictlyBelowItsRoot) {
    using P = PathSegmentProblem;
    // Both "/" and "\" separate segments, on this file system too, so "a\b.txt" becomes two
    // components. Each segment has to pass on its own: "a//b" and "a/" contain an empty one, and
    // "/a" starts with one. Refusing "/a" matters because appending an absolute path with the path
    // operator replaces the root, giving "/a" and not "/out/a". The empty string is refused too,
    // so the result is never the root itself.
    const struct {
        fs::path root;
        std::string relative;
        std::expected<fs::path, P> expected;
    } cases[] = {
        {"/out", "a/b.txt", fs::path("/out/a/b.txt")},
        {"/out", "a\\b.txt", fs::path("/out/a/b.txt")},
        {"/out/", "b.txt", fs::path("/out/b.txt")},
        {"/out", "a/../b", std::unexpected(P::ParentDirectory)},
        {"/out", "..", std::unexpected(P::ParentDirectory)},
        {"/out", "/a", std::unexpected(P::Empty)},
        {"/out", "a//b", std::unexpected(P::Empty)},
        {"/out", "a/", std::unexpected(P::Empty)},
        {"/out", "", std::unexpected(P::Empty)},
        {"/out", "./a", std::unexpected(P::Empty)},
        {"/out", "C:/x", std::unexpected(P::DriveOrStream)},
        {"/out", "a/nul.txt", std::unexpected(P::ReservedName)},
        {"/out", "a./b", std::unexpected(P::TrailingDotOrSpace)},
        {"/x/../out", "a", std::unexpected(P::ParentDirectory)},  // a root that climbs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        // Success and failure are compared in one step, since an expected value equals another
        // only when both hold equal paths or both hold equal errors.
        EXPECT_EQ(join_relative_path(c.root, c.relative), c.expected);
    }
}

TEST(MessageFragment, EveryKeyHasBothLocalesWithTheSamePlaceholders) {
    // Reads the catalogue from the source tree; the macro must expand to a string literal, because
    // it is joined to the text after it.
    std::ifstream file(ZELVO_SOURCE_DIR "/src/services/handles/handles.messages.json");
    ASSERT_TRUE(file.is_open());
    const auto catalogue = nlohmann::json::parse(file);
    // Collects each "{...}" with its braces. In "a {max} b" the brace opens at 2 and closes at 6,
    // so 6 - 2 + 1 = 5 characters, "{max}", are taken. A set ignores order and repetition, which
    // leaves a translation free to move a placeholder or use it twice.
    const auto placeholders = [](const std::string& text) {
        std::set<std::string> names;
        for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1))
            names.insert(text.substr(at, text.find('}', at) - at + 1));
        return names;
    };
    for (const auto& [key, texts] : catalogue.items()) {
        SCOPED_TRACE(key);
        // These must stop the test when a locale is absent: texts is const here, and reading a
        // missing key of a const JSON object with [] is undefined behaviour.
        ASSERT_TRUE(texts.contains("en-US"));
        ASSERT_TRUE(texts.contains("pt-PT"));
        EXPECT_EQ(placeholders(texts["en-US"]), placeholders(texts["pt-PT"]));
    }
}

}  // namespace
}  // namespace zelvo::apps
