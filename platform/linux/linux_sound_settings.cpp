#include "platform/linux/linux_sound_settings.hpp"

namespace zelvo::platform {

std::expected<void, WindowsAudioFailure> LinuxSoundSettings::open_sound_settings(SoundSettingsPage) {
    if (!launcher_.start_detached({"gnome-control-center", "sound"}))
        return std::unexpected(WindowsAudioFailure{AudioFailureKind::SettingsPageFailed, {}, {}});
    return {};
}

std::shared_ptr<SoundSettings> sound_settings_over(std::shared_ptr<ProcessLauncher> launcher) {
    auto& held = *launcher;
    return {new LinuxSoundSettings(held), [launcher = std::move(launcher)](SoundSettings* owned) { delete owned; }};
}

}  // namespace zelvo::platform
