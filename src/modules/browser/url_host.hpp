#pragma once
// The host part of a URL: domains mapped by UTS #46 (ICU), IPv4 addresses in all the
// number forms a URL may use, IPv6 addresses in brackets and the opaque hosts of
// non-special schemes.
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::browser {

// The serialised host, or std::nullopt when the text is no host of that kind of URL.
// `special` is true for http, https, ws, wss, ftp and file.
[[nodiscard]] std::optional<std::string> parse_host(std::string_view input, bool special);

}  // namespace zelvo::browser
