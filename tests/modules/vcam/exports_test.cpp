// The shared library through its exports, as the camera engine and the frame server meet
// it: the frame server is the platform's stand-in in this process, the frames come from the
// writer program.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "modules/vcam/camera_config.hpp"
#include "modules/vcam/frames.hpp"
#include "modules/vcam/picture.hpp"
#include "platform/com/virtual_camera.hpp"
#include "platform/sim/file_registry.hpp"
#include "support/test_support.hpp"
#include "vcam_test_support.hpp"

extern char** environ;

namespace zelvo::vcam {
namespace {

// The registry the library's exports write the configuration into.
platform::Registry& exports_registry() { return platform::process_registry(); }

using namespace platform::com;
using namespace platform::mf;
using testing::u16;

struct Library {
    void* handle = ::dlopen(ZELVOCAM_VCAM_PATH, RTLD_NOW | RTLD_LOCAL);
    template <class F>
    F get(const char* name) {
        return reinterpret_cast<F>(::dlsym(handle, name));
    }
    using Control = HRESULT (*)(const char16_t*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
    Control start = get<Control>("ZelvoCamVCamStart");
    Control publish = get<Control>("ZelvoCamVCamPublish");
    HRESULT (*unpublish)() = get<HRESULT (*)()>("ZelvoCamVCamUnpublish");
    HRESULT (*stop)() = get<HRESULT (*)()>("ZelvoCamVCamStop");
    HRESULT (*probe)() = get<HRESULT (*)()>("ZelvoCamVCamProbe");
    std::uint32_t (*version)() = get<std::uint32_t (*)()>("ZelvoCamVCamProtocolVersion");
    HRESULT (*register_server)() = get<HRESULT (*)()>("DllRegisterServer");
    HRESULT (*unregister_server)() = get<HRESULT (*)()>("DllUnregisterServer");
};

Library& library() {
    static Library loaded;
    return loaded;
}

// A writer process, ended when the test is done with it.
class Writer {
public:
    Writer(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, const char* mode,
           double seconds = 30) {
        const std::string w = std::to_string(width), h = std::to_string(height), s = std::to_string(seconds);
        const char* argv[] = {
            ZELVO_VCAM_WRITER_PATH, path.c_str(), w.c_str(), h.c_str(), "30", "1", mode, s.c_str(), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // Published once the sequence moves.
        const bool published = zelvo::testing::eventually([&] {
            std::ifstream in(path, std::ios::binary);
            std::uint64_t sequence = 0;
            in.seekg(40);
            return in.read(reinterpret_cast<char*>(&sequence), 8) && sequence > 0;
        });
        EXPECT_TRUE(published) << "the writer published nothing";
    }
    ~Writer() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // A writer started in "truncate" mode cuts its file to the header.
    void ask_for_cut() const { ::kill(pid_, SIGUSR1); }

private:
    pid_t pid_ = -1;
};

std::vector<std::uint8_t> sample_bytes(IMFVirtualCamera* camera) {
    ComPtr<IMFSample> sample;
    EXPECT_EQ(frame_server::pull_sample(camera, sample), S_OK);
    return sample ? testing::bytes_of(sample.get()) : std::vector<std::uint8_t>();
}

bool uniform(const std::vector<std::uint8_t>& bytes) {
    return !bytes.empty() &&
           std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == bytes.front(); });
}

bool is_no_signal(const std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> card(bytes.size());
    for (std::uint64_t counter : {0ull, 15ull}) {
        draw_no_signal(card.data(), width, height, counter);
        if (card == bytes) return true;
    }
    return false;
}

// Starts the camera on a frames file and answers it as the frame server holds it.
ComPtr<IMFVirtualCamera> started_camera(const std::filesystem::path& frames, std::uint32_t width,
                                        std::uint32_t height) {
    EXPECT_EQ(library().start(u16(frames).c_str(), width, height, 30, 1), S_OK);
    auto cameras = frame_server::running_cameras();
    EXPECT_EQ(cameras.size(), 1u);
    return cameras.empty() ? nullptr : cameras[0];
}

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::reset_machine_state();
        ASSERT_TRUE(library().handle) << ::dlerror();
    }
    void TearDown() override { (void)library().stop(); }
};

TEST_F(ExportsTest, ExportsOnlyItsFunctions) {
    std::set<std::string> names;
    std::FILE* listing = ::popen("nm -D --defined-only " ZELVOCAM_VCAM_PATH, "r");
    ASSERT_TRUE(listing);
    char line[512];
    while (std::fgets(line, sizeof line, listing)) {
        std::string text(line);
        text.erase(text.find_last_not_of("\n") + 1);
        names.insert(text.substr(text.rfind(' ') + 1));
    }
    ::pclose(listing);
    const std::set<std::string> expected = {"ZelvoCamVCamProtocolVersion",
                                            "ZelvoCamVCamProbe",
                                            "ZelvoCamVCamStart",
                                            "ZelvoCamVCamPublish",
                                            "ZelvoCamVCamUnpublish",
                                            "ZelvoCamVCamStop",
                                            "ZelvoCamVCamValidateFramesPathForTest",
                                            "ZelvoCamVCamReadFrameForTest",
                                            "DllGetClassObject",
                                            "DllCanUnloadNow",
                                            "DllRegisterServer",
                                            "DllUnregisterServer"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(library().version(), 3u);
}

TEST_F(ExportsTest, StartAndPublishCheckTheirArguments) {
    const auto path = u16(testing::frames_path());
    const struct {
        const char* name;
        const char16_t* path;
        std::uint32_t width, height, numerator, denominator;
        HRESULT result;
    } cases[] = {
        {"no path", nullptr, 640, 480, 30, 1, E_INVALIDARG},
        {"width 1922", path.c_str(), 1922, 480, 30, 1, E_INVALIDARG},
        {"odd width", path.c_str(), 641, 480, 30, 1, E_INVALIDARG},
        {"height 1081", path.c_str(), 640, 1081, 30, 1, E_INVALIDARG},
        {"height 0", path.c_str(), 640, 0, 30, 1, E_INVALIDARG},
        {"numerator 0", path.c_str(), 640, 480, 0, 1, E_INVALIDARG},
        {"denominator 0", path.c_str(), 640, 480, 30, 0, E_INVALIDARG},
        {"1001 per second", path.c_str(), 640, 480, 1001, 1, E_INVALIDARG},
        {"outside the root", u"/tmp/frames.bin", 640, 480, 30, 1, E_ACCESSDENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(library().start(c.path, c.width, c.height, c.numerator, c.denominator), c.result);
        EXPECT_EQ(library().publish(c.path, c.width, c.height, c.numerator, c.denominator), c.result);
    }
    EXPECT_EQ(testing::log_text(), "");  // refusals are not logged
    EXPECT_EQ(library().unpublish(), S_FALSE);
    EXPECT_EQ(library().stop(), S_FALSE);
    EXPECT_EQ(library().publish(path.c_str(), 1920, 1080, 1000, 1), E_UNEXPECTED);
    EXPECT_NE(testing::log_text().find("hr=0x8000FFFF"), std::string::npos);
    EXPECT_EQ(read_camera_config(exports_registry()).numerator, 1000u);  // written all the same
}

TEST_F(ExportsTest, ProbeFollowsTheRegistration) {
    EXPECT_EQ(library().probe(), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(library().register_server(), S_OK);
    EXPECT_EQ(library().probe(), S_OK);
    EXPECT_EQ(library().unregister_server(), S_OK);
    EXPECT_EQ(library().unregister_server(), S_OK);
    EXPECT_EQ(library().probe(), REGDB_E_CLASSNOTREG);
}

TEST_F(ExportsTest, AFailedStartLeavesNoCamera) {
    ASSERT_EQ(library().register_server(), S_OK);
    const auto path = u16(testing::frames_path());
    frame_server::fail_next(frame_server::Call::Start, E_FAIL);
    EXPECT_EQ(library().start(path.c_str(), 64, 32, 30, 1), E_FAIL);
    EXPECT_NE(testing::log_text().find("IMFVirtualCamera::Start failed 0x80004005"), std::string::npos);
    EXPECT_TRUE(frame_server::running_cameras().empty());
    EXPECT_EQ(library().start(path.c_str(), 64, 32, 30, 1), S_OK);
    EXPECT_EQ(library().start(path.c_str(), 128, 64, 30, 1), S_FALSE);
    const auto config = read_camera_config(exports_registry());
    EXPECT_EQ(config.width, 64u);  // the second Start wrote nothing
    EXPECT_EQ(config.height, 32u);
    EXPECT_EQ(frame_server::running_cameras().size(), 1u);
    EXPECT_EQ(library().stop(), S_OK);
    EXPECT_TRUE(frame_server::running_cameras().empty());
}

TEST_F(ExportsTest, TheFrameServerShowsTheWritersFrames) {
    ASSERT_EQ(library().register_server(), S_OK);
    const auto first = testing::frames_path('1', '1');
    Writer writer(first, 320, 240, "race");
    const auto started = started_camera(first, 320, 240);
    ASSERT_TRUE(started);
    IMFVirtualCamera* camera = started.get();

    // Racing a writer that publishes as fast as it can: every sample is one whole frame,
    // never a mix of two; a read that sees the sequence move four times gives NO SIGNAL, which
    // on a busy machine many reads in a row may, so sampling goes on until whole frames came.
    int samples = 0;
    int frames = 0;
    int torn = 0;
    const bool shown = zelvo::testing::eventually([&] {
        const auto bytes = sample_bytes(camera);
        ++samples;
        if (bytes.size() != nv12_bytes(320, 240) || (!is_no_signal(bytes, 320, 240) && !uniform(bytes))) ++torn;
        else if (!is_no_signal(bytes, 320, 240)) ++frames;
        return samples >= 100 && frames > 0;
    });
    EXPECT_TRUE(shown) << frames << " whole frames in " << samples << " samples";
    EXPECT_EQ(torn, 0) << "torn or missized frames in " << samples << " samples";

    // A new file of another size after Publish: fitted into the running 320 x 240 stream.
    const auto second = testing::frames_path('2', '2');
    Writer other(second, 160, 120, "paced");
    ASSERT_EQ(library().publish(u16(second).c_str(), 160, 120, 30, 1), S_OK);
    const auto fitted = sample_bytes(camera);
    EXPECT_FALSE(is_no_signal(fitted, 320, 240));
    EXPECT_TRUE(uniform(std::vector<std::uint8_t>(fitted.begin(), fitted.begin() + 320 * 240)));

    ASSERT_EQ(library().unpublish(), S_OK);
    EXPECT_TRUE(is_no_signal(sample_bytes(camera), 320, 240));
    EXPECT_EQ(library().stop(), S_OK);
    const auto log = testing::log_text();
    EXPECT_NE(log.find("virtual camera started 320x240 @ 30/1 path=" + first.string()), std::string::npos);
    EXPECT_NE(log.find("publish 160x120 @ 30/1 path=" + second.string() + " hr=0x00000000"), std::string::npos);
    EXPECT_NE(log.find("unpublish frames hr=0x00000000"), std::string::npos);
    EXPECT_NE(log.find("virtual camera stopped"), std::string::npos);
}

TEST_F(ExportsTest, ATruncatedFileGivesNoSignal) {
    ASSERT_EQ(library().register_server(), S_OK);
    const auto path = testing::frames_path('5', '5');
    // Frames larger than a page, so the lost pages are touched (a shorter file reads zeros
    // on its first page until its publish time goes stale).
    Writer writer(path, 320, 240, "truncate");
    const auto camera = started_camera(path, 320, 240);
    ASSERT_TRUE(camera);
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) shown = uniform(sample_bytes(camera.get()));
    EXPECT_TRUE(shown);
    writer.ask_for_cut();
    (void)zelvo::testing::eventually([&] { return std::filesystem::file_size(path) <= 96; }, std::chrono::seconds(5));
    ASSERT_EQ(std::filesystem::file_size(path), 96u);
    EXPECT_TRUE(is_no_signal(sample_bytes(camera.get()), 320, 240));
    EXPECT_TRUE(is_no_signal(sample_bytes(camera.get()), 320, 240));
    EXPECT_NE(testing::log_text().find("frames file cut short while mapped"), std::string::npos);
    EXPECT_EQ(library().stop(), S_OK);
}

TEST_F(ExportsTest, BadPublishTimesGiveNoSignal) {
    ASSERT_EQ(library().register_server(), S_OK);
    const struct {
        const char* mode;
        char session;
    } cases[] = {{"stale", 'a'}, {"future", 'b'}, {"zero", 'c'}};
    for (const auto& [mode, session] : cases) {
        SCOPED_TRACE(mode);
        const auto path = testing::frames_path(session, '3');
        Writer writer(path, 64, 32, mode);
        const auto camera = started_camera(path, 64, 32);
        ASSERT_TRUE(camera);
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(is_no_signal(sample_bytes(camera.get()), 64, 32));
        EXPECT_EQ(library().stop(), S_OK);
    }
}

TEST_F(ExportsTest, ADeliveredSampleConvertsWithFfmpeg) {
    ASSERT_EQ(library().register_server(), S_OK);
    const auto path = testing::frames_path('4', '4');
    Writer writer(path, 320, 240, "paced");
    const auto camera = started_camera(path, 320, 240);
    ASSERT_TRUE(camera);
    ComPtr<IMFMediaType> type;
    ASSERT_EQ(frame_server::announced_type(camera.get(), type), S_OK);
    std::uint64_t size = 0;
    ASSERT_EQ(type->GetUINT64(MF_MT_FRAME_SIZE, &size), S_OK);
    const auto width = std::uint32_t(size >> 32), height = std::uint32_t(size);
    const auto bytes = sample_bytes(camera.get());
    EXPECT_TRUE(uniform(bytes));
    const auto raw = testing::program_data() / "sample.nv12";
    const auto png = testing::program_data() / "sample.png";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string command = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt nv12 -s " + std::to_string(width) +
                                "x" + std::to_string(height) + " -i " + raw.string() + " -frames:v 1 " + png.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_GT(std::filesystem::file_size(png), 0u);
    EXPECT_EQ(bytes.size(), nv12_bytes(width, height));
    EXPECT_EQ(library().stop(), S_OK);
}

}  // namespace
}  // namespace zelvo::vcam
