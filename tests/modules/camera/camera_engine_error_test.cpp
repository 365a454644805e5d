/*
 * Pins the exact text that to_text gives for values of two error variants, CameraEngineError and
 * ControlProtocolError, along with the positions of some alternatives. The text tests walk a local
 * table whose rows pair a value with its expected string, while the position test builds default
 * alternatives and reads index(). A changed label, escape or order therefore shows up here.
 */
#include "modules/camera/camera_engine_error.hpp"

#include <gtest/gtest.h>

#include "modules/camera/control_protocol_error.hpp"

namespace zelvo::camera {
namespace {

TEST(CameraEngineError, TextForms) {
    using namespace engine_error;
    const struct {
        CameraEngineError error;
        std::string_view text;
    } cases[] = {
        {MissingPackagedHash{}, "MissingPackagedHash"},
        {RequestDisconnected{}, "RequestDisconnected"},
        {RequestTimeout{"r-17"}, R"(RequestTimeout("r-17"))"},
        {EngineFailed{"engine stdout closed"}, R"(EngineFailed("engine stdout closed"))"},
        {InvalidRandomStatus{-1}, "InvalidRandomStatus(-1)"},
        {Busy{EngineClientState::ShuttingDown}, "Busy(ShuttingDown)"},
        {Busy{EngineClientState::Stopped}, "Busy(Stopped)"},
        {UnexpectedResponse{"pong", "stopped"}, R"(UnexpectedResponse { expected: "pong", received: "stopped" })"},
        {EngineRejected{"E1", "no camera", true},
         R"(EngineRejected { code: "E1", user_message: "no camera", retryable: true })"},
        {EngineRejected{"", "", false}, R"(EngineRejected { code: "", user_message: "", retryable: false })"},
        {IncompatibleEngineProtocol{"a", "b"}, R"(IncompatibleEngineProtocol { expected: "a", received: "b" })"},
        {InvalidResponse{"control payload"}, R"(InvalidResponse("control payload"))"},
        {Io{std::string("q\"b\\n\nr\rt\t") + '\0' + "\x1f\x7f" + "\xc2\x85" + "é"},
         R"(Io("q\"b\\n\nr\rt\t\u{0}\u{1f}\u{7f}\u{85}é"))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_text(c.error), c.text);
    }
}

// index() is the place in the variant's type list, so inserting or moving an alternative shifts
// those after it and fails here. Index 20 with a size of 21 makes EngineFailed the last one.
TEST(CameraEngineError, VariantsKeepTheirPositions) {
    EXPECT_EQ(CameraEngineError(engine_error::MissingPackagedHash{}).index(), 0U);
    EXPECT_EQ(CameraEngineError(engine_error::InvalidRandomStatus{}).index(), 5U);
    EXPECT_EQ(CameraEngineError(engine_error::Busy{}).index(), 10U);
    EXPECT_EQ(CameraEngineError(engine_error::EngineRejected{}).index(), 16U);
    EXPECT_EQ(CameraEngineError(engine_error::EngineFailed{}).index(), 20U);
    EXPECT_EQ(std::variant_size_v<CameraEngineError>, 21U);
    EXPECT_EQ(std::variant_size_v<ControlProtocolError>, 20U);
}

TEST(ControlProtocolError, TextForms) {
    using namespace protocol_error;
    const struct {
        ControlProtocolError error;
        std::string_view text;
    } cases[] = {
        {IncompleteFrame{5, 4}, "IncompleteFrame { required: 5, available: 4 }"},
        {UnexpectedFrameType{67, 74}, "UnexpectedFrameType { expected: 67, found: 74 }"},
        {ControlJsonTooLarge{65537}, "ControlJsonTooLarge { declared: 65537 }"},
        {PreviewPayloadLengthMismatch{3, 4}, "PreviewPayloadLengthMismatch { declared: 3, actual: 4 }"},
        {MissingField{"mac"}, R"(MissingField("mac"))"},
        {UnexpectedField{std::string("a\"\\\t\r\n") + '\0' + "\x01"}, R"(UnexpectedField("a\"\\\t\r\n\0\u{1}"))"},
        {IncompatibleControlProtocol{"zelvocam-control/1.4", "x\"y"},
         R"(IncompatibleControlProtocol { expected: "zelvocam-control/1.4", received: "x\"y" })"},
        {MacMismatch{}, "MacMismatch"},
        {LengthOverflow{}, "LengthOverflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_text(c.error), c.text);
    }
}

}  // namespace
}  // namespace zelvo::camera
