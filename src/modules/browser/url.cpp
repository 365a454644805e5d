/*
 * Turns the text of an absolute URL into a Url and writes a Url back as text. parse_url cleans the
 * text, take_scheme cuts the scheme off, and a Parser made for that scheme picks one of five ways
 * through the rest. Methods that read a leading part take the view by reference and cut off what
 * they have read, so they must run in text order: authority, path, then query and fragment. Path
 * segments gather in segments_ and become the path string only at the end.
 */
#include "modules/browser/url.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "core/text.hpp"
#include "modules/browser/url_encode.hpp"
#include "modules/browser/url_host.hpp"

namespace zelvo::browser {
namespace {

struct SchemePort {
    std::string_view scheme;
    // Empty for file, so default_port answers the same for file as for an unknown scheme;
    // is_special tells the two apart.
    std::optional<std::uint16_t> port;
};
// The special schemes; file has no port.
constexpr std::array<SchemePort, 6> special_schemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

bool is_special(std::string_view scheme) {
    return std::ranges::any_of(special_schemes, [&](const SchemePort& s) { return s.scheme == scheme; });
}

// Leading and trailing C0 controls and spaces go; tabs and line breaks go from anywhere.
std::string preprocess(std::string_view text) {
    const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

// The scheme before the first ':', lower-cased; none when the text does not start with one.
std::optional<std::string> take_scheme(std::string_view& rest) {
    // A refusal leaves `rest` as it was; only success moves it past the ':'.
    if (rest.empty() || !is_ascii_alpha(rest.front())) return std::nullopt;
    std::size_t end = 1;
    while (end < rest.size() && (is_ascii_alpha(rest[end]) || is_ascii_digit(rest[end]) || rest[end] == '+' ||
                                 rest[end] == '-' || rest[end] == '.'))
        ++end;
    // Any well-formed word before a ':' counts: "localhost:8080" gives the scheme "localhost" and
    // leaves "8080", which then becomes an opaque path.
    if (end == rest.size() || rest[end] != ':') return std::nullopt;
    std::string scheme = ascii_lowercase(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    return scheme;
}

bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_single_dot(std::string_view segment) { return segment == "." || ascii_lowercase(segment) == "%2e"; }

bool is_double_dot(std::string_view segment) {
    // The longest accepted form, "%2e%2e", has six characters, so longer segments are spared the
    // lower-case copy.
    if (segment.size() < 2 || segment.size() > 6) return false;
    const std::string lower = ascii_lowercase(segment);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Holds the state of one parse and serves for one only, because parse moves url_ out at its end.
class Parser {
public:
    // special_ is worked out in the initialiser list, before the body moves the string away; a
    // later test would see a moved-from scheme.
    explicit Parser(std::string scheme) : special_(is_special(scheme)) { url_.scheme = std::move(scheme); }

    std::optional<Url> parse(std::string_view rest) {
        // file is tested first because it is also in the special table and would otherwise go the
        // way of http.
        if (url_.scheme == "file") {
            if (!parse_file(rest)) return std::nullopt;
        } else if (special_) {
            // Any number of slashes, of either kind, stands before the host.
            while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
            if (!parse_authority(rest)) return std::nullopt;
            parse_path_after_slash(rest);
        } else if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            if (!parse_authority(rest)) return std::nullopt;
            if (rest.starts_with('/')) parse_path_after_slash(rest);
        } else if (rest.starts_with('/')) {
            rest.remove_prefix(1);
            parse_path(rest);
        } else {
            parse_opaque_path(rest);
        }
        parse_query_and_fragment(rest);
        finish_path();
        return std::move(url_);
    }

private:
    // A backslash is a slash only in special URLs; elsewhere it is an ordinary character of the
    // path.
    [[nodiscard]] bool is_slash(char c) const { return c == '/' || (c == '\\' && special_); }

    // Credentials, host and port, up to the path, query or fragment.
    bool parse_authority(std::string_view& rest) {
        const std::size_t end = rest.find_first_of(special_ ? "/\\?#" : "/?#");
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(authority.size());
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view userinfo = authority.substr(0, at);
            const auto colon = userinfo.find(':');
            append_percent_encoded(url_.username, userinfo.substr(0, colon), EncodeSet::Userinfo);
            if (colon != std::string_view::npos)
                append_percent_encoded(url_.password, userinfo.substr(colon + 1), EncodeSet::Userinfo);
            authority.remove_prefix(at + 1);
            // Credentials need a host after them, even where the scheme would allow an empty one.
            if (authority.empty()) return false;
        }
        return parse_host_and_port(authority);
    }

    bool parse_host_and_port(std::string_view authority) {
        // Colons within brackets belong to an IPv6 address: in "[::1]:80" the port starts after
        // the colon at index 5. The loop stops at the first colon outside brackets.
        bool inside_brackets = false;
        std::size_t colon = std::string_view::npos;
        for (std::size_t i = 0; i < authority.size() && colon == std::string_view::npos; ++i) {
            if (authority[i] == '[') inside_brackets = true;
            if (authority[i] == ']') inside_brackets = false;
            if (authority[i] == ':' && !inside_brackets) colon = i;
        }
        const std::string_view host_text = authority.substr(0, colon);
        // Only a non-special URL may have an empty host, and then without a port.
        if (host_text.empty() && (special_ || colon != std::string_view::npos)) return false;
        url_.host = parse_host(host_text, special_);
        if (!url_.host) return false;
        return colon == std::string_view::npos || parse_port(authority.substr(colon + 1));
    }

    bool parse_port(std::string_view digits) {
        if (digits.empty()) return true;
        std::uint32_t port = 0;
        for (const char c : digits) {
            if (!is_ascii_digit(c)) return false;
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
            // Testing after each digit also keeps the sum small: it can reach at most 655359
            // before it is refused, whatever the number of digits.
            if (port > 65535) return false;
        }
        if (port != default_port(url_.scheme)) url_.port = static_cast<std::uint16_t>(port);
        return true;
    }

    // file URLs: an optional host (never "localhost", which means none), then a path in
    // which a leading drive letter such as "C|" reads as "C:" and is never popped.
    bool parse_file(std::string_view& rest) {
        // Empty rather than absent, since href writes the "//" only when a host is present.
        url_.host = "";
        if (rest.empty() || !is_slash(rest.front())) {
            parse_path(rest);
            return true;
        }
        rest.remove_prefix(1);
        if (rest.empty() || !is_slash(rest.front())) {
            parse_path(rest);
            return true;
        }
        rest.remove_prefix(1);
        const std::string_view host_text = rest.substr(0, rest.find_first_of("/\\?#"));
        if (is_windows_drive_letter(host_text)) {
            parse_path(rest);
            return true;
        }
        rest.remove_prefix(host_text.size());
        if (!host_text.empty()) {
            url_.host = parse_host(host_text, true);
            if (!url_.host) return false;
            // parse_host has lower-cased the name by now, so "LOCALHOST" matches as well.
            if (*url_.host == "localhost") url_.host = "";
        }
        parse_path_after_slash(rest);
        return true;
    }

    // A path after a host: its first slash, if any, only separates it from the host.
    void parse_path_after_slash(std::string_view& rest) {
        if (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
        parse_path(rest);
    }

    // Segments up to the query or fragment, dot segments resolved as they come.
    void parse_path(std::string_view& rest) {
        std::string_view path = rest.substr(0, rest.find_first_of("?#"));
        rest.remove_prefix(path.size());
        for (;;) {
            const std::size_t slash = path.find_first_of(special_ ? "/\\" : "/");
            std::string segment;
            // '%' is in no encode set, so a written "%2e" reaches add_segment unchanged and still
            // counts as a dot.
            append_percent_encoded(segment, path.substr(0, slash), EncodeSet::Path);
            const bool last = slash == std::string_view::npos;
            add_segment(std::move(segment), last);
            if (last) return;
            path.remove_prefix(slash + 1);
        }
    }

    // A last "." or ".." leaves the path ending in a slash.
    void add_segment(std::string segment, bool last) {
        // For "/a/b/../c" the segments grow to a, b, then ".." removes b and c follows, giving
        // "/a/c". A final ".." adds an empty segment, so "/a/b/.." gives "/a/".
        if (is_double_dot(segment)) {
            shorten_path();
            if (last) segments_.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) segments_.emplace_back();
        } else {
            // The Path set leaves '|' alone, so "C|" arrives here unescaped. Only the first
            // segment of a file path is rewritten.
            if (url_.scheme == "file" && segments_.empty() && is_windows_drive_letter(segment)) segment[1] = ':';
            segments_.push_back(std::move(segment));
        }
    }

    void shorten_path() {
        if (url_.scheme == "file" && segments_.size() == 1 && segments_[0].size() == 2 &&
            is_ascii_alpha(segments_[0][0]) && segments_[0][1] == ':')
            return;
        // A ".." with nothing left to remove is ignored, so a path cannot climb above its root.
        if (!segments_.empty()) segments_.pop_back();
    }

    // Kept as one string: no split at slashes, no dot segments resolved. opaque_path also tells
    // finish_path to leave the text alone.
    void parse_opaque_path(std::string_view& rest) {
        const std::string_view path = rest.substr(0, rest.find_first_of("?#"));
        append_percent_encoded(url_.path, path, EncodeSet::C0Control);
        url_.opaque_path = true;
        rest.remove_prefix(path.size());
    }

    void parse_query_and_fragment(std::string_view rest) {
        if (rest.starts_with('?')) {
            // Without a '#' the count is npos - 1, which substr cuts down to the rest of the text.
            const std::string_view query = rest.substr(1, rest.find('#') - 1);
            // Made present before anything is appended, so a lone "?" gives an empty query, which
            // href writes back, and not an absent one.
            url_.query.emplace();
            append_percent_encoded(*url_.query, query, special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
            rest.remove_prefix(query.size() + 1);
        }
        if (rest.starts_with('#')) {
            url_.fragment.emplace();
            append_percent_encoded(*url_.fragment, rest.substr(1), EncodeSet::Fragment);
        }
    }

    void finish_path() {
        if (url_.opaque_path) return;
        // Each segment brings its own leading slash, so a last empty segment shows as a closing
        // slash: "a" and "" give "/a/".
        for (const auto& segment : segments_) url_.path += '/' + segment;
    }

    const bool special_;
    Url url_;
    std::vector<std::string> segments_;
};

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    for (const auto& [name, port] : special_schemes)
        if (name == scheme) return port;
    return std::nullopt;
}

std::optional<Url> parse_url(std::string_view text) {
    // `rest` only views this string, so it has to live until the parse is done.
    const std::string input = preprocess(is_valid_utf8(text) ? std::string(text) : utf8_lossy(text));
    std::string_view rest = input;
    auto scheme = take_scheme(rest);
    if (!scheme) return std::nullopt;
    return Parser(std::move(*scheme)).parse(rest);
}

std::string Url::href() const {
    std::string out = scheme + ':';
    if (host) {
        out += "//";
        // A password without a user name is still written, as ":secret@".
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ':' + password;
            out += '@';
        }
        out += *host;
        if (port) out += ':' + std::to_string(*port);
    } else if (!opaque_path && path.starts_with("//")) {
        // Without this the first empty segment would read back as a host.
        out += "/.";
    }
    out += path;
    if (query) out += '?' + *query;
    if (fragment) out += '#' + *fragment;
    return out;
}

}  // namespace zelvo::browser
