#pragma once
// The reader of the external reading context: asks the platform's accessibility back-end for
// a window's controls on a thread of its own and waits at most five seconds for the answer.
// What the back-end delivers becomes elements under fixed rules: at most the first 512,
// password fields and controls of an unknown type skipped, each property only when read.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "modules/companions/external_context.hpp"

namespace zelvo::companions {

// One control as the accessibility back-end reports it; a fact it could not read is absent.
struct ControlReading {
    std::optional<bool> is_password{};
    std::optional<std::int32_t> control_type_id{};
    std::optional<std::string> name{};
    std::optional<std::string> automation_id{};
    std::optional<bool> is_enabled{};
    std::optional<bool> is_offscreen{};
    std::optional<ElementRect> bounding_rectangle{};
    // Offered only by a control with the matching pattern.
    std::optional<std::int32_t> toggle_state{};  // 0 off, 1 on, anything else indeterminate
    std::optional<bool> selected{};
    std::optional<std::string> value{};
};

// The controls of the window whose type is one of the ids, in the order found; none when the
// window cannot be read. Runs on the reader's thread and owns everything it touches.
using ControlSource =
    std::function<std::optional<std::vector<ControlReading>>(WindowHandle window, std::vector<std::int32_t> type_ids)>;

// At most the first 512 readings, each as an element unless it is a password field (or cannot
// say) or its type is unknown.
[[nodiscard]] std::vector<Element> elements_of(std::span<const ControlReading> readings);

inline constexpr std::chrono::milliseconds reader_wait{std::chrono::seconds(5)};

class TimedReader final : public ExternalReader {
public:
    TimedReader(ControlSource source, std::shared_ptr<const Clock> clock, std::chrono::milliseconds wait = reader_wait);

    // None without a known control type (no thread starts), when the source fails, or when it
    // has not answered within the wait; its late answer is dropped.
    [[nodiscard]] std::optional<std::vector<Element>> read_elements(WindowHandle window,
                                                                    const ControlSpec& spec) override;

private:
    ControlSource source_;
    std::shared_ptr<const Clock> clock_;
    std::chrono::milliseconds wait_;
};

}  // namespace zelvo::companions
