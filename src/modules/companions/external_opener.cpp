// The opener of a settings page: the desktop's own sound or display page.
#include "modules/companions/external_opener.hpp"

#include "platform/settings_pages.hpp"

namespace zelvo::companions {

bool open_settings_page(platform::ProcessLauncher& launcher, const platform::Environment& environment,
                        ExternalDestination destination) {
    const platform::SettingsPage page = destination == ExternalDestination::SoundOutput
                                            ? platform::SettingsPage::Sound
                                            : platform::SettingsPage::Display;
    return platform::open_settings_page(launcher, environment, page);
}

}  // namespace zelvo::companions
