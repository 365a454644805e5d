#include "platform/linux/linux_sound_settings.hpp"

#include <gtest/gtest.h>

#include "platform/sim/fake_process_launcher.hpp"

namespace zelvo::platform {
namespace {

TEST(LinuxSoundSettings, StartsTheDesktopsSoundPanelOrFails) {
    FakeProcessLauncher launcher;
    launcher.script_detached({});
    launcher.script_detached(std::unexpected(LaunchError::ProgramNotFound));
    LinuxSoundSettings settings(launcher);
    EXPECT_TRUE(settings.open_sound_settings(SoundSettingsPage::DefaultOutput).has_value());
    const auto failed = settings.open_sound_settings(SoundSettingsPage::VolumeMixer);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, AudioFailureKind::SettingsPageFailed);
    const std::vector<std::string> argv{"gnome-control-center", "sound"};
    EXPECT_EQ(launcher.detached(), (std::vector<std::vector<std::string>>{argv, argv}));
}

}  // namespace
}  // namespace zelvo::platform
