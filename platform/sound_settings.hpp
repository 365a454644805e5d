#pragma once
// The system's sound settings pages, opened for the user; the call does not wait for them.
#include <cstdint>
#include <expected>

#include "platform/audio_failure.hpp"

namespace zelvo::platform {

enum class SoundSettingsPage : std::uint8_t { Sound, Devices, VolumeMixer, DefaultOutput, DefaultInput };

class SoundSettings {
public:
    virtual ~SoundSettings() = default;
    // Fails with SettingsPageFailed when the page could not be opened.
    [[nodiscard]] virtual std::expected<void, WindowsAudioFailure> open_sound_settings(SoundSettingsPage page) = 0;
};

}  // namespace zelvo::platform
