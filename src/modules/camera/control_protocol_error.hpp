#pragma once
// The errors of the engine frame codec, and their text form:
//   IncompleteFrame { required: 5, available: 4 }   MissingField("mac")   MacMismatch
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace zelvo::camera {

namespace protocol_error {

// The input holds fewer bytes than the frame needs so far.
struct IncompleteFrame {
    static constexpr std::string_view name = "IncompleteFrame";
    std::size_t required = 0;
    std::size_t available = 0;
    friend bool operator==(const IncompleteFrame&, const IncompleteFrame&) = default;
};
// The first byte is not the marker of the frame kind being decoded.
struct UnexpectedFrameType {
    static constexpr std::string_view name = "UnexpectedFrameType";
    std::uint8_t expected = 0;
    std::uint8_t found = 0;
    friend bool operator==(const UnexpectedFrameType&, const UnexpectedFrameType&) = default;
};
// Control JSON declared (decoding) or written (encoding) over 65536 bytes.
struct ControlJsonTooLarge {
    static constexpr std::string_view name = "ControlJsonTooLarge";
    std::size_t declared = 0;
    friend bool operator==(const ControlJsonTooLarge&, const ControlJsonTooLarge&) = default;
};
struct PreviewHeaderTooLarge {
    static constexpr std::string_view name = "PreviewHeaderTooLarge";
    std::size_t declared = 0;
    friend bool operator==(const PreviewHeaderTooLarge&, const PreviewHeaderTooLarge&) = default;
};
struct PreviewJpegTooLarge {
    static constexpr std::string_view name = "PreviewJpegTooLarge";
    std::size_t declared = 0;
    friend bool operator==(const PreviewJpegTooLarge&, const PreviewJpegTooLarge&) = default;
};

// Kinds without fields.
template <class Tag>
struct Unit {
    static constexpr std::string_view name = Tag::name;
    friend bool operator==(const Unit&, const Unit&) = default;
};
struct InvalidJsonTag {
    static constexpr std::string_view name = "InvalidJson";
};
struct JsonRootMustBeObjectTag {
    static constexpr std::string_view name = "JsonRootMustBeObject";
};
struct NonCanonicalJsonTag {
    static constexpr std::string_view name = "NonCanonicalJson";
};
struct NonFiniteNumberTag {
    static constexpr std::string_view name = "NonFiniteNumber";
};
struct FloatingPointNumberTag {
    static constexpr std::string_view name = "FloatingPointNumber";
};
struct InvalidRequestIdTag {
    static constexpr std::string_view name = "InvalidRequestId";
};
struct InvalidMessageNameTag {
    static constexpr std::string_view name = "InvalidMessageName";
};
struct InvalidMacEncodingTag {
    static constexpr std::string_view name = "InvalidMacEncoding";
};
struct MacMismatchTag {
    static constexpr std::string_view name = "MacMismatch";
};
struct LengthOverflowTag {
    static constexpr std::string_view name = "LengthOverflow";
};
using InvalidJson = Unit<InvalidJsonTag>;                    // syntax, UTF-8, escapes, depth, trailing bytes
using JsonRootMustBeObject = Unit<JsonRootMustBeObjectTag>;  // a value other than an object
using NonCanonicalJson = Unit<NonCanonicalJsonTag>;          // differs from its canonical writing
using NonFiniteNumber = Unit<NonFiniteNumberTag>;            // the writer met nan or an infinity
using FloatingPointNumber = Unit<FloatingPointNumberTag>;    // the writer met a number that is not an integer
using InvalidRequestId = Unit<InvalidRequestIdTag>;
using InvalidMessageName = Unit<InvalidMessageNameTag>;
using InvalidMacEncoding = Unit<InvalidMacEncodingTag>;  // not 64 lowercase hexadecimal digits
using MacMismatch = Unit<MacMismatchTag>;
using LengthOverflow = Unit<LengthOverflowTag>;  // kept for the error's full set; nothing raises it

// Kinds naming one member by its key.
template <class Tag>
struct Keyed {
    static constexpr std::string_view name = Tag::name;
    std::string key;
    friend bool operator==(const Keyed&, const Keyed&) = default;
};
struct MissingFieldTag {
    static constexpr std::string_view name = "MissingField";
};
struct UnexpectedFieldTag {
    static constexpr std::string_view name = "UnexpectedField";
};
struct InvalidFieldTag {
    static constexpr std::string_view name = "InvalidField";
};
using MissingField = Keyed<MissingFieldTag>;        // a required member is absent
using UnexpectedField = Keyed<UnexpectedFieldTag>;  // a member the frame kind does not allow (key from the input)
using InvalidField = Keyed<InvalidFieldTag>;        // a member of the wrong type, range or value

// A control frame's protocol member is not the one this side speaks.
struct IncompatibleControlProtocol {
    static constexpr std::string_view name = "IncompatibleControlProtocol";
    std::string expected;
    std::string received;
    friend bool operator==(const IncompatibleControlProtocol&, const IncompatibleControlProtocol&) = default;
};
// A preview header's payloadLength differs from the frame's JPEG length.
struct PreviewPayloadLengthMismatch {
    static constexpr std::string_view name = "PreviewPayloadLengthMismatch";
    std::size_t declared = 0;
    std::size_t actual = 0;
    friend bool operator==(const PreviewPayloadLengthMismatch&, const PreviewPayloadLengthMismatch&) = default;
};

}  // namespace protocol_error

using ControlProtocolError =
    std::variant<protocol_error::IncompleteFrame, protocol_error::UnexpectedFrameType,
                 protocol_error::ControlJsonTooLarge, protocol_error::PreviewHeaderTooLarge,
                 protocol_error::PreviewJpegTooLarge, protocol_error::InvalidJson, protocol_error::JsonRootMustBeObject,
                 protocol_error::NonCanonicalJson, protocol_error::NonFiniteNumber, protocol_error::FloatingPointNumber,
                 protocol_error::MissingField, protocol_error::UnexpectedField, protocol_error::InvalidField,
                 protocol_error::IncompatibleControlProtocol, protocol_error::InvalidRequestId,
                 protocol_error::InvalidMessageName, protocol_error::InvalidMacEncoding, protocol_error::MacMismatch,
                 protocol_error::PreviewPayloadLengthMismatch, protocol_error::LengthOverflow>;

// The error's text form: the kind's name; "Name { field: value, ... }" for kinds with
// numbered fields; Name("key") for the three member kinds. Texts are quoted with '"' and
// '\' escaped, tab, carriage return, line feed and NUL as \t \r \n \0, other control
// characters as \u{hex}.
[[nodiscard]] std::string to_text(const ControlProtocolError& error);

}  // namespace zelvo::camera
