#include "modules/vcam/media_stream.hpp"

#include <utility>

#include "modules/vcam/picture.hpp"

namespace zelvo::vcam {

using namespace platform::com;
using namespace platform::mf;

namespace {
constexpr std::uint32_t stopped = 0;
constexpr std::uint32_t running = 2;
constexpr std::uint32_t reattach_every = 15;
constexpr double ticks_per_second = 10'000'000.0;  // 100-ns units
}  // namespace

ZelvoCamStream::ZelvoCamStream(IMFMediaSource* source, IMFStreamDescriptor* descriptor)
    : source_(source), descriptor_(descriptor) {}

ZelvoCamStream::~ZelvoCamStream() {
    shutdown();
    frames_.close();
}

HRESULT ZelvoCamStream::QueryInterface(const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_IMFMediaEventGenerator && iid != IID_IMFMediaStream &&
        iid != IID_IMFMediaStream2) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<IMFMediaStream2*>(this);
    return S_OK;
}

std::uint32_t ZelvoCamStream::AddRef() { return refs_.add(); }

std::uint32_t ZelvoCamStream::Release() {
    const auto left = refs_.release();
    if (left == 0) delete this;
    return left;
}

ComPtr<IMFMediaEventQueue> ZelvoCamStream::queue() {
    std::scoped_lock lock(stream_lock_);
    return shut_down_ ? nullptr : event_queue_;
}

HRESULT ZelvoCamStream::GetEvent(std::uint32_t flags, IMFMediaEvent** event) {
    return forward::get_event(queue(), flags, event);
}

HRESULT ZelvoCamStream::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
    return forward::begin_get_event(queue(), callback, state);
}

HRESULT ZelvoCamStream::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
    return forward::end_get_event(queue(), result, event);
}

HRESULT ZelvoCamStream::QueueEvent(std::uint32_t type, const GUID& extended_type, HRESULT status,
                                   const PropVariant* value) {
    return forward::queue_event(queue(), type, extended_type, status, value);
}

HRESULT ZelvoCamStream::GetMediaSource(IMFMediaSource** source) {
    if (!source) return E_POINTER;
    *source = nullptr;
    std::scoped_lock lock(stream_lock_);
    if (shut_down_) return MF_E_SHUTDOWN;
    *source = ComPtr<IMFMediaSource>(source_).detach();
    return S_OK;
}

HRESULT ZelvoCamStream::GetStreamDescriptor(IMFStreamDescriptor** descriptor) {
    if (!descriptor) return E_POINTER;
    *descriptor = nullptr;
    std::scoped_lock lock(stream_lock_);
    if (shut_down_) return MF_E_SHUTDOWN;
    *descriptor = ComPtr<IMFStreamDescriptor>(descriptor_).detach();
    return S_OK;
}

HRESULT ZelvoCamStream::SetStreamState(std::uint32_t state) {
    std::scoped_lock lock(stream_lock_);
    if (shut_down_) return MF_E_SHUTDOWN;
    if (state > running) return E_INVALIDARG;
    state_ = state;
    return S_OK;
}

HRESULT ZelvoCamStream::GetStreamState(std::uint32_t* state) {
    if (!state) return E_POINTER;
    *state = 0;
    std::scoped_lock lock(stream_lock_);
    if (shut_down_) return MF_E_SHUTDOWN;
    *state = state_;
    return S_OK;
}

HRESULT ZelvoCamStream::begin_running() {
    std::scoped_lock lock(stream_lock_);
    if (shut_down_) return MF_E_SHUTDOWN;
    state_ = running;
    next_sample_time_ = 0;
    return S_OK;
}

void ZelvoCamStream::undo_running() {
    std::scoped_lock lock(stream_lock_);
    if (!shut_down_) state_ = stopped;
}

HRESULT ZelvoCamStream::stop_running() {
    std::scoped_lock lock(stream_lock_);
    if (shut_down_) return MF_E_SHUTDOWN;
    state_ = stopped;
    return S_OK;
}

HRESULT ZelvoCamStream::configure(std::u16string_view frames_path, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t numerator, std::uint32_t denominator) {
    std::scoped_lock lock(stream_lock_);
    if (shut_down_) return MF_E_SHUTDOWN;
    ComPtr<IMFMediaEventQueue> events;
    if (auto failure = create_event_queue(events.put()); failed(failure)) return failure;
    event_queue_ = std::move(events);
    width_ = width;
    height_ = height;
    numerator_ = numerator;
    denominator_ = denominator;
    frame_bytes_ = nv12_bytes(width, height);
    std::scoped_lock frames(frames_lock_);
    frames_path_ = frames_path;
    if (!frames_path_.empty()) frames_.attach(frames_path_, true);
    frequency_ = 1'000'000'000;  // the performance counter counts nanoseconds
    return S_OK;
}

HRESULT ZelvoCamStream::update_frames_path(std::u16string_view frames_path) {
    std::scoped_lock lock(stream_lock_);
    if (shut_down_) return MF_E_SHUTDOWN;
    std::scoped_lock frames(frames_lock_);
    if (frames_path == frames_path_) return S_OK;
    frames_.close();
    frames_path_ = frames_path;
    reattach_countdown_ = 0;
    if (!frames_path_.empty()) frames_.attach(frames_path_, true);
    return S_OK;
}

void ZelvoCamStream::shutdown() {
    ComPtr<IMFMediaEventQueue> events;
    ComPtr<IMFMediaSource> source;
    ComPtr<IMFStreamDescriptor> descriptor;
    {
        std::scoped_lock lock(stream_lock_);
        if (shut_down_) return;
        shut_down_ = true;
        state_ = stopped;
        events = std::move(event_queue_);
        source = std::move(source_);
        descriptor = std::move(descriptor_);
        std::scoped_lock frames(frames_lock_);
        frames_.close();
        frames_path_.clear();
    }
    if (events) (void)events->Shutdown();
}

HRESULT ZelvoCamStream::RequestSample(IUnknown* token) {
    ComPtr<IMFMediaEventQueue> events;
    ComPtr<IMFSample> sample;
    {
        std::scoped_lock lock(stream_lock_);
        if (shut_down_ || !event_queue_) return MF_E_SHUTDOWN;
        if (state_ != running) return MF_E_INVALIDREQUEST;
        events = event_queue_;
        if (auto failure = fill_sample(sample.put()); failed(failure)) return failure;
    }
    if (token)
        if (auto failure = sample->SetUnknown(MFSampleExtension_Token, token); failed(failure)) return failure;
    return events->QueueEventParamUnk(MEMediaSample, GUID_NULL, S_OK, sample.get());
}

bool ZelvoCamStream::copy_frame(std::uint8_t* destination, std::uint32_t capacity) {
    std::scoped_lock frames(frames_lock_);
    if (!frames_.attached() && !frames_path_.empty()) {
        if (reattach_countdown_ == 0) {
            frames_.attach(frames_path_, true);
            reattach_countdown_ = reattach_every;
        } else {
            --reattach_countdown_;
        }
    }
    if (!frames_.attached()) return false;
    if (frames_.width() == width_ && frames_.height() == height_)
        return frames_.read_current_frame(destination, capacity);
    const std::uint32_t need = nv12_bytes(frames_.width(), frames_.height());
    if (scratch_.size() < need) scratch_.resize(need);
    if (!frames_.read_current_frame(scratch_.data(), need)) return false;
    scale_nv12(scratch_.data(), frames_.width(), frames_.height(), destination, width_, height_);
    return true;
}

// Runs under the stream lock.
HRESULT ZelvoCamStream::fill_sample(IMFSample** out) {
    ComPtr<IMFMediaBuffer> buffer;
    if (auto failure = create_2d_media_buffer(width_, height_, MFVideoFormat_NV12, false, buffer.put());
        failed(failure))
        return failure;
    std::uint8_t* bytes = nullptr;
    std::uint32_t capacity = 0;
    if (auto failure = buffer->Lock(&bytes, &capacity, nullptr); failed(failure)) return failure;
    if (!copy_frame(bytes, capacity)) draw_no_signal(bytes, width_, height_, frame_counter_);
    ++frame_counter_;
    (void)buffer->Unlock();
    if (auto failure = buffer->SetCurrentLength(frame_bytes_); failed(failure)) return failure;
    ComPtr<IMFSample> sample;
    if (auto failure = create_sample(sample.put()); failed(failure)) return failure;
    if (auto failure = sample->AddBuffer(buffer.get()); failed(failure)) return failure;

    const auto duration =
        static_cast<std::int64_t>(double(denominator_) * ticks_per_second / double(numerator_ ? numerator_ : 30));
    if (next_sample_time_ == 0) {
        const double counter = double(performance_counter_ns());
        next_sample_time_ =
            static_cast<std::int64_t>(counter / double(static_cast<std::uint64_t>(frequency_)) * ticks_per_second);
    }
    if (auto failure = sample->SetSampleTime(next_sample_time_); failed(failure)) return failure;
    if (auto failure = sample->SetSampleDuration(duration); failed(failure)) return failure;
    next_sample_time_ += duration;
    *out = sample.detach();
    return S_OK;
}

}  // namespace zelvo::vcam
