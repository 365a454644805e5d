/*
 * Turns a JSON document linked into the binary into a RoutingProvenance. Text passes through
 * parse_source_authority into the nested private structs, and provenance_from then applies the one
 * check on the parsed values and flattens them. provenance_of runs this path on a caller's text
 * and keeps nothing, while routing_provenance holds the parse result, value or error, in a static
 * and repeats just the check and the flattening on each call.
 */
#include "modules/audio_routing/source_authority.hpp"

#include <utility>

#include "core/json_read.hpp"

// The two symbols bound a byte range: the first stands at the document's first byte, the second
// just past its last. C linkage keeps both names unmangled, so they match plain symbol names at
// link time.
extern "C" const char zelvo_audio_source_authority[];
extern "C" const char zelvo_audio_source_authority_end[];

namespace zelvo::audio_routing {
namespace {

struct SourceRevision {
    std::string revision;
    bool dirty = false;
};
// The flag has to be false in an accepted document; provenance_from refuses the whole document
// when it is true.
struct HistoricalSourceRevision {
    std::string revision;
    bool current_runtime_authority = false;
};
struct SourceDecisions {
    bool in_process_policy_mutation_allowed = false;
    bool one_shot_helper_policy_mutation_allowed = false;
    bool release_ready = false;
};
struct SourceAuthority {
    std::string authority_id;
    SourceRevision current_transferred_source;
    HistoricalSourceRevision historical_audit_pin;
    SourceDecisions decisions;
};

using json::field;

// The keys are spelled out as strings, here and in the records below, so renaming a member does
// not change the document's format.
constexpr auto json_record(json::For<SourceRevision>) {
    return json::record("SourceRevision", field("revision", &SourceRevision::revision),
                        field("dirty", &SourceRevision::dirty))
        .with(json::UnknownFields::Ignore);
}
constexpr auto json_record(json::For<HistoricalSourceRevision>) {
    return json::record("HistoricalSourceRevision", field("revision", &HistoricalSourceRevision::revision),
                        field("currentRuntimeAuthority", &HistoricalSourceRevision::current_runtime_authority))
        .with(json::UnknownFields::Ignore);
}
constexpr auto json_record(json::For<SourceDecisions>) {
    return json::record(
               "SourceDecisions",
               field("inProcessPolicyMutationAllowed", &SourceDecisions::in_process_policy_mutation_allowed),
               field("oneShotHelperPolicyMutationAllowed", &SourceDecisions::one_shot_helper_policy_mutation_allowed),
               field("releaseReady", &SourceDecisions::release_ready))
        .with(json::UnknownFields::Ignore);
}
constexpr auto json_record(json::For<SourceAuthority>) {
    return json::record("SourceAuthority", field("authorityId", &SourceAuthority::authority_id),
                        field("currentTransferredSource", &SourceAuthority::current_transferred_source),
                        field("historicalAuditPin", &SourceAuthority::historical_audit_pin),
                        field("decisions", &SourceAuthority::decisions))
        .with(json::UnknownFields::Ignore);
}

std::expected<SourceAuthority, std::string> parse_source_authority(std::string_view document) {
    auto authority = json::read_text<SourceAuthority>(document);
    if (!authority)
        return std::unexpected("the embedded audio routing source authority is invalid: " + authority.error().text());
    return std::move(*authority);
}

std::expected<RoutingProvenance, std::string> provenance_from(
    const std::expected<SourceAuthority, std::string>& parsed) {
    // The error is copied, not moved: parsed may be the static shared by all callers of
    // routing_provenance.
    if (!parsed) return std::unexpected(parsed.error());
    // A document can parse and still be refused here, whatever its other fields say.
    if (parsed->historical_audit_pin.current_runtime_authority)
        return std::unexpected("the historical Zelvo Audio audit pin cannot authorise transferred runtime bytes");
    return RoutingProvenance{
        .authority_id = parsed->authority_id,
        .current_source_revision = parsed->current_transferred_source.revision,
        .historical_audit_revision = parsed->historical_audit_pin.revision,
        .current_source_dirty = parsed->current_transferred_source.dirty,
        .release_ready = parsed->decisions.release_ready,
        .mutation_allowed_in_shell = parsed->decisions.in_process_policy_mutation_allowed,
        .mutation_allowed_in_one_shot_helper = parsed->decisions.one_shot_helper_policy_mutation_allowed,
    };
}

}  // namespace

std::string_view embedded_source_authority() {
    // The length is the distance between the two symbols, so the text needs no terminating null
    // and the view must not be used as a C string.
    return {zelvo_audio_source_authority,
            static_cast<std::size_t>(zelvo_audio_source_authority_end - zelvo_audio_source_authority)};
}

std::expected<RoutingProvenance, std::string> provenance_of(std::string_view document) {
    return provenance_from(parse_source_authority(document));
}

std::expected<RoutingProvenance, std::string> routing_provenance() {
    // A function-local static: one caller parses, concurrent first callers wait for it.
    static const std::expected<SourceAuthority, std::string> source_authority =
        parse_source_authority(embedded_source_authority());
    // Each caller gets its own copies of the strings, so changing a returned value leaves the
    // cached document alone.
    return provenance_from(source_authority);
}

}  // namespace zelvo::audio_routing
