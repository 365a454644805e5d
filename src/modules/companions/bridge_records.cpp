/*
 * Keeps the hub's pairing record on disk and reads the game's endpoint file. The token is sealed
 * on the way out and unsealed on the way in, so callers handle only the plain form. The endpoint
 * side first checks the open file, then its size, then its content, and any failure gives an empty
 * result. new_hub_instance_id changes only the record in memory; a write_bridge_file must follow
 * for the identifier to last.
 */
#include "modules/companions/bridge_records.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "modules/companions/store_files.hpp"

namespace zelvo::companions {
namespace {

// The same text as bridge_protocol_name, which the hello line sends; a change of protocol has to
// reach both.
constexpr std::string_view bridge_protocol = "zelvo-companions-bridge/1";
constexpr std::uint64_t endpoint_read_limit = 4096;
constexpr std::size_t hub_instance_id_bytes = 8;

// A plain token of 64 hexadecimal digits is also well-formed Base64, so decoding alone proves
// nothing: unseal decides, and only after it fails does the length count.
std::optional<std::string> unsealed_token(const std::string& stored, platform::DataProtection& protection) {
    if (auto sealed = decode_base64(stored)) {
        if (auto plain = protection.unseal(*sealed)) return std::string(plain->begin(), plain->end());
    }
    if (stored.size() == session_token_length) return stored;
    return std::nullopt;
}

// Only a file of this user that no one else may change can name the port that receives the
// session token.
bool is_private_to_user(int fd) {
    struct stat status {};
    // Only the write bits matter: mode 0644 passes, 0664 and 0646 do not.
    return ::fstat(fd, &status) == 0 && status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The endpoint file's bytes, read through the descriptor whose owner and mode were checked.
std::optional<std::string> read_endpoint_text(const std::filesystem::path& path) {
    const auto file = file_ops::open_regular(AT_FDCWD, path);
    if (!file || file->size > endpoint_read_limit || !is_private_to_user(file->fd.get())) return std::nullopt;
    // One byte more than the limit, so that a file that grew after its size was taken shows: 4097
    // bytes filled means too long, 4096 is still accepted.
    std::string bytes(endpoint_read_limit + 1, '\0');
    std::size_t filled = 0;
    // A single read may bring fewer bytes than asked for; only a count of 0 marks the end.
    while (filled < bytes.size()) {
        const auto got = file_ops::read_some(file->fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (!got) return std::nullopt;
        if (*got == 0) break;
        filled += *got;
    }
    if (filled > endpoint_read_limit) return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::expected<BridgeRecord, Message> read_bridge_file(const std::filesystem::path& path,
                                                      platform::DataProtection& protection) {
    auto record = read_store_file<BridgeRecord>(path);
    if (!record) return record;
    // Only the copy in memory changes: a plain token stays in the file until the next
    // write_bridge_file seals it. A dropped token leaves the identifier in place.
    if (record->session_token) record->session_token = unsealed_token(*record->session_token, protection);
    return record;
}

std::expected<void, Message> write_bridge_file(const std::filesystem::path& path, const BridgeRecord& record,
                                               platform::DataProtection& protection) {
    // Starts with the identifier alone, so the plain token never enters the record that is
    // written. A field added to BridgeRecord must be copied here too, or each write loses it.
    BridgeRecord stored{.hub_instance_id = record.hub_instance_id};
    if (record.session_token) {
        const auto sealed = protection.seal(bytes_of(*record.session_token));
        if (!sealed)
            return std::unexpected(
                Message::key("backend.companions.store.couldNotPrepareLocal", {{"error", sealed.error()}}));
        stored.session_token = encode_base64(*sealed);
    }
    return write_store_file(path, stored);
}

std::expected<void, Message> new_hub_instance_id(BridgeRecord& record, RandomSource& random) {
    if (!record.hub_instance_id.empty()) return {};
    const auto hex = random_hex(hub_instance_id_bytes, random);
    // Returned before the record is touched, so the identifier stays empty and a later call can
    // try again.
    if (!hex) return std::unexpected(Message::key("backend.companions.bridgeClient.windowsDidNotProvide"));
    record.hub_instance_id = "hub-" + *hex;
    return {};
}

std::optional<std::filesystem::path> bridge_endpoint_path(const platform::Environment& environment,
                                                          const platform::KnownFolders& folders) {
    std::filesystem::path local(environment.get("LOCALAPPDATA").value_or(""));
    // A relative path would depend on the working directory. A value such as "C:\Users" is not
    // absolute under POSIX rules either, so the known folder is used instead.
    if (!local.is_absolute()) {
        auto data_home = folders.local_app_data();
        if (!data_home) return std::nullopt;
        local = std::move(*data_home);
    }
    return local / "VELUMAR" / "bridge" / "endpoint.json";
}

std::optional<EndpointDescriptor> read_bridge_endpoint(const std::filesystem::path& path) {
    const auto text = read_endpoint_text(path);
    if (!text) return std::nullopt;
    auto endpoint = json::read_text<EndpointDescriptor>(*text, companion_parse_limits);
    // The length has to be tested as well as the digits, because all_of is true for an empty
    // token. The upper bound of the port comes from its 16-bit type.
    if (!endpoint || endpoint->protocol != bridge_protocol || endpoint->port == 0 ||
        endpoint->listener_token.size() != session_token_length ||
        !std::ranges::all_of(endpoint->listener_token, is_lower_hex))
        return std::nullopt;
    return std::move(*endpoint);
}

}  // namespace zelvo::companions
