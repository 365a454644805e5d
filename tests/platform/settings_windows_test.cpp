#include "platform/linux/settings_windows.hpp"

#include <gtest/gtest.h>

namespace zelvo::platform {
namespace {

TEST(LinuxSettingsWindows, ReportNoWindowAndReadTheKernelsSessionId) {
    const std::pair<std::string_view, std::uint32_t> cases[] = {
        {"3\n", 3},
        {"4294967295", unknown_session_id},
        {"", unknown_session_id},
        {"-1", unknown_session_id},
        {"4294967296", unknown_session_id},
        {"12x", unknown_session_id},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(parse_session_id(text), id) << text;
    LinuxWindowGate gate;
    EXPECT_TRUE(gate.top_level_windows().empty());
    EXPECT_EQ(gate.inspect_window(1), std::nullopt);
    EXPECT_EQ(LinuxControlReader().read_controls(1, {50003}), std::nullopt);
}

}  // namespace
}  // namespace zelvo::platform
