#pragma once
// Stand-ins for the external reading context's back-ends: a scripted desktop and reader.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "modules/companions/external_context.hpp"

namespace zelvo::companions::testing {

// A desktop the test scripts: the windows that qualify now and the process each one shows.
struct ScriptedGate final : WindowGate {
    std::vector<CandidateWindow> windows;
    std::uint32_t session = 1;
    std::vector<CandidateWindow> list_candidate_windows() override { return windows; }
    bool revalidate_chosen_window(WindowHandle window, std::uint32_t process_id) override {
        return std::ranges::any_of(
            windows, [&](const CandidateWindow& w) { return w.window == window && w.process_id == process_id; });
    }
    std::uint32_t current_session_id() override { return session; }
};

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
