#pragma once
// The bridge between the pages of the interface and the backend, apart from GTK: what a
// page's message holds, who may send one, how an answer and an event go back.
//
// The bridge script (bridge.js) runs in a script world of its own, injected only into the
// top frame of pages of the application's own origin; only it can post to the host, and it
// reaches the page through events on the top document, which frames of other origins cannot
// touch. Each message names the command, its arguments and what the script saw of its frame;
// the host checks that, and the address of the webview that sent it, on every message.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hub/invocation.hpp"
#include "webview/access.hpp"

namespace zelvo::webview {

// The script world the bridge runs in, and the name it posts to.
inline constexpr std::string_view bridge_world = "zelvo-bridge";
inline constexpr std::string_view bridge_handler = "zelvo";

// Program commands are accepted from pages of these windows only.
inline constexpr std::string_view command_windows[] = {hub::main_window_label, "companion-overlay"};

// One call as the bridge script posts it: {"cmd": NAME, "args": VALUE, "top": BOOL,
// "origin": TEXT}. Missing args read as {}. A text longer than hub::max_message_bytes is
// refused before it is parsed.
struct BridgeCall {
    std::string command;
    hub::Body body;
    bool top_frame = false;
    std::string origin;
};
[[nodiscard]] std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view text);

// Messages up to this size are parsed where they arrive, on the main thread; larger ones go
// to the BridgeParser.
inline constexpr std::size_t inline_parse_bytes = 64 * 1024;

// Parses bridge messages on a thread of its own, one at a time in the order they came, so a
// page that sends a large one does not hold up the main thread. At most
// hub::max_message_bytes of text wait at once; a message that would go past that is
// refused at once.
class BridgeParser {
public:
    using Done = std::move_only_function<void(std::expected<BridgeCall, std::string>)>;

    // Going, it finishes the message being parsed; those still waiting are dropped with
    // their `done`.
    BridgeParser();

    // Hands the outcome to `done` on the parser's thread, or on the calling thread when the
    // message is refused unread: too long, or no room left to wait.
    void parse(std::string text, Done done);

private:
    struct Job {
        std::string text;
        Done done;
    };
    void work(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Job> jobs_;
    std::size_t waiting_bytes_ = 0;
    std::jthread worker_;
};

// What the bridge script turns into the page's settlement: {"ok": BOOL, "value": JSON}, with
// "code": TEXT after the value for a refusal that carries one, or {"ok": true, "bytes": BASE64}
// for a raw answer.
[[nodiscard]] std::string bridge_reply(const hub::Settlement& settlement);
[[nodiscard]] std::string bridge_error_reply(std::string_view text);

// True for an address of the application's own origin ("zelvo://localhost/...").
[[nodiscard]] bool is_app_url(std::string_view url);

// Where an address points: scheme and host in lower case, and the port when the address
// names one other than its scheme's default (80 for http, 443 for https).
struct Origin {
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port;
    friend bool operator==(const Origin&, const Origin&) = default;
};

// The origin of "scheme://host[:port][/?#...]". Nothing for any other form, for an address
// that carries user information ("user@", "127.0.0.1:@"), for a host of other than
// letters, digits, '-', '.' and '_' (or a bracketed IPv6 address), and for a port that is
// empty, a wildcard or above 65535.
[[nodiscard]] std::optional<Origin> parse_origin(std::string_view uri);

// The origins the policy's frame-src names one by one (scheme, host and port); keywords,
// bare schemes and wildcards name none.
[[nodiscard]] std::vector<Origin> frame_origins(std::string_view policy);

// Where a page of ours, or a frame in it, may navigate: the application's origin, the
// origins of `frames` (compared by scheme, host and port), and the blank documents frames
// start from. The host holds the main frame to our origin when the response arrives.
[[nodiscard]] bool navigation_allowed(std::string_view uri, std::span<const Origin> frames);

// Where a message came from: the label of its window, the address its webview shows, and
// what the bridge script reported of its frame.
struct CallSource {
    std::string_view window;
    std::string_view page_url;
    bool top_frame = false;
    std::string_view claimed_origin;
};

// Local only when the webview shows a page of the application's origin and the script
// saw that same origin in the top frame; anything else counts as a remote page.
[[nodiscard]] PageContext page_context(const CallSource& source);

// Nothing when a program command from `source` is accepted; otherwise the refusal text.
[[nodiscard]] std::optional<std::string> refuse_program_command(const CallSource& source);

// Event names: 1 to 256 bytes of letters, digits, '-', '/', ':' and '_'.
[[nodiscard]] bool is_valid_event_name(std::string_view name);

// The handlers each webview's page registered for each event. Main thread only.
class EventListeners {
public:
    void add(std::string_view webview, std::string_view event, std::uint64_t handler);
    // False when no such handler was registered.
    bool remove(std::string_view webview, std::string_view event, std::uint64_t handler);
    // The page went away (a new page started loading, the webview closed).
    void forget_webview(std::string_view webview);

    struct Delivery {
        std::string webview;
        std::vector<std::uint64_t> handlers;
        friend bool operator==(const Delivery&, const Delivery&) = default;
    };
    // The webviews listening to `event` (only `target` when given), in label order.
    [[nodiscard]] std::vector<Delivery> deliveries(std::string_view event,
                                                   std::optional<std::string_view> target = std::nullopt) const;

private:
    std::map<std::string, std::map<std::string, std::vector<std::uint64_t>, std::less<>>, std::less<>> by_webview_;
};

// The script evaluated in the bridge's world to hand an event to the page's handlers.
// `payload_json` must be JSON text.
[[nodiscard]] std::string event_delivery_script(std::string_view event, std::string_view payload_json,
                                                const std::vector<std::uint64_t>& handlers);

// The bridge script itself, compiled in.
[[nodiscard]] std::string_view bridge_script();

}  // namespace zelvo::webview
