/*
 * Holds clipboard content, a sequence number and scripted faults in memory, and announces changes
 * through ClipboardListeners. A write or put replaces the content under the mutex, releases it,
 * and then calls changed, which raises the number and notifies. Because no lock is held while
 * notifying, a listener can read the clipboard back without deadlock.
 */
#include "platform/sim/sim_clipboard.hpp"

#include <memory>
#include <utility>

#include "platform/simulated_ports.hpp"

namespace zelvo::platform {

std::uint64_t SimClipboard::sequence_number() {
    std::scoped_lock lock(mutex_);
    return sequence_;
}

std::optional<std::string> SimClipboard::read_text() {
    std::scoped_lock lock(mutex_);
    return content_.text;
}

bool SimClipboard::has_format(std::string_view name) {
    std::scoped_lock lock(mutex_);
    return content_.formats.contains(name);
}

std::optional<std::uint32_t> SimClipboard::read_format_dword(std::string_view name) {
    std::scoped_lock lock(mutex_);
    const auto found = content_.formats.find(name);
    if (found == content_.formats.end() || found->second.size() < 4) return std::nullopt;
    std::uint32_t value = 0;
    // Builds the value from the first four bytes, lowest byte first: 01 02 00 00 gives 0x0201, or
    // 513. The cast keeps a byte above 0x7F from sign-extending over the higher bits.
    for (int at = 3; at >= 0; --at) value = (value << 8U) | static_cast<unsigned char>(found->second[at]);
    return value;
}

std::optional<std::string> SimClipboard::source_application() {
    std::scoped_lock lock(mutex_);
    return content_.source;
}

std::expected<void, ClipboardFault> SimClipboard::write_text(std::string_view text) {
    {
        std::scoped_lock lock(mutex_);
        // The exchange clears the fault, so it hits one write, which leaves the content, written_
        // and the sequence number untouched.
        if (next_write_fault_) return std::unexpected(*std::exchange(next_write_fault_, std::nullopt));
        // Replaces everything, so the formats and source of an earlier put are gone.
        content_ = SimClipboardContent{.text = std::string(text)};
        written_.emplace_back(text);
    }
    changed(true);
    return {};
}

std::expected<std::unique_ptr<ClipboardWatchHandle>, ClipboardFault> SimClipboard::start(
    ClipboardChangeHandler handler) {
    {
        std::scoped_lock lock(mutex_);
        // Counted before the fault check, so failed starts count too.
        ++starts_;
        if (next_start_fault_) return std::unexpected(*std::exchange(next_start_fault_, std::nullopt));
    }
    return listeners_.start(std::move(handler));
}

std::expected<std::optional<ForegroundTarget>, std::string> SimClipboard::foreground_target() {
    std::scoped_lock lock(mutex_);
    return foreground_;
}

void SimClipboard::put(SimClipboardContent content) {
    {
        std::scoped_lock lock(mutex_);
        content_ = std::move(content);
    }
    changed(true);
}

void SimClipboard::fire_change(bool advance) { changed(advance); }

void SimClipboard::fail_next_write(ClipboardFault fault) {
    std::scoped_lock lock(mutex_);
    next_write_fault_ = std::move(fault);
}

void SimClipboard::fail_next_start(ClipboardFault fault) {
    std::scoped_lock lock(mutex_);
    next_start_fault_ = std::move(fault);
}

void SimClipboard::set_foreground(std::optional<ForegroundTarget> target) {
    std::scoped_lock lock(mutex_);
    foreground_ = std::move(target);
}

std::vector<std::string> SimClipboard::written() {
    std::scoped_lock lock(mutex_);
    return written_;
}

std::uint64_t SimClipboard::starts() {
    std::scoped_lock lock(mutex_);
    return starts_;
}

void SimClipboard::changed(bool advance) {
    if (advance) {
        std::scoped_lock lock(mutex_);
        // Raised before notifying, so a handler does not read the old number.
        ++sequence_;
    }
    listeners_.notify();
}

std::shared_ptr<SystemClipboard> make_in_memory_clipboard() { return std::make_shared<SimClipboard>(); }

}  // namespace zelvo::platform
