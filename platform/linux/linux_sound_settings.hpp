#pragma once
// The desktop's sound settings: the running desktop's sound page (platform/settings_pages.hpp),
// started through the process launcher. A desktop has one sound panel, so every page opens it.
#include <memory>

#include "platform/environment.hpp"
#include "platform/process_launcher.hpp"
#include "platform/sound_settings.hpp"

namespace zelvo::platform {

class LinuxSoundSettings final : public SoundSettings {
public:
    LinuxSoundSettings(ProcessLauncher& launcher, const Environment& environment)
        : launcher_(launcher), environment_(environment) {}
    [[nodiscard]] std::expected<void, WindowsAudioFailure> open_sound_settings(SoundSettingsPage page) override;

private:
    ProcessLauncher& launcher_;
    const Environment& environment_;
};

// The settings over `launcher` and `environment`, which they keep alive.
[[nodiscard]] std::shared_ptr<SoundSettings> sound_settings_over(std::shared_ptr<ProcessLauncher> launcher,
                                                                 std::shared_ptr<const Environment> environment);

}  // namespace zelvo::platform
