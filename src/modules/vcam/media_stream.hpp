#pragma once
// The one video stream of the virtual camera's media source. For every RequestSample it
// builds one NV12 sample of the configured size: the newest fresh frame of the frames file,
// fitted when the file's size differs, or the NO SIGNAL card. A missing frames file is
// retried at the first request and then every 16th.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "modules/vcam/com_module.hpp"
#include "modules/vcam/frames.hpp"
#include "platform/com/mf.hpp"

namespace zelvo::vcam {

namespace mf = platform::mf;
using platform::com::ComPtr;

class ZelvoCamStream final : public mf::IMFMediaStream2 {
public:
    ZelvoCamStream(mf::IMFMediaSource* source, mf::IMFStreamDescriptor* descriptor);
    ~ZelvoCamStream();

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    HRESULT GetEvent(std::uint32_t flags, mf::IMFMediaEvent** event) override;
    HRESULT BeginGetEvent(mf::IMFAsyncCallback* callback, IUnknown* state) override;
    HRESULT EndGetEvent(mf::IMFAsyncResult* result, mf::IMFMediaEvent** event) override;
    HRESULT QueueEvent(std::uint32_t type, const GUID& extended_type, HRESULT status,
                       const mf::PropVariant* value) override;
    HRESULT GetMediaSource(mf::IMFMediaSource** source) override;
    HRESULT GetStreamDescriptor(mf::IMFStreamDescriptor** descriptor) override;
    HRESULT RequestSample(IUnknown* token) override;
    HRESULT SetStreamState(std::uint32_t state) override;
    HRESULT GetStreamState(std::uint32_t* state) override;

    // Called once while the source is built; attaches to the frames file when given.
    HRESULT configure(std::u16string_view frames_path, std::uint32_t width, std::uint32_t height,
                      std::uint32_t numerator, std::uint32_t denominator);
    // A path already accepted by the private IPC root rule, or "" to detach. The same path
    // again changes nothing; S_OK also when the new file could not be attached.
    HRESULT update_frames_path(std::u16string_view frames_path);
    // Final: breaks the reference cycle with the source.
    void shutdown();

    // The source's start and stop: running with a new time base, or stopped.
    HRESULT begin_running();
    void undo_running();
    HRESULT stop_running();

private:
    HRESULT fill_sample(mf::IMFSample** sample);
    bool copy_frame(std::uint8_t* destination, std::uint32_t capacity);
    ComPtr<mf::IMFMediaEventQueue> queue();

    platform::com::RefCount refs_;
    CountedObject counted_;
    ComPtr<mf::IMFMediaSource> source_;
    ComPtr<mf::IMFStreamDescriptor> descriptor_;
    ComPtr<mf::IMFMediaEventQueue> event_queue_;
    std::mutex stream_lock_;
    bool shut_down_ = false;
    FramesFile frames_;
    std::mutex frames_lock_;
    std::uint32_t state_ = 0;
    std::uint32_t width_ = 1280, height_ = 720;
    std::uint32_t numerator_ = 30, denominator_ = 1;
    std::uint32_t frame_bytes_ = 0;
    std::int64_t next_sample_time_ = 0;
    std::uint64_t frame_counter_ = 0;
    std::int64_t frequency_ = 1;
    std::u16string frames_path_;
    std::vector<std::uint8_t> scratch_;
    std::uint32_t reattach_countdown_ = 0;
};

}  // namespace zelvo::vcam
