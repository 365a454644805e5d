#include "modules/vcam/camera_config.hpp"

#include <cstring>

namespace zelvo::vcam {
namespace {

const platform::RegistryKey config_key{platform::RegistryRoot::CurrentUser, platform::RegistryView::Bits64,
                                       u"Software\\ZelvoCam\\VirtualCamera"};

std::uint32_t read_dword(platform::Registry& registry, const char16_t* name) {
    platform::RegistryValue value;
    if (registry.query_value(config_key, name, value) != 0) return 0;
    if (value.type != platform::REG_DWORD || value.data.size() != 4) return 0;
    std::uint32_t number = 0;
    std::memcpy(&number, value.data.data(), 4);
    return number;
}

}  // namespace

CameraConfig read_camera_config(platform::Registry& registry) {
    return CameraConfig{read_dword(registry, u"Width"), read_dword(registry, u"Height"),
                        read_dword(registry, u"FpsNumerator"), read_dword(registry, u"FpsDenominator")};
}

platform::com::HRESULT write_camera_config(platform::Registry& registry, std::uint32_t width, std::uint32_t height,
                                           std::uint32_t numerator, std::uint32_t denominator) {
    if (auto error = registry.create_key(config_key)) return platform::com::hresult_from_win32(error);
    (void)registry.set_value(config_key, u"Width", platform::dword_value(width));
    (void)registry.set_value(config_key, u"Height", platform::dword_value(height));
    (void)registry.set_value(config_key, u"FpsNumerator", platform::dword_value(numerator));
    (void)registry.set_value(config_key, u"FpsDenominator", platform::dword_value(denominator));
    return platform::com::S_OK;
}

}  // namespace zelvo::vcam
