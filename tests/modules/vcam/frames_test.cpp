// The frames file: the private path rule, the header test, and what a read accepts.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modules/vcam/frames.hpp"
#include "modules/vcam/picture.hpp"
#include "platform/utf16.hpp"
#include "vcam_test_support.hpp"

namespace zelvo::vcam {
namespace {

using testing::frames_path;
using testing::program_data;
using testing::u16;

bool accepts(const std::string& path, std::u16string* full = nullptr) {
    std::u16string ignored;
    return validate_frames_path(platform::utf16(path).c_str(), full ? full : &ignored);
}

TEST(FramesPath, FollowsThePrivateRootRule) {
    const std::string root = program_data().string() + "/ZelvoCam/vcam/";
    const std::string session = "session_" + std::string(24, 'a');
    const std::string frames = "frames_" + std::string(32, 'b');
    const struct {
        std::string path;
        bool accepted;
    } cases[] = {
        {root + session + "/" + frames + ".bin", true},
        {root + "session_" + std::string(24, 'F') + "/frames_" + std::string(32, '9') + ".bin", true},
        {root + session + "/" + frames + ".BIN", true},
        {root + session + "/" + frames + ".bin.", false},
        {root + "Session_" + std::string(24, 'a') + "/" + frames + ".bin", false},
        {root + session + "/Frames_" + std::string(32, 'b') + ".bin", false},
        {program_data().string() + "/zelvocam/vcam/" + session + "/" + frames + ".bin", false},  // exact prefix
        {root + "session_" + std::string(23, 'a') + "/" + frames + ".bin", false},
        {root + "session_" + std::string(25, 'a') + "/" + frames + ".bin", false},
        {root + "session_" + std::string(23, 'a') + "g/" + frames + ".bin", false},
        {root + session + "\\" + frames + ".bin", false},
        {root + session + "//" + frames + ".bin", true},
        {root + session + "/./" + frames + ".bin", true},
        {root + "x/../" + session + "/" + frames + ".bin", true},
        {root + session + "/../../vcam/" + session + "/" + frames + ".bin", true},
        {root + "../" + session + "/" + frames + ".bin", false},
        {root + session + "/" + frames + ".bin/..", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(accepts(c.path), c.accepted);
    }
}

TEST(FramesPath, AnswersTheFullFormAndLeavesTheOutputAloneOnRefusal) {
    const auto good = frames_path();
    std::u16string full = u"untouched";
    ASSERT_TRUE(accepts(
        good.parent_path().string() + "/../" + good.parent_path().filename().string() + "/" + good.filename().string(),
        &full));
    EXPECT_EQ(full, u16(good));
    full = u"untouched";
    EXPECT_FALSE(accepts("/etc/passwd", &full));
    EXPECT_EQ(full, u"untouched");
    EXPECT_FALSE(validate_frames_path(nullptr, &full));
    EXPECT_FALSE(validate_frames_path(u16(good).c_str(), nullptr));
}

TEST(FramesPath, JudgesARelativePathByItsFullForm) {
    const auto folder = frames_path().parent_path();
    std::filesystem::create_directories(folder);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    EXPECT_TRUE(accepts(frames_path().filename().string()));
    EXPECT_TRUE(accepts("./" + frames_path().filename().string()));
    std::filesystem::current_path(previous);
}

TEST(FramesPath, RefusesAFullPathOf260Characters) {
    // The ProgramData value itself may be at most 259 characters; a path whose full form
    // would pass 259 is refused whatever its tail.
    const auto saved = program_data().string();
    const std::string long_root = "/" + std::string(200, 'p');
    ::setenv("ProgramData", long_root.c_str(), 1);
    EXPECT_FALSE(accepts(long_root + "/ZelvoCam/vcam/session_" + std::string(24, 'a') + "/frames_" +
                         std::string(32, 'b') + ".bin"));
    ::setenv("ProgramData", "", 1);
    EXPECT_FALSE(
        accepts("/ZelvoCam/vcam/session_" + std::string(24, 'a') + "/frames_" + std::string(32, 'b') + ".bin"));
    ::setenv("ProgramData", saved.c_str(), 1);
}

// A reader whose clock the test sets.
std::atomic<std::uint64_t> manual_now{0};
std::uint64_t manual_clock() { return manual_now.load(); }

struct Reader {
    FramesFile file{manual_clock};
    std::vector<std::uint8_t> frame;
    bool read() { return file.read_current_frame(frame.data(), static_cast<std::uint32_t>(frame.size())); }
};

class FramesFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::reset_machine_state();
        testing::write_frames_file(path_);
        manual_now = 10'000'000'000;
        reader_.frame.assign(nv12_bytes(64, 32), 0);
    }
    std::filesystem::path path_ = frames_path();
    Reader reader_;
};

TEST_F(FramesFileTest, ReadsTheCurrentSlotWhileItIsFresh) {
    reader_.file.attach(u16(path_), true);
    ASSERT_TRUE(reader_.file.attached());
    EXPECT_NE(testing::log_text().find("attached to " + path_.string() + " (64x32 alive=0)"), std::string::npos);
    const struct {
        const char* name;
        std::uint64_t sequence;
        std::uint32_t slot;
        std::uint64_t published;
        std::uint32_t alive;
        bool delivered;
    } cases[] = {
        {"fresh", 7, 1, 9'500'000'000, 1, true},
        {"exactly one second old", 7, 2, 9'000'000'000, 1, true},
        {"one nanosecond older", 7, 2, 8'999'999'999, 1, false},
        {"from the future", 7, 1, 10'000'000'001, 1, false},
        {"no publish time", 7, 1, 0, 1, false},
        {"nothing published", 0, 1, 9'500'000'000, 1, false},
        {"not alive", 7, 1, 9'500'000'000, 0, false},
        {"slot out of range", 7, 3, 9'500'000'000, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::publish(path_, c.sequence, c.slot, c.published, c.alive);
        std::fill(reader_.frame.begin(), reader_.frame.end(), 0);
        EXPECT_EQ(reader_.read(), c.delivered);
        if (c.delivered) {
            EXPECT_EQ(reader_.frame.front(), 0x40 + c.slot);
        }
    }
}

TEST_F(FramesFileTest, RefusesABufferSmallerThanAFrameAndAStoppedClock) {
    reader_.file.attach(u16(path_), true);
    testing::publish(path_, 1, 0, 9'500'000'000);
    EXPECT_FALSE(reader_.file.read_current_frame(reader_.frame.data(), nv12_bytes(64, 32) - 1));
    manual_now = 0;
    EXPECT_FALSE(reader_.read());
}

std::string header_field_bytes(std::size_t offset, std::uint32_t value, std::uint32_t width = 64) {
    FramesHeader header{};
    std::memcpy(header.magic, "ZVCF", 4);
    header.version = 3;
    header.width = width;
    header.height = 32;
    header.fps_numerator = 30;
    header.fps_denominator = 1;
    header.slot_count = 3;
    header.frame_bytes = nv12_bytes(width, 32);
    header.header_bytes = 96;
    if (offset != SIZE_MAX) std::memcpy(reinterpret_cast<char*>(&header) + offset, &value, 4);
    return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

TEST(FramesHeader, ChecksEveryFixedField) {
    const std::uint64_t size = 96 + 3 * nv12_bytes(64, 32);
    const struct {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
        bool valid;
    } cases[] = {
        {"as written", SIZE_MAX, 0, true},   {"magic", 0, 0x46435A5A, false},
        {"version 2", 4, 2, false},          {"odd width", 8, 63, false},
        {"width 1922", 8, 1922, false},      {"height 0", 12, 0, false},
        {"height 1082", 12, 1082, false},    {"numerator 0", 16, 0, false},
        {"denominator 0", 20, 0, false},     {"1001 per second", 16, 1001, false},
        {"1000 per second", 16, 1000, true}, {"reserved", 24, 1, false},
        {"two slots", 28, 2, false},         {"frame bytes", 32, nv12_bytes(64, 32) + 1, false},
        {"header bytes", 36, 88, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = header_field_bytes(c.offset, c.value);
        FramesHeader header{};
        std::memcpy(&header, bytes.data(), sizeof header);
        EXPECT_EQ(FramesHeader::is_valid(header, size), c.valid);
    }
    FramesHeader header{};
    std::memcpy(&header, header_field_bytes(SIZE_MAX, 0).data(), sizeof header);
    EXPECT_FALSE(FramesHeader::is_valid(header, size - 1));
}

TEST_F(FramesFileTest, ShortFilesAreToldApart) {
    const struct {
        std::size_t size;
        const char* message;
    } cases[] = {
        {87, "frames file is too short: "},
        {88, "frames file header rejected: magic=4643565A version=3 size=88"},
        {95, "frames file header rejected: magic=4643565A version=3 size=95"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        testing::reset_machine_state();
        testing::write_frames_file(path_);
        ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(c.size)), 0);
        reader_.file.attach(u16(path_), true);
        EXPECT_FALSE(reader_.file.attached());
        EXPECT_NE(testing::log_text().find(c.message), std::string::npos) << testing::log_text();
    }
}

TEST_F(FramesFileTest, RefusesFilesThatResolveElsewhereOrOthersMayWrite) {
    const auto linked_file = frames_path('d');
    std::filesystem::create_directories(linked_file.parent_path());
    std::filesystem::create_symlink(path_, linked_file);
    // A session folder that is a link to a folder outside the root.
    const auto outside = program_data() / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::copy_file(path_, outside / path_.filename());
    const auto through_link = frames_path('e');
    std::filesystem::create_directory_symlink(outside, through_link.parent_path());
    // A link inside the root to another session is judged by where it lands, which passes.
    const auto other_session = frames_path('f');
    std::filesystem::create_directory_symlink(path_.parent_path(), other_session.parent_path());

    const struct {
        std::filesystem::path path;
        const char* message;
    } cases[] = {
        {through_link, "frames file resolved outside private IPC root: "},
        {linked_file, "not present (40)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        reader_.file.attach(u16(c.path), true);
        EXPECT_FALSE(reader_.file.attached());
        EXPECT_NE(testing::log_text().find(c.message), std::string::npos);
    }

    reader_.file.attach(u16(other_session), true);
    EXPECT_TRUE(reader_.file.attached());

    ::chmod(path_.c_str(), 0664);
    reader_.file.attach(u16(path_), true);
    EXPECT_FALSE(reader_.file.attached());
    ::chmod(path_.c_str(), 0644);
    ::chmod(path_.parent_path().c_str(), 0757);
    reader_.file.attach(u16(path_), true);
    EXPECT_FALSE(reader_.file.attached());
    EXPECT_NE(testing::log_text().find("frames file or session folder writable by others: "), std::string::npos);
    ::chmod(path_.parent_path().c_str(), 0755);
    reader_.file.attach(u16(path_), true);
    EXPECT_TRUE(reader_.file.attached());
}

TEST_F(FramesFileTest, ATruncatedFileGivesNoFrameInsteadOfACrash) {
    reader_.file.attach(u16(path_), true);
    testing::publish(path_, 3, 2, 9'500'000'000);
    ASSERT_TRUE(reader_.read());
    ASSERT_EQ(::truncate(path_.c_str(), 0), 0);
    EXPECT_FALSE(reader_.read());
    EXPECT_FALSE(reader_.file.attached());
    EXPECT_NE(testing::log_text().find("frames file cut short while mapped"), std::string::npos);
}

TEST_F(FramesFileTest, ReadFrameForTestChecksItsArguments) {
    testing::publish(path_, 3, 1, performance_counter_ns());
    std::vector<std::uint8_t> buffer(nv12_bytes(642, 480), 0xEE);
    const auto path = u16(path_);
    EXPECT_EQ(read_frame_for_test(path.c_str(), buffer.data(), 641, 480, 0, performance_counter_ns), 0);
    EXPECT_EQ(buffer.front(), 0xEE);
    EXPECT_EQ(read_frame_for_test(nullptr, buffer.data(), 64, 32, 0, performance_counter_ns), 0);
    EXPECT_EQ(buffer.front(), 0xEE);

    EXPECT_EQ(read_frame_for_test(path.c_str(), buffer.data(), 64, 32, 0, performance_counter_ns), 1);
    EXPECT_EQ(buffer.front(), 0x41);

    std::vector<std::uint8_t> expected(nv12_bytes(66, 32));
    draw_no_signal(expected.data(), 66, 32, 20);
    std::vector<std::uint8_t> drawn(expected.size());
    EXPECT_EQ(read_frame_for_test(path.c_str(), drawn.data(), 66, 32, 20, performance_counter_ns), 0);
    EXPECT_EQ(drawn, expected);
}

}  // namespace
}  // namespace zelvo::vcam
