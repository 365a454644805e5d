/*
 * Gives client phases and engine errors their text form. The public to_text visits the variant,
 * and overload resolution picks the text_of for the alternative held: one template for the
 * name-only errors, one for those with a single text, and separate overloads for the rest. String
 * values pass through quoted_for_text, so a quote inside one cannot be taken for its end.
 */
#include "modules/camera/camera_engine_error.hpp"

#include <fmt/format.h>

#include "modules/camera/quoted_text.hpp"

namespace zelvo::camera {
namespace {

using namespace engine_error;

std::string quoted_for_text(std::string_view text) {
    std::string out;
    append_quoted(out, text, NulEscape::CodePoint);
    return out;
}

template <class Tag>
std::string text_of(const Bare<Tag>& e) {
    return std::string(e.name);
}
template <class Tag>
std::string text_of(const WithText<Tag>& e) {
    return fmt::format("{}({})", e.name, quoted_for_text(e.text));
}
// The status prints as a signed decimal: -5 gives InvalidRandomStatus(-5).
std::string text_of(const InvalidRandomStatus& e) { return fmt::format("{}({})", e.name, e.status); }
std::string text_of(const Busy& e) { return fmt::format("{}({})", e.name, to_text(e.phase)); }
template <class Pair>
std::string expected_and_received(const Pair& e) {
    // fmt turns {{ and }} into literal braces; the three {} take the arguments.
    return fmt::format("{} {{ expected: {}, received: {} }}", e.name, quoted_for_text(e.expected),
                       quoted_for_text(e.received));
}
std::string text_of(const UnexpectedResponse& e) { return expected_and_received(e); }
std::string text_of(const IncompatibleEngineProtocol& e) { return expected_and_received(e); }
std::string text_of(const EngineRejected& e) {
    return fmt::format("{} {{ code: {}, user_message: {}, retryable: {} }}", e.name, quoted_for_text(e.code),
                       quoted_for_text(e.user_message), e.retryable);
}

}  // namespace

std::string_view to_text(EngineClientState state) {
    switch (state) {
        case EngineClientState::Stopped: return "Stopped";
        case EngineClientState::Starting: return "Starting";
        case EngineClientState::Ready: return "Ready";
        case EngineClientState::ShuttingDown: return "ShuttingDown";
        case EngineClientState::Failed: return "Failed";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer.
    return "Stopped";
}

std::string to_text(const CameraEngineError& error) {
    // A new alternative without a matching text_of fails to compile here.
    return std::visit([](const auto& variant) { return text_of(variant); }, error);
}

}  // namespace zelvo::camera
