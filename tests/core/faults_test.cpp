/*
 * Checks the scripting that other tests use to make calls fail. Scripts queue up per point, which
 * is either an FsOp or a name, and take answers the next one, with zero for no planted fault.
 * Actions tied to a call number run inside take, and clear or the end of a Scope drops what is
 * left.
 */
#include "core/faults.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace zelvo::faults {
namespace {

TEST(Faults, EachPointConsumesItsOwnScriptInOrder) {
    const Scope planted;
    fail_next(FsOp::Rename, EXDEV);
    pass_next(FsOp::Rename);
    fail_next(FsOp::Rename, EIO);
    fail_next(FsOp::Write, ENOSPC);
    fail_next("MFStartup", static_cast<int>(0x80004005u));  // a failure status is negative
    EXPECT_EQ(take(FsOp::Open), 0);
    EXPECT_EQ(take(FsOp::Rename), EXDEV);
    EXPECT_EQ(take(FsOp::RenameFlag), 0);  // a point of its own
    EXPECT_EQ(take(FsOp::Rename), 0);
    EXPECT_EQ(take(FsOp::Rename), EIO);
    EXPECT_EQ(take(FsOp::Rename), 0);
    EXPECT_EQ(take("MFStartup"), static_cast<int>(0x80004005u));
    EXPECT_EQ(take("MFStartup"), 0);
    // The Write failure is still queued here, so the zero below shows that clear dropped it.
    clear();
    EXPECT_EQ(take(FsOp::Write), 0);
}

TEST(Faults, RunsAnActionBeforeTheNthCallWhichThenGoesOnAsScripted) {
    const Scope planted;
    std::vector<std::string> seen;
    // Registered out of order on purpose: the call number decides when an action runs, and calls
    // at other points do not count.
    run_before_call("ReadSample", 2, [&] { seen.push_back("second read"); });
    run_before_call("ReadSample", 1, [&] {
        seen.push_back("first read");
        fail_next("ReadSample", EIO);  // an action may script the call it precedes
    });
    EXPECT_EQ(take("WriteSample"), 0);
    EXPECT_EQ(take("ReadSample"), EIO);
    EXPECT_EQ(seen, (std::vector<std::string>{"first read"}));
    EXPECT_EQ(take("ReadSample"), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"first read", "second read"}));
    EXPECT_EQ(take("ReadSample"), 0);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Faults, AScopeForgetsWhatItsTestLeftOfEveryKind) {
    {
        const Scope planted;
        fail_next(FsOp::Open, EACCES);
        fail_next("MFStartup", -1);
        run_before_call("ReadSample", 1, [] { ADD_FAILURE() << "ran after its test"; });
    }
    // These calls come after the Scope has ended, so the planted faults and the waiting action
    // must be gone.
    EXPECT_EQ(take(FsOp::Open), 0);
    EXPECT_EQ(take("MFStartup"), 0);
    EXPECT_EQ(take("ReadSample"), 0);
}

}  // namespace
}  // namespace zelvo::faults
