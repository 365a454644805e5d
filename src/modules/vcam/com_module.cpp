#include "modules/vcam/com_module.hpp"

#include "modules/vcam/vcam_log.hpp"
#include "platform/utf16.hpp"

namespace zelvo::vcam {

std::atomic<std::int32_t> object_count{0};
std::atomic<std::int32_t> server_lock_count{0};

void log_query_interface(const char* name, const GUID& iid, bool found) {
    vcam_log("%s QueryInterface %s -> %s", name, platform::utf8_lossy(platform::com::string_from_guid(iid)).c_str(),
             found ? "OK" : "E_NOINTERFACE");
}

namespace forward {

using namespace platform::mf;
using platform::com::E_POINTER;

HRESULT get_event(ComPtr<IMFMediaEventQueue> queue, std::uint32_t flags, IMFMediaEvent** event) {
    if (!event) return E_POINTER;
    *event = nullptr;
    return queue ? queue->GetEvent(flags, event) : MF_E_SHUTDOWN;
}

HRESULT begin_get_event(ComPtr<IMFMediaEventQueue> queue, IMFAsyncCallback* callback, platform::com::IUnknown* state) {
    return queue ? queue->BeginGetEvent(callback, state) : MF_E_SHUTDOWN;
}

HRESULT end_get_event(ComPtr<IMFMediaEventQueue> queue, IMFAsyncResult* result, IMFMediaEvent** event) {
    if (!event) return E_POINTER;
    *event = nullptr;
    return queue ? queue->EndGetEvent(result, event) : MF_E_SHUTDOWN;
}

HRESULT queue_event(ComPtr<IMFMediaEventQueue> queue, std::uint32_t type, const GUID& extended_type, HRESULT status,
                    const PropVariant* value) {
    return queue ? queue->QueueEventParamVar(type, extended_type, status, value) : MF_E_SHUTDOWN;
}

}  // namespace forward
}  // namespace zelvo::vcam
