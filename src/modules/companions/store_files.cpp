/*
 * Moves a companion file's text between disk and memory and turns each kind of failure into a
 * keyed message. Reading settles what it can from the file's status and size, then loads through a
 * bounded read whose own errors map onto the same outcomes. Writing prepares the folder and the
 * complete text before it replaces the file. Parsing is left to the caller, which hands a refused
 * text to unrecognised_store_text.
 */
#include "modules/companions/store_files.hpp"

#include <system_error>

#include "core/documents.hpp"

namespace zelvo::companions {
namespace {

Message could_not_read(const std::error_code& error) {
    return Message::key("backend.companions.store.couldNotReadLocal", {{"error", error.message()}});
}

Message too_large() { return Message::key("backend.companions.store.localCompanionRegistryIs2"); }

}  // namespace

std::expected<std::optional<std::string>, Message> read_store_text(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Tested before `error`, since the code may be set for a missing path too; the other way
    // round, an absent file could come back as a read failure.
    if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    if (error) return std::unexpected(could_not_read(error));
    if (status.type() != std::filesystem::file_type::regular)
        return std::unexpected(Message::key("backend.companions.store.localCompanionRegistryIs"));
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::unexpected(could_not_read(error));
    // The limit is inclusive: 8388608 bytes pass, 8388609 do not.
    if (size > store_read_limit) return std::unexpected(too_large());
    // The file can grow or vanish after the checks above, so the limit is applied again and both
    // cases are handled below.
    auto text = read_limited(path, store_read_limit);
    if (text) return std::move(*text);
    switch (text.error().kind) {
        case DocumentError::Kind::NotFound: return std::nullopt;
        case DocumentError::Kind::TooLarge: return std::unexpected(too_large());
        default: return std::unexpected(could_not_read(text.error().code));
    }
}

Message unrecognised_store_text(const json::ReadError& error) {
    return Message::key("backend.companions.store.localCompanionRegistryWas", {{"error", error.text()}});
}

std::expected<void, Message> write_store_value(const std::filesystem::path& path, const json::Value& value) {
    const std::filesystem::path folder = path.parent_path();
    // A bare name such as "a.json" has an empty parent path and is refused before the disk is
    // touched.
    if (folder.empty()) return std::unexpected(Message::key("backend.companions.store.localCompanionRegistryHas"));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected(
            Message::key("backend.companions.store.couldNotPrepareCompanion", {{"error", error.message()}}));
    // Serialised before the file is touched, so a value that cannot be written leaves the existing
    // file as it was.
    auto text = json::write_pretty(value, 2);
    if (!text)
        return std::unexpected(
            Message::key("backend.companions.store.couldNotPrepareLocal", {{"error", text.error()}}));
    auto written = write_file_atomically(folder, path, *text);
    if (!written)
        return std::unexpected(
            Message::key("backend.companions.store.couldNotWriteLocal", {{"error", written.error().code.message()}}));
    return {};
}

}  // namespace zelvo::companions
