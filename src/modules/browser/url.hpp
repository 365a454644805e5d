#pragma once
// Absolute URLs, parsed and written by the rules of the WHATWG URL Standard: the parser the
// address bar and every other road into the browser share, so that what is checked is what
// the page engine loads. Relative references are not resolved: there is never a base URL.
//
// Parsing fails (std::nullopt) on anything the Standard refuses; validation errors that the
// Standard lets pass are not reported. Text that is not UTF-8 is read with each ill-formed
// part as U+FFFD.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::browser {

struct Url {
    std::string scheme;    // lower case, without the ':'
    std::string username;  // percent-encoded; empty when none
    std::string password;  // percent-encoded; empty when none
    // The serialised host: a lower-case ASCII domain, a dotted IPv4 address, an IPv6 address in
    // brackets or an opaque host; empty for "file:///x"; absent for "mailto:x" or "sc:/x".
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;  // absent when none was given or it is the scheme's default
    // The serialised path: "/a/b" made of segments, or the opaque path of "mailto:x".
    std::string path;
    bool opaque_path = false;
    std::optional<std::string> query;     // without the '?'
    std::optional<std::string> fragment;  // without the '#'

    // The standard serialisation.
    [[nodiscard]] std::string href() const;

    friend bool operator==(const Url&, const Url&) = default;
};

[[nodiscard]] std::optional<Url> parse_url(std::string_view text);

// The port a special scheme stands for when none is written (http 80, https 443, ws 80,
// wss 443, ftp 21); none for every other scheme.
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);

// The application/x-www-form-urlencoded byte serialiser: ASCII letters, digits and "*-._"
// stay, a space becomes '+', every other byte "%XX" in upper-case hexadecimal.
[[nodiscard]] std::string form_urlencode(std::string_view bytes);

}  // namespace zelvo::browser
