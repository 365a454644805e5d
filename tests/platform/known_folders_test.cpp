/*
 * Checks how the per-user folders are derived from environment variables, and that the real
 * process environment is read faithfully. The folder tests are tables: each row fills a fresh fake
 * environment, builds the XDG lookup on it and compares either a path or an error. No row touches
 * the machine's own variables or needs its folders to exist. The last test is the exception, as it
 * changes the variables of the test process itself.
 */
#include "platform/known_folders.hpp"

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux/linux_environment.hpp"
#include "platform/linux/xdg_known_folders.hpp"
#include "platform/sim/fake_environment.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using zelvo::testing::HoldsError;
using zelvo::testing::HoldsValue;

// An absent optional leaves the variable unset, while an empty string sets it to nothing. The
// tables need both, since the two could be treated differently.
struct Variables {
    std::optional<std::string> data_home;
    std::optional<std::string> home;
    std::optional<std::string> runtime;
};

void set_variables(FakeEnvironment& environment, const Variables& variables) {
    if (variables.data_home) environment.set("XDG_DATA_HOME", *variables.data_home);
    if (variables.home) environment.set("HOME", *variables.home);
    if (variables.runtime) environment.set("XDG_RUNTIME_DIR", *variables.runtime);
}

TEST(XdgKnownFolders, LocalAppDataComesFromDataHomeElseHome) {
    // An absolute data home is taken as it is, even without a home. A relative or empty one is
    // passed over, not reported: "data" with "/home/ann" gives "/home/ann/.local/share". The error
    // comes only when the home is no absolute path either.
    const struct {
        std::string_view name;
        Variables variables;
        std::optional<std::filesystem::path> folder;  // nothing: NoLocalAppData
    } cases[] = {
        {"data home set", {"/data", "/home/ann", {}}, "/data"},
        {"data home without home", {"/data", {}, {}}, "/data"},
        {"data home relative", {"data", "/home/ann", {}}, "/home/ann/.local/share"},
        {"data home empty", {"", "/home/ann", {}}, "/home/ann/.local/share"},
        {"home only", {{}, "/home/ann", {}}, "/home/ann/.local/share"},
        {"neither", {}, std::nullopt},
        {"relative data home, no home", {"data", {}, {}}, std::nullopt},
        {"home relative", {{}, "ann", {}}, std::nullopt},
        {"home empty", {{}, "", {}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnvironment environment;
        set_variables(environment, c.variables);
        const XdgKnownFolders folders(environment);
        if (c.folder) {
            EXPECT_THAT(folders.local_app_data(), HoldsValue(*c.folder));
            // The hub's folder is one level below, so "/data" becomes "/data/Zelvo". When there is
            // no base folder the same error comes through unchanged.
            EXPECT_THAT(hub_data_folder(folders), HoldsValue(*c.folder / "Zelvo"));
        } else {
            EXPECT_THAT(folders.local_app_data(), HoldsError(KnownFolderError::NoLocalAppData));
            EXPECT_THAT(hub_data_folder(folders), HoldsError(KnownFolderError::NoLocalAppData));
        }
    }
}

TEST(XdgKnownFolders, RuntimeFolderIsAnAbsoluteRuntimeDir) {
    // Nothing stands in for the runtime folder: the failing rows have a usable home, and still the
    // answer is the error.
    const struct {
        std::string_view name;
        Variables variables;
        std::optional<std::filesystem::path> folder;  // nothing: NoRuntimeFolder
    } cases[] = {
        {"set", {{}, "/home/ann", "/run/user/1000"}, "/run/user/1000"},
        {"relative", {{}, "/home/ann", "run/user/1000"}, std::nullopt},
        {"unset", {{}, "/home/ann", {}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnvironment environment;
        set_variables(environment, c.variables);
        const XdgKnownFolders folders(environment);
        if (c.folder) EXPECT_THAT(folders.runtime_folder(), HoldsValue(*c.folder));
        else EXPECT_THAT(folders.runtime_folder(), HoldsError(KnownFolderError::NoRuntimeFolder));
    }
}

TEST(LinuxEnvironment, ReadsTheProcessEnvironment) {
    ASSERT_EQ(::setenv("ZELVO_TEST_SET", "value with spaces", 1), 0);
    ASSERT_EQ(::setenv("ZELVO_TEST_EMPTY", "", 1), 0);
    // Removed explicitly, so the result does not depend on what the test process inherited.
    ASSERT_EQ(::unsetenv("ZELVO_TEST_UNSET"), 0);
    const LinuxEnvironment environment;
    EXPECT_EQ(environment.get("ZELVO_TEST_SET"), "value with spaces");
    EXPECT_EQ(environment.get("ZELVO_TEST_EMPTY"), "");  // set to nothing is still set
    EXPECT_EQ(environment.get("ZELVO_TEST_UNSET"), std::nullopt);
}

}  // namespace
}  // namespace zelvo::platform
