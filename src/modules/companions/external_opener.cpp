// The opener of a settings page: `xdg-open` with the page's address, on a thread of its own.
// On this desktop no program takes those addresses, so the page-not-opened notice is what a
// person sees.
#include "modules/companions/external_opener.hpp"

#include <string>
#include <string_view>

#include "core/threads.hpp"

namespace zelvo::companions {
namespace {

std::string_view settings_address(ExternalDestination destination) {
    return destination == ExternalDestination::SoundOutput ? "ms-settings:sound" : "ms-settings:display";
}

}  // namespace

bool open_settings_page(platform::ProcessLauncher& launcher, ExternalDestination destination) {
    const platform::LaunchRequest request{.argv = {"xdg-open", std::string(settings_address(destination))},
                                          .time_limit = settings_opener_limit};
    auto opener = start_reporting_thread("companions", "opener", [&launcher, &request] {
        const auto result = launcher.run(request);
        return result && result->succeeded();
    });
    if (!opener) return false;
    const auto opened = opener->join();
    return opened && *opened;
}

}  // namespace zelvo::companions
