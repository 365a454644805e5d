#include "webview/bridge.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/encoding.hpp"
#include "core/json.hpp"
#include "core/threads.hpp"
#include "webview/app_context.hpp"
#include "webview/content_policy.hpp"

extern "C" const char zelvo_bridge_script[];
extern "C" const char zelvo_bridge_script_end[];

namespace zelvo::webview {
namespace {

constexpr std::size_t max_event_name = 256;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_scheme(std::string_view text) {
    return !text.empty() && is_letter(text.front()) && std::ranges::all_of(text, [](char c) {
        return is_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
    });
}

// A name or an IPv4 address, or an IPv6 address in brackets. Anything else, '@' and '%'
// among it, makes the address unreadable rather than guessed at.
bool is_host(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.size() > 2 && std::ranges::all_of(host.substr(1, host.size() - 2), [](char c) {
                   return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
               });
    return !host.empty() && std::ranges::all_of(host, [](char c) {
        return is_letter(c) || is_digit(c) || c == '-' || c == '.' || c == '_';
    });
}

std::optional<std::uint16_t> port_number(std::string_view text) {
    if (text.empty() || text.size() > 5 || !std::ranges::all_of(text, is_digit)) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return std::nullopt;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view text) {
    if (text.size() > hub::max_message_bytes)
        return std::unexpected(fmt::format("invalid bridge message: {} bytes, more than the {} a call may carry",
                                           text.size(), hub::max_message_bytes));
    auto document = json::parse(text, hub::message_parse_limits);
    if (!document) return std::unexpected("invalid bridge message: " + document.error().text());
    json::Value message = std::move(*document).take_value();
    if (!message.is_object()) return std::unexpected(std::string("invalid bridge message: not an object"));
    const auto command = message.find("cmd");
    const auto top = message.find("top");
    const auto origin = message.find("origin");
    if (command == message.end() || !command->is_string() || top == message.end() || !top->is_boolean() ||
        origin == message.end() || !origin->is_string())
        return std::unexpected(std::string("invalid bridge message: expected cmd, top and origin"));
    BridgeCall call{command->get<std::string>(), {}, top->get<bool>(), origin->get<std::string>()};
    const auto args = message.find("args");
    call.body = std::make_shared<const json::Value>(args == message.end() || args->is_null() ? json::Value::object()
                                                                                             : std::move(*args));
    return call;
}

BridgeParser::BridgeParser()
    : worker_(start_named_thread("webview", "parser", [this](const std::stop_token& stop) { work(stop); })) {}

void BridgeParser::parse(std::string text, Done done) {
    if (text.size() > hub::max_message_bytes) return done(parse_bridge_message(text));  // refused unread
    {
        std::scoped_lock lock(mutex_);
        if (waiting_bytes_ + text.size() <= hub::max_message_bytes) {
            waiting_bytes_ += text.size();
            jobs_.push_back(Job{std::move(text), std::move(done)});
            wake_.notify_one();
            return;
        }
    }
    done(std::unexpected(std::string("invalid bridge message: too many large messages at once")));
}

void BridgeParser::work(const std::stop_token& stop) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [&] { return !jobs_.empty(); })) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            waiting_bytes_ -= job.text.size();
        }
        job.done(parse_bridge_message(job.text));
    }
}

std::string bridge_reply(const hub::Settlement& settlement) {
    if (const auto* bytes = std::get_if<hub::Bytes>(&settlement.body))
        return fmt::format(R"({{"ok":true,"bytes":"{}"}})", encode_base64(*bytes));
    // The dispatcher settles with JSON text already; a code is one of its own, plain ASCII.
    const auto& value = std::get<std::string>(settlement.body);
    if (settlement.code.empty()) return fmt::format(R"({{"ok":{},"value":{}}})", settlement.ok, value);
    return fmt::format(R"({{"ok":{},"value":{},"code":"{}"}})", settlement.ok, value, settlement.code);
}

std::string bridge_error_reply(std::string_view text) {
    return fmt::format(R"({{"ok":false,"value":{}}})", json::write_lossy(json::Value(std::string(text))));
}

bool is_app_url(std::string_view url) {
    return url == app_origin || (url.starts_with(app_origin) && url.substr(app_origin.size()).starts_with('/'));
}

std::optional<Origin> parse_origin(std::string_view uri) {
    const auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos || !is_scheme(uri.substr(0, scheme_end))) return std::nullopt;
    const auto rest = uri.substr(scheme_end + 3);
    const auto authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    // A bracketed IPv6 address holds colons of its own; the port's colon comes after it.
    const auto host_end = authority.starts_with('[') ? authority.find(']') + 1 : authority.find(':');
    if (host_end == 0) return std::nullopt;  // no closing bracket
    const auto host = authority.substr(0, std::min(host_end, authority.size()));
    const auto port_text = authority.substr(host.size());
    if (!is_host(host) || (!port_text.empty() && !port_text.starts_with(':'))) return std::nullopt;
    Origin origin{lower(uri.substr(0, scheme_end)), lower(host), std::nullopt};
    if (!port_text.empty()) {
        origin.port = port_number(port_text.substr(1));
        if (!origin.port) return std::nullopt;
        if (origin.port == default_port(origin.scheme)) origin.port.reset();
    }
    return origin;
}

std::vector<Origin> frame_origins(std::string_view policy) {
    std::vector<Origin> origins;
    for (const auto& directive : parse_content_policy(policy)) {
        if (directive.name != "frame-src") continue;
        for (const auto& source : directive.sources)
            if (auto origin = parse_origin(source)) origins.push_back(std::move(*origin));
    }
    return origins;
}

bool navigation_allowed(std::string_view uri, std::span<const Origin> frames) {
    if (uri == "about:blank" || uri == "about:srcdoc") return true;
    const auto origin = parse_origin(uri);
    return origin && (*origin == parse_origin(app_origin) || std::ranges::find(frames, *origin) != frames.end());
}

PageContext page_context(const CallSource& source) {
    return is_app_url(source.page_url) && source.top_frame && source.claimed_origin == app_origin ? PageContext::Local
                                                                                                  : PageContext::Remote;
}

std::optional<std::string> refuse_program_command(const CallSource& source) {
    if (!source.top_frame) return std::string("commands are not accepted from frames");
    if (page_context(source) != PageContext::Local)
        return std::string("commands are accepted only from the application's own pages");
    if (std::ranges::find(command_windows, source.window) == std::end(command_windows))
        return fmt::format("commands are not accepted from window `{}`", source.window);
    return std::nullopt;
}

bool is_valid_event_name(std::string_view name) {
    return !name.empty() && name.size() <= max_event_name && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

void EventListeners::add(std::string_view webview, std::string_view event, std::uint64_t handler) {
    auto& events = by_webview_[std::string(webview)];
    auto& handlers = events[std::string(event)];
    if (std::ranges::find(handlers, handler) == handlers.end()) handlers.push_back(handler);
}

bool EventListeners::remove(std::string_view webview, std::string_view event, std::uint64_t handler) {
    const auto events = by_webview_.find(webview);
    if (events == by_webview_.end()) return false;
    const auto handlers = events->second.find(event);
    if (handlers == events->second.end()) return false;
    const auto erased = std::erase(handlers->second, handler);
    if (handlers->second.empty()) events->second.erase(handlers);
    if (events->second.empty()) by_webview_.erase(events);
    return erased > 0;
}

void EventListeners::forget_webview(std::string_view webview) {
    if (const auto found = by_webview_.find(webview); found != by_webview_.end()) by_webview_.erase(found);
}

std::vector<EventListeners::Delivery> EventListeners::deliveries(std::string_view event,
                                                                 std::optional<std::string_view> target) const {
    std::vector<Delivery> out;
    for (const auto& [webview, events] : by_webview_) {
        if (target && webview != *target) continue;
        if (const auto handlers = events.find(event); handlers != events.end())
            out.push_back(Delivery{webview, handlers->second});
    }
    return out;
}

std::string event_delivery_script(std::string_view event, std::string_view payload_json,
                                  const std::vector<std::uint64_t>& handlers) {
    const std::string message =
        fmt::format(R"({{"event":{},"payload":{},"handlers":{}}})", json::write_lossy(json::Value(std::string(event))),
                    payload_json, json::write_lossy(json::Value(handlers)));
    // A JSON string is a JavaScript string literal.
    return fmt::format("globalThis.__zelvoDeliverEvent?.({});", json::write_lossy(json::Value(message)));
}

std::string_view bridge_script() {
    return std::string_view(zelvo_bridge_script,
                            static_cast<std::size_t>(zelvo_bridge_script_end - zelvo_bridge_script));
}

}  // namespace zelvo::webview
