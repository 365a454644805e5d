// The diagnostic log's file lines.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "modules/vcam/vcam_log.hpp"
#include "vcam_test_support.hpp"

namespace zelvo::vcam {
namespace {

std::filesystem::path logs() { return testing::program_data() / "ZelvoCam" / "logs"; }

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { testing::reset_machine_state(); }
};

TEST_F(LogTest, WritesOneLinePerMessage) {
    vcam_log("attached to %s (%ux%u alive=%u)", "/x", 64u, 32u, 1u);
    const auto text = testing::log_text();
    // "hh:mm:ss.mmm [vcam_tests pid N sess N] message\r\n"
    ASSERT_GT(text.size(), 13u);
    EXPECT_EQ(text[2], ':');
    EXPECT_EQ(text[5], ':');
    EXPECT_EQ(text[8], '.');
    EXPECT_EQ(text.find("\r\n"), text.size() - 2);
    EXPECT_NE(text.find(" [vcam_tests pid " + std::to_string(::getpid()) + " sess "), std::string::npos);
    EXPECT_TRUE(text.ends_with("] attached to /x (64x32 alive=1)\r\n")) << text;
}

TEST_F(LogTest, CutsLongMessagesAndDropsLinesTooLongInUtf8) {
    vcam_log("%s", std::string(2000, 'x').c_str());
    const auto text = testing::log_text();
    EXPECT_NE(text.find(std::string(1023, 'x') + "\r\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(1024, 'x')), std::string::npos);

    std::string wide;
    for (int i = 0; i < 1000; ++i) wide += "\xE2\x82\xAC";  // 1000 euro signs, 3000 bytes
    vcam_log("%s", wide.c_str());
    EXPECT_EQ(testing::log_text(), text);
}

TEST_F(LogTest, FallsBackBesideAndNeverFollowsALink) {
    std::filesystem::create_directories(logs() / "vcam.log");  // cannot be opened as a file
    vcam_log("into the fallback");
    EXPECT_NE(read(logs() / "vcam_svc.log").find("into the fallback"), std::string::npos);

    testing::reset_machine_state();
    const auto elsewhere = testing::program_data() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(testing::program_data() / "ZelvoCam");
    std::filesystem::create_directory_symlink(elsewhere, logs());
    vcam_log("through a link");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    std::filesystem::remove(logs());

    std::filesystem::create_directories(logs());
    std::filesystem::create_symlink(elsewhere / "target.log", logs() / "vcam.log");
    vcam_log("to a linked file");
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "target.log"));
    EXPECT_NE(read(logs() / "vcam_svc.log").find("to a linked file"), std::string::npos);
}

TEST_F(LogTest, WithoutProgramDataOnlyTheDebuggerOutput) {
    const std::string saved = std::getenv("ProgramData");
    ::unsetenv("ProgramData");
    ::testing::internal::CaptureStderr();
    vcam_log("nowhere to go");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ZelvoCamVCam] nowhere to go\n");
    ::setenv("ProgramData", saved.c_str(), 1);
    EXPECT_FALSE(std::filesystem::exists(testing::program_data() / "ZelvoCam"));
}

}  // namespace
}  // namespace zelvo::vcam
