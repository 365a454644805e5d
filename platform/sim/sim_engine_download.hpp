#pragma once
// A scripted engine download for tests: the test says what the engine proposes and reports,
// and plays the data arriving and the end; the download records what it was asked to do.
// Like the engine, it never replaces a file: completing over an existing file interrupts it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine_download.hpp"

namespace zelvo::platform {

class SimEngineDownload final : public EngineDownload {
public:
    explicit SimEngineDownload(std::string proposed_path, std::optional<std::int64_t> total_bytes = std::nullopt)
        : proposed_path_(std::move(proposed_path)), total_bytes_(total_bytes) {}

    // ---- The test face ----
    // Data arrived: the received count becomes `bytes` (as the engine reports it, maybe
    // unreadable or below 0), then the bytes-received notification.
    void receive(std::optional<std::int64_t> bytes);
    // Writes the file at the chosen path, created new with exactly these permissions, and
    // completes; interrupts instead when no path was given or a file is already there.
    void complete(std::string_view content, std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                                                                 std::filesystem::perms::owner_write);
    void interrupt();
    // The path given by save_to, if any.
    [[nodiscard]] const std::optional<std::filesystem::path>& destination() const { return destination_; }
    // "pause", "resume" and "cancel", in the order asked.
    [[nodiscard]] const std::vector<std::string>& requests() const { return requests_; }

    // ---- EngineDownload ----
    [[nodiscard]] std::string proposed_path() const override { return proposed_path_; }
    void save_to(const std::filesystem::path& path) override { destination_ = path; }
    [[nodiscard]] std::optional<std::int64_t> total_bytes() const override { return total_bytes_; }
    [[nodiscard]] std::optional<std::int64_t> received_bytes() const override { return received_bytes_; }
    [[nodiscard]] State state() const override { return state_; }
    void pause() override { requests_.emplace_back("pause"); }
    void resume() override { requests_.emplace_back("resume"); }
    void cancel() override { requests_.emplace_back("cancel"); }
    void subscribe(Notification bytes_received, Notification state_changed) override;

private:
    void change_state(State state);

    std::string proposed_path_;
    std::optional<std::int64_t> total_bytes_;
    std::optional<std::int64_t> received_bytes_ = 0;
    State state_ = State::InProgress;
    std::optional<std::filesystem::path> destination_;
    std::vector<std::string> requests_;
    Notification bytes_received_;
    Notification state_changed_;
};

}  // namespace zelvo::platform
