/*
 * Pins the command table and its lookup to exact figures and exact bytes. The first test counts
 * the table by mode and by name length, the second looks each name up again, and the third feeds
 * the lookup near misses. A command added to the table needs new figures here.
 */
#include "hub/command_table.hpp"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace zelvo::hub {
namespace {

TEST(CommandTable, HoldsTheContractCountsAndLengths) {
    const auto table = command_table();
    ASSERT_EQ(table.size(), 467u);
    std::size_t sync = 0;
    std::map<std::size_t, std::size_t> by_length;
    for (const auto& command : table) {
        sync += command.mode == CommandMode::Sync ? 1 : 0;
        ++by_length[command.name.size()];
    }
    EXPECT_EQ(sync, 157u);
    // The counts add up to the 467 of the size check.
    const std::map<std::size_t, std::size_t> expected = {
        {12, 1},  {14, 2},  {15, 2},  {16, 4},  {17, 7},  {18, 13}, {19, 18}, {20, 20}, {21, 26},
        {22, 31}, {23, 30}, {24, 37}, {25, 50}, {26, 39}, {27, 41}, {28, 44}, {29, 22}, {30, 23},
        {31, 19}, {32, 13}, {33, 14}, {34, 3},  {35, 5},  {36, 1},  {37, 2},
    };
    EXPECT_EQ(by_length, expected);
}

TEST(CommandTable, FindsEveryNameAtItsOwnIndex) {
    const auto table = command_table();
    // Two equal names would fail here, as one lookup cannot return two indices.
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(std::string(table[i].name));
        EXPECT_EQ(find_command(table[i].name), i);
    }
}

TEST(CommandTable, MatchesOnlyExactBytes) {
    // Names have 12 to 37 bytes and none has 13, so the runs of 11, 13 and 38 letters fall on
    // lengths without a name.
    const std::string misses[] = {
        "",
        "Browser_stop",
        "browser_stop ",
        "browser_sto",
        "browser_stopx",
        " browser_stop",
        "BROWSER_STOP",
        std::string("browser_stop\0", 13),
        std::string(11, 'a'),
        std::string(13, 'a'),
        std::string(38, 'a'),
        "get_zelvocam_virtual_camera_readinesss",
        "plugin:event|listen",
    };
    for (const auto& name : misses) {
        SCOPED_TRACE(name);
        EXPECT_EQ(find_command(name), std::nullopt);
    }
    EXPECT_TRUE(find_command("browser_stop"));
    EXPECT_TRUE(find_command("get_zelvocam_virtual_camera_readiness"));
    EXPECT_TRUE(find_command("zelvo_backup_pick_restore_destination"));
}

}  // namespace
}  // namespace zelvo::hub
