#include "modules/vcam/vcam.hpp"

#include <string>

#include "modules/vcam/camera_config.hpp"
#include "modules/vcam/vcam_log.hpp"
#include "platform/com/virtual_camera.hpp"
#include "platform/utf16.hpp"

namespace zelvo::vcam {

using namespace platform::com;
using namespace platform::mf;

namespace {

// Process-wide: the exports take no lock, their caller serialises them.
ComPtr<IMFVirtualCamera> camera;
bool media_foundation_started = false;

bool arguments_valid(const char16_t* path, std::uint32_t width, std::uint32_t height, std::uint32_t numerator,
                     std::uint32_t denominator) {
    return path && is_valid_picture(width, height, numerator, denominator);
}

HRESULT send_frames_path(const std::u16string& path) {
    std::uint32_t written = 0;
    return camera->SendCameraProperty(VCAM_FRAMES_PATH_PROPSET, frames_path_property_id, KSPROPERTY_TYPE_SET, nullptr,
                                      0, const_cast<char16_t*>(path.c_str()),
                                      static_cast<std::uint32_t>((path.size() + 1) * sizeof(char16_t)), &written);
}

std::string text(const std::u16string& path) { return platform::utf8_lossy(path); }

// Stops and removes the camera as an undo step; their results are not examined.
void remove_camera() {
    (void)camera->Stop();
    (void)camera->Remove();
    camera.reset();
}

}  // namespace

std::uint32_t protocol_version_export() { return protocol_version; }

HRESULT probe() {
    const HRESULT initialised = co_initialize_ex();
    ComPtr<IUnknown> object;
    const HRESULT result =
        co_create_instance(CLSID_VirtualCameraSource, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.put_void());
    object.reset();
    if (initialised == S_OK || initialised == S_FALSE) co_uninitialize();
    return result;
}

HRESULT start(platform::Registry& registry, const char16_t* path, std::uint32_t width, std::uint32_t height,
              std::uint32_t numerator, std::uint32_t denominator) {
    if (!arguments_valid(path, width, height, numerator, denominator)) return E_INVALIDARG;
    if (camera) return S_FALSE;
    std::u16string full;
    if (!validate_frames_path(path, &full)) return E_ACCESSDENIED;
    if (auto failure = write_camera_config(registry, width, height, numerator, denominator); failed(failure)) {
        vcam_log("WriteConfig failed 0x%08X", static_cast<unsigned>(failure));
        return failure;
    }
    if (!media_foundation_started) {
        if (auto failure = startup(MF_VERSION, MFSTARTUP_LITE); failed(failure)) {
            vcam_log("MFStartup failed 0x%08X", static_cast<unsigned>(failure));
            return failure;
        }
        media_foundation_started = true;
    }
    const auto class_id = string_from_guid(CLSID_VirtualCameraSource);
    if (auto failure = create_virtual_camera(VirtualCameraType::SoftwareCameraSource, VirtualCameraLifetime::Session,
                                             VirtualCameraAccess::CurrentUser, u"ZelvoCam Virtual Camera",
                                             class_id.c_str(), nullptr, 0, camera.put());
        failed(failure)) {
        vcam_log("MFCreateVirtualCamera failed 0x%08X", static_cast<unsigned>(failure));
        return failure;
    }
    if (auto failure = camera->SetString(VCAM_FRAMES_PATH_ATTRIBUTE, full.c_str()); failed(failure)) {
        vcam_log("frames activation attribute failed 0x%08X", static_cast<unsigned>(failure));
        camera.reset();
        return failure;
    }
    if (auto failure = camera->Start(nullptr); failed(failure)) {
        vcam_log("IMFVirtualCamera::Start failed 0x%08X", static_cast<unsigned>(failure));
        (void)camera->Remove();
        camera.reset();
        return failure;
    }
    if (auto failure = send_frames_path(full); failed(failure)) {
        vcam_log("initial frames path publish failed 0x%08X", static_cast<unsigned>(failure));
        remove_camera();
        return failure;
    }
    vcam_log("virtual camera started %ux%u @ %u/%u path=%s", width, height, numerator, denominator, text(full).c_str());
    return S_OK;
}

HRESULT publish(platform::Registry& registry, const char16_t* path, std::uint32_t width, std::uint32_t height,
                std::uint32_t numerator, std::uint32_t denominator) {
    if (!arguments_valid(path, width, height, numerator, denominator)) return E_INVALIDARG;
    std::u16string full;
    if (!validate_frames_path(path, &full)) return E_ACCESSDENIED;
    if (auto failure = write_camera_config(registry, width, height, numerator, denominator); failed(failure))
        return failure;
    HRESULT result = E_UNEXPECTED;
    if (camera) {
        result = camera->SetString(VCAM_FRAMES_PATH_ATTRIBUTE, full.c_str());
        if (succeeded(result)) result = send_frames_path(full);
    }
    vcam_log("publish %ux%u @ %u/%u path=%s hr=0x%08X", width, height, numerator, denominator, text(full).c_str(),
             static_cast<unsigned>(result));
    return result;
}

HRESULT unpublish() {
    if (!camera) return S_FALSE;
    const HRESULT result = send_frames_path(u"");
    vcam_log("unpublish frames hr=0x%08X", static_cast<unsigned>(result));
    return result;
}

HRESULT stop() {
    if (!camera) return S_FALSE;
    remove_camera();
    vcam_log("virtual camera stopped");
    return S_OK;
}

std::int32_t validate_frames_path_for_test(const char16_t* path) {
    std::u16string full;
    return validate_frames_path(path, &full) ? 1 : 0;
}

}  // namespace zelvo::vcam
