#pragma once
// The host names the browser knows by name, kept together so they change in one place.
#include <array>
#include <string_view>

namespace zelvo::browser {

struct KnownHosts {
    // Google's account service: sign-in, the OAuth 2 token host, the video service's account
    // host and account management. A tab sent to one raises the sign-in notice, since that
    // sign-in refuses embedded browsers.
    std::array<std::string_view, 4> google_sign_in;
    // The built-in search providers.
    std::string_view duckduckgo_search;
    std::string_view google_search;
    std::string_view bing_search;
};

inline constexpr KnownHosts known_hosts{
    .google_sign_in = {"accounts.google.com", "oauth2.googleapis.com", "accounts.youtube.com", "myaccount.google.com"},
    .duckduckgo_search = "duckduckgo.com",
    .google_search = "www.google.com",
    .bing_search = "www.bing.com",
};

}  // namespace zelvo::browser
