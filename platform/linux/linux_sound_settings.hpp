#pragma once
// The desktop's sound settings (GNOME Settings' sound panel), started through the process
// launcher with a fixed argv. The desktop has one sound panel, so every page opens it.
#include <memory>

#include "platform/process_launcher.hpp"
#include "platform/sound_settings.hpp"

namespace zelvo::platform {

class LinuxSoundSettings final : public SoundSettings {
public:
    explicit LinuxSoundSettings(ProcessLauncher& launcher) : launcher_(launcher) {}
    [[nodiscard]] std::expected<void, WindowsAudioFailure> open_sound_settings(SoundSettingsPage page) override;

private:
    ProcessLauncher& launcher_;
};

// The settings over `launcher`, which they keep alive.
[[nodiscard]] std::shared_ptr<SoundSettings> sound_settings_over(std::shared_ptr<ProcessLauncher> launcher);

}  // namespace zelvo::platform
