#pragma once
// The live media source the frame server obtains from the activation object: one NV12
// stream whose size and rate are fixed when the source is built (from the frames file's
// header, else the user's VirtualCamera configuration, else 1280 x 720 at 30/1), started
// and stopped on the frame server's command, with a kernel-streaming property that points
// it at a new frames path while it runs.
#include <cstdint>
#include <mutex>
#include <string>

#include "modules/vcam/com_module.hpp"
#include "modules/vcam/media_stream.hpp"
#include "platform/com/mf.hpp"
#include "platform/registry.hpp"

namespace zelvo::vcam {

class ZelvoCamSource final : public mf::IMFMediaSourceEx, public mf::IMFGetService, public mf::IKsControl {
public:
    ZelvoCamSource() = default;
    ~ZelvoCamSource();

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    HRESULT GetEvent(std::uint32_t flags, mf::IMFMediaEvent** event) override;
    HRESULT BeginGetEvent(mf::IMFAsyncCallback* callback, IUnknown* state) override;
    HRESULT EndGetEvent(mf::IMFAsyncResult* result, mf::IMFMediaEvent** event) override;
    HRESULT QueueEvent(std::uint32_t type, const GUID& extended_type, HRESULT status,
                       const mf::PropVariant* value) override;
    HRESULT GetCharacteristics(std::uint32_t* characteristics) override;
    HRESULT CreatePresentationDescriptor(mf::IMFPresentationDescriptor** descriptor) override;
    HRESULT Start(mf::IMFPresentationDescriptor* descriptor, const GUID* time_format,
                  const mf::PropVariant* start_position) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Shutdown() override;
    HRESULT GetSourceAttributes(mf::IMFAttributes** attributes) override;
    HRESULT GetStreamAttributes(std::uint32_t stream_id, mf::IMFAttributes** attributes) override;
    HRESULT SetD3DManager(IUnknown* manager) override;
    HRESULT GetService(const GUID& service, const GUID& iid, void** object) override;
    HRESULT KsProperty(const mf::KSPROPERTY* property, std::uint32_t property_length, void* data,
                       std::uint32_t data_length, std::uint32_t* bytes_returned) override;
    HRESULT KsMethod(const mf::KSPROPERTY* method, std::uint32_t method_length, void* data, std::uint32_t data_length,
                     std::uint32_t* bytes_returned) override;
    HRESULT KsEvent(const mf::KSPROPERTY* event, std::uint32_t event_length, void* data, std::uint32_t data_length,
                    std::uint32_t* bytes_returned) override;

    [[nodiscard]] std::uint32_t width() const { return width_; }
    [[nodiscard]] std::uint32_t height() const { return height_; }

private:
    friend HRESULT create_source(ZelvoCamSource& source, std::u16string_view frames_path, platform::Registry& registry);
    struct Parts;
    HRESULT initialize(std::u16string_view frames_path, platform::Registry& registry, Parts& parts);
    ComPtr<mf::IMFMediaEventQueue> queue();
    HRESULT query_locked(const GUID& iid, void** object);

    platform::com::RefCount refs_;
    CountedObject counted_;
    ComPtr<mf::IMFMediaEventQueue> event_queue_;
    ComPtr<mf::IMFPresentationDescriptor> presentation_;
    ComPtr<ZelvoCamStream> stream_;
    ComPtr<mf::IMFAttributes> source_attributes_;
    ComPtr<mf::IMFAttributes> stream_attributes_;
    std::mutex source_lock_;
    bool shut_down_ = false;
    std::uint32_t width_ = 1280, height_ = 720;
    std::uint32_t numerator_ = 30, denominator_ = 1;
};

// Builds a freshly constructed source on the frames path (full form, or "" for none); the
// configuration it falls back on is read from `registry`.
HRESULT create_source(ZelvoCamSource& source, std::u16string_view frames_path, platform::Registry& registry);

}  // namespace zelvo::vcam
