#pragma once
// The interface's tabs in the hub as built: home, then one per tool, in their fixed order.
#include <string>
#include <vector>

namespace zelvo::testing {

inline std::vector<std::string> hub_tab_ids() {
    return {"home",
            "com.zelvo.cam",
            "com.zelvo.audio",
            "com.zelvo.voice",
            "com.zelvo.stream",
            "com.zelvo.eye-tracker",
            "com.zelvo.pc-diagnostics",
            "com.zelvo.duplicates",
            "com.zelvo.editor",
            "com.zelvo.browser",
            "com.zelvo.files",
            "com.zelvo.media",
            "com.zelvo.desktop",
            "com.zelvo.link",
            "com.zelvo.clipboard",
            "com.zelvo.focus",
            "com.zelvo.backup",
            "com.zelvo.house",
            "com.zelvo.agenda",
            "com.zelvo.companions"};
}

}  // namespace zelvo::testing
