#pragma once
// The handle store: the interface never holds a path, a window number or a device id of
// its own. The backend issues an opaque identifier for each item it shows and resolves it
// again when a later command brings it back, checking that it was issued, belongs to the
// asking app, stands for the asked kind of item, belongs to the app's current selection
// and has not expired.
//
// An identifier is 32 random bytes as 64 lowercase hexadecimal digits; it encodes nothing
// and is compared byte for byte. Nothing is stored on disk: identifiers die with the
// process. A failed operation issues and removes nothing that could still be resolved; a
// poisoned lock makes every operation answer Unavailable and the process goes on.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/clock.hpp"
#include "core/message.hpp"
#include "core/poisonable.hpp"
#include "core/random.hpp"
#include "services/app_work/app_id.hpp"

namespace zelvo::hub {
struct ModuleDescriptor;
}  // namespace zelvo::hub

namespace zelvo::apps {

enum class HandleKind : std::uint8_t { File, Folder, Window, Device, Session };

// "file", "folder", "window", "device", "session": the form used inside messages.
[[nodiscard]] std::string_view to_string(HandleKind kind);

struct WindowTarget {
    std::uint64_t window = 0;
    friend bool operator==(const WindowTarget&, const WindowTarget&) = default;
};
struct DeviceTarget {
    std::string id;
    friend bool operator==(const DeviceTarget&, const DeviceTarget&) = default;
};
struct SessionTarget {
    std::string id;
    friend bool operator==(const SessionTarget&, const SessionTarget&) = default;
};

// What an identifier stands for: a file or folder path (kind as the issuer says), a window
// (always kind window), a device (always device) or a session (always session).
using HandleTarget = std::variant<std::filesystem::path, WindowTarget, DeviceTarget, SessionTarget>;

struct HandleEntry {
    HandleTarget target;
    std::uint64_t generation = 1;  // the app's selection generation at issue
    std::uint64_t expires_at_ms = 0;
    HandleKind kind = HandleKind::File;
    app_work::AppId app = app_work::AppId::Files;
};

// An app holds at most this many identifiers at one time.
inline constexpr std::uint64_t max_handles_per_app = 4096;
// What every issuer passes as the lifetime of an identifier: 30 minutes.
inline constexpr std::uint64_t handle_lifetime_ms = 1'800'000;

struct HandleError {
    enum class Code : std::uint8_t {
        UnknownId,
        OtherApp,
        WrongKind,         // expected: the kind the caller asked for
        EarlierSelection,  // issued, current: generations
        Expired,
        TooMany,  // maximum: always max_handles_per_app
        NoRandomness,
        Unavailable,
    };
    Code code = Code::Unavailable;
    HandleKind expected = HandleKind::File;
    std::uint64_t issued = 0;
    std::uint64_t current = 0;
    std::uint64_t maximum = 0;

    // The user's text. Expired and NoRandomness are fixed texts, the same in every locale.
    [[nodiscard]] Message message() const;
    // The English text form, for services that carry a handle error inside their own
    // error as plain text.
    [[nodiscard]] std::string text() const;

    friend bool operator==(const HandleError&, const HandleError&) = default;
};

// One per process, shared by every app, the pickers and the intent handlers. One lock
// guards the tables; each operation holds it for the whole operation (the random draw
// included), and the clock is read before it is taken.
class HandleStore {
public:
    // A store around a MonotonicClock and the system's generator.
    HandleStore();
    // `random` must outlive the store.
    explicit HandleStore(std::shared_ptr<const Clock> clock, RandomSource& random = system_random());
    HandleStore(const HandleStore&) = delete;
    HandleStore& operator=(const HandleStore&) = delete;

    // A new identifier for `target`, valid for lifetime_ms (saturating: a lifetime past the
    // clock's end never expires). The app's expired identifiers are dropped first, so only
    // live ones count towards the limit. TooMany, NoRandomness, Unavailable.
    [[nodiscard]] std::expected<std::string, HandleError> issue(app_work::AppId app, HandleKind kind,
                                                                HandleTarget target, std::uint64_t lifetime_ms);

    // A copy of the target. Checks in this order, the first failing decides: UnknownId,
    // OtherApp, WrongKind, EarlierSelection, Expired. Resolving does not use it up.
    [[nodiscard]] std::expected<HandleTarget, HandleError> resolve(std::string_view id, app_work::AppId app,
                                                                   HandleKind kind) const;
    // Every target in order, or the first failure; never a partial list.
    [[nodiscard]] std::expected<std::vector<HandleTarget>, HandleError> resolve_all(std::span<const std::string> ids,
                                                                                    app_work::AppId app,
                                                                                    HandleKind kind) const;

    // Starts a new selection for the app: every identifier it was given before is removed.
    // Returns the new generation (generations start at 1 and only grow).
    [[nodiscard]] std::expected<std::uint64_t, HandleError> renew_selection(app_work::AppId app);
    [[nodiscard]] std::expected<std::uint64_t, HandleError> current_generation(app_work::AppId app) const;

    [[nodiscard]] std::string describe() const;
    void poison_for_test() { tables_.poison_for_test(); }

private:
    // Each app's identifiers by expiry, so the expired ones go and the live ones are
    // counted without a walk over every app's entries.
    struct AppSelection {
        std::uint64_t generation = 1;
        std::multimap<std::uint64_t, std::string> by_expiry;
    };
    struct Tables {
        std::map<std::string, HandleEntry, std::less<>> issued;
        std::array<AppSelection, app_work::all_app_ids.size()> apps;
    };

    static void drop_expired(Tables& tables, app_work::AppId app, std::uint64_t now_ms);
    [[nodiscard]] static std::expected<HandleTarget, HandleError> resolve_locked(const Tables& tables,
                                                                                 std::string_view id,
                                                                                 app_work::AppId app, HandleKind kind,
                                                                                 std::uint64_t now_ms);

    std::shared_ptr<const Clock> clock_;
    RandomSource* random_;
    mutable Poisonable<Tables> tables_;
};

// The module's registration with the hub (hub/module.hpp).
extern const hub::ModuleDescriptor handles_descriptor;

}  // namespace zelvo::apps
