#pragma once
// Keeping a window out of screen captures, by its native handle: ask for the exclusion, then
// read back the value in force (the display affinity; 0x11 is "excluded from capture"). A
// back-end never reports an exclusion that did not happen.
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zelvo::platform {

inline constexpr std::uint32_t exclude_from_capture_affinity = 0x11;

class CaptureExclusion {
public:
    virtual ~CaptureExclusion() = default;
    // Failures carry the platform's own text.
    [[nodiscard]] virtual std::expected<void, std::string> exclude(std::uint64_t window) = 0;
    [[nodiscard]] virtual std::expected<std::uint32_t, std::string> affinity(std::uint64_t window) = 0;
};

// Linux: X11 and Wayland have no way to keep one window out of another program's capture, so
// every request is refused.
class LinuxCaptureExclusion final : public CaptureExclusion {
public:
    std::expected<void, std::string> exclude(std::uint64_t) override {
        return std::unexpected(std::string("this desktop cannot keep a window out of screen captures"));
    }
    std::expected<std::uint32_t, std::string> affinity(std::uint64_t) override {
        return std::unexpected(std::string("this desktop has no display affinity"));
    }
};

// The simulated platform: keeps the value per window. Test face: refuse the next exclusion,
// or read back another value than the one set.
class SimCaptureExclusion final : public CaptureExclusion {
public:
    std::expected<void, std::string> exclude(std::uint64_t window) override {
        std::lock_guard lock(mutex_);
        if (refuse_next_) {
            refuse_next_ = false;
            return std::unexpected(std::string("Access is denied."));
        }
        values_[window] = exclude_from_capture_affinity;
        return {};
    }
    std::expected<std::uint32_t, std::string> affinity(std::uint64_t window) override {
        std::lock_guard lock(mutex_);
        if (read_back_) return *read_back_;
        const auto found = values_.find(window);
        return found == values_.end() ? 0U : found->second;
    }
    void refuse_next() {
        std::lock_guard lock(mutex_);
        refuse_next_ = true;
    }
    void read_back(std::optional<std::uint32_t> value) {
        std::lock_guard lock(mutex_);
        read_back_ = value;
    }

private:
    std::mutex mutex_;
    std::map<std::uint64_t, std::uint32_t> values_;
    bool refuse_next_ = false;
    std::optional<std::uint32_t> read_back_;
};

}  // namespace zelvo::platform
