#include "modules/vcam/media_source.hpp"

#include <cstring>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modules/vcam/camera_config.hpp"
#include "modules/vcam/vcam_log.hpp"
#include "platform/utf16.hpp"

namespace zelvo::vcam {

using namespace platform::com;
using namespace platform::mf;

namespace {

constexpr std::uint32_t progressive = 2;
constexpr HRESULT ERROR_SET_NOT_FOUND_HR = hr(0x80070492);
constexpr std::uint32_t max_path_bytes = 520;

struct Picture {
    std::uint32_t width = 1280, height = 720, numerator = 30, denominator = 1;
};

// The header of the frames file at `path`, when the opened file passes the final-path check.
bool picture_from_frames_file(std::u16string_view path, Picture& picture) {
    const auto name = platform::utf8_strict(path);
    if (!name) return false;
    const int fd = ::open(name->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    FramesHeader header{};
    struct stat status {};
    const bool read = is_under_private_root(fd) && ::fstat(fd, &status) == 0 &&
                      ::pread(fd, &header, frames_checked_header_bytes, 0) == frames_checked_header_bytes;
    ::close(fd);
    if (!read || !FramesHeader::is_valid(header, static_cast<std::uint64_t>(status.st_size))) return false;
    picture.width = header.width;
    picture.height = header.height;
    if (header.fps_numerator) picture.numerator = header.fps_numerator;
    if (header.fps_denominator) picture.denominator = header.fps_denominator;
    return true;
}

Picture choose_picture(std::u16string_view path, platform::Registry& registry) {
    Picture picture;
    if (path.empty() || !picture_from_frames_file(path, picture)) {
        const auto stored = read_camera_config(registry);
        if (stored.width) picture.width = stored.width;
        if (stored.height) picture.height = stored.height;
        if (stored.numerator) picture.numerator = stored.numerator;
        if (stored.denominator) picture.denominator = stored.denominator;
    }
    if (!is_valid_picture(picture.width, picture.height, picture.numerator, picture.denominator)) picture = Picture{};
    return picture;
}

std::uint64_t packed(std::uint32_t high, std::uint32_t low) { return std::uint64_t(high) << 32 | low; }

HRESULT build_media_type(const Picture& picture, ComPtr<IMFMediaType>& type) {
    HRESULT result = create_media_type(type.put());
    auto set = [&](auto&& call) {
        if (succeeded(result)) result = call();
    };
    set([&] { return type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video); });
    set([&] { return type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12); });
    set([&] { return type->SetUINT32(MF_MT_INTERLACE_MODE, progressive); });
    set([&] { return type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1); });
    set([&] { return type->SetUINT64(MF_MT_FRAME_SIZE, packed(picture.width, picture.height)); });
    set([&] { return type->SetUINT64(MF_MT_FRAME_RATE, packed(picture.numerator, picture.denominator)); });
    set([&] { return type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, packed(1, 1)); });
    set([&] { return type->SetUINT32(MF_MT_DEFAULT_STRIDE, picture.width); });
    set([&] { return type->SetUINT32(MF_MT_SAMPLE_SIZE, nv12_bytes(picture.width, picture.height)); });
    return result;
}

}  // namespace

struct ZelvoCamSource::Parts {
    ComPtr<IMFMediaEventQueue> event_queue;
    ComPtr<IMFPresentationDescriptor> presentation;
    ComPtr<ZelvoCamStream> stream;
    ComPtr<IMFAttributes> source_attributes;
    ComPtr<IMFAttributes> stream_attributes;
    Picture picture;
};

ZelvoCamSource::~ZelvoCamSource() = default;

HRESULT ZelvoCamSource::initialize(std::u16string_view frames_path, platform::Registry& registry, Parts& parts) {
    if (auto failure = create_event_queue(parts.event_queue.put()); failed(failure)) return failure;
    parts.picture = choose_picture(frames_path, registry);
    ComPtr<IMFMediaType> type;
    if (auto failure = build_media_type(parts.picture, type); failed(failure)) return failure;
    ComPtr<IMFStreamDescriptor> descriptor;
    IMFMediaType* types[] = {type.get()};
    if (auto failure = create_stream_descriptor(0, 1, types, descriptor.put()); failed(failure)) return failure;
    ComPtr<IMFMediaTypeHandler> handler;
    if (auto failure = descriptor->GetMediaTypeHandler(handler.put()); failed(failure)) return failure;
    if (auto failure = handler->SetCurrentMediaType(type.get()); failed(failure)) return failure;

    auto* stream = new (std::nothrow) ZelvoCamStream(static_cast<IMFMediaSourceEx*>(this), descriptor.get());
    if (!stream) return E_OUTOFMEMORY;
    parts.stream = ComPtr<ZelvoCamStream>::adopt(stream);
    const auto& p = parts.picture;
    if (auto failure = stream->configure(frames_path, p.width, p.height, p.numerator, p.denominator); failed(failure))
        return failure;

    IMFStreamDescriptor* streams[] = {descriptor.get()};
    if (auto failure = create_presentation_descriptor(1, streams, parts.presentation.put()); failed(failure))
        return failure;
    if (auto failure = parts.presentation->SelectStream(0); failed(failure)) return failure;

    HRESULT result = create_attributes(parts.source_attributes.put(), 4);
    auto set = [&](auto&& call) {
        if (succeeded(result)) result = call();
    };
    set([&] { return parts.source_attributes->SetGUID(MF_DEVICESTREAM_STREAM_CATEGORY, PINNAME_VIDEO_CAPTURE); });
    set([&] { return create_attributes(parts.stream_attributes.put(), 8); });
    set([&] { return parts.stream_attributes->SetGUID(MF_DEVICESTREAM_STREAM_CATEGORY, PINNAME_VIDEO_CAPTURE); });
    set([&] { return parts.stream_attributes->SetUINT32(MF_DEVICESTREAM_STREAM_ID, 0); });
    set([&] { return parts.stream_attributes->SetUINT32(MF_DEVICESTREAM_FRAMESERVER_SHARED, 1); });
    set([&] { return parts.stream_attributes->SetUINT32(MF_DEVICESTREAM_ATTRIBUTE_FRAMESOURCE_TYPES, 1); });
    return result;
}

HRESULT create_source(ZelvoCamSource& source, std::u16string_view frames_path, platform::Registry& registry) {
    ZelvoCamSource::Parts parts;
    const HRESULT result = source.initialize(frames_path, registry, parts);
    if (failed(result)) {
        if (parts.stream) parts.stream->shutdown();
        if (parts.event_queue) (void)parts.event_queue->Shutdown();
        return result;
    }
    std::scoped_lock lock(source.source_lock_);
    source.event_queue_ = std::move(parts.event_queue);
    source.presentation_ = std::move(parts.presentation);
    source.stream_ = std::move(parts.stream);
    source.source_attributes_ = std::move(parts.source_attributes);
    source.stream_attributes_ = std::move(parts.stream_attributes);
    source.width_ = parts.picture.width;
    source.height_ = parts.picture.height;
    source.numerator_ = parts.picture.numerator;
    source.denominator_ = parts.picture.denominator;
    vcam_log("source initialised %ux%u @ %u/%u hr=0x%08X", source.width_, source.height_, source.numerator_,
             source.denominator_, static_cast<unsigned>(result));
    return result;
}

HRESULT ZelvoCamSource::query_locked(const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMFMediaEventGenerator || iid == IID_IMFMediaSource ||
        iid == IID_IMFMediaSourceEx) {
        *object = static_cast<IMFMediaSourceEx*>(this);
    } else if (iid == IID_IMFGetService) {
        *object = static_cast<IMFGetService*>(this);
    } else if (iid == IID_IKsControl) {
        *object = static_cast<IKsControl*>(this);
    } else {
        *object = nullptr;
        log_query_interface("source", iid, false);
        return E_NOINTERFACE;
    }
    AddRef();
    log_query_interface("source", iid, true);
    return S_OK;
}

HRESULT ZelvoCamSource::QueryInterface(const GUID& iid, void** object) { return query_locked(iid, object); }

std::uint32_t ZelvoCamSource::AddRef() { return refs_.add(); }

std::uint32_t ZelvoCamSource::Release() {
    const auto left = refs_.release();
    if (left == 0) {
        (void)Shutdown();
        delete this;
    }
    return left;
}

ComPtr<IMFMediaEventQueue> ZelvoCamSource::queue() {
    std::scoped_lock lock(source_lock_);
    return shut_down_ ? nullptr : event_queue_;
}

HRESULT ZelvoCamSource::GetEvent(std::uint32_t flags, IMFMediaEvent** event) {
    return forward::get_event(queue(), flags, event);
}

HRESULT ZelvoCamSource::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
    return forward::begin_get_event(queue(), callback, state);
}

HRESULT ZelvoCamSource::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
    return forward::end_get_event(queue(), result, event);
}

HRESULT ZelvoCamSource::QueueEvent(std::uint32_t type, const GUID& extended_type, HRESULT status,
                                   const PropVariant* value) {
    return forward::queue_event(queue(), type, extended_type, status, value);
}

HRESULT ZelvoCamSource::GetCharacteristics(std::uint32_t* characteristics) {
    if (!characteristics) return E_POINTER;
    *characteristics = 0;
    std::scoped_lock lock(source_lock_);
    if (shut_down_) return MF_E_SHUTDOWN;
    *characteristics = MFMEDIASOURCE_IS_LIVE;
    return S_OK;
}

HRESULT ZelvoCamSource::CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) {
    if (!descriptor) return E_POINTER;
    *descriptor = nullptr;
    ComPtr<IMFPresentationDescriptor> held;
    {
        std::scoped_lock lock(source_lock_);
        if (shut_down_ || !presentation_) return MF_E_SHUTDOWN;
        held = presentation_;
    }
    return held->Clone(descriptor);
}

HRESULT ZelvoCamSource::Start(IMFPresentationDescriptor* descriptor, const GUID* time_format,
                              const PropVariant* start_position) {
    std::scoped_lock lock(source_lock_);
    if (shut_down_ || !event_queue_ || !stream_) return MF_E_SHUTDOWN;
    if (!descriptor || !start_position) return E_INVALIDARG;
    const auto vt = start_position->vt();
    if ((time_format && *time_format != GUID_NULL) || (vt != VT_EMPTY && vt != VT_I8))
        return MF_E_UNSUPPORTED_TIME_FORMAT;
    vcam_log("Start");
    const PropVariant position{vt == VT_I8 ? std::get<std::int64_t>(start_position->value) : std::int64_t{0}};
    if (auto failure = stream_->begin_running(); failed(failure)) return failure;
    HRESULT result = stream_->QueueEvent(MEStreamStarted, GUID_NULL, S_OK, &position);
    if (succeeded(result))
        result = event_queue_->QueueEventParamUnk(MENewStream, GUID_NULL, S_OK,
                                                  static_cast<IMFMediaStream2*>(stream_.get()));
    if (succeeded(result)) result = event_queue_->QueueEventParamVar(MESourceStarted, GUID_NULL, S_OK, &position);
    if (failed(result)) stream_->undo_running();
    return failed(result) ? result : S_OK;
}

HRESULT ZelvoCamSource::Stop() {
    std::scoped_lock lock(source_lock_);
    if (shut_down_ || !event_queue_ || !stream_) return MF_E_SHUTDOWN;
    vcam_log("Stop");
    if (auto failure = stream_->stop_running(); failed(failure)) return failure;
    const HRESULT stream_stopped = stream_->QueueEvent(MEStreamStopped, GUID_NULL, S_OK, nullptr);
    const HRESULT source_stopped = event_queue_->QueueEventParamVar(MESourceStopped, GUID_NULL, S_OK, nullptr);
    return failed(stream_stopped) ? stream_stopped : failed(source_stopped) ? source_stopped : S_OK;
}

HRESULT ZelvoCamSource::Pause() {
    std::scoped_lock lock(source_lock_);
    return shut_down_ ? MF_E_SHUTDOWN : MF_E_INVALID_STATE_TRANSITION;
}

HRESULT ZelvoCamSource::Shutdown() {
    vcam_log("source shutdown");
    ComPtr<IMFMediaEventQueue> events;
    ComPtr<ZelvoCamStream> stream;
    ComPtr<IMFPresentationDescriptor> presentation;
    ComPtr<IMFAttributes> source_attributes, stream_attributes;
    {
        std::scoped_lock lock(source_lock_);
        if (shut_down_) return S_OK;
        shut_down_ = true;
        events = std::move(event_queue_);
        stream = std::move(stream_);
        presentation = std::move(presentation_);
        source_attributes = std::move(source_attributes_);
        stream_attributes = std::move(stream_attributes_);
    }
    if (events) (void)events->Shutdown();
    if (stream) stream->shutdown();
    return S_OK;
}

HRESULT ZelvoCamSource::GetSourceAttributes(IMFAttributes** attributes) {
    if (!attributes) return E_POINTER;
    *attributes = nullptr;
    std::scoped_lock lock(source_lock_);
    if (shut_down_ || !source_attributes_) return MF_E_SHUTDOWN;
    *attributes = ComPtr<IMFAttributes>(source_attributes_).detach();
    return S_OK;
}

HRESULT ZelvoCamSource::GetStreamAttributes(std::uint32_t stream_id, IMFAttributes** attributes) {
    if (!attributes) return E_POINTER;
    *attributes = nullptr;
    std::scoped_lock lock(source_lock_);
    if (shut_down_ || !stream_attributes_) return MF_E_SHUTDOWN;
    if (stream_id != 0) return MF_E_INVALIDSTREAMNUMBER;
    *attributes = ComPtr<IMFAttributes>(stream_attributes_).detach();
    return S_OK;
}

HRESULT ZelvoCamSource::SetD3DManager(IUnknown*) {
    std::scoped_lock lock(source_lock_);
    return shut_down_ ? MF_E_SHUTDOWN : S_OK;
}

HRESULT ZelvoCamSource::GetService(const GUID&, const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    std::scoped_lock lock(source_lock_);
    if (shut_down_) return MF_E_SHUTDOWN;
    return query_locked(iid, object);
}

HRESULT ZelvoCamSource::KsProperty(const KSPROPERTY* property, std::uint32_t property_length, void* data,
                                   std::uint32_t data_length, std::uint32_t* bytes_returned) {
    if (bytes_returned) *bytes_returned = 0;
    {
        std::scoped_lock lock(source_lock_);
        if (shut_down_) return MF_E_SHUTDOWN;
    }
    if (!property || property_length < sizeof(KSPROPERTY) || property->set != VCAM_FRAMES_PATH_PROPSET ||
        property->id != frames_path_property_id || !(property->flags & KSPROPERTY_TYPE_SET))
        return ERROR_SET_NOT_FOUND_HR;
    if (!data || data_length % 2 || data_length < 2 || data_length > max_path_bytes) return E_INVALIDARG;
    std::u16string text(data_length / 2, u'\0');
    std::memcpy(text.data(), data, data_length);
    const auto end = text.find(u'\0');
    if (end == std::u16string::npos) return E_INVALIDARG;
    text.resize(end);

    std::u16string full;
    if (!text.empty() && !validate_frames_path(text.c_str(), &full)) return E_ACCESSDENIED;
    std::scoped_lock lock(source_lock_);
    if (shut_down_ || !stream_) return MF_E_SHUTDOWN;
    const HRESULT result = stream_->update_frames_path(full);
    if (succeeded(result) && !full.empty()) vcam_log("frames path updated to %s", platform::utf8_lossy(full).c_str());
    return result;
}

HRESULT ZelvoCamSource::KsMethod(const KSPROPERTY*, std::uint32_t, void*, std::uint32_t,
                                 std::uint32_t* bytes_returned) {
    if (bytes_returned) *bytes_returned = 0;
    std::scoped_lock lock(source_lock_);
    return shut_down_ ? MF_E_SHUTDOWN : ERROR_SET_NOT_FOUND_HR;
}

HRESULT ZelvoCamSource::KsEvent(const KSPROPERTY* event, std::uint32_t event_length, void* data,
                                std::uint32_t data_length, std::uint32_t* bytes_returned) {
    return KsMethod(event, event_length, data, data_length, bytes_returned);
}

}  // namespace zelvo::vcam
