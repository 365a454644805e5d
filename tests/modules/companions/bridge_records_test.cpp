// The pairing record with its sealed token, the hub instance identifier and the endpoint file.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/encoding.hpp"
#include "modules/companions/bridge_records.hpp"
#include "platform/linux/key_file_data_protection.hpp"
#include "platform/linux/xdg_known_folders.hpp"
#include "platform/sim/fake_environment.hpp"
#include "platform/sim/sim_data_protection.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"
#include "support/unprivileged_user.hpp"

namespace zelvo::companions {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Sixty-four bytes is the one length at which a token stored in plain form is accepted, as the
// second test below shows, so a change of this length changes what the tests cover.
const std::string plain_session_token(64, 'c');

// Reads the member straight from the JSON, past read_bridge_file, to show what is really on disk.
// A null comes back as "(null)", which no sealed value can equal because parentheses are not in
// the Base64 alphabet.
std::string stored_token(const std::filesystem::path& path) {
    const auto value = json::parse(zelvo::testing::read_text(path));
    const auto& member = value->value()["sessionToken"];
    return member.is_null() ? "(null)" : member.get<std::string>();
}

// Uses the key file protection of the Linux platform with a key inside the temporary folder, so
// sealing and opening go through real files.
TEST(BridgeFile, SealsTheTokenAndOpensItAgain) {
    zelvo::testing::TempDir folder;
    platform::KeyFileDataProtection protection(folder / "key");
    // The test doesn't create the companions folder; write_bridge_file has to.
    const auto path = folder / "companions/bridge.json";
    const BridgeRecord record{.hub_instance_id = "hub-0011223344556677", .session_token = plain_session_token};
    ASSERT_TRUE(write_bridge_file(path, record, protection).has_value());
    const std::string text = zelvo::testing::read_text(path);
    EXPECT_THAT(text, Not(HasSubstr(plain_session_token)));
    // The sealed text has to be longer than 64 characters, because a stored value of exactly 64
    // can be taken for a plain token.
    EXPECT_GT(stored_token(path).size(), 64u);
    EXPECT_TRUE(decode_base64(stored_token(path)).has_value());
    EXPECT_EQ(read_bridge_file(path, protection), record);

    // An altered sealed value does not open, and is no plain token either.
    std::string altered = stored_token(path);
    // Swaps one character for another letter of the Base64 alphabet. The text still decodes and
    // keeps its length, so it is the unsealing that has to notice the change.
    altered[10] = altered[10] == 'A' ? 'B' : 'A';
    zelvo::testing::write_text(path, R"({"hubInstanceId":"h","sessionToken":")" + altered + "\"}");
    // An unusable token costs only the token: the record is still read and keeps its hub
    // identifier, so the hub can pair again under the same one.
    EXPECT_EQ(read_bridge_file(path, protection), (BridgeRecord{.hub_instance_id = "h"}));
}

// Each case is read and then saved again. A plain token of the right length is kept and leaves the
// plain form at that save; values of other lengths read as no token, and the save writes null in
// their place.
TEST(BridgeFile, TakesAPlainTokenOfSixtyFourBytesOnlyAndSealsItAtTheNextSave) {
    zelvo::testing::TempDir folder;
    platform::SimDataProtection protection;
    const auto path = folder / "bridge.json";
    const struct {
        std::string stored;
        std::optional<std::string> read;
    } cases[] = {
        {std::string(64, 'a'), std::string(64, 'a')},  // also valid Base64 that does not unseal
        {std::string(63, 'a'), std::nullopt},
        {std::string(65, 'a'), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.size());
        zelvo::testing::write_text(path, R"({"sessionToken":")" + c.stored + "\"}");
        // The file has no hubInstanceId, and it still gives a record.
        const auto read = read_bridge_file(path, protection);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->session_token, c.read);
        ASSERT_TRUE(write_bridge_file(path, *read, protection).has_value());
        // The simulated seal is a readable prefix before the token, all in Base64. For 64
        // characters that is 11 + 64 = 75 bytes, stored as 100 characters.
        if (c.read) EXPECT_EQ(stored_token(path), encode_base64(bytes_of("sim-sealed:" + *c.read)));
        else EXPECT_EQ(stored_token(path), "(null)");
    }
}

// Sealing has to succeed before the file is touched; otherwise a failure would cost the record
// already there.
TEST(BridgeFile, ASealerThatFailsWritesNothing) {
    zelvo::testing::TempDir folder;
    platform::SimDataProtection protection;
    const auto path = folder / "bridge.json";
    // Known content, so the check after the failure can tell an untouched file from one that was
    // emptied or replaced.
    zelvo::testing::write_text(path, "{}");
    protection.fail_with("no key today");
    const auto written =
        write_bridge_file(path, {.hub_instance_id = "h", .session_token = plain_session_token}, protection);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(zelvo::testing::english(written.error()), "could not prepare the local registry: no key today");
    EXPECT_EQ(zelvo::testing::read_text(path), "{}");
    // The protection is still set to fail. A record without a token has nothing to seal, so the
    // save doesn't depend on it.
    EXPECT_TRUE(write_bridge_file(path, {.hub_instance_id = "h"}, protection).has_value()) << "no token, no seal";
}

// An identifier is made only when the record has none, so the hub keeps the one it has already
// shown to the game.
TEST(HubInstanceId, MadeOnceFromTheRandomSource) {
    BridgeRecord record;
    ASSERT_TRUE(new_hub_instance_id(record).has_value());
    // Four characters of "hub-" and sixteen more.
    EXPECT_EQ(record.hub_instance_id.size(), 20u);
    EXPECT_TRUE(record.hub_instance_id.starts_with("hub-"));
    BridgeRecord kept{.hub_instance_id = "x"};
    FailingRandom failing;
    // A record that already has an identifier succeeds even with a failing source.
    EXPECT_TRUE(new_hub_instance_id(kept, failing).has_value());
    EXPECT_EQ(kept.hub_instance_id, "x");
    BridgeRecord empty;
    const auto failed = new_hub_instance_id(empty, failing);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(zelvo::testing::english(failed.error()), "The system could not create a secure key for pairing.");
    // After a failure the record is as it was, with no half-made identifier that a later save
    // could store.
    EXPECT_EQ(empty, BridgeRecord{});
}

// The descriptor must be at most 4096 bytes and hold one JSON value with the exact protocol text,
// a port from 1 to 65535 and a token of 64 lower-case hexadecimal characters. Unknown members are
// ignored, but a repeated known one is refused.
TEST(BridgeEndpoint, ReadsOnlyAUsableDescriptor) {
    zelvo::testing::TempDir folder;
    const auto path = folder / "endpoint.json";
    const std::string listener(64, 'f');
    // The pieces go into the text as they are, which lets a case pass a port of -1 or add a second
    // port member.
    const auto endpoint = [&](std::string_view port, std::string_view token_text, std::string_view extra = "") {
        return R"({"protocol":"zelvo-companions-bridge/1","port":)" + std::string(port) + R"(,"listenerToken":")" +
               std::string(token_text) + "\"" + std::string(extra) + "}";
    };
    // 135 bytes long. The two size cases pad it with blanks, which are allowed after the value, so
    // only the total of 4096 or 4097 decides them.
    const std::string valid = endpoint("4242", listener);
    const struct {
        std::string name;
        std::string text;
        bool usable;
    } cases[] = {
        {"valid", valid, true},
        {"extra members", endpoint("4242", listener, R"(,"version":3,"nested":{"a":[1]})"), true},
        {"array form", R"(["zelvo-companions-bridge/1",1,")" + listener + "\"]", true},
        {"port 65535", endpoint("65535", listener), true},
        {"4096 bytes", valid + std::string(4096 - valid.size(), ' '), true},
        {"4097 bytes", valid + std::string(4097 - valid.size(), ' '), false},
        {"port 0", endpoint("0", listener), false},
        {"port 65536", endpoint("65536", listener), false},
        {"port -1", endpoint("-1", listener), false},
        {"upper-case token", endpoint("1", std::string(63, 'a') + "A"), false},
        {"63 characters", endpoint("1", std::string(63, 'a')), false},
        {"65 characters", endpoint("1", std::string(65, 'a')), false},
        {"protocol case", R"({"protocol":"Zelvo-companions-bridge/1","port":1,"listenerToken":")" + listener + "\"}",
         false},
        {"repeated member", endpoint("1", listener, R"(,"port":2)"), false},
        {"missing member", R"({"protocol":"zelvo-companions-bridge/1","port":1})", false},
        {"a second value", valid + " {}", false},
        {"trailing blanks", valid + " \n\n", true},
        {"byte-order mark", "\xEF\xBB\xBF" + valid, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zelvo::testing::write_text(path, c.text);
        // Sets a mode that the owner and permission check accepts, whatever the umask is, so that
        // the text alone decides the result.
        std::filesystem::permissions(path, std::filesystem::perms(0644));
        EXPECT_EQ(read_bridge_endpoint(path).has_value(), c.usable);
    }
    EXPECT_FALSE(read_bridge_endpoint(folder / "missing.json").has_value());
    // A folder in place of the file gives no endpoint, just like a missing file.
    EXPECT_FALSE(read_bridge_endpoint(folder.path()).has_value());
}

// An absolute LOCALAPPDATA wins. When it is unset, empty or relative, the user's data folder is
// taken: XDG_DATA_HOME, or .local/share under HOME. With none of these there is no path at all.
TEST(BridgeEndpoint, LivesUnderLocalAppDataOrTheUsersDataFolder) {
    const struct {
        std::optional<std::string> local_app_data, data_home, home;
        std::optional<std::filesystem::path> path;
    } cases[] = {
        {"/win/local", "/xdg", "/home/u", "/win/local/VELUMAR/bridge/endpoint.json"},
        {std::nullopt, "/xdg", "/home/u", "/xdg/VELUMAR/bridge/endpoint.json"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/VELUMAR/bridge/endpoint.json"},
        // An empty or relative value would name a folder under whatever the working folder is.
        {"", "/xdg", std::nullopt, "/xdg/VELUMAR/bridge/endpoint.json"},
        {"relative", "/xdg", std::nullopt, "/xdg/VELUMAR/bridge/endpoint.json"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local_app_data.value_or("(unset)"));
        platform::FakeEnvironment environment;
        // Set only when the case has a value, because an unset variable and an empty one are
        // separate cases here.
        if (c.local_app_data) environment.set("LOCALAPPDATA", *c.local_app_data);
        if (c.data_home) environment.set("XDG_DATA_HOME", *c.data_home);
        if (c.home) environment.set("HOME", *c.home);
        EXPECT_EQ(bridge_endpoint_path(environment, platform::XdgKnownFolders(environment)), c.path);
    }
}

// Another local user could otherwise point the hub, and its session token, at a port of theirs.
TEST(BridgeEndpoint, ReadsOnlyAFileOfThisUserThatNoOneElseMayChange) {
    // The mode table covers write permission for others, the link covers indirection, and the last
    // part covers ownership, which can only be tried as root.
    zelvo::testing::TempDir folder;
    const auto path = folder / "endpoint.json";
    zelvo::testing::write_text(
        path, R"({"protocol":"zelvo-companions-bridge/1","port":9,"listenerToken":")" + std::string(64, '0') + "\"}");
    // A write bit for the group or for others makes the file unusable: 0620 and 0602 each have one
    // of them. Read bits don't matter, and 0400 shows that the owner needs no write bit either.
    const struct {
        unsigned mode;
        bool usable;
    } cases[] = {{0600, true}, {0644, true}, {0400, true}, {0620, false}, {0602, false}, {0666, false}};
    for (const auto& c : cases) {
        // The trace prints the mode in decimal, so 0620 appears as 400.
        SCOPED_TRACE(c.mode);
        std::filesystem::permissions(path, std::filesystem::perms(c.mode));
        EXPECT_EQ(read_bridge_endpoint(path).has_value(), c.usable);
    }

    // A link is followed to the file it names, which is checked in its turn.
    std::filesystem::permissions(path, std::filesystem::perms(0600));
    std::filesystem::create_symlink(path, folder / "link.json");
    EXPECT_TRUE(read_bridge_endpoint(folder / "link.json").has_value());

    // Read by a user of its own: root's file, readable by all, directly and through the link,
    // and the same text in a file of that user's.
    using zelvo::testing::unprivileged_uid;
    // Leaves the test at this point for an ordinary user. The checks above have already run,
    // though the test is reported as skipped.
    if (!zelvo::testing::running_as_root()) GTEST_SKIP() << "a file of another user needs root";
    // Everyone may read the file and only its owner may write it, so the refusals below come from
    // the owner and not from the mode.
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    std::filesystem::copy_file(path, folder / "own.json");
    ASSERT_EQ(::chown((folder / "own.json").c_str(), unprivileged_uid, zelvo::testing::unprivileged_gid), 0);
    // Without access to the folder every read by the other user would fail, and the two refusals
    // would prove nothing. The read of own.json that succeeds shows that the access works.
    zelvo::testing::open_to_every_user(folder.path());
    zelvo::testing::as_unprivileged_user([&] {
        EXPECT_FALSE(read_bridge_endpoint(path).has_value());
        EXPECT_FALSE(read_bridge_endpoint(folder / "link.json").has_value());
        EXPECT_TRUE(read_bridge_endpoint(folder / "own.json").has_value());
    });
}

}  // namespace
}  // namespace zelvo::companions
