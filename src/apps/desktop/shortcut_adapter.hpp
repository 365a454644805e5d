#pragma once
// The face through which the desktop state registers global shortcuts with the system.
#include <optional>
#include <string>
#include <string_view>

#include <expected>

#include "apps/desktop/shortcut_bindings.hpp"

namespace zelvo::desktop {

class ShortcutAdapter {
public:
    virtual ~ShortcutAdapter() = default;
    [[nodiscard]] virtual std::string describe() const = 0;
    [[nodiscard]] virtual std::expected<void, ShortcutError> register_shortcut(std::string_view id,
                                                                               const Combination& combination) = 0;
    [[nodiscard]] virtual std::expected<void, ShortcutError> unregister_shortcut(std::string_view id) = 0;
    // SessionOffersNone where the session lets no program have global shortcuts.
    [[nodiscard]] virtual std::optional<ShortcutError> session_refusal() const { return std::nullopt; }
    // How the desktop shows what it bound for the registered id, where it binds shortcuts itself.
    [[nodiscard]] virtual std::optional<std::string> bound_as(std::string_view) const { return std::nullopt; }
};

// Stands in until the hotkey thread exists: every call answers InternalState.
class UnavailableShortcutAdapter final : public ShortcutAdapter {
public:
    [[nodiscard]] std::string describe() const override { return "UnavailableShortcutAdapter"; }
    [[nodiscard]] std::expected<void, ShortcutError> register_shortcut(std::string_view, const Combination&) override {
        return std::unexpected(ShortcutError{ShortcutError::Kind::InternalState});
    }
    [[nodiscard]] std::expected<void, ShortcutError> unregister_shortcut(std::string_view) override {
        return std::unexpected(ShortcutError{ShortcutError::Kind::InternalState});
    }
};

}  // namespace zelvo::desktop
