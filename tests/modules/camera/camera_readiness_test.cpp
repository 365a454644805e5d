// Virtual camera readiness on the file-backed registry, and through zelvo-invoke.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "modules/camera/camera_readiness.hpp"
#include "platform/sim/fake_environment.hpp"
#include "platform/sim/file_registry.hpp"
#include "platform/utf16.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::camera {
namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryView;
using State = VirtualCameraRegistrationState;

// The class id here has to be the one that the readiness record reports, see WritesItsRecord. The
// default value of this key is where COM looks for the path of an in-process server.
const std::u16string server_key = u"SOFTWARE\\Classes\\CLSID\\{6F2C9A41-3D7E-4B08-9C1E-2A5F7D3B6E10}\\InprocServer32";

// The defaults name the one place that counts, the machine-wide root in the 64-bit view; a case
// that overrides either one shows that a registration elsewhere is not taken into account.
struct Seed {
    RegistryRoot root = RegistryRoot::LocalMachine;
    RegistryView view = RegistryView::Bits64;
    std::optional<platform::RegistryValue> value;  // none: the key without a default value
};

TEST(Readiness, SortsTheRegisteredValue) {
    zelvo::testing::TempDir folder;
    const auto library = folder / "zelvocam_vcam.so";
    // A plain text file is enough, because readiness asks only whether a file is there and does
    // not load it.
    zelvo::testing::write_text(library, "library");
    const auto quoted = u"  \"" + platform::utf16(library.string()) + u"\"\t ";
    const std::u16string long_path(1024, u'a');
    // A value that names no usable file is a broken registration, while one that cannot be read as
    // a path leaves the probe without an answer. The length limit lies between 1023 and 1024
    // units: the first is read and merely names a missing file, the second is not judged at all.
    // Blank text and empty quotes count as no registration.
    const struct {
        const char* name;
        Seed seed;
        State state;
    } cases[] = {
        {"the library", {.value = platform::string_value(platform::utf16(library.string()))}, State::Registered},
        {"quoted with spaces", {.value = platform::string_value(quoted)}, State::Registered},
        {"expandable",
         {.value = platform::string_value(u"%LIBRARY_FOLDER%/zelvocam_vcam.so", platform::REG_EXPAND_SZ)},
         State::Registered},
        {"no default value", {}, State::NotRegistered},
        {"spaces only", {.value = platform::string_value(u"   ")}, State::NotRegistered},
        {"empty quotes", {.value = platform::string_value(u"\"\"")}, State::NotRegistered},
        {"a folder",
         {.value = platform::string_value(platform::utf16(folder.path().string()))},
         State::RegistrationBroken},
        {"a removed file",
         {.value = platform::string_value(platform::utf16((folder / "gone.so").string()))},
         State::RegistrationBroken},
        {"1023 units", {.value = platform::string_value(std::u16string(1023, u'a'))}, State::RegistrationBroken},
        {"1024 units", {.value = platform::string_value(long_path)}, State::ProbeUnavailable},
        {"a number", {.value = platform::dword_value(7)}, State::ProbeUnavailable},
        {"32-bit view only",
         {.view = RegistryView::Bits32, .value = platform::string_value(platform::utf16(library.string()))},
         State::NotRegistered},
        {"per user only",
         {.root = RegistryRoot::CurrentUser, .value = platform::string_value(platform::utf16(library.string()))},
         State::NotRegistered},
    };
    // Gives the expandable case its variable; %LIBRARY_FOLDER% has to be replaced before the file
    // can be found.
    platform::FakeEnvironment environment{{"LIBRARY_FOLDER", folder.path().string()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets an empty registry, so a value written for one root or view cannot be
        // found by the next case.
        zelvo::testing::TempDir root;
        platform::FileRegistry registry(root.path());
        const RegistryKey key{c.seed.root, c.seed.view, server_key};
        // The key is created even for the case without a value, which makes that case a key with
        // nothing in it and not a missing key.
        ASSERT_EQ(registry.create_key(key), 0u);
        if (c.seed.value) {
            ASSERT_EQ(registry.set_value(key, u"", *c.seed.value), 0u);
        }
        const auto readiness = virtual_camera_readiness(registry, environment);
        EXPECT_EQ(readiness.state, c.state);
        // For a removed file the three flags are true, false, false. When the probe is unavailable
        // they are all false, so false alone does not prove that nothing is registered; the state
        // has to be read with them.
        EXPECT_EQ(readiness.registration_present, c.state == State::Registered || c.state == State::RegistrationBroken);
        EXPECT_EQ(readiness.binary_present, c.state == State::Registered);
        EXPECT_EQ(readiness.start_precondition_met, c.state == State::Registered);
    }
}

TEST(Readiness, AFailedReadIsProbeUnavailable) {
    zelvo::testing::TempDir root;
    platform::FileRegistry registry(root.path());
    platform::FakeEnvironment environment;
    EXPECT_EQ(virtual_camera_readiness(registry, environment).state, State::NotRegistered);
    // The failure applies to a single call. A refused access says nothing about whether the key
    // exists, so it must not be reported as not registered.
    registry.fail_next_call(platform::win32::ERROR_ACCESS_DENIED);
    EXPECT_EQ(virtual_camera_readiness(registry, environment).state, State::ProbeUnavailable);
    // A path that is not found is an answer, not a failure: it means the same as the empty
    // registry above.
    registry.fail_next_call(platform::win32::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(virtual_camera_readiness(registry, environment).state, State::NotRegistered);
}

TEST(Readiness, NormalizesOnePairOfQuotes) {
    // The order of the steps shows in the results: blanks are trimmed outside, one pair of quotes
    // is removed, and blanks are trimmed again inside. A doubled pair therefore keeps its inner
    // quotes, and a lone quote, which has no partner, stays. Text that ends up empty gives no
    // path.
    const struct {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {
        {"  /a b/c.so \n", "/a b/c.so"},
        {"\" /a.so \"", "/a.so"},
        {"\"\"/a.so\"\"", "\"/a.so\""},
        {"\"", "\""},
        {"\xC2\xA0/a.so\xE3\x80\x80", "/a.so"},
        {"\"\"", std::nullopt},
        {" ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(normalize_registered_path(std::string(c.in)), c.out);
    }
    // The explicit length of 7 keeps the two closing NULs after the five characters of the path;
    // from a plain literal they would be lost and the test would not reach their removal.
    EXPECT_EQ(normalize_registered_path(std::string("/a.so\0\0", 7)), "/a.so");
    EXPECT_EQ(normalize_registered_path(std::nullopt), std::nullopt);
}

TEST(Readiness, WritesItsRecord) {
    // Compares the dumped text, so the order of the fields counts as well. The class id is not
    // part of the values given here; the writer adds it.
    const auto json = json::to_value(VirtualCameraReadiness{State::RegistrationBroken, true, false, false});
    EXPECT_EQ(json.dump(), R"({"state":"registrationBroken","clsid":"{6F2C9A41-3D7E-4B08-9C1E-2A5F7D3B6E10}",)"
                           R"("registrationPresent":true,"binaryPresent":false,"startPreconditionMet":false})");
}

// The library registers itself in this process; the hub, another process, sees it.
TEST(Readiness, FollowsTheLibrarysRegistrationThroughZelvoInvoke) {
    zelvo::testing::TempDir folder;
    const auto registry_root = folder / "registry";
    std::filesystem::create_directories(folder / "data");
    ::setenv("ZELVO_REGISTRY_ROOT", registry_root.c_str(), 1);
    // The test deletes the library further down, so it works on a copy and leaves the built file
    // alone. The registration follows the copy, as its removal shows.
    const auto copy = folder / "libzelvocam_vcam.so";
    std::filesystem::copy_file(ZELVOCAM_VCAM_PATH, copy);
    void* library = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << ::dlerror();
    using Call = std::int32_t (*)();
    auto register_server = reinterpret_cast<Call>(::dlsym(library, "DllRegisterServer"));
    auto unregister_server = reinterpret_cast<Call>(::dlsym(library, "DllUnregisterServer"));

    // Each call starts a new zelvo-invoke on the same registry folder, so an answer reflects what
    // is stored there now and nothing remembered from the call before. Anything but one line gives
    // a text that matches no state, and the comparison shows it.
    auto state = [&] {
        const auto lines = zelvo::testing::invoke_lines(
            folder / "data", {R"({"cmd":"get_zelvocam_virtual_camera_readiness","args":{}})"},
            {{"ZELVO_REGISTRY_ROOT", registry_root.string()}});
        if (lines.size() != 1) return std::string("no answer");
        return nlohmann::json::parse(lines[0])["ok"]["state"].get<std::string>();
    };
    EXPECT_EQ(state(), "notRegistered");
    ASSERT_EQ(register_server(), 0);
    EXPECT_EQ(state(), "registered");
    // Linux keeps a loaded library mapped after its file is removed, so the unregistration can
    // still be called below.
    std::filesystem::remove(copy);
    EXPECT_EQ(state(), "registrationBroken");
    ASSERT_EQ(unregister_server(), 0);
    EXPECT_EQ(state(), "notRegistered");
    platform::FileRegistry seeded(registry_root);
    // The unregistration took the entry away, so the key is built anew, this time with a number
    // where a path belongs.
    const RegistryKey key{RegistryRoot::LocalMachine, RegistryView::Bits64, server_key};
    ASSERT_EQ(seeded.create_key(key), 0u);
    ASSERT_EQ(seeded.set_value(key, u"", platform::dword_value(1)), 0u);
    EXPECT_EQ(state(), "probeUnavailable");
    ::unsetenv("ZELVO_REGISTRY_ROOT");
}

}  // namespace
}  // namespace zelvo::camera
