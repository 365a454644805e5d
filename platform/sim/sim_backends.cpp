#include "platform/sim/sim_backends.hpp"

#include "platform/linux/xdg_known_folders.hpp"
#include "platform/sim/sim_audio_devices.hpp"

namespace zelvo::platform {

Ports SimPlatform::ports() const {
    std::shared_ptr<KnownFolders> folders(new XdgKnownFolders(*environment),
                                          [held = environment](KnownFolders* owned) { delete owned; });
    return Ports{environment, std::move(folders), launcher, registry, display, std::make_shared<SimAudioDevices>(audio),
                 audio->render_endpoints(), audio->audio_capture(),
                 audio->topology_port(), audio->bluetooth_port(), notifications, windows, hotkeys};
}

}  // namespace zelvo::platform
