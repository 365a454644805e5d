// The virtual camera library: its exported C functions, in the names the camera engine and
// the frame server look up. Nothing else leaves the library (exports.map). They work on the
// registry of the process that loaded the library.
#include <cstdint>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include "modules/vcam/vcam.hpp"
#include "platform/sim/file_registry.hpp"
#include "platform/utf16.hpp"

using zelvo::platform::process_registry;
using zelvo::platform::com::GUID;
using zelvo::platform::com::HRESULT;

namespace {

// The library's own full path, as the registration names it.
std::u16string module_path() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&module_path), &info) == 0 || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    if (!path.empty() && path[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return {};
        path = std::string(cwd) + "/" + path;
    }
    return zelvo::platform::utf16(path);
}

}  // namespace

#define ZV_EXPORT extern "C" __attribute__((visibility("default")))

ZV_EXPORT std::uint32_t ZelvoCamVCamProtocolVersion() { return zelvo::vcam::protocol_version_export(); }

ZV_EXPORT HRESULT ZelvoCamVCamProbe() { return zelvo::vcam::probe(); }

ZV_EXPORT HRESULT ZelvoCamVCamStart(const char16_t* path, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t numerator, std::uint32_t denominator) {
    return zelvo::vcam::start(process_registry(), path, width, height, numerator, denominator);
}

ZV_EXPORT HRESULT ZelvoCamVCamPublish(const char16_t* path, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t numerator, std::uint32_t denominator) {
    return zelvo::vcam::publish(process_registry(), path, width, height, numerator, denominator);
}

ZV_EXPORT HRESULT ZelvoCamVCamUnpublish() { return zelvo::vcam::unpublish(); }

ZV_EXPORT HRESULT ZelvoCamVCamStop() { return zelvo::vcam::stop(); }

ZV_EXPORT std::int32_t ZelvoCamVCamValidateFramesPathForTest(const char16_t* path) {
    return zelvo::vcam::validate_frames_path_for_test(path);
}

ZV_EXPORT std::int32_t ZelvoCamVCamReadFrameForTest(const char16_t* path, std::uint8_t* buffer, std::uint32_t width,
                                                    std::uint32_t height, std::uint64_t counter) {
    return zelvo::vcam::read_frame_for_test(path, buffer, width, height, counter, zelvo::vcam::performance_counter_ns);
}

ZV_EXPORT HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** object) {
    return zelvo::vcam::dll_get_class_object(process_registry(), clsid, iid, object);
}

ZV_EXPORT HRESULT DllCanUnloadNow() { return zelvo::vcam::dll_can_unload_now(); }

ZV_EXPORT HRESULT DllRegisterServer() {
    const auto path = module_path();
    if (path.empty()) return zelvo::platform::com::E_FAIL;
    return zelvo::vcam::dll_register_server(process_registry(), path);
}

ZV_EXPORT HRESULT DllUnregisterServer() { return zelvo::vcam::dll_unregister_server(process_registry()); }
