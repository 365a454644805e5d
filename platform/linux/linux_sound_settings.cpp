#include "platform/linux/linux_sound_settings.hpp"

#include "platform/settings_pages.hpp"

namespace zelvo::platform {

std::expected<void, WindowsAudioFailure> LinuxSoundSettings::open_sound_settings(SoundSettingsPage) {
    if (!open_settings_page(launcher_, environment_, SettingsPage::Sound))
        return std::unexpected(WindowsAudioFailure{AudioFailureKind::SettingsPageFailed, {}, {}});
    return {};
}

std::shared_ptr<SoundSettings> sound_settings_over(std::shared_ptr<ProcessLauncher> launcher,
                                                   std::shared_ptr<const Environment> environment) {
    auto* settings = new LinuxSoundSettings(*launcher, *environment);
    return {settings, [launcher = std::move(launcher), environment = std::move(environment)](SoundSettings* owned) {
                delete owned;
            }};
}

}  // namespace zelvo::platform
