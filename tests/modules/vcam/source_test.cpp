// The media source, its stream and the COM server around them, in process.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/vcam/activation.hpp"
#include "modules/vcam/camera_config.hpp"
#include "modules/vcam/frames.hpp"
#include "modules/vcam/picture.hpp"
#include "platform/sim/file_registry.hpp"
#include "support/test_support.hpp"
#include "vcam_test_support.hpp"

namespace zelvo::vcam {
namespace {

// The process-wide registry the frame server finds the class in.
platform::Registry& frame_server_registry() { return platform::process_registry(); }

using namespace platform::com;
using namespace platform::mf;
using testing::u16;

constexpr HRESULT set_not_found = hr(0x80070492);

ComPtr<IMFActivate> new_activation(platform::Registry& on = frame_server_registry()) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(dll_get_class_object(on, CLSID_VirtualCameraSource, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IMFActivate> activate;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMFActivate, activate.put_void()), S_OK);
    return activate;
}

ComPtr<IMFMediaSourceEx> activate_source(IMFActivate* activate, const std::u16string& frames = {}) {
    if (!frames.empty()) {
        EXPECT_EQ(activate->SetString(VCAM_FRAMES_PATH_ATTRIBUTE, frames.c_str()), S_OK);
    }
    ComPtr<IMFMediaSourceEx> source;
    EXPECT_EQ(activate->ActivateObject(IID_IMFMediaSourceEx, source.put_void()), S_OK);
    return source;
}

std::pair<std::uint32_t, std::uint32_t> split(std::uint64_t packed) {
    return {static_cast<std::uint32_t>(packed >> 32), static_cast<std::uint32_t>(packed)};
}

struct Announced {
    std::uint32_t width, height, numerator, denominator;
    friend bool operator==(const Announced&, const Announced&) = default;
};

Announced announced(IMFMediaSourceEx* source) {
    ComPtr<IMFPresentationDescriptor> presentation;
    EXPECT_EQ(source->CreatePresentationDescriptor(presentation.put()), S_OK);
    bool selected = false;
    ComPtr<IMFStreamDescriptor> stream;
    EXPECT_EQ(presentation->GetStreamDescriptorByIndex(0, &selected, stream.put()), S_OK);
    EXPECT_TRUE(selected);
    ComPtr<IMFMediaTypeHandler> handler;
    EXPECT_EQ(stream->GetMediaTypeHandler(handler.put()), S_OK);
    ComPtr<IMFMediaType> type;
    EXPECT_EQ(handler->GetCurrentMediaType(type.put()), S_OK);
    std::uint64_t size = 0, rate = 0;
    EXPECT_EQ(type->GetUINT64(MF_MT_FRAME_SIZE, &size), S_OK);
    EXPECT_EQ(type->GetUINT64(MF_MT_FRAME_RATE, &rate), S_OK);
    return {split(size).first, split(size).second, split(rate).first, split(rate).second};
}

// Starts the source and answers its stream, from the MENewStream event.
ComPtr<IMFMediaStream2> start(IMFMediaSourceEx* source) {
    ComPtr<IMFPresentationDescriptor> presentation;
    EXPECT_EQ(source->CreatePresentationDescriptor(presentation.put()), S_OK);
    const PropVariant at_start;
    EXPECT_EQ(source->Start(presentation.get(), &GUID_NULL, &at_start), S_OK);
    ComPtr<IMFMediaStream2> stream;
    for (ComPtr<IMFMediaEvent> event; source->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put()) == S_OK;) {
        std::uint32_t type = 0;
        (void)event->GetType(&type);
        PropVariant value;
        (void)event->GetValue(&value);
        if (type == MENewStream)
            (void)std::get<ComPtr<IUnknown>>(value.value)->QueryInterface(IID_IMFMediaStream2, stream.put_void());
    }
    return stream;
}

std::vector<std::uint8_t> pull(IMFMediaStream2* stream) {
    EXPECT_EQ(stream->RequestSample(nullptr), S_OK);
    for (ComPtr<IMFMediaEvent> event; stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put()) == S_OK;) {
        std::uint32_t type = 0;
        (void)event->GetType(&type);
        if (type != MEMediaSample) continue;
        PropVariant value;
        (void)event->GetValue(&value);
        ComPtr<IMFSample> sample;
        (void)std::get<ComPtr<IUnknown>>(value.value)->QueryInterface(IID_IMFSample, sample.put_void());
        return testing::bytes_of(sample.get());
    }
    ADD_FAILURE() << "no sample";
    return {};
}

std::vector<std::uint8_t> no_signal(std::uint32_t width, std::uint32_t height, std::uint64_t counter) {
    std::vector<std::uint8_t> card(nv12_bytes(width, height));
    draw_no_signal(card.data(), width, height, counter);
    return card;
}

class SourceTest : public ::testing::Test {
protected:
    void SetUp() override { testing::reset_machine_state(); }
    void TearDown() override { EXPECT_EQ(dll_can_unload_now(), S_OK) << "objects left alive"; }
};

TEST_F(SourceTest, TakesItsSizeFromTheFramesFileThenTheRegistryThenTheDefaults) {
    const auto frames = testing::frames_path();
    testing::write_frames_file(frames, {640, 360, 60, 1});
    ASSERT_EQ(write_camera_config(frame_server_registry(), 320, 240, 15, 1), S_OK);
    {
        auto activate = new_activation();
        auto source = activate_source(activate.get(), u16(frames));
        EXPECT_EQ(announced(source.get()), (Announced{640, 360, 60, 1}));
        EXPECT_EQ(activate->ShutdownObject(), S_OK);
    }
    {
        auto activate = new_activation();
        auto source = activate_source(activate.get());
        EXPECT_EQ(announced(source.get()), (Announced{320, 240, 15, 1}));
        EXPECT_EQ(activate->ShutdownObject(), S_OK);
    }
    ASSERT_EQ(write_camera_config(frame_server_registry(), 1281, 240, 15, 1), S_OK);
    {
        auto activate = new_activation();
        auto source = activate_source(activate.get());
        EXPECT_EQ(announced(source.get()), (Announced{1280, 720, 30, 1}));
        EXPECT_EQ(activate->ShutdownObject(), S_OK);
    }
}

TEST_F(SourceTest, FallsBackOnTheConfigurationOfTheRegistryItWasGiven) {
    const zelvo::testing::TempDir folder;
    platform::FileRegistry own(folder.path());
    ASSERT_EQ(write_camera_config(own, 320, 240, 15, 1), S_OK);
    ASSERT_EQ(write_camera_config(frame_server_registry(), 640, 360, 60, 1), S_OK);
    for (auto [on, expected] : {std::pair<platform::Registry*, Announced>{&own, {320, 240, 15, 1}},
                                {&frame_server_registry(), {640, 360, 60, 1}}}) {
        auto activate = new_activation(*on);
        auto source = activate_source(activate.get());
        EXPECT_EQ(announced(source.get()), expected);
        EXPECT_EQ(activate->ShutdownObject(), S_OK);
    }
}

TEST_F(SourceTest, RefusedActivationPathStillBuildsASourceWithNoSignal) {
    auto activate = new_activation();
    auto source = activate_source(activate.get(), u"/etc/passwd");
    EXPECT_NE(testing::log_text().find("activation frames path rejected: /etc/passwd"), std::string::npos);
    auto stream = start(source.get());
    ASSERT_TRUE(stream);
    EXPECT_EQ(pull(stream.get()), no_signal(1280, 720, 0));
    EXPECT_EQ(activate->ShutdownObject(), S_OK);
}

TEST_F(SourceTest, AnswersTheFrameServersCalls) {
    auto activate = new_activation();
    auto source = activate_source(activate.get());
    std::uint32_t characteristics = 0;
    EXPECT_EQ(source->GetCharacteristics(&characteristics), S_OK);
    EXPECT_EQ(characteristics, MFMEDIASOURCE_IS_LIVE);
    ComPtr<IMFAttributes> attributes;
    EXPECT_EQ(source->GetStreamAttributes(1, attributes.put()), MF_E_INVALIDSTREAMNUMBER);
    EXPECT_EQ(source->GetStreamAttributes(0, attributes.put()), S_OK);
    ComPtr<IMFPresentationDescriptor> presentation;
    EXPECT_EQ(source->CreatePresentationDescriptor(presentation.put()), S_OK);
    const PropVariant at_start;
    const GUID other_format{1, 2, 3, {}};
    EXPECT_EQ(source->Start(presentation.get(), &other_format, &at_start), MF_E_UNSUPPORTED_TIME_FORMAT);
    EXPECT_EQ(source->Start(nullptr, nullptr, &at_start), E_INVALIDARG);
    auto stream = start(source.get());
    ASSERT_TRUE(stream);
    EXPECT_EQ(source->Pause(), MF_E_INVALID_STATE_TRANSITION);
    EXPECT_EQ(source->Stop(), S_OK);
    EXPECT_EQ(stream->RequestSample(nullptr), MF_E_INVALIDREQUEST);
    EXPECT_EQ(source->Shutdown(), S_OK);
    EXPECT_EQ(source->Shutdown(), S_OK);
    EXPECT_EQ(source->GetCharacteristics(&characteristics), MF_E_SHUTDOWN);
    EXPECT_EQ(source->Pause(), MF_E_SHUTDOWN);
    EXPECT_EQ(stream->RequestSample(nullptr), MF_E_SHUTDOWN);
    const auto log = testing::log_text();
    EXPECT_NE(log.find("source shutdown\r\n"), log.rfind("source shutdown\r\n"));
    ComPtr<IKsControl> control;
    EXPECT_EQ(source->QueryInterface(IID_IKsControl, control.put_void()), S_OK);
}

TEST_F(SourceTest, FramesPathPropertyCases) {
    auto activate = new_activation();
    auto source = activate_source(activate.get());
    ComPtr<IKsControl> control;
    ASSERT_EQ(source->QueryInterface(IID_IKsControl, control.put_void()), S_OK);
    const auto good = u16(testing::frames_path());
    std::vector<char16_t> long_text(261, u'a');
    const std::u16string outside = u"/tmp/frames.bin";
    const std::u16string no_nul = u"abcd";
    const struct {
        const char* name;
        KSPROPERTY property;
        std::uint32_t property_length;
        const void* data;
        std::uint32_t data_length;
        HRESULT result;
    } cases[] = {
        {"get", {VCAM_FRAMES_PATH_PROPSET, 1, KSPROPERTY_TYPE_GET}, 24, good.c_str(), 2, set_not_found},
        {"other set", {CLSID_VirtualCameraSource, 1, KSPROPERTY_TYPE_SET}, 24, good.c_str(), 2, set_not_found},
        {"other id", {VCAM_FRAMES_PATH_PROPSET, 2, KSPROPERTY_TYPE_SET}, 24, good.c_str(), 2, set_not_found},
        {"short record", {VCAM_FRAMES_PATH_PROPSET, 1, KSPROPERTY_TYPE_SET}, 23, good.c_str(), 2, set_not_found},
        {"521 bytes", {VCAM_FRAMES_PATH_PROPSET, 1, KSPROPERTY_TYPE_SET}, 24, long_text.data(), 521, E_INVALIDARG},
        {"522 bytes", {VCAM_FRAMES_PATH_PROPSET, 1, KSPROPERTY_TYPE_SET}, 24, long_text.data(), 522, E_INVALIDARG},
        {"odd length", {VCAM_FRAMES_PATH_PROPSET, 1, KSPROPERTY_TYPE_SET}, 24, good.c_str(), 3, E_INVALIDARG},
        {"no data", {VCAM_FRAMES_PATH_PROPSET, 1, KSPROPERTY_TYPE_SET}, 24, nullptr, 2, E_INVALIDARG},
        {"no NUL", {VCAM_FRAMES_PATH_PROPSET, 1, KSPROPERTY_TYPE_SET}, 24, no_nul.data(), 8, E_INVALIDARG},
        {"outside",
         {VCAM_FRAMES_PATH_PROPSET, 1, KSPROPERTY_TYPE_SET},
         24,
         outside.c_str(),
         std::uint32_t((outside.size() + 1) * 2),
         E_ACCESSDENIED},
        {"good",
         {VCAM_FRAMES_PATH_PROPSET, 1, KSPROPERTY_TYPE_SET},
         24,
         good.c_str(),
         std::uint32_t((good.size() + 1) * 2),
         S_OK},
        {"empty", {VCAM_FRAMES_PATH_PROPSET, 1, KSPROPERTY_TYPE_SET}, 24, u"", 2, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t returned = 99;
        EXPECT_EQ(
            control->KsProperty(&c.property, c.property_length, const_cast<void*>(c.data), c.data_length, &returned),
            c.result);
        EXPECT_EQ(returned, 0u);
    }
    EXPECT_NE(testing::log_text().find("frames path updated to " + testing::frames_path().string()), std::string::npos);
    std::uint32_t returned = 99;
    EXPECT_EQ(control->KsMethod(nullptr, 0, nullptr, 0, &returned), set_not_found);
    EXPECT_EQ(activate->ShutdownObject(), S_OK);
    EXPECT_EQ(control->KsProperty(&cases[0].property, 24, nullptr, 0, nullptr), MF_E_SHUTDOWN);
}

TEST_F(SourceTest, StreamFollowsTheFramesFile) {
    const auto frames = testing::frames_path();
    auto activate = new_activation();
    auto source = activate_source(activate.get());
    auto stream = start(source.get());
    ASSERT_TRUE(stream);
    ComPtr<IKsControl> control;
    ASSERT_EQ(source->QueryInterface(IID_IKsControl, control.put_void()), S_OK);
    const auto path = u16(frames);
    const KSPROPERTY set{VCAM_FRAMES_PATH_PROPSET, 1, KSPROPERTY_TYPE_SET};
    ASSERT_EQ(control->KsProperty(&set, 24, const_cast<char16_t*>(path.c_str()), std::uint32_t((path.size() + 1) * 2),
                                  nullptr),
              S_OK);

    EXPECT_EQ(pull(stream.get()), no_signal(1280, 720, 0));  // absent: retried at the first request
    testing::write_frames_file(frames, {640, 480, 30, 1}, 0x70);
    int requests = 1;
    std::vector<std::uint8_t> picture;
    for (; requests <= 17; ++requests) {
        // A live writer: each frame is published afresh, so a slow run never sees a stale one.
        testing::publish(frames, std::uint64_t(requests), 1, performance_counter_ns());
        picture = pull(stream.get());
        if (picture[std::size_t(720 / 2) * 1280 + 640] == 0x71) break;
    }
    EXPECT_LE(requests, 16);
    ASSERT_EQ(picture.size(), nv12_bytes(1280, 720));
    EXPECT_EQ(picture[159], 16);  // 640 x 480 fitted into 1280 x 720: bars of 160
    EXPECT_EQ(picture[160], 0x71);

    testing::publish(frames, 2, 2, performance_counter_ns() - 2'000'000'000);
    EXPECT_EQ(pull(stream.get())[160], 16);  // stale: NO SIGNAL
    EXPECT_EQ(activate->ShutdownObject(), S_OK);
}

TEST_F(SourceTest, TheSamePathTwiceKeepsTheAttachmentAndTheCounterOutlivesAStop) {
    const auto frames = testing::frames_path();
    testing::write_frames_file(frames);
    auto activate = new_activation();
    auto source = activate_source(activate.get(), u16(frames));
    ComPtr<IKsControl> control;
    ASSERT_EQ(source->QueryInterface(IID_IKsControl, control.put_void()), S_OK);
    const auto path = u16(frames);
    const KSPROPERTY set{VCAM_FRAMES_PATH_PROPSET, 1, KSPROPERTY_TYPE_SET};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(control->KsProperty(&set, 24, const_cast<char16_t*>(path.c_str()),
                                      std::uint32_t((path.size() + 1) * 2), nullptr),
                  S_OK);
    const auto log = testing::log_text();
    ASSERT_NE(log.find("attached to "), std::string::npos);
    EXPECT_EQ(log.find("attached to "), log.rfind("attached to "));  // once, at activation

    auto stream = start(source.get());
    ASSERT_TRUE(stream);
    for (int i = 0; i < 15; ++i) (void)pull(stream.get());  // nothing published: NO SIGNAL
    ASSERT_EQ(source->Stop(), S_OK);
    stream = start(source.get());
    ASSERT_TRUE(stream);
    EXPECT_EQ(pull(stream.get()), no_signal(64, 32, 15));  // the 16th card, border bright
    EXPECT_EQ(activate->ShutdownObject(), S_OK);
}

TEST_F(SourceTest, SampleTimesAdvanceByOneDuration) {
    ASSERT_EQ(write_camera_config(frame_server_registry(), 64, 32, 60, 1), S_OK);
    auto activate = new_activation();
    auto source = activate_source(activate.get());
    auto stream = start(source.get());
    ASSERT_TRUE(stream);
    std::int64_t times[2] = {}, duration = 0;
    for (auto& time : times) {
        ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
        ComPtr<IMFMediaEvent> event;
        std::uint32_t type = 0;
        do {
            ASSERT_EQ(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put()), S_OK);
            (void)event->GetType(&type);
        } while (type != MEMediaSample);
        PropVariant value;
        (void)event->GetValue(&value);
        ComPtr<IMFSample> sample;
        (void)std::get<ComPtr<IUnknown>>(value.value)->QueryInterface(IID_IMFSample, sample.put_void());
        EXPECT_EQ(sample->GetSampleTime(&time), S_OK);
        EXPECT_EQ(sample->GetSampleDuration(&duration), S_OK);
    }
    EXPECT_EQ(duration, 166666);
    EXPECT_EQ(times[1] - times[0], 166666);
    EXPECT_EQ(activate->ShutdownObject(), S_OK);
}

TEST_F(SourceTest, ComLifetime) {
    ComPtr<IClassFactory> factory;
    const GUID other{1, 1, 1, {}};
    EXPECT_EQ(dll_get_class_object(frame_server_registry(), other, IID_IClassFactory, factory.put_void()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(factory);
    ASSERT_EQ(
        dll_get_class_object(frame_server_registry(), CLSID_VirtualCameraSource, IID_IClassFactory, factory.put_void()),
        S_OK);
    EXPECT_EQ(dll_can_unload_now(), S_FALSE);

    ComPtr<IUnknown> aggregate;
    EXPECT_EQ(factory->CreateInstance(factory.get(), IID_IUnknown, aggregate.put_void()), CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(aggregate);

    EXPECT_EQ(factory->LockServer(false), E_UNEXPECTED);
    EXPECT_EQ(factory->LockServer(true), S_OK);
    factory.reset();
    EXPECT_EQ(dll_can_unload_now(), S_FALSE);  // the server lock alone keeps it
    ASSERT_EQ(
        dll_get_class_object(frame_server_registry(), CLSID_VirtualCameraSource, IID_IClassFactory, factory.put_void()),
        S_OK);
    EXPECT_EQ(factory->LockServer(false), S_OK);
    server_lock_count = INT32_MAX;
    EXPECT_EQ(factory->LockServer(true), E_UNEXPECTED);
    server_lock_count = 0;
    factory.reset();
    EXPECT_EQ(dll_can_unload_now(), S_OK);

    auto activate = new_activation();
    ComPtr<IMFMediaSource> first, second, third;
    ASSERT_EQ(activate->ActivateObject(IID_IMFMediaSource, first.put_void()), S_OK);
    ASSERT_EQ(activate->ActivateObject(IID_IMFMediaSource, second.put_void()), S_OK);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(activate->DetachObject(), S_OK);
    ASSERT_EQ(activate->ActivateObject(IID_IMFMediaSource, third.put_void()), S_OK);
    EXPECT_NE(first.get(), third.get());
    std::uint32_t characteristics = 0;
    EXPECT_EQ(first->GetCharacteristics(&characteristics), S_OK);  // detached, not shut down
    EXPECT_EQ(activate->ShutdownObject(), S_OK);
    EXPECT_EQ(third->GetCharacteristics(&characteristics), MF_E_SHUTDOWN);
    EXPECT_EQ(dll_can_unload_now(), S_FALSE);
    // Whoever holds a detached source shuts it down: the source and its stream hold each
    // other until then.
    EXPECT_EQ(first->Shutdown(), S_OK);
    first.reset();
    second.reset();
    third.reset();
    activate.reset();
    EXPECT_EQ(dll_can_unload_now(), S_OK);
}

}  // namespace
}  // namespace zelvo::vcam
