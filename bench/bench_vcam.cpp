// The virtual camera's per-sample work at 1920 x 1080: reading the newest frame (with the
// guard against a truncated file, beside a plain copy of the same bytes), building a sample
// of the same size and a fitted one, and drawing NO SIGNAL.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modules/vcam/activation.hpp"
#include "modules/vcam/camera_config.hpp"
#include "modules/vcam/frames.hpp"
#include "modules/vcam/picture.hpp"
#include "platform/sim/file_registry.hpp"
#include "platform/utf16.hpp"

namespace zelvo::vcam {
namespace {

using namespace platform::com;
using namespace platform::mf;

// A published frames file under a private root of its own, kept fresh by the benchmark.
class FramesFixture {
public:
    FramesFixture(std::uint32_t width, std::uint32_t height) {
        char pattern[] = "/tmp/zelvo-bench-vcam-XXXXXX";
        root_ = ::mkdtemp(pattern);
        ::setenv("ProgramData", root_.c_str(), 1);
        path_ =
            root_ / "ZelvoCam/vcam" / ("session_" + std::string(24, 'a')) / ("frames_" + std::string(32, 'b') + ".bin");
        std::filesystem::create_directories(path_.parent_path());
        for (auto folder = path_.parent_path(); folder != root_; folder = folder.parent_path())
            ::chmod(folder.c_str(), 0755);
        const std::uint32_t frame = nv12_bytes(width, height);
        size_ = 96 + 3ull * frame;
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        (void)!::ftruncate(fd, static_cast<off_t>(size_));
        base_ = static_cast<std::uint8_t*>(::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        ::close(fd);
        FramesHeader header{};
        std::memcpy(header.magic, "ZVCF", 4);
        header.version = 3;
        header.width = width;
        header.height = height;
        header.fps_numerator = 30;
        header.fps_denominator = 1;
        header.slot_count = 3;
        header.frame_bytes = frame;
        header.header_bytes = 96;
        header.sequence = 1;
        header.alive = 1;
        std::memcpy(base_, &header, sizeof header);
        std::memset(base_ + 96, 0x80, 3ull * frame);
        refresh();
    }
    ~FramesFixture() {
        ::munmap(base_, size_);
        std::filesystem::remove_all(root_);
    }
    void refresh() {
        const std::uint64_t now = performance_counter_ns();
        std::memcpy(base_ + 56, &now, 8);
    }
    [[nodiscard]] std::u16string path() const { return platform::utf16(path_.string()); }
    [[nodiscard]] const std::uint8_t* slot() const { return base_ + 96; }
    [[nodiscard]] std::filesystem::path registry_root() const { return root_ / "registry"; }

private:
    std::filesystem::path root_, path_;
    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
};

void BM_ReadCurrentFrame(benchmark::State& state) {
    FramesFixture fixture(1920, 1080);
    FramesFile file;
    file.attach(fixture.path(), true);
    std::vector<std::uint8_t> frame(nv12_bytes(1920, 1080));
    for (auto _ : state) {
        fixture.refresh();
        benchmark::DoNotOptimize(file.read_current_frame(frame.data(), static_cast<std::uint32_t>(frame.size())));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.size()));
}
BENCHMARK(BM_ReadCurrentFrame);

// The same bytes copied without the sequence check and the fault guard: the guard's cost is
// the difference.
void BM_PlainFrameCopy(benchmark::State& state) {
    FramesFixture fixture(1920, 1080);
    std::vector<std::uint8_t> frame(nv12_bytes(1920, 1080));
    for (auto _ : state) {
        std::memcpy(frame.data(), fixture.slot(), frame.size());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.size()));
}
BENCHMARK(BM_PlainFrameCopy);

// RequestSample on a running 1920 x 1080 stream (the configured size, since the source is
// built without a frames file), whose fill_sample reads a file of range(0) x range(1) sent
// through the frames-path property: the same size, or one that is fitted.
void BM_FillSample(benchmark::State& state) {
    FramesFixture fixture(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    platform::FileRegistry registry(fixture.registry_root());
    (void)write_camera_config(registry, 1920, 1080, 30, 1);
    ComPtr<IClassFactory> factory;
    (void)dll_get_class_object(registry, CLSID_VirtualCameraSource, IID_IClassFactory, factory.put_void());
    ComPtr<IMFActivate> activate;
    (void)factory->CreateInstance(nullptr, IID_IMFActivate, activate.put_void());
    ComPtr<IMFMediaSource> source;
    (void)activate->ActivateObject(IID_IMFMediaSource, source.put_void());
    ComPtr<IKsControl> control;
    (void)source->QueryInterface(IID_IKsControl, control.put_void());
    const KSPROPERTY property{VCAM_FRAMES_PATH_PROPSET, frames_path_property_id, KSPROPERTY_TYPE_SET};
    auto path = fixture.path();
    (void)control->KsProperty(&property, sizeof property, path.data(),
                              static_cast<std::uint32_t>((path.size() + 1) * sizeof(char16_t)), nullptr);
    ComPtr<IMFPresentationDescriptor> presentation;
    (void)source->CreatePresentationDescriptor(presentation.put());
    const PropVariant at_start;
    (void)source->Start(presentation.get(), &GUID_NULL, &at_start);
    ComPtr<IMFMediaStream> stream;
    for (ComPtr<IMFMediaEvent> event; source->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put()) == S_OK;) {
        PropVariant value;
        (void)event->GetValue(&value);
        if (auto* object = std::get_if<ComPtr<IUnknown>>(&value.value))
            (void)(*object)->QueryInterface(IID_IMFMediaStream, stream.put_void());
    }
    for (auto _ : state) {
        fixture.refresh();
        (void)stream->RequestSample(nullptr);
        ComPtr<IMFMediaEvent> event;
        while (stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put()) == S_OK) benchmark::DoNotOptimize(event.get());
    }
    (void)activate->ShutdownObject();
}
BENCHMARK(BM_FillSample)->Args({1920, 1080})->Args({1280, 720});

void BM_DrawNoSignal(benchmark::State& state) {
    std::vector<std::uint8_t> picture(nv12_bytes(1920, 1080));
    std::uint64_t counter = 0;
    for (auto _ : state) {
        draw_no_signal(picture.data(), 1920, 1080, counter++);
        benchmark::DoNotOptimize(picture.data());
    }
}
BENCHMARK(BM_DrawNoSignal);

}  // namespace
}  // namespace zelvo::vcam
