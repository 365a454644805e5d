#include "platform/linux/linux_sound_settings.hpp"

namespace zelvo::platform {

std::expected<void, WindowsAudioFailure> LinuxSoundSettings::open_sound_settings(SoundSettingsPage) {
    if (!launcher_.start_detached({"gnome-control-center", "sound"}))
        return std::unexpected(WindowsAudioFailure{AudioFailureKind::SettingsPageFailed, {}, {}});
    return {};
}

}  // namespace zelvo::platform
