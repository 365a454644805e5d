#include "modules/browser/browser.hpp"
#include "modules/browser/browser_setup.hpp"

namespace zelvo::browser {

constinit const hub::ModuleDescriptor browser_descriptor{
    .name = "browser",
    .id = "com.zelvo.browser",
    .tab_place = 9,
    .start = start_browser,
    .set_up = set_up_browser,
    .exit = {.close_refused = {10, hide_surfaces_on_refused_close}},
    .shell_report = {.entry = "com.zelvo.browser", .place = 80, .describe = describe_browser},
};

}  // namespace zelvo::browser
