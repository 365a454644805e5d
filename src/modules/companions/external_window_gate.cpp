#include "modules/companions/external_window_gate.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace zelvo::companions {
namespace {

bool one_of(const std::string& value, const std::vector<std::string>& accepted) {
    return std::ranges::find(accepted, value) != accepted.end();
}

}  // namespace

bool is_settings_window(const WindowFacts& facts, const SettingsAppMarks& app) {
    if (!facts.visible || !facts.unowned) return false;
    if (!app.window_classes.empty() && !one_of(facts.class_name, app.window_classes)) return false;
    if (app.core_child_class && (!facts.core_child || facts.core_child->class_name != *app.core_child_class))
        return false;
    if (!facts.process_image_name || !one_of(*facts.process_image_name, app.image_names)) return false;
    return facts.elevation == Elevation::NotElevated;
}

std::string process_image_name(std::string_view path) {
    const auto separator = path.find_last_of("\\/");
    return ascii_lowercase(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::string candidate_caption(std::string_view title) {
    const std::string kept = remove_control_characters(utf8_lossy(title));
    return std::string(truncate_to_characters(kept, caption_limit));
}

std::vector<CandidateWindow> qualifying_windows(std::span<const InspectedWindow> windows, const SettingsAppMarks& app) {
    std::vector<CandidateWindow> candidates;
    for (const InspectedWindow& window : windows) {
        if (candidates.size() >= candidate_limit) break;
        if (!is_settings_window(window.facts, app)) continue;
        candidates.push_back({candidate_caption(window.title), window.window, window.facts.process_id});
    }
    return candidates;
}

std::vector<CandidateWindow> list_candidate_windows(platform::WindowGate& gate) {
    return qualifying_windows(gate.top_level_windows(), gate.settings_app());
}

bool revalidate_chosen_window(platform::WindowGate& gate, WindowHandle window, std::uint32_t process_id) {
    const auto facts = gate.inspect_window(window);
    return facts && is_settings_window(*facts, gate.settings_app()) && facts->process_id == process_id;
}

}  // namespace zelvo::companions
