#pragma once
// A scanner on a real lease coordinator and ledger, over a temporary tree, with the Trash a
// test scripts; and the files the scans find.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/duplicates/scanner.hpp"
#include "platform/sim/fake_environment.hpp"
#include "platform/sim/sim_trash.hpp"
#include "services/active_work/active_work.hpp"
#include "services/device_leases/device_leases.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::duplicates::testing {

using std::filesystem::path;
using zelvo::testing::english_key;
using zelvo::testing::HoldsError;
using zelvo::testing::HoldsValue;

// `size` bytes of a pattern that differs by `seed`, with `mark` written at `at` when given.
inline std::string content(std::size_t size, unsigned seed, std::size_t at = std::string::npos, char mark = '!') {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed * 7) % 251);
    if (at < size) bytes[at] = mark;
    return bytes;
}

inline void write_file(const path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    zelvo::testing::write_text(file, bytes);
}

struct Finder {
    zelvo::testing::TempDir dir;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases = device_leases::DeviceLeaseCoordinator::create();
    std::shared_ptr<active_work::ActiveWorkLedger> ledger = active_work::ActiveWorkLedger::create();
    std::shared_ptr<platform::FakeEnvironment> environment = std::make_shared<platform::FakeEnvironment>();
    std::shared_ptr<platform::SimTrash> trash = std::make_shared<platform::SimTrash>(dir / "trash");
    std::unique_ptr<DuplicatesScanner> scanner;

    explicit Finder(WorkerWait wait = real_worker_wait()) {
        std::filesystem::create_directories(root());
        scanner = std::make_unique<DuplicatesScanner>(leases, ledger, environment, trash, std::move(wait));
    }
    [[nodiscard]] path root() const { return dir / "root"; }

    // Picks the folders and starts a scan of them: its first status or refusal.
    std::expected<DuplicateScanStatus, std::string> start(std::vector<path> roots, std::uint64_t minimum_mb = 0) {
        EXPECT_TRUE(scanner->replace_picked_roots(roots).has_value());
        std::vector<std::string> texts;
        for (const auto& root : roots) texts.push_back(root.string());
        return scanner->start(std::move(texts), minimum_mb);
    }

    // The status once the scan has ended and its thread was collected.
    DuplicateScanStatus finished() {
        std::expected<DuplicateScanStatus, std::string> now = scanner->status();
        EXPECT_TRUE(zelvo::testing::eventually([&] {
            now = scanner->status();
            return now && !is_running(now->phase);
        }));
        EXPECT_TRUE(scanner->join_worker().has_value());
        return now.value_or(DuplicateScanStatus{});
    }

    // A scan of the root to its end.
    DuplicateScanStatus scan(std::uint64_t minimum_mb = 0) {
        const auto started = start({root()}, minimum_mb);
        EXPECT_TRUE(started.has_value()) << started.error();
        return finished();
    }
};

}  // namespace zelvo::duplicates::testing
