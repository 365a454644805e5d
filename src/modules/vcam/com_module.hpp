#pragma once
// What the virtual camera's COM objects share: the class and property ids, the module's
// object and server-lock counts, and the log line of a QueryInterface.
#include <atomic>
#include <cstdint>

#include "platform/com/com.hpp"
#include "platform/com/mf.hpp"

namespace zelvo::vcam {

using platform::com::GUID;
using platform::com::HRESULT;

inline constexpr GUID CLSID_VirtualCameraSource{
    0x6F2C9A41, 0x3D7E, 0x4B08, {0x9C, 0x1E, 0x2A, 0x5F, 0x7D, 0x3B, 0x6E, 0x10}};
// A string attribute: the frames path the activation object's source starts with.
inline constexpr GUID VCAM_FRAMES_PATH_ATTRIBUTE{
    0xC649B248, 0x9F35, 0x45A3, {0xAB, 0x60, 0xA8, 0x5D, 0xC7, 0xBE, 0x77, 0xB2}};
// Property 1 of this set, set only: a new frames path (UTF-16 with its NUL; "" detaches).
inline constexpr GUID VCAM_FRAMES_PATH_PROPSET{
    0x86D077BC, 0xC443, 0x4BD4, {0xA5, 0xA0, 0xBF, 0x60, 0xA6, 0x46, 0xA7, 0x1E}};
constexpr std::uint32_t frames_path_property_id = 1;

// Factories, activation objects, sources and streams alive in the library.
extern std::atomic<std::int32_t> object_count;
// LockServer's count.
extern std::atomic<std::int32_t> server_lock_count;

// A member that counts its object in object_count for the object's lifetime.
struct CountedObject {
    CountedObject() { object_count.fetch_add(1); }
    ~CountedObject() { object_count.fetch_sub(1); }
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;
};

// "<name> QueryInterface {IID} -> OK|E_NOINTERFACE"
void log_query_interface(const char* name, const GUID& iid, bool found);

// The event-generator calls of the source and the stream, forwarded to their event queue: a
// reference taken under the owner's lock (none once it is shut down: MF_E_SHUTDOWN), the
// call made outside it.
namespace forward {
using platform::com::ComPtr;
HRESULT get_event(ComPtr<platform::mf::IMFMediaEventQueue> queue, std::uint32_t flags,
                  platform::mf::IMFMediaEvent** event);
HRESULT begin_get_event(ComPtr<platform::mf::IMFMediaEventQueue> queue, platform::mf::IMFAsyncCallback* callback,
                        platform::com::IUnknown* state);
HRESULT end_get_event(ComPtr<platform::mf::IMFMediaEventQueue> queue, platform::mf::IMFAsyncResult* result,
                      platform::mf::IMFMediaEvent** event);
HRESULT queue_event(ComPtr<platform::mf::IMFMediaEventQueue> queue, std::uint32_t type, const GUID& extended_type,
                    HRESULT status, const platform::mf::PropVariant* value);
}  // namespace forward

}  // namespace zelvo::vcam
