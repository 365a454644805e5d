#pragma once
// layering: test face
// An in-memory clipboard for tests and zelvo-invoke, with a face a test scripts: content put
// with its formats and the name of its source, a change fired to the listeners, a failure of
// the next write and the foreground window. Like a system clipboard, every put and every write
// of ours is a change: the sequence number rises and each running listener hears of it.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.hpp"

namespace zelvo::platform {

struct SimClipboardContent {
    std::optional<std::string> text;
    // Further formats by name, with their bytes.
    std::map<std::string, std::string, std::less<>> formats{};
    std::optional<std::string> source{};
};

class SimClipboard final : public SystemClipboard {
public:
    [[nodiscard]] std::string describe() const override { return "SimClipboard"; }
    [[nodiscard]] std::uint64_t sequence_number() override;
    [[nodiscard]] std::optional<std::string> read_text() override;
    [[nodiscard]] bool has_format(std::string_view name) override;
    [[nodiscard]] std::optional<std::uint32_t> read_format_dword(std::string_view name) override;
    [[nodiscard]] std::optional<std::string> source_application() override;
    [[nodiscard]] std::expected<void, ClipboardFault> write_text(std::string_view text) override;
    [[nodiscard]] std::expected<std::unique_ptr<ClipboardWatchHandle>, ClipboardFault> start(
        ClipboardChangeHandler handler) override;
    [[nodiscard]] std::expected<std::optional<ForegroundTarget>, std::string> foreground_target() override;

    // ---- The test face ----

    // Replaces the content: a change.
    void put(SimClipboardContent content);
    // The same content again, announced once more (a repeated notification when `advance` is
    // false: the sequence number stays).
    void fire_change(bool advance = true);
    // The next write, or the next listener start, fails with `fault`.
    void fail_next_write(ClipboardFault fault);
    void fail_next_start(ClipboardFault fault);
    void set_foreground(std::optional<ForegroundTarget> target);
    // Waits until the running listeners have handled every change so far; false at the limit.
    [[nodiscard]] bool wait_until_handled(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return listeners_.wait_until_handled(limit);
    }
    // The texts our writes placed, in order.
    [[nodiscard]] std::vector<std::string> written();
    // Listener starts so far.
    [[nodiscard]] std::uint64_t starts();

private:
    void changed(bool advance);

    std::mutex mutex_;
    SimClipboardContent content_{};
    std::uint64_t sequence_ = 0;
    std::optional<ClipboardFault> next_write_fault_;
    std::optional<ClipboardFault> next_start_fault_;
    std::optional<ForegroundTarget> foreground_;
    std::vector<std::string> written_;
    std::uint64_t starts_ = 0;
    ClipboardListeners listeners_;
};

}  // namespace zelvo::platform
