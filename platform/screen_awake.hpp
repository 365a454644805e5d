#pragma once
// Keeping the screen awake: while a hold lasts, the session neither blanks the screen nor
// locks it for want of input. Dropping the hold lets go.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace zelvo::platform {

class ScreenAwakeHold {
public:
    virtual ~ScreenAwakeHold() = default;
};

class ScreenAwake {
public:
    virtual ~ScreenAwake() = default;
    [[nodiscard]] virtual std::string describe() const = 0;
    // A hold for `reason` (the session may list it among what keeps the screen on), or why
    // the session keeps none, in no language.
    [[nodiscard]] virtual std::expected<std::unique_ptr<ScreenAwakeHold>, std::string> hold(
        std::string_view reason) = 0;
};

}  // namespace zelvo::platform
