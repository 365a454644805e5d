/*
 * Follows a settings page to the program started for it, in three stages. The first checks only
 * the choice of command, from a desktop name and a finder of installed programs. The second opens
 * a page with a real launcher and a script on a temporary PATH, and the third goes through the
 * sound settings with a fake launcher that records what it is asked. PATH and XDG_CURRENT_DESKTOP
 * come from a fake environment, so the desktop running the test has no say.
 */
#include "platform/linux/linux_sound_settings.hpp"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "platform/linux/linux_process_launcher.hpp"
#include "platform/settings_pages.hpp"
#include "platform/sim/fake_environment.hpp"
#include "platform/sim/fake_process_launcher.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

// The programs installed, each in /usr/bin.
ProgramFinder installed(std::set<std::string_view> programs) {
    // The finder takes the set over, so it can be used after this call returns. The names inside
    // are views, which hold because the callers build them from string literals.
    return [programs = std::move(programs)](std::string_view name) -> std::optional<std::filesystem::path> {
        if (!programs.contains(name)) return std::nullopt;
        return std::filesystem::path("/usr/bin") / name;
    };
}

TEST(SettingsPages, EachPageOpensTheRunningDesktopsCounterpart) {
    using Argv = std::vector<std::string>;
    const std::set<std::string_view> everything{"gnome-control-center", "systemsettings", "pavucontrol"};
    // No command means there is nothing to start. The desktop name is a colon-separated list tried
    // in order: "Unity:KDE:GNOME" passes over Unity and stops at KDE though GNOME's program is
    // installed too, while "KDE:GNOME" with only gnome-control-center reaches GNOME. A program of
    // a desktop not in the list is not borrowed, so XFCE with only gnome-control-center has no
    // sound page. The volume control stands in for sound alone: Display under XFCE gives nothing
    // even with pavucontrol installed.
    const struct {
        SettingsPage page;
        const char* desktop;
        std::set<std::string_view> programs;
        std::optional<Argv> command;
    } cases[] = {
        {SettingsPage::Sound, "GNOME", everything, Argv{"/usr/bin/gnome-control-center", "sound"}},
        {SettingsPage::Bluetooth, "GNOME", everything, Argv{"/usr/bin/gnome-control-center", "bluetooth"}},
        {SettingsPage::Display, "ubuntu:GNOME", everything, Argv{"/usr/bin/gnome-control-center", "display"}},
        {SettingsPage::Privacy, "GNOME", everything, Argv{"/usr/bin/gnome-control-center", "privacy"}},
        {SettingsPage::Sound, "KDE", everything, Argv{"/usr/bin/systemsettings", "kcm_pulseaudio"}},
        {SettingsPage::Bluetooth, "KDE", everything, Argv{"/usr/bin/systemsettings", "kcm_bluetooth"}},
        {SettingsPage::Display, "KDE", everything, Argv{"/usr/bin/systemsettings", "kcm_kscreen"}},
        {SettingsPage::Privacy, "KDE", everything, std::nullopt},
        // Elsewhere, or where the desktop's own program is missing, sound has the volume control.
        {SettingsPage::Sound, "XFCE", everything, Argv{"/usr/bin/pavucontrol"}},
        {SettingsPage::Sound, "KDE", {"pavucontrol"}, Argv{"/usr/bin/pavucontrol"}},
        {SettingsPage::Sound, "", {"pavucontrol"}, Argv{"/usr/bin/pavucontrol"}},
        {SettingsPage::Sound, "XFCE", {"gnome-control-center"}, std::nullopt},
        {SettingsPage::Display, "XFCE", everything, std::nullopt},
        {SettingsPage::Display, "GNOME", {"systemsettings"}, std::nullopt},
        // The first desktop of the list with a counterpart installed.
        {SettingsPage::Display, "Unity:KDE:GNOME", everything, Argv{"/usr/bin/systemsettings", "kcm_kscreen"}},
        {SettingsPage::Display,
         "KDE:GNOME",
         {"gnome-control-center"},
         Argv{"/usr/bin/gnome-control-center", "display"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.desktop) + " page " + std::to_string(static_cast<int>(each.page)));
        EXPECT_EQ(settings_page_command(each.page, each.desktop, installed(each.programs)), each.command);
    }
}

TEST(SettingsPages, StartsTheStandInFoundOnPathWithItsArguments) {
    zelvo::testing::TempDir programs;
    const auto noted = programs / "noted";
    const auto stand_in = programs / "systemsettings";
    // The script leaves its arguments in a file, which is how the test learns that it ran and with
    // what. The quotes keep the path in one piece if it contains spaces.
    zelvo::testing::write_text(stand_in, "#!/bin/sh\necho \"$@\" > '" + noted.string() + "'\n");
    std::filesystem::permissions(stand_in, std::filesystem::perms::owner_all);
    // Has the right name but no execute permission, so the search of PATH must not return it.
    zelvo::testing::write_text(programs / "pavucontrol", "not executable\n");
    FakeEnvironment environment;
    // The relative entry comes first, so the search has to get past it to reach the temporary
    // directory.
    environment.set("PATH", "relative:" + programs.path().string());
    environment.set("XDG_CURRENT_DESKTOP", "KDE");
    EXPECT_EQ(program_on_path(environment, "pavucontrol"), std::nullopt);
    LinuxProcessLauncher launcher;
    ASSERT_TRUE(open_settings_page(launcher, environment, SettingsPage::Bluetooth));
    // The script is a process of its own: its file may not exist yet, or may be created and still
    // empty. Reading is retried until the whole line is there.
    EXPECT_TRUE(zelvo::testing::eventually([&] {
        std::ifstream in(noted);
        std::string line;
        return std::getline(in, line) && line == "kcm_bluetooth";
    }));
    // The directory holds no gnome-control-center, and the systemsettings beside it must not be
    // started in its place.
    environment.set("XDG_CURRENT_DESKTOP", "GNOME");
    EXPECT_FALSE(open_settings_page(launcher, environment, SettingsPage::Bluetooth));
}

TEST(LinuxSoundSettings, StartsTheDesktopsSoundPanelOrFails) {
    zelvo::testing::TempDir programs;
    const auto panel = programs / "gnome-control-center";
    // The fake launcher does not run this; it only has to exist and be executable for the search
    // of PATH to find it.
    zelvo::testing::write_text(panel, "#!/bin/sh\n");
    std::filesystem::permissions(panel, std::filesystem::perms::owner_all);
    auto environment = std::make_shared<FakeEnvironment>();
    environment->set("PATH", programs.path().string());
    environment->set("XDG_CURRENT_DESKTOP", "GNOME");
    auto launcher = std::make_shared<FakeProcessLauncher>();
    // The scripted results are used in order: the first start succeeds and the second reports a
    // missing program.
    launcher->script_detached({});
    launcher->script_detached(std::unexpected(LaunchError::ProgramNotFound));
    const auto settings = sound_settings_over(launcher, environment);
    EXPECT_TRUE(settings->open_sound_settings(SoundSettingsPage::DefaultOutput).has_value());
    const auto failed = settings->open_sound_settings(SoundSettingsPage::VolumeMixer);
    ASSERT_FALSE(failed.has_value());
    // The launcher's ProgramNotFound reaches the caller as the audio failure for a settings page.
    EXPECT_EQ(failed.error().kind, AudioFailureKind::SettingsPageFailed);
    const std::vector<std::string> argv{panel.string(), "sound"};
    // Both pages lead to the same "sound" panel, and the start that failed is recorded as well,
    // hence the same command twice.
    EXPECT_EQ(launcher->detached(), (std::vector<std::vector<std::string>>{argv, argv}));
    environment->set("XDG_CURRENT_DESKTOP", "XFCE");
    EXPECT_FALSE(settings->open_sound_settings(SoundSettingsPage::Sound).has_value());
    // With no pavucontrol on PATH there is no command for XFCE, so the launcher is not asked and
    // the count stays at 2.
    EXPECT_EQ(launcher->detached().size(), 2u);
}

}  // namespace
}  // namespace zelvo::platform
