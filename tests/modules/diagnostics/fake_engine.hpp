#pragma once
// The tests' fake diagnostics engine (tools/zelvo-diag-engine) installed in a folder of its
// own with its integrity record, as the engine's files lie in the program's resources, and
// the environment that tells it how to behave. Also the check that no process of a run's
// group is left.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sys/types.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "modules/diagnostics/engine_host.hpp"
#include "support/test_support.hpp"

namespace zelvo::diagnostics::testing {

// A copy of the fake engine and its record in <temp>/resources/engines/pc-diagnostics.
class FakeEngineFolder {
public:
    FakeEngineFolder() {
        std::filesystem::create_directories(folder());
        std::filesystem::copy_file(ZELVO_FAKE_DIAG_ENGINE, executable());
        digest_ = digest_of(executable());
        zelvo::testing::write_text(record(), digest_ + "\n");
        ::setenv("ZELVO_FAKE_DIAG_REPLIES", (std::string(ZELVO_DIAGNOSTICS_FIXTURES) + "/replies").c_str(), 1);
        ::setenv("ZELVO_FAKE_DIAG_PID_FILE", pid_file().c_str(), 1);
        behave("");
    }
    ~FakeEngineFolder() {
        ::unsetenv("ZELVO_FAKE_DIAG_BEHAVIOUR");
        ::unsetenv("ZELVO_FAKE_DIAG_PID_FILE");
    }

    static std::string digest_of(const std::filesystem::path& file) {
        const std::string bytes = zelvo::testing::read_text(file);
        return ascii_upper(
            hex_lower(crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))));
    }
    static std::string ascii_upper(std::string text) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    }
    static void behave(std::string_view behaviour) {
        ::setenv("ZELVO_FAKE_DIAG_BEHAVIOUR", std::string(behaviour).c_str(), 1);
    }

    [[nodiscard]] const std::filesystem::path& base() const { return temp_.path(); }
    [[nodiscard]] std::filesystem::path folder() const { return temp_ / std::string(engine_folder); }
    [[nodiscard]] std::filesystem::path executable() const { return folder() / std::string(engine_file_name); }
    [[nodiscard]] std::filesystem::path record() const { return folder() / std::string(record_file_name); }
    [[nodiscard]] std::filesystem::path pid_file() const { return temp_ / "pids"; }
    // Written by a child of the engine that lived out its minute.
    [[nodiscard]] std::filesystem::path survivor_file() const { return temp_ / "pids.survivor"; }
    [[nodiscard]] EnginePaths paths() const { return {executable(), record()}; }
    [[nodiscard]] const std::string& digest() const { return digest_; }

    // The processes the engine noted, the engine first.
    [[nodiscard]] std::vector<pid_t> noted_pids() const {
        std::vector<pid_t> pids;
        std::ifstream file(pid_file());
        for (pid_t pid = 0; file >> pid;) pids.push_back(pid);
        return pids;
    }

private:
    zelvo::testing::TempDir temp_;
    std::string digest_;
};

// Whether a process other than a zombie is in the group `group` (read from /proc).
inline bool group_has_live_process(pid_t group) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0, process_group = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &state, &parent, &process_group) != 3) continue;
        if (process_group == group && state != 'Z') return true;
    }
    return false;
}

// Every process the engine noted is gone, its group with it.
inline void expect_nothing_left(const FakeEngineFolder& engine) {
    for (const pid_t pid : engine.noted_pids())
        EXPECT_TRUE(zelvo::testing::eventually([&] { return !group_has_live_process(pid); }))
            << "a process of the engine's group " << pid << " is still running";
}

}  // namespace zelvo::diagnostics::testing
