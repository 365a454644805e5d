#pragma once
// Media Foundation as the virtual camera library and its host use it: attribute stores,
// media events and event queues, media types, stream and presentation descriptors, 2-D
// media buffers, samples, and the interfaces of a media source and its stream. Every
// object is reference counted (platform/com/com.hpp) and every call answers an HRESULT.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/com/com.hpp"

namespace zelvo::platform::mf {

using com::ComPtr;
using com::GUID;
using com::HRESULT;
using com::IUnknown;

constexpr HRESULT MF_E_PLATFORM_NOT_INITIALIZED = com::hr(0xC00D36B0);
constexpr HRESULT MF_E_INVALIDREQUEST = com::hr(0xC00D36B2);
constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = com::hr(0xC00D36B3);
constexpr HRESULT MF_E_INVALIDTYPE = com::hr(0xC00D36B4);
constexpr HRESULT MF_E_BUFFERTOOSMALL = com::hr(0xC00D36B1);
constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = com::hr(0xC00D36E6);
constexpr HRESULT MF_E_NO_EVENTS_AVAILABLE = com::hr(0xC00D3E80);
constexpr HRESULT MF_E_INVALID_STATE_TRANSITION = com::hr(0xC00D3E82);
constexpr HRESULT MF_E_MULTIPLE_SUBSCRIBERS = com::hr(0xC00D3E84);
constexpr HRESULT MF_E_SHUTDOWN = com::hr(0xC00D3E85);
constexpr HRESULT MF_E_UNSUPPORTED_TIME_FORMAT = com::hr(0xC00D3E86);
constexpr HRESULT MF_E_NOT_INITIALIZED = com::hr(0xC00D36B6);

// The value types a property variant carries here.
enum VarType : std::uint16_t {
    VT_EMPTY = 0,
    VT_R8 = 5,
    VT_UNKNOWN = 13,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_LPWSTR = 31,
    VT_CLSID = 72,
    VT_BLOB = 0x1011,  // a vector of bytes
};

// A tagged value (PROPVARIANT), owning what it holds.
struct PropVariant {
    std::variant<std::monostate, double, ComPtr<IUnknown>, std::uint32_t, std::int64_t, std::uint64_t, std::u16string,
                 GUID, std::vector<std::uint8_t>>
        value;

    [[nodiscard]] std::uint16_t vt() const;
    void clear() { value = std::monostate{}; }
    friend bool operator==(const PropVariant& a, const PropVariant& b);
};

enum class MatchType : std::uint32_t { OurItems = 0, TheirItems = 1, AllItems = 2, Intersection = 3, Smaller = 4 };

struct IMFAttributes : IUnknown {
    virtual HRESULT GetItem(const GUID& key, PropVariant* value) = 0;
    virtual HRESULT GetItemType(const GUID& key, std::uint16_t* type) = 0;
    virtual HRESULT CompareItem(const GUID& key, const PropVariant& value, bool* result) = 0;
    virtual HRESULT Compare(IMFAttributes* other, MatchType match, bool* result) = 0;
    virtual HRESULT GetUINT32(const GUID& key, std::uint32_t* value) = 0;
    virtual HRESULT GetUINT64(const GUID& key, std::uint64_t* value) = 0;
    virtual HRESULT GetDouble(const GUID& key, double* value) = 0;
    virtual HRESULT GetGUID(const GUID& key, GUID* value) = 0;
    virtual HRESULT GetStringLength(const GUID& key, std::uint32_t* length) = 0;
    // `size` counts characters with the NUL; MF_E_BUFFERTOOSMALL when the text does not fit.
    virtual HRESULT GetString(const GUID& key, char16_t* buffer, std::uint32_t size, std::uint32_t* length) = 0;
    virtual HRESULT GetAllocatedString(const GUID& key, char16_t** text, std::uint32_t* length) = 0;
    virtual HRESULT GetBlobSize(const GUID& key, std::uint32_t* size) = 0;
    virtual HRESULT GetBlob(const GUID& key, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* blob_size) = 0;
    virtual HRESULT GetAllocatedBlob(const GUID& key, std::uint8_t** buffer, std::uint32_t* size) = 0;
    virtual HRESULT GetUnknown(const GUID& key, const GUID& iid, void** object) = 0;
    virtual HRESULT SetItem(const GUID& key, const PropVariant& value) = 0;
    virtual HRESULT DeleteItem(const GUID& key) = 0;
    virtual HRESULT DeleteAllItems() = 0;
    virtual HRESULT SetUINT32(const GUID& key, std::uint32_t value) = 0;
    virtual HRESULT SetUINT64(const GUID& key, std::uint64_t value) = 0;
    virtual HRESULT SetDouble(const GUID& key, double value) = 0;
    virtual HRESULT SetGUID(const GUID& key, const GUID& value) = 0;
    virtual HRESULT SetString(const GUID& key, const char16_t* value) = 0;
    virtual HRESULT SetBlob(const GUID& key, const std::uint8_t* buffer, std::uint32_t size) = 0;
    virtual HRESULT SetUnknown(const GUID& key, IUnknown* value) = 0;
    virtual HRESULT LockStore() = 0;
    virtual HRESULT UnlockStore() = 0;
    virtual HRESULT GetCount(std::uint32_t* count) = 0;
    virtual HRESULT GetItemByIndex(std::uint32_t index, GUID* key, PropVariant* value) = 0;
    virtual HRESULT CopyAllItems(IMFAttributes* destination) = 0;

protected:
    ~IMFAttributes() = default;
};

struct IMFMediaEvent : IMFAttributes {
    virtual HRESULT GetType(std::uint32_t* type) = 0;
    virtual HRESULT GetExtendedType(GUID* type) = 0;
    virtual HRESULT GetStatus(HRESULT* status) = 0;
    virtual HRESULT GetValue(PropVariant* value) = 0;

protected:
    ~IMFMediaEvent() = default;
};

struct IMFAsyncResult : IUnknown {
    virtual HRESULT GetState(IUnknown** state) = 0;
    virtual HRESULT GetStatus() = 0;
    virtual HRESULT SetStatus(HRESULT status) = 0;
    virtual HRESULT GetObject(IUnknown** object) = 0;

protected:
    ~IMFAsyncResult() = default;
};

struct IMFAsyncCallback : IUnknown {
    virtual HRESULT Invoke(IMFAsyncResult* result) = 0;

protected:
    ~IMFAsyncCallback() = default;
};

constexpr std::uint32_t MF_EVENT_FLAG_NO_WAIT = 1;

struct IMFMediaEventGenerator : IUnknown {
    virtual HRESULT GetEvent(std::uint32_t flags, IMFMediaEvent** event) = 0;
    virtual HRESULT BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) = 0;
    virtual HRESULT EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) = 0;
    virtual HRESULT QueueEvent(std::uint32_t type, const GUID& extended_type, HRESULT status,
                               const PropVariant* value) = 0;

protected:
    ~IMFMediaEventGenerator() = default;
};

// A queue of events: GetEvent waits for one unless MF_EVENT_FLAG_NO_WAIT is given;
// BeginGetEvent calls its callback once an event is there, on the thread that queues it
// (or at once when one is waiting); after Shutdown every call answers MF_E_SHUTDOWN.
struct IMFMediaEventQueue : IUnknown {
    virtual HRESULT GetEvent(std::uint32_t flags, IMFMediaEvent** event) = 0;
    virtual HRESULT BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) = 0;
    virtual HRESULT EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) = 0;
    virtual HRESULT QueueEvent(IMFMediaEvent* event) = 0;
    virtual HRESULT QueueEventParamVar(std::uint32_t type, const GUID& extended_type, HRESULT status,
                                       const PropVariant* value) = 0;
    virtual HRESULT QueueEventParamUnk(std::uint32_t type, const GUID& extended_type, HRESULT status,
                                       IUnknown* object) = 0;
    virtual HRESULT Shutdown() = 0;

protected:
    ~IMFMediaEventQueue() = default;
};

struct IMFMediaType : IMFAttributes {
    virtual HRESULT GetMajorType(GUID* major) = 0;

protected:
    ~IMFMediaType() = default;
};

struct IMFMediaTypeHandler : IUnknown {
    virtual HRESULT GetMediaTypeCount(std::uint32_t* count) = 0;
    virtual HRESULT GetMediaTypeByIndex(std::uint32_t index, IMFMediaType** type) = 0;
    virtual HRESULT SetCurrentMediaType(IMFMediaType* type) = 0;
    virtual HRESULT GetCurrentMediaType(IMFMediaType** type) = 0;

protected:
    ~IMFMediaTypeHandler() = default;
};

struct IMFStreamDescriptor : IMFAttributes {
    virtual HRESULT GetStreamIdentifier(std::uint32_t* identifier) = 0;
    virtual HRESULT GetMediaTypeHandler(IMFMediaTypeHandler** handler) = 0;

protected:
    ~IMFStreamDescriptor() = default;
};

struct IMFPresentationDescriptor : IMFAttributes {
    virtual HRESULT GetStreamDescriptorCount(std::uint32_t* count) = 0;
    virtual HRESULT GetStreamDescriptorByIndex(std::uint32_t index, bool* selected, IMFStreamDescriptor** stream) = 0;
    virtual HRESULT SelectStream(std::uint32_t index) = 0;
    virtual HRESULT DeselectStream(std::uint32_t index) = 0;
    virtual HRESULT Clone(IMFPresentationDescriptor** copy) = 0;

protected:
    ~IMFPresentationDescriptor() = default;
};

struct IMFMediaBuffer : IUnknown {
    virtual HRESULT Lock(std::uint8_t** buffer, std::uint32_t* max_length, std::uint32_t* current_length) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetCurrentLength(std::uint32_t* length) = 0;
    virtual HRESULT SetCurrentLength(std::uint32_t length) = 0;
    virtual HRESULT GetMaxLength(std::uint32_t* length) = 0;

protected:
    ~IMFMediaBuffer() = default;
};

struct IMF2DBuffer : IUnknown {
    virtual HRESULT Lock2D(std::uint8_t** scanline0, std::int32_t* pitch) = 0;
    virtual HRESULT Unlock2D() = 0;
    virtual HRESULT GetContiguousLength(std::uint32_t* length) = 0;

protected:
    ~IMF2DBuffer() = default;
};

struct IMFSample : IMFAttributes {
    virtual HRESULT SetSampleTime(std::int64_t time) = 0;
    virtual HRESULT GetSampleTime(std::int64_t* time) = 0;
    virtual HRESULT SetSampleDuration(std::int64_t duration) = 0;
    virtual HRESULT GetSampleDuration(std::int64_t* duration) = 0;
    virtual HRESULT GetBufferCount(std::uint32_t* count) = 0;
    virtual HRESULT GetBufferByIndex(std::uint32_t index, IMFMediaBuffer** buffer) = 0;
    virtual HRESULT AddBuffer(IMFMediaBuffer* buffer) = 0;

protected:
    ~IMFSample() = default;
};

struct IMFMediaSource : IMFMediaEventGenerator {
    virtual HRESULT GetCharacteristics(std::uint32_t* characteristics) = 0;
    virtual HRESULT CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) = 0;
    virtual HRESULT Start(IMFPresentationDescriptor* descriptor, const GUID* time_format,
                          const PropVariant* start_position) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Shutdown() = 0;

protected:
    ~IMFMediaSource() = default;
};

struct IMFMediaSourceEx : IMFMediaSource {
    virtual HRESULT GetSourceAttributes(IMFAttributes** attributes) = 0;
    virtual HRESULT GetStreamAttributes(std::uint32_t stream_id, IMFAttributes** attributes) = 0;
    virtual HRESULT SetD3DManager(IUnknown* manager) = 0;

protected:
    ~IMFMediaSourceEx() = default;
};

struct IMFMediaStream : IMFMediaEventGenerator {
    virtual HRESULT GetMediaSource(IMFMediaSource** source) = 0;
    virtual HRESULT GetStreamDescriptor(IMFStreamDescriptor** descriptor) = 0;
    virtual HRESULT RequestSample(IUnknown* token) = 0;

protected:
    ~IMFMediaStream() = default;
};

struct IMFMediaStream2 : IMFMediaStream {
    virtual HRESULT SetStreamState(std::uint32_t state) = 0;
    virtual HRESULT GetStreamState(std::uint32_t* state) = 0;

protected:
    ~IMFMediaStream2() = default;
};

struct IMFGetService : IUnknown {
    virtual HRESULT GetService(const GUID& service, const GUID& iid, void** object) = 0;

protected:
    ~IMFGetService() = default;
};

// A kernel-streaming property request: the set, the property and what to do with it.
struct KSPROPERTY {
    GUID set;
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
};
static_assert(sizeof(KSPROPERTY) == 24);
constexpr std::uint32_t KSPROPERTY_TYPE_GET = 1;
constexpr std::uint32_t KSPROPERTY_TYPE_SET = 2;

struct IKsControl : IUnknown {
    virtual HRESULT KsProperty(const KSPROPERTY* property, std::uint32_t property_length, void* data,
                               std::uint32_t data_length, std::uint32_t* bytes_returned) = 0;
    virtual HRESULT KsMethod(const KSPROPERTY* method, std::uint32_t method_length, void* data,
                             std::uint32_t data_length, std::uint32_t* bytes_returned) = 0;
    virtual HRESULT KsEvent(const KSPROPERTY* event, std::uint32_t event_length, void* data, std::uint32_t data_length,
                            std::uint32_t* bytes_returned) = 0;

protected:
    ~IKsControl() = default;
};

struct IMFActivate : IMFAttributes {
    virtual HRESULT ActivateObject(const GUID& iid, void** object) = 0;
    virtual HRESULT ShutdownObject() = 0;
    virtual HRESULT DetachObject() = 0;

protected:
    ~IMFActivate() = default;
};

// Interface ids.
inline constexpr GUID IID_IMFAttributes{0x2cd2d921, 0xc447, 0x44a7, {0xa1, 0x3c, 0x4a, 0xda, 0xbf, 0xc2, 0x47, 0xe3}};
inline constexpr GUID IID_IMFMediaEvent{0xDF598932, 0xF10C, 0x4E39, {0xBB, 0xA2, 0xC3, 0x08, 0xF1, 0x01, 0xDA, 0xA3}};
inline constexpr GUID IID_IMFAsyncResult{0xac6b7889, 0x0740, 0x4d51, {0x86, 0x19, 0x90, 0x59, 0x94, 0xa5, 0x5c, 0xc6}};
inline constexpr GUID IID_IMFMediaEventGenerator{
    0x2CD0BD52, 0xBCD5, 0x4B89, {0xB6, 0x2C, 0xEA, 0xDC, 0x0C, 0x03, 0x1E, 0x7D}};
inline constexpr GUID IID_IMFMediaEventQueue{
    0x36f846fc, 0x2256, 0x48b6, {0xb5, 0x8e, 0xe2, 0xb6, 0x38, 0x31, 0x65, 0x81}};
inline constexpr GUID IID_IMFMediaType{0x44ae0fa8, 0xea31, 0x4109, {0x8d, 0x2e, 0x4c, 0xae, 0x49, 0x97, 0xc5, 0x55}};
inline constexpr GUID IID_IMFMediaTypeHandler{
    0xe93dcf6c, 0x4b07, 0x4e1e, {0x81, 0x23, 0xaa, 0x16, 0xed, 0x6e, 0xad, 0xf5}};
inline constexpr GUID IID_IMFStreamDescriptor{
    0x56c03d9c, 0x9dbb, 0x45f5, {0xab, 0x4b, 0xd8, 0x0f, 0x47, 0xc0, 0x59, 0x38}};
inline constexpr GUID IID_IMFPresentationDescriptor{
    0x03cb2711, 0x24d7, 0x4db6, {0xa1, 0x7f, 0xf3, 0xa7, 0xa4, 0x79, 0xa5, 0x36}};
inline constexpr GUID IID_IMFMediaBuffer{0x045FA593, 0x8799, 0x42b8, {0xBC, 0x8D, 0x89, 0x68, 0xC6, 0x45, 0x35, 0x07}};
inline constexpr GUID IID_IMF2DBuffer{0x7DC9D5F9, 0x9ED9, 0x44ec, {0x9B, 0xBF, 0x06, 0x00, 0xBB, 0x58, 0x9F, 0xBB}};
inline constexpr GUID IID_IMFSample{0xc40a00f2, 0xb93a, 0x4d80, {0xae, 0x8c, 0x5a, 0x1c, 0x63, 0x4f, 0x58, 0xe4}};
inline constexpr GUID IID_IMFMediaSource{0x279a808d, 0xaec7, 0x40c8, {0x9c, 0x6b, 0xa6, 0xb4, 0x92, 0xc7, 0x8a, 0x66}};
inline constexpr GUID IID_IMFMediaSourceEx{
    0x3C9B2EB9, 0x86D5, 0x4514, {0xA3, 0x94, 0xF5, 0x66, 0x64, 0xF9, 0xF0, 0xD8}};
inline constexpr GUID IID_IMFMediaStream{0xD182108F, 0x4EC6, 0x443f, {0xAA, 0x42, 0xA7, 0x11, 0x06, 0xEC, 0x82, 0x5F}};
inline constexpr GUID IID_IMFMediaStream2{0xC5BC37D6, 0x75C7, 0x46A1, {0xA1, 0x32, 0x81, 0xB5, 0xF7, 0x23, 0xC2, 0x0F}};
inline constexpr GUID IID_IMFGetService{0xfa993888, 0x4383, 0x415a, {0xa9, 0x30, 0xdd, 0x47, 0x2a, 0x8c, 0xf6, 0xf7}};
inline constexpr GUID IID_IKsControl{0x28F54685, 0x06FD, 0x11D2, {0xB2, 0x7A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID IID_IMFActivate{0x7FEE9E9A, 0x4A89, 0x47a6, {0x89, 0x9C, 0xB6, 0xA5, 0x3A, 0x70, 0xFB, 0x67}};

// Attribute keys and values.
inline constexpr GUID MF_MT_MAJOR_TYPE{0x48eba18e, 0xf8c9, 0x4687, {0xbf, 0x11, 0x0a, 0x74, 0xc9, 0xf9, 0x6a, 0x8f}};
inline constexpr GUID MF_MT_SUBTYPE{0xf7e34c9a, 0x42e8, 0x4714, {0xb7, 0x4b, 0xcb, 0x29, 0xd7, 0x2c, 0x35, 0xe5}};
inline constexpr GUID MF_MT_INTERLACE_MODE{
    0xe2724bb8, 0xe676, 0x4806, {0xb4, 0xb2, 0xa8, 0xd6, 0xef, 0xb4, 0x4c, 0xcd}};
inline constexpr GUID MF_MT_ALL_SAMPLES_INDEPENDENT{
    0xc9173739, 0x5e56, 0x461c, {0xb7, 0x13, 0x46, 0xfb, 0x99, 0x5c, 0xb9, 0x5f}};
inline constexpr GUID MF_MT_FRAME_SIZE{0x1652c33d, 0xd6b2, 0x4012, {0xb8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xa3, 0x7d}};
inline constexpr GUID MF_MT_FRAME_RATE{0xc459a2e8, 0x3d2c, 0x4e44, {0xb1, 0x32, 0xfe, 0xe5, 0x15, 0x6c, 0x7b, 0xb0}};
inline constexpr GUID MF_MT_PIXEL_ASPECT_RATIO{
    0xc6376a1e, 0x8d0a, 0x4027, {0xbe, 0x45, 0x6d, 0x9a, 0x0a, 0xd3, 0x9b, 0xb6}};
inline constexpr GUID MF_MT_DEFAULT_STRIDE{
    0x644b4e48, 0x1e02, 0x4516, {0xb0, 0xeb, 0xc0, 0x1c, 0xa9, 0xd4, 0x9a, 0xc6}};
inline constexpr GUID MF_MT_SAMPLE_SIZE{0xdad3ab78, 0x1990, 0x408b, {0xbc, 0xe2, 0xeb, 0xa6, 0x73, 0xda, 0xcc, 0x10}};
inline constexpr GUID MFMediaType_Video{0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MFVideoFormat_NV12{0x3231564E, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MFSampleExtension_Token{
    0x8294da66, 0xf328, 0x4805, {0xb5, 0x51, 0x00, 0xde, 0xb4, 0xc5, 0x7a, 0x61}};
inline constexpr GUID MF_DEVICESTREAM_STREAM_CATEGORY{
    0x2939e7b8, 0xa62e, 0x4579, {0xb6, 0x74, 0xd4, 0x07, 0x3d, 0xfa, 0xbb, 0xba}};
inline constexpr GUID MF_DEVICESTREAM_STREAM_ID{
    0x11bd5120, 0xd124, 0x446b, {0x88, 0xe6, 0x17, 0x06, 0x02, 0x57, 0xff, 0xf9}};
inline constexpr GUID MF_DEVICESTREAM_FRAMESERVER_SHARED{
    0x1cb378e9, 0xb279, 0x41d4, {0xaf, 0x97, 0x34, 0xa2, 0x43, 0xe6, 0x83, 0x20}};
inline constexpr GUID MF_DEVICESTREAM_ATTRIBUTE_FRAMESOURCE_TYPES{
    0x17145fd1, 0x1b2b, 0x423c, {0x80, 0x01, 0x2b, 0x68, 0x33, 0xed, 0x35, 0x88}};
inline constexpr GUID PINNAME_VIDEO_CAPTURE{
    0xfb6c4281, 0x0353, 0x11d1, {0x90, 0x5f, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba}};

constexpr std::uint32_t MFMEDIASOURCE_IS_LIVE = 1;

// Media event types.
constexpr std::uint32_t MESourceStarted = 201;
constexpr std::uint32_t MEStreamStarted = 202;
constexpr std::uint32_t MENewStream = 205;
constexpr std::uint32_t MESourceStopped = 207;
constexpr std::uint32_t MEStreamStopped = 208;
constexpr std::uint32_t MEMediaSample = 213;

constexpr std::uint32_t MF_VERSION = 0x00020070;
constexpr std::uint32_t MFSTARTUP_LITE = 1;

// Platform start-up; a version other than MF_VERSION answers MF_E_PLATFORM_NOT_INITIALIZED.
HRESULT startup(std::uint32_t version, std::uint32_t flags);
// Test face: makes the next startup answer `failure` (S_OK for none).
void fail_next_startup(HRESULT failure);
HRESULT create_attributes(IMFAttributes** attributes, std::uint32_t initial_size);
HRESULT create_event_queue(IMFMediaEventQueue** queue);
HRESULT create_media_event(std::uint32_t type, const GUID& extended_type, HRESULT status, const PropVariant* value,
                           IMFMediaEvent** event);
HRESULT create_media_type(IMFMediaType** type);
HRESULT create_stream_descriptor(std::uint32_t identifier, std::uint32_t type_count, IMFMediaType** types,
                                 IMFStreamDescriptor** descriptor);
HRESULT create_presentation_descriptor(std::uint32_t stream_count, IMFStreamDescriptor** streams,
                                       IMFPresentationDescriptor** descriptor);
// A top-down (or bottom-up) picture buffer of the subtype's size; NV12 only here.
HRESULT create_2d_media_buffer(std::uint32_t width, std::uint32_t height, const GUID& subtype, bool bottom_up,
                               IMFMediaBuffer** buffer);
HRESULT create_sample(IMFSample** sample);

}  // namespace zelvo::platform::mf
