#pragma once
// The browser runtime's one error, and the page surface's errors inside it.
//
// The error stays structured inside the backend and becomes one text only where a command
// answers it: message() gives the catalogue key (the limits as a plain number in
// {maximum}; for the page surface the key of its case), and for a refused address or search
// template the text of that refusal in the active language; to_message() renders it in the
// user's language. Details carried for logs (the
// revisions of StaleRevision, the store's text of Storage, the surface's detail) are
// never part of the text.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/message.hpp"
#include "modules/browser/address.hpp"
#include "modules/browser/search_template.hpp"
#include "platform/browser_surface.hpp"

namespace zelvo::browser {

// The limits the runtime's refusals quote.
inline constexpr std::uint64_t max_open_tabs = 24;
inline constexpr std::uint64_t max_private_tabs = 8;
inline constexpr std::uint64_t max_bookmarks = 2000;

using platform::SurfaceError;

// The page surface's failure as the person reads it, one text per case; the detail stays out.
[[nodiscard]] Message surface_error_message(const SurfaceError& error);

class BrowserRuntimeError {
public:
    struct Unavailable {};  // the runtime's lock is poisoned
    struct TabNotFound {};
    struct DownloadNotFound {};
    struct BookmarkNotFound {};
    struct TabLimit {
        std::uint64_t maximum = max_open_tabs;
    };
    struct PrivateTabLimit {
        std::uint64_t maximum = max_private_tabs;
    };
    struct BookmarkLimit {
        std::uint64_t maximum = max_bookmarks;
    };
    struct StaleRevision {
        std::uint64_t expected = 0;
        std::uint64_t current = 0;
    };
    struct Address {
        AddressInputError error;
    };
    struct SearchTemplate {
        SearchTemplateError error;
    };
    struct Surface {
        SurfaceError error;
    };
    struct Storage {
        std::string detail;  // the store's own text
    };
    struct InvalidViewport {};
    struct InvalidZoom {};
    struct NoClosedTabs {};
    struct EngineUnavailable {};

    using Case = std::variant<Unavailable, TabNotFound, DownloadNotFound, BookmarkNotFound, TabLimit, PrivateTabLimit,
                              BookmarkLimit, StaleRevision, Address, SearchTemplate, Surface, Storage, InvalidViewport,
                              InvalidZoom, NoClosedTabs, EngineUnavailable>;

    // From any case: `return std::unexpected(BrowserRuntimeError::TabNotFound{});`.
    template <class C>
    requires std::is_constructible_v<Case, C&&> BrowserRuntimeError(C&& error)
        : case_(std::forward<C>(error)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] const Case& value() const { return case_; }

    [[nodiscard]] Message message() const;
    [[nodiscard]] std::string to_message() const;

private:
    Case case_;
};

}  // namespace zelvo::browser
