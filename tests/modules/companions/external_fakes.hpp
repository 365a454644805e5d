#pragma once
// Stand-ins for the external reading context: Settings windows for the simulated gate, a
// scripted reader of elements, and elements.
#include <optional>
#include <string>
#include <vector>

#include "modules/companions/external_context.hpp"
#include "platform/window_gate.hpp"

namespace zelvo::companions::testing {

// The facts of an unelevated, visible Settings window whose core child belongs to `process_id`.
inline platform::WindowFacts settings_facts(std::uint32_t process_id = 4242) {
    return {.visible = true,
            .unowned = true,
            .class_name = "ApplicationFrameWindow",
            .core_child = platform::CoreChild{7, "Windows.UI.Core.CoreWindow"},
            .process_id = process_id,
            .process_image_name = "systemsettings.exe",
            .elevation = platform::Elevation::NotElevated};
}

inline platform::InspectedWindow settings_window(WindowHandle window, std::string title, std::uint32_t process_id) {
    return {window, std::move(title), settings_facts(process_id)};
}

struct ScriptedReader final : ExternalReader {
    std::optional<std::vector<Element>> elements = std::vector<Element>{};
    int reads = 0;
    std::optional<std::vector<Element>> read_elements(WindowHandle, const ControlSpec&) override {
        ++reads;
        return elements;
    }
};

inline Element element(std::string type, std::string automation_id, std::string name) {
    Element e{{"ControlType", std::move(type)}};
    if (!automation_id.empty()) e["AutomationId"] = std::move(automation_id);
    if (!name.empty()) e["Name"] = std::move(name);
    return e;
}

}  // namespace zelvo::companions::testing
