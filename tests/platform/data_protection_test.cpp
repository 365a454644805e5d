#include "platform/data_protection.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/encoding.hpp"
#include "platform/linux/key_file_data_protection.hpp"
#include "platform/sim/sim_data_protection.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
    const auto span = bytes_of(text);
    return {span.begin(), span.end()};
}

// What every back-end promises, run on each.
class DataProtectionContract : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "key file") protection_ = std::make_shared<KeyFileDataProtection>(folder_ / "zelvo/key");
        else protection_ = std::make_shared<SimDataProtection>();
    }
    testing::TempDir folder_;
    std::shared_ptr<DataProtection> protection_;
};

TEST_P(DataProtectionContract, SealedBytesOpenUnalteredAndOnlyThen) {
    const auto plain = bytes(std::string(64, 'a'));
    const auto sealed = protection_->seal(plain);
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_GT(sealed->size(), plain.size());
    EXPECT_EQ(protection_->unseal(*sealed), plain);
    EXPECT_EQ(protection_->unseal(plain), std::nullopt);
    EXPECT_EQ(protection_->unseal({}), std::nullopt);
    const auto empty = protection_->seal({});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(protection_->unseal(*empty), std::vector<std::uint8_t>{});
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, DataProtectionContract, ::testing::Values("key file", "sim"));

TEST(KeyFileDataProtection, RefusesEveryAlteredByteAndAForeignKey) {
    testing::TempDir folder;
    KeyFileDataProtection mine(folder / "mine.key");
    KeyFileDataProtection theirs(folder / "theirs.key");
    const auto sealed = mine.seal(bytes("token"));
    ASSERT_TRUE(sealed.has_value());
    ASSERT_EQ(sealed->size(), 1 + 12 + 5 + 16u);  // version, nonce, ciphertext, tag
    for (std::size_t at = 0; at < sealed->size(); ++at) {
        auto altered = *sealed;
        altered[at] ^= 0x01;
        EXPECT_EQ(mine.unseal(altered), std::nullopt) << "byte " << at;
    }
    ASSERT_TRUE(theirs.seal(bytes("x")).has_value());
    EXPECT_EQ(theirs.unseal(*sealed), std::nullopt);
    // Two seals of one value differ: each has its own nonce.
    EXPECT_NE(mine.seal(bytes("token")), sealed);
}

TEST(KeyFileDataProtection, CreatesTheKeyForTheUserAloneAndKeepsIt) {
    testing::TempDir folder;
    const testing::UmaskScope permissive(0);
    const auto file = folder / "config/zelvo/user-data.key";
    KeyFileDataProtection protection(file);
    EXPECT_EQ(protection.unseal(bytes(std::string(40, 'x'))), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file)) << "opening never makes a key";
    const auto sealed = protection.seal(bytes("secret"));
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(testing::mode_of(file) & 07777, 0600u);
    EXPECT_EQ(std::filesystem::file_size(file), 32u);
    EXPECT_EQ(KeyFileDataProtection(file).unseal(*sealed), bytes("secret"));
}

TEST(KeyFileDataProtection, FailsToSealWithoutAUsableKey) {
    testing::TempDir folder;
    testing::write_text(folder / "short.key", "too short");
    std::filesystem::create_directory(folder / "folder.key");
    std::filesystem::create_symlink(folder / "elsewhere", folder / "link.key");
    for (const char* name : {"short.key", "folder.key", "link.key"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(KeyFileDataProtection(folder / name).seal(bytes("t")).has_value());
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
    const auto none = KeyFileDataProtection(std::nullopt).seal(bytes("t"));
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), "the user has no configuration folder for a key");
}

TEST(KeyFileDataProtection, KeyLivesInTheUsersConfigurationFolder) {
    using Variables = std::map<std::string, std::string>;
    const struct {
        Variables variables;
        std::optional<std::filesystem::path> file;
    } cases[] = {
        {{{"XDG_CONFIG_HOME", "/x/config"}, {"HOME", "/home/u"}}, "/x/config/zelvo/user-data.key"},
        {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.config/zelvo/user-data.key"},
        {{{"HOME", "/home/u"}}, "/home/u/.config/zelvo/user-data.key"},
        {{{"HOME", ""}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto lookup = [&](std::string_view name) -> std::optional<std::string> {
            const auto found = c.variables.find(std::string(name));
            if (found == c.variables.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(user_key_file(lookup), c.file);
    }
}

TEST(SimDataProtection, FailsOnDemand) {
    SimDataProtection protection;
    protection.fail_with("no key today");
    EXPECT_EQ(protection.seal(bytes("t")), std::unexpected(std::string("no key today")));
    protection.fail_with(std::nullopt);
    EXPECT_TRUE(protection.seal(bytes("t")).has_value());
}

}  // namespace
}  // namespace zelvo::platform
