#pragma once
// The hub's pairing with the companion game ("bridge.json") and the game's endpoint file.
// The session token is a credential: the file holds it sealed for the user (Base64 of the
// sealed bytes), memory holds it plain, and it is written to no log, snapshot or event.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json_table.hpp"
#include "core/message.hpp"
#include "core/random.hpp"
#include "platform/data_protection.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"

namespace zelvo::companions {

// Every token the pairing accepts has this length; a sealed one is always longer.
inline constexpr std::size_t session_token_length = 64;

// Both keys may be left out when read: an empty identifier, no token. In "bridge.json" the
// token is in its sealed form; everywhere else it is plain.
struct BridgeRecord {
    std::string hub_instance_id{};
    std::optional<std::string> session_token{};
    friend bool operator==(const BridgeRecord&, const BridgeRecord&) = default;
};

constexpr auto json_record(json::For<BridgeRecord>) {
    using json::field;
    using json::IfMissing;
    return json::record("BridgeRecord", field("hubInstanceId", &BridgeRecord::hub_instance_id, IfMissing::KeepDefault),
                        field("sessionToken", &BridgeRecord::session_token, IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

// "bridge.json" read, its token unsealed: a value that does not unseal is taken as a plain
// token left by an earlier version only when it is exactly 64 bytes long, else dropped.
[[nodiscard]] std::expected<BridgeRecord, Message> read_bridge_file(const std::filesystem::path& path,
                                                                    platform::DataProtection& protection);
// Writes the record with its token sealed. A token that cannot be sealed writes nothing and
// fails with couldNotPrepareLocal and the sealer's reason: never a plain fall-back.
[[nodiscard]] std::expected<void, Message> write_bridge_file(const std::filesystem::path& path,
                                                             const BridgeRecord& record,
                                                             platform::DataProtection& protection);

// Gives an empty hubInstanceId "hub-" and 16 lowercase hexadecimal digits; a set one stays.
[[nodiscard]] std::expected<void, Message> new_hub_instance_id(BridgeRecord& record,
                                                               RandomSource& random = system_random());

// The companion game's endpoint file: other keys are skipped.
struct EndpointDescriptor {
    std::string protocol;
    std::uint16_t port = 0;
    std::string listener_token;
    friend bool operator==(const EndpointDescriptor&, const EndpointDescriptor&) = default;
};

constexpr auto json_record(json::For<EndpointDescriptor>) {
    using json::field;
    return json::record("EndpointDescriptor", field("protocol", &EndpointDescriptor::protocol),
                        field("port", &EndpointDescriptor::port),
                        field("listenerToken", &EndpointDescriptor::listener_token))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

// "<folder>/VELUMAR/bridge/endpoint.json", the folder being $LOCALAPPDATA when it names an
// absolute path, else the user's local application-data folder ($XDG_DATA_HOME); nothing
// when neither is known.
[[nodiscard]] std::optional<std::filesystem::path> bridge_endpoint_path(const platform::Environment& environment,
                                                                        const platform::KnownFolders& folders);

// The descriptor of a regular file of at most 4096 bytes, owned by this user and writable by
// no one else, that reads and names protocol
// "zelvo-companions-bridge/1", a port other than 0 and a listener token of 64 lowercase
// hexadecimal digits; nothing otherwise, without a reason.
[[nodiscard]] std::optional<EndpointDescriptor> read_bridge_endpoint(const std::filesystem::path& path);

}  // namespace zelvo::companions
