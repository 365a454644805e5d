#pragma once
// The reader of the external reading context: asks the platform's `ControlReader` for a
// window's controls on a thread of its own and waits at most five seconds for the answer.
// What the back-end delivers becomes elements under fixed rules: at most the first 512,
// password fields and controls of an unknown type skipped, each property only when read.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "modules/companions/external_context.hpp"
#include "platform/control_reader.hpp"

namespace zelvo::companions {

using platform::ControlReading;

// At most the first 512 readings, each as an element unless it is a password field (or cannot
// say) or its type is unknown.
[[nodiscard]] std::vector<Element> elements_of(std::span<const ControlReading> readings);

inline constexpr std::chrono::milliseconds reader_wait{std::chrono::seconds(5)};

class TimedReader final : public ExternalReader {
public:
    TimedReader(std::shared_ptr<platform::ControlReader> source, std::shared_ptr<const Clock> clock);

    // None without a known control type (no thread starts), when the source fails, or when it
    // has not answered within the wait (the source's shortened one, if it says so); its late
    // answer is dropped.
    [[nodiscard]] std::optional<std::vector<Element>> read_elements(WindowHandle window,
                                                                    const ControlSpec& spec) override;

private:
    std::shared_ptr<platform::ControlReader> source_;
    std::shared_ptr<const Clock> clock_;
};

}  // namespace zelvo::companions
