#include "modules/companions/external_window_gate.hpp"

#include "core/text.hpp"

namespace zelvo::companions {
namespace {

constexpr std::string_view frame_class = "ApplicationFrameWindow";
constexpr std::string_view core_class = "Windows.UI.Core.CoreWindow";
constexpr std::string_view settings_image = "systemsettings.exe";

}  // namespace

bool is_settings_window(const WindowFacts& facts) {
    if (!facts.visible || !facts.unowned) return false;
    if (facts.class_name != frame_class && facts.class_name != core_class) return false;
    if (!facts.core_child || facts.core_child->class_name != core_class) return false;
    if (facts.process_image_name != settings_image) return false;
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

std::vector<CandidateWindow> qualifying_windows(std::span<const InspectedWindow> windows) {
    std::vector<CandidateWindow> candidates;
    for (const InspectedWindow& window : windows) {
        if (candidates.size() >= candidate_limit) break;
        if (!is_settings_window(window.facts)) continue;
        candidates.push_back({candidate_caption(window.title), window.window, window.facts.process_id});
    }
    return candidates;
}

std::vector<CandidateWindow> list_candidate_windows(platform::WindowGate& gate) {
    return qualifying_windows(gate.top_level_windows());
}

bool revalidate_chosen_window(platform::WindowGate& gate, WindowHandle window, std::uint32_t process_id) {
    const auto facts = gate.inspect_window(window);
    return facts && is_settings_window(*facts) && facts->process_id == process_id;
}

}  // namespace zelvo::companions
