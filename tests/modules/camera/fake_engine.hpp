#pragma once
// A test fixture around the fake engine (tools/zelvo-cam-engine): a resource root holding a
// copy of it, its digest, and clients with short time limits.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/random.hpp"
#include "modules/camera/camera_engine_client.hpp"
#include "platform/linux/linux_process_launcher.hpp"
#include "support/test_support.hpp"

namespace zelvo::camera::fake {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string file_digest(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(fs::file_size(path), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    crypto::Sha256 hasher;
    hasher.update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    const auto digest = hasher.finish();
    return hex_lower(digest);
}

inline bool process_gone(std::uint32_t pid) { return !fs::exists(fs::path("/proc") / std::to_string(pid)); }

// The hello's limit leaves room for a sanitized engine starting on a busy machine; the rest
// stay short so the tests that wait for them stay quick.
inline EngineTimeLimits quick_limits() {
    return {.hello = 5000ms,
            .request = 1500ms,
            .ping = 1000ms,
            .heartbeat_interval = 200ms,
            .shutdown_request = 1000ms,
            .shutdown_wait = 1500ms,
            .exit_poll = 20ms};
}

class FakeEngine : public ::testing::Test {
protected:
    FakeEngine() {
        fs::create_directories(engine_path().parent_path());
        fs::copy_file(ZELVO_FAKE_ENGINE, engine_path());
        digest_ = file_digest(engine_path());
    }
    ~FakeEngine() override { ::unsetenv("ZELVOCAM_FAKE_FAULT"); }

    [[nodiscard]] fs::path engine_path() const { return root_ / std::string(engine_entry_path); }
    CameraEngineClient client(RandomSource& random = system_random(), EngineTimeLimits limits = quick_limits()) {
        auto made = CameraEngineClient::create(root_.path(), digest_, launcher_, random, limits);
        EXPECT_TRUE(made.has_value());
        return std::move(*made);
    }
    static void with_fault(const char* fault) { ::setenv("ZELVOCAM_FAKE_FAULT", fault, 1); }

    zelvo::testing::TempDir root_;
    std::string digest_;
    platform::LinuxProcessLauncher launcher_;
};

inline LiveSettings start_settings() {
    LiveSettings live;
    live.resource_intensity = 80;
    live.face_target_percent = 50;
    live.max_zoom_tenths = 20;
    live.manual_zoom_tenths = 10;
    return live;
}

}  // namespace zelvo::camera::fake
