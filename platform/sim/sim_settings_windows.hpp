#pragma once
// layering: test face
// The Settings app's windows as a test scripts them: a gate over top-level windows with their
// facts and a session id, and a reader of their controls that answers controls, nothing, or
// holds its answers back until the test says otherwise.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/control_reader.hpp"
#include "platform/window_gate.hpp"

namespace zelvo::platform {

class SimWindowGate final : public WindowGate {
public:
    [[nodiscard]] std::vector<InspectedWindow> top_level_windows() override;
    [[nodiscard]] std::optional<WindowFacts> inspect_window(WindowHandle window) override;
    [[nodiscard]] std::uint32_t current_session_id() override;
    // The frame desktop's Settings app.
    [[nodiscard]] SettingsAppMarks settings_app() override;

    // Test face. Below every window already there.
    void add_window(InspectedWindow window);
    void remove_window(WindowHandle window);
    // What a later inspection of the window learns.
    void change_facts(WindowHandle window, WindowFacts facts);
    void set_session_id(std::uint32_t id);

private:
    mutable std::mutex mutex_;
    std::vector<InspectedWindow> windows_;
    std::uint32_t session_id_ = 1;
};

class SimControlReader final : public ControlReader {
public:
    [[nodiscard]] std::optional<std::vector<ControlReading>> read_controls(WindowHandle window,
                                                                           std::vector<std::int32_t> type_ids) override;
    [[nodiscard]] std::optional<std::chrono::milliseconds> shortened_wait() const override;

    // Test face. Every later reading answers these controls (at first: none found); readings
    // held back answer them too.
    void answer(std::vector<ControlReading> controls);
    // Every later reading, and every one held back, finds the window unreadable.
    void answer_nothing();
    // Every later reading waits until the test answers otherwise; its caller is told to wait
    // `wait` for it.
    void hold_answers(std::chrono::milliseconds wait);
    // How many readings are waiting now.
    [[nodiscard]] std::size_t held_readings() const;
    // The window and the type ids of each reading asked so far, in order.
    [[nodiscard]] std::vector<std::pair<WindowHandle, std::vector<std::int32_t>>> readings_asked() const;

private:
    void set_answer(std::optional<std::vector<ControlReading>> answer);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::optional<std::vector<ControlReading>> answer_ = std::vector<ControlReading>{};
    std::optional<std::chrono::milliseconds> held_wait_;  // while answers are held back
    std::size_t held_ = 0;
    std::vector<std::pair<WindowHandle, std::vector<std::int32_t>>> asked_;
};

}  // namespace zelvo::platform
