/*
 * Holds two independent models, each with its own mutex. The gate keeps windows in the order they
 * were added and answers with copies, so a result does not follow later changes. The reader makes
 * readings wait while held_wait_ is set; set_answer stores the answer, clears that wait and wakes
 * them.
 */
#include "platform/sim/sim_settings_windows.hpp"

#include <algorithm>

namespace zelvo::platform {

std::vector<InspectedWindow> SimWindowGate::top_level_windows() {
    const std::scoped_lock lock(mutex_);
    return windows_;
}

std::optional<WindowFacts> SimWindowGate::inspect_window(WindowHandle window) {
    const std::scoped_lock lock(mutex_);
    const auto found = std::ranges::find(windows_, window, &InspectedWindow::window);
    if (found == windows_.end()) return std::nullopt;
    return found->facts;
}

std::uint32_t SimWindowGate::current_session_id() {
    const std::scoped_lock lock(mutex_);
    return session_id_;
}

// No lock is needed, as no member is read.
SettingsAppMarks SimWindowGate::settings_app() { return frame_settings_app(); }

void SimWindowGate::add_window(InspectedWindow window) {
    const std::scoped_lock lock(mutex_);
    windows_.push_back(std::move(window));
}

void SimWindowGate::remove_window(WindowHandle window) {
    const std::scoped_lock lock(mutex_);
    std::erase_if(windows_, [window](const InspectedWindow& w) { return w.window == window; });
}

void SimWindowGate::change_facts(WindowHandle window, WindowFacts facts) {
    const std::scoped_lock lock(mutex_);
    const auto found = std::ranges::find(windows_, window, &InspectedWindow::window);
    // A window that is not in the list is ignored, not added.
    if (found != windows_.end()) found->facts = std::move(facts);
}

void SimWindowGate::set_session_id(std::uint32_t id) {
    const std::scoped_lock lock(mutex_);
    session_id_ = id;
}

std::optional<std::vector<ControlReading>> SimControlReader::read_controls(WindowHandle window,
                                                                           std::vector<std::int32_t> type_ids) {
    std::unique_lock lock(mutex_);
    // Recorded before the wait, so readings_asked also shows readings still held back.
    asked_.emplace_back(window, std::move(type_ids));
    ++held_;
    // The wait gives up mutex_ while it sleeps, which lets the test call answer or held_readings
    // meanwhile. When nothing is held back it passes straight through, and the brief count in
    // held_ is never seen from outside.
    released_.wait(lock, [this] { return !held_wait_; });
    --held_;
    // Read after the wait, so a held reading returns the answer that released it and not the one
    // in place when it was asked.
    return answer_;
}

std::optional<std::chrono::milliseconds> SimControlReader::shortened_wait() const {
    const std::scoped_lock lock(mutex_);
    return held_wait_;
}

void SimControlReader::answer(std::vector<ControlReading> controls) { set_answer(std::move(controls)); }

void SimControlReader::answer_nothing() { set_answer(std::nullopt); }

void SimControlReader::set_answer(std::optional<std::vector<ControlReading>> answer) {
    {
        const std::scoped_lock lock(mutex_);
        answer_ = std::move(answer);
        // The answer and the end of the hold change under one lock, so a woken reading cannot find
        // the hold over with the old answer still there.
        held_wait_.reset();
    }
    released_.notify_all();
}

void SimControlReader::hold_answers(std::chrono::milliseconds wait) {
    const std::scoped_lock lock(mutex_);
    // answer_ is kept, and nobody is woken: a second call while readings wait changes just the
    // time reported by shortened_wait.
    held_wait_ = wait;
}

std::size_t SimControlReader::held_readings() const {
    const std::scoped_lock lock(mutex_);
    return held_;
}

std::vector<std::pair<WindowHandle, std::vector<std::int32_t>>> SimControlReader::readings_asked() const {
    const std::scoped_lock lock(mutex_);
    return asked_;
}

}  // namespace zelvo::platform
