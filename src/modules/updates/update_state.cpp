/*
 * Turns the update state document into JSON text and back, with one member table, state_record,
 * serving both directions so that the names written are the names read. Reading passes from a
 * bounded read through the parser and the record reader to a schema check, and a failure at any
 * step gives nothing, without saying which step it was. Writing builds the whole text before it
 * touches the file. No lock is taken here: UpdateController::edit_state holds its own across the
 * read, the change and the write.
 */
#include "modules/updates/update_state.hpp"

#include "core/documents.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"

namespace zelvo::updates {

// Only a JSON string names a phase (the enumeration reader alone would also take {"name": null}).
std::expected<UpdatePhase, json::ReadError> json_read(json::For<UpdatePhase>, const json::Node& node) {
    if (node.kind() != json::Kind::String) return std::unexpected(node.invalid_type("a phase name"));
    // The names are copied out in table order, so the index read_variant finds among them also
    // picks the matching entry of the table; reordering one without the other would give the wrong
    // phase.
    const auto& table = json::detail::names_of<UpdatePhase>;
    std::array<std::string_view, std::tuple_size_v<std::remove_cvref_t<decltype(table)>>> names{};
    std::ranges::transform(table, names.begin(), [](const auto& entry) { return entry.name; });
    auto index = json::read_variant(node, names);
    if (!index) return std::unexpected(std::move(index).error());
    return table[*index].value;
}

namespace {

// Written in this order; every member may be missing when read (it keeps its default) and
// a member of another name is skipped.
constexpr auto state_record() {
    using json::field;
    using D = UpdateStateDocument;
    // Used for the members that are not std::optional: when one is missing, the initialiser in
    // UpdateStateDocument stands, so a file without checkEnabled reads as true.
    constexpr auto keep = json::IfMissing::KeepDefault;
    return json::record(
               "UpdateStateDocument", field("schemaVersion", &D::schema_version, keep),
               field("checkEnabled", &D::check_enabled, keep), field("phase", &D::phase, keep),
               field("lastCheckUtc", &D::last_check_utc), field("lastCheckUnix", &D::last_check_unix),
               field("manifestGeneratedAt", &D::manifest_generated_at),
               field("manifestExpiresAt", &D::manifest_expires_at), field("manifestRevision", &D::manifest_revision),
               field("highestInstalledVersion", &D::highest_installed_version),
               field("availableVersion", &D::available_version), field("availableReleaseId", &D::available_release_id),
               field("availableSizeBytes", &D::available_size_bytes), field("downloadedBytes", &D::downloaded_bytes),
               field("totalBytes", &D::total_bytes), field("downloadedVersion", &D::downloaded_version),
               field("downloadedSha256", &D::downloaded_sha256),
               field("downloadedSizeBytes", &D::downloaded_size_bytes), field("downloadedAtUtc", &D::downloaded_at_utc),
               field("downloadedAtUnix", &D::downloaded_at_unix), field("publisherVerified", &D::publisher_verified),
               field("observedPublisher", &D::observed_publisher), field("lastErrorCode", &D::last_error_code),
               field("nextCheckUtc", &D::next_check_utc), field("lastLaunchedVersion", &D::last_launched_version),
               field("anomalies", &D::anomalies, keep))
        .with(json::UnknownFields::Ignore);
}

// The document is a few hundred bytes; a file far beyond that is no state of ours.
constexpr std::uint64_t state_read_limit = 1024 * 1024;

StateWriteError write_error(std::error_code code) { return {code, code.message()}; }

}  // namespace

std::optional<UpdateStateDocument> read_update_state(const std::filesystem::path& path) {
    auto bytes = read_limited(path, state_read_limit);
    if (!bytes) return std::nullopt;
    auto document = json::parse(*bytes);
    if (!document) return std::nullopt;
    auto state = json::read_record(json::Node(*document), state_record());
    // A file without schemaVersion keeps the default 1 and passes, while one that says 2 reads as
    // nothing; edit_state then starts from the default document and writes that over the file.
    if (!state || state->schema_version != 1) return std::nullopt;
    return std::move(*state);
}

std::expected<std::string, std::string> serialize_update_state(const UpdateStateDocument& document) {
    return json::write_pretty(json::write_record(document, state_record()), 2);
}

std::expected<void, StateWriteError> write_update_state(const std::filesystem::path& path,
                                                        const UpdateStateDocument& document) {
    // A bare "state.json" has an empty parent path and is refused here, before anything is
    // serialised or written.
    if (path.parent_path().empty())
        return std::unexpected(
            StateWriteError{std::make_error_code(std::errc::invalid_argument), "the path has no parent"});
    // Serialising comes first so that a document that cannot be written as JSON leaves the
    // existing file untouched; the writer's reason travels in the error's text.
    auto bytes = serialize_update_state(document);
    if (!bytes)
        return std::unexpected(StateWriteError{std::make_error_code(std::errc::illegal_byte_sequence), bytes.error()});
    if (auto written = write_through_process_temporary(path, *bytes); !written)
        return std::unexpected(write_error(written.error()));
    return {};
}

}  // namespace zelvo::updates
