#pragma once
// One call from a page: the command name, its body, where it came from and the channel
// that settles it. The framework builds it; the dispatcher or a handler owns it after.
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.hpp"

namespace zelvo::hub {

using Bytes = std::vector<std::uint8_t>;

// The longest call text a page or a request line may send, in bytes, checked before it is
// parsed. The largest request a command legitimately sends is an import of a whole record
// store: a house transfer carries the eight collections of the inventory, each up to
// 8 MiB as stored; the rest leaves room for the request around them.
inline constexpr std::size_t max_message_bytes = 72 * 1024 * 1024;

// The most values a call text may hold, counted while it is read: that transfer's records
// average far more than 16 bytes a value, while a text of tiny values ("[0,0,…]") within the
// byte limit would cost the reader gigabytes.
inline constexpr std::size_t max_message_values = 4 * 1024 * 1024;
inline constexpr json::ParseLimits message_parse_limits{.max_values = max_message_values};

// What a call carries: a JSON value (normally an object of named arguments) or raw bytes.
// The JSON body stays shared and unparsed until a handler reads a key of it.
using Body = std::variant<std::shared_ptr<const json::Value>, Bytes>;

// How a call was settled: resolved or rejected, with JSON text or (resolved only) raw bytes.
// A rejection may carry a stable code beside its text (see hub::Refusal), so a page can
// tell that refusal apart whatever the language of its text.
struct Settlement {
    bool ok = false;
    std::variant<std::string, Bytes> body;
    std::string_view code{};
};

// Settles a page's pending call exactly once; may be used from any thread.
class AnswerChannel {
public:
    using Sink = std::move_only_function<void(Settlement)>;
    explicit AnswerChannel(Sink sink) : sink_(std::move(sink)) {}
    AnswerChannel(AnswerChannel&&) noexcept = default;
    AnswerChannel& operator=(AnswerChannel&&) noexcept = default;

    void settle(Settlement settlement) {
        assert(sink_ && "a call is settled exactly once");
        if (!sink_) return;
        auto sink = std::exchange(sink_, nullptr);
        sink(std::move(settlement));
    }
    [[nodiscard]] bool settled() const { return !sink_; }

private:
    Sink sink_;
};

// The label of the hub's main window and of its webview.
inline constexpr std::string_view main_window_label = "main";

// Where a call came from; the window host fills it, headless callers use the defaults.
struct CallOrigin {
    std::string window{main_window_label};
    std::string webview{main_window_label};
};

struct Invocation {
    std::string command;
    Body body;
    CallOrigin origin;
    AnswerChannel answer;
};

}  // namespace zelvo::hub
