#pragma once
// The platform ports the hub runs on, chosen in one place. The hub carries them in its
// configuration and registers them as managed states, so modules and handlers reach their
// ports through the hub and a test builds a whole hub on the simulated back-ends.
#include <memory>
#include <optional>
#include <string>

namespace zelvo::platform {

class DisplayConfig;
class GlobalHotkeys;
class InstallerLauncher;
class AudioCapture;
class Authenticode;
class AudioDevices;
class AudioNotificationPort;
class AudioTopologyPort;
class BluetoothInventoryPort;
class ControlReader;
class DataProtection;
class DesktopNotifications;
class Dialogs;
class Environment;
class KnownFolders;
class ProcessLauncher;
class Registry;
class RenderEndpoints;
class SingleInstance;
class ScreenAwake;
class SessionEvents;
class SoundSettings;
class SystemClipboard;
class Trash;
class WindowGate;
class WindowSystem;

struct Ports {
    std::shared_ptr<Environment> environment;
    std::shared_ptr<KnownFolders> known_folders;
    std::shared_ptr<ProcessLauncher> launcher;
    std::shared_ptr<Registry> registry;
    std::shared_ptr<DisplayConfig> display;
    std::shared_ptr<AudioDevices> audio_devices;
    std::shared_ptr<RenderEndpoints> render_endpoints;
    std::shared_ptr<AudioCapture> audio_capture;
    // The routing view of the audio system and its Bluetooth inventory.
    std::shared_ptr<AudioTopologyPort> audio_topology;
    std::shared_ptr<BluetoothInventoryPort> bluetooth;
    std::shared_ptr<AudioNotificationPort> audio_notifications;
    std::shared_ptr<WindowSystem> windows;
    std::shared_ptr<GlobalHotkeys> hotkeys;
    // The Wayland session's name as people know it ("GNOME", "sway"; empty for a compositor
    // the hub does not know); none on an X11 session or without a desktop. What works only
    // between X11 windows (pasting into another program's window) says so by this name.
    std::optional<std::string> wayland_session;
    // The system's sound settings pages.
    std::shared_ptr<SoundSettings> sound_settings;
    // The guard that keeps one hub per session; none where the session has no runtime folder.
    std::shared_ptr<SingleInstance> single_instance;
    // The open dialogs of a hub without a window of its own; none on a machine, where the
    // window host shows the system's.
    std::shared_ptr<Dialogs> dialogs;
    // The system clipboard and the foreground window: from make_platform() on a Wayland
    // compositor with data-control (platform/linux/wl_clipboard.hpp), else none and zelvo takes
    // the window host's; zelvo-invoke gives the in-memory one (platform/sim/sim_clipboard.hpp).
    // Without one the clipboard app runs on the absent clipboard (platform/clipboard.hpp).
    std::shared_ptr<SystemClipboard> clipboard;
    // Sealing of the user's credentials at rest.
    std::shared_ptr<DataProtection> data_protection;
    // The session's lock and the machine's sleep, for the companion overlay.
    std::shared_ptr<SessionEvents> session_events;
    // The desktop's notification service, for reminders and alerts while the window is away.
    std::shared_ptr<DesktopNotifications> notifications;
    // The session's screen saver, kept from blanking the screen while a presentation runs.
    std::shared_ptr<ScreenAwake> screen_awake;
    // The Settings app's windows and the reading of their controls, for the companions'
    // external reading context.
    std::shared_ptr<WindowGate> window_gate;
    std::shared_ptr<ControlReader> control_reader;
    // The desktop's Trash, which the apps and modules send files to.
    std::shared_ptr<Trash> trash;
    // Authenticode trust and signers of downloaded installers: the table model
    // (platform/sim/sim_authenticode.hpp), this machine having no counterpart.
    std::shared_ptr<Authenticode> authenticode;
    // The start of a verified installer (platform/installer_launcher.hpp).
    std::shared_ptr<InstallerLauncher> installer_launcher;
};

// The back-ends of this machine: the process environment, the XDG folders, the
// argv-only process launcher, the file-backed registry at the environment's root
// (platform/sim/file_registry.hpp), the file-backed display (platform/sim/sim_display.hpp);
// the audio devices, render endpoints, capture clients, topology, notifications and Bluetooth
// inventory of the sound server when one answers at start-up (platform/linux/pulse_audio.hpp),
// else, or when ZELVO_SIM_AUDIO_STATE shares a model, those of the simulated audio system
// (platform/sim/sim_audio_system.hpp); the desktop's displays, windows and global hotkeys of
// the X11 session, the Wayland compositor's windows where it offers them, or simulated
// headless (platform/linux/desktop_backends.hpp); the desktop's sound
// settings page (platform/settings_pages.hpp), the single-instance guard in the user's runtime
// folder, no dialogs, and the data protection under the user's key file (platform/linux/key_file_data_protection.hpp);
// the session events of logind on the system bus (platform/linux/logind_session_events.hpp); the notification service
// on the session bus (platform/linux/freedesktop_notifications.hpp); the desktop's settings program's windows
// (platform/linux/settings_windows.hpp) and another program's controls over the accessibility
// bus (platform/linux/atspi_control_reader.hpp); the freedesktop.org Trash (platform/trash.hpp).
[[nodiscard]] Ports make_platform();

// The routing view of the audio system make_platform() would choose, alone; nothing when no
// sound server answers and no simulated model is shared.
[[nodiscard]] std::shared_ptr<AudioTopologyPort> make_audio_topology();

}  // namespace zelvo::platform
