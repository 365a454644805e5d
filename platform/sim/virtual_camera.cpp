#include "platform/com/virtual_camera.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>

#include "platform/sim/mf_attributes.hpp"
#include "platform/utf16.hpp"

namespace zelvo::platform::mf {
namespace {

std::optional<GUID> parse_guid(std::u16string_view text) {
    const auto narrow = utf8_lossy(text);
    unsigned a, b, c, d[8];
    int consumed = 0;
    if (narrow.size() != 38 ||
        std::sscanf(narrow.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &a, &b, &c, &d[0], &d[1], &d[2], &d[3],
                    &d[4], &d[5], &d[6], &d[7], &consumed) != 11 ||
        consumed != 38)
        return std::nullopt;
    GUID guid{a, static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(c), {}};
    for (int i = 0; i < 8; ++i) guid.data4[i] = static_cast<std::uint8_t>(d[i]);
    return guid;
}

std::array<std::atomic<HRESULT>, 3> next_failures{};

HRESULT take_failure(frame_server::Call call) {
    return next_failures[static_cast<std::size_t>(call)].exchange(com::S_OK);
}

class VirtualCamera;
std::mutex running_mutex;
std::vector<VirtualCamera*> running;

class VirtualCamera final : public Attributes<IMFVirtualCamera> {
public:
    explicit VirtualCamera(const GUID& source_class) : source_class_(source_class) {}
    ~VirtualCamera() { close(); }

    ZV_COM_REFCOUNT()
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (!object) return com::E_POINTER;
        if (iid != com::IID_IUnknown && iid != IID_IMFAttributes && iid != IID_IMFVirtualCamera) {
            *object = nullptr;
            return com::E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<IMFVirtualCamera*>(this);
        return com::S_OK;
    }

    HRESULT Start(IMFAsyncCallback*) override {
        if (auto failure = take_failure(frame_server::Call::Start); com::failed(failure)) return failure;
        std::scoped_lock lock(mutex_);
        if (removed_) return MF_E_SHUTDOWN;
        if (source_) return com::S_OK;
        ComPtr<IMFActivate> activate;
        auto result = com::co_create_instance(source_class_, nullptr, com::CLSCTX_INPROC_SERVER, IID_IMFActivate,
                                              activate.put_void());
        if (com::succeeded(result)) result = CopyAllItems(activate.get());
        ComPtr<IMFMediaSource> source;
        if (com::succeeded(result)) result = activate->ActivateObject(IID_IMFMediaSource, source.put_void());
        ComPtr<IMFPresentationDescriptor> descriptor;
        if (com::succeeded(result)) result = source->CreatePresentationDescriptor(descriptor.put());
        const PropVariant start_position;
        if (com::succeeded(result)) result = source->Start(descriptor.get(), &com::GUID_NULL, &start_position);
        if (com::succeeded(result)) result = take_stream(source.get());
        if (com::failed(result)) {
            if (activate) (void)activate->ShutdownObject();
            stream_.reset();
            return result;
        }
        activate_ = std::move(activate);
        source_ = std::move(source);
        std::scoped_lock list(running_mutex);
        running.push_back(this);
        return com::S_OK;
    }
    HRESULT Stop() override {
        close();
        return com::S_OK;
    }
    HRESULT Remove() override {
        close();
        std::scoped_lock lock(mutex_);
        removed_ = true;
        return com::S_OK;
    }
    HRESULT Shutdown() override { return Remove(); }
    HRESULT SendCameraProperty(const GUID& set, std::uint32_t id, std::uint32_t flags, void*, std::uint32_t, void* data,
                               std::uint32_t data_length, std::uint32_t* data_written) override {
        if (auto failure = take_failure(frame_server::Call::SendCameraProperty); com::failed(failure)) return failure;
        ComPtr<IKsControl> control;
        {
            std::scoped_lock lock(mutex_);
            if (!source_) return MF_E_INVALIDREQUEST;
            if (auto failure = source_->QueryInterface(IID_IKsControl, control.put_void()); com::failed(failure))
                return failure;
        }
        const KSPROPERTY property{set, id, flags};
        return control->KsProperty(&property, sizeof property, data, data_length, data_written);
    }

    HRESULT pull_sample(ComPtr<IMFSample>& sample) {
        ComPtr<IMFMediaStream> stream;
        {
            std::scoped_lock lock(mutex_);
            if (!stream_) return MF_E_INVALIDREQUEST;
            stream = stream_;
        }
        if (auto failure = stream->RequestSample(nullptr); com::failed(failure)) return failure;
        for (;;) {
            ComPtr<IMFMediaEvent> event;
            if (auto failure = stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put()); com::failed(failure))
                return failure;
            std::uint32_t type = 0;
            (void)event->GetType(&type);
            if (type != MEMediaSample) continue;
            PropVariant value;
            (void)event->GetValue(&value);
            auto* object = std::get_if<ComPtr<IUnknown>>(&value.value);
            if (!object || !*object) return com::E_UNEXPECTED;
            return (*object)->QueryInterface(IID_IMFSample, sample.put_void());
        }
    }

    HRESULT announced_type(ComPtr<IMFMediaType>& type) {
        ComPtr<IMFMediaStream> stream;
        {
            std::scoped_lock lock(mutex_);
            if (!stream_) return MF_E_INVALIDREQUEST;
            stream = stream_;
        }
        ComPtr<IMFStreamDescriptor> descriptor;
        if (auto failure = stream->GetStreamDescriptor(descriptor.put()); com::failed(failure)) return failure;
        ComPtr<IMFMediaTypeHandler> handler;
        if (auto failure = descriptor->GetMediaTypeHandler(handler.put()); com::failed(failure)) return failure;
        return handler->GetCurrentMediaType(type.put());
    }

private:
    // The stream the started source announced among its events.
    HRESULT take_stream(IMFMediaSource* source) {
        for (;;) {
            ComPtr<IMFMediaEvent> event;
            if (auto failure = source->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put()); com::failed(failure))
                return stream_ ? com::S_OK : failure;
            std::uint32_t type = 0;
            (void)event->GetType(&type);
            if (type != MENewStream) continue;
            PropVariant value;
            (void)event->GetValue(&value);
            if (auto* object = std::get_if<ComPtr<IUnknown>>(&value.value); object && *object)
                (void)(*object)->QueryInterface(IID_IMFMediaStream, stream_.put_void());
        }
    }

    void close() {
        ComPtr<IMFActivate> activate;
        {
            std::scoped_lock lock(mutex_);
            activate = std::move(activate_);
            activate_.reset();
            source_.reset();
            stream_.reset();
        }
        {
            std::scoped_lock list(running_mutex);
            std::erase(running, this);
        }
        if (activate) (void)activate->ShutdownObject();
    }

    com::RefCount refs_;
    GUID source_class_;
    std::mutex mutex_;
    bool removed_ = false;
    ComPtr<IMFActivate> activate_;
    ComPtr<IMFMediaSource> source_;
    ComPtr<IMFMediaStream> stream_;
};

VirtualCamera* find_running(IMFVirtualCamera* camera, ComPtr<IMFVirtualCamera>& keep) {
    std::scoped_lock list(running_mutex);
    for (auto* candidate : running)
        if (static_cast<IMFVirtualCamera*>(candidate) == camera) {
            keep = ComPtr<IMFVirtualCamera>(camera);
            return candidate;
        }
    return nullptr;
}

}  // namespace

HRESULT create_virtual_camera(VirtualCameraType, VirtualCameraLifetime, VirtualCameraAccess,
                              const char16_t* friendly_name, const char16_t* source_id, const GUID*, std::uint32_t,
                              IMFVirtualCamera** camera) {
    if (!camera || !friendly_name || !source_id) return com::E_POINTER;
    *camera = nullptr;
    if (auto failure = take_failure(frame_server::Call::Create); com::failed(failure)) return failure;
    const auto source_class = parse_guid(source_id);
    if (!source_class) return com::E_INVALIDARG;
    auto* created = new (std::nothrow) VirtualCamera(*source_class);
    if (!created) return com::E_OUTOFMEMORY;
    *camera = created;
    return com::S_OK;
}

namespace frame_server {

void fail_next(Call call, HRESULT failure) { next_failures[static_cast<std::size_t>(call)].store(failure); }

std::vector<ComPtr<IMFVirtualCamera>> running_cameras() {
    std::scoped_lock list(running_mutex);
    std::vector<ComPtr<IMFVirtualCamera>> cameras;
    for (auto* camera : running) cameras.emplace_back(static_cast<IMFVirtualCamera*>(camera));
    return cameras;
}

HRESULT pull_sample(IMFVirtualCamera* camera, ComPtr<IMFSample>& sample) {
    ComPtr<IMFVirtualCamera> keep;
    auto* found = find_running(camera, keep);
    return found ? found->pull_sample(sample) : MF_E_INVALIDREQUEST;
}

HRESULT announced_type(IMFVirtualCamera* camera, ComPtr<IMFMediaType>& type) {
    ComPtr<IMFVirtualCamera> keep;
    auto* found = find_running(camera, keep);
    return found ? found->announced_type(type) : MF_E_INVALIDREQUEST;
}

}  // namespace frame_server
}  // namespace zelvo::platform::mf
