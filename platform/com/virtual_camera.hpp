#pragma once
// The virtual camera of the platform, and the frame server that serves it. There is no
// camera frame server on this machine, so a camera's frame server runs in the process that
// starts the camera: Start creates the camera's class in process (com::co_create_instance),
// copies the camera's attributes into the activation object, activates the media source
// and starts it; SendCameraProperty reaches the source's IKsControl::KsProperty; Stop
// shuts the activation down. The frame_server functions are the test face: they pull
// samples from a started camera as an application reading the camera would.
#include <cstdint>
#include <vector>

#include "platform/com/mf.hpp"

namespace zelvo::platform::mf {

enum class VirtualCameraType : std::uint32_t { SoftwareCameraSource = 0 };
enum class VirtualCameraLifetime : std::uint32_t { Session = 0, System = 1 };
enum class VirtualCameraAccess : std::uint32_t { CurrentUser = 0, AllUsers = 1 };

struct IMFVirtualCamera : IMFAttributes {
    virtual HRESULT Start(IMFAsyncCallback* callback) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Remove() = 0;
    virtual HRESULT SendCameraProperty(const GUID& set, std::uint32_t id, std::uint32_t flags, void* payload,
                                       std::uint32_t payload_length, void* data, std::uint32_t data_length,
                                       std::uint32_t* data_written) = 0;
    virtual HRESULT Shutdown() = 0;

protected:
    ~IMFVirtualCamera() = default;
};

inline constexpr GUID IID_IMFVirtualCamera{
    0x1C08A864, 0xEF6C, 0x4C75, {0xAF, 0x59, 0x5F, 0x2D, 0x68, 0xDA, 0x95, 0x63}};

// `source_id` is the class id of the camera's media source in registry form. Fails with
// E_INVALIDARG for a source id that is not a class id, and with what the test face asks.
HRESULT create_virtual_camera(VirtualCameraType type, VirtualCameraLifetime lifetime, VirtualCameraAccess access,
                              const char16_t* friendly_name, const char16_t* source_id, const GUID* categories,
                              std::uint32_t category_count, IMFVirtualCamera** camera);

namespace frame_server {

enum class Call { Create, Start, SendCameraProperty };
// The next call of that kind answers `failure`.
void fail_next(Call call, HRESULT failure);

// The cameras started in this process and not stopped or removed since, oldest first.
[[nodiscard]] std::vector<ComPtr<IMFVirtualCamera>> running_cameras();
// Asks the started camera's stream for one sample and takes it from the stream's events.
HRESULT pull_sample(IMFVirtualCamera* camera, ComPtr<IMFSample>& sample);
// The media type the camera's stream announced.
HRESULT announced_type(IMFVirtualCamera* camera, ComPtr<IMFMediaType>& type);

}  // namespace frame_server

}  // namespace zelvo::platform::mf
