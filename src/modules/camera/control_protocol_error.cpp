#include "modules/camera/control_protocol_error.hpp"

#include <initializer_list>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "modules/camera/quoted_text.hpp"

namespace zelvo::camera {
namespace {

using namespace protocol_error;

struct NamedNumber {
    std::string_view name;
    std::uint64_t value;
};

std::string with_fields(std::string_view kind, std::initializer_list<NamedNumber> fields) {
    std::string out(kind);
    out += " {";
    const char* separator = " ";
    for (const auto& [name, value] : fields) {
        out += fmt::format("{}{}: {}", separator, name, value);
        separator = ", ";
    }
    return out + " }";
}

std::string quoted_for_text(std::string_view text) {
    std::string out;
    append_quoted(out, text, NulEscape::Zero);
    return out;
}

std::string text_of(const IncompleteFrame& e) {
    return with_fields(e.name, {{"required", e.required}, {"available", e.available}});
}
std::string text_of(const UnexpectedFrameType& e) {
    return with_fields(e.name, {{"expected", e.expected}, {"found", e.found}});
}
std::string text_of(const ControlJsonTooLarge& e) { return with_fields(e.name, {{"declared", e.declared}}); }
std::string text_of(const PreviewHeaderTooLarge& e) { return with_fields(e.name, {{"declared", e.declared}}); }
std::string text_of(const PreviewJpegTooLarge& e) { return with_fields(e.name, {{"declared", e.declared}}); }
std::string text_of(const PreviewPayloadLengthMismatch& e) {
    return with_fields(e.name, {{"declared", e.declared}, {"actual", e.actual}});
}
std::string text_of(const IncompatibleControlProtocol& e) {
    return fmt::format("{} {{ expected: {}, received: {} }}", e.name, quoted_for_text(e.expected),
                       quoted_for_text(e.received));
}
template <class Tag>
std::string text_of(const Keyed<Tag>& e) {
    return fmt::format("{}({})", e.name, quoted_for_text(e.key));
}
template <class Tag>
std::string text_of(const Unit<Tag>& e) {
    return std::string(e.name);
}

}  // namespace

std::string to_text(const ControlProtocolError& error) {
    return std::visit([](const auto& kind) { return text_of(kind); }, error);
}

}  // namespace zelvo::camera
