/*
 * Keeps the table of open editor sessions and decides which writes may go ahead. A save takes two
 * steps: a target method checks kind and revision under the lock and returns copies, the caller
 * writes the file with the table unlocked, and commit_saved then records the result. Edits advance
 * the revision, so a request made from an older view is refused, and an edit that arrives during
 * the write keeps the session dirty. Lookups go through with_session, which turns a poisoned lock
 * or an unknown token into an error before a step runs.
 */
#include "modules/editor/editor_authority.hpp"

#include <algorithm>
#include <limits>

#include "core/encoding.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "modules/editor/native_container.hpp"

namespace zelvo::editor {
namespace {

using Code = EditorSessionError::Code;

// A counter at this value is refused instead of increased: wrapping to 0 could make it equal an
// old saved revision and show a dirty session as clean.
constexpr std::uint64_t last_revision = std::numeric_limits<std::uint64_t>::max();
// A session token is this prefix and 64 hexadecimal digits, 68 characters in all.
constexpr std::string_view token_prefix = "zes_";
constexpr std::size_t id_bytes = 32;

std::unexpected<EditorSessionError> refuse(Code code) { return std::unexpected(EditorSessionError{code}); }

// Copies what the interface needs, so the view stays valid after the lock is dropped. It carries
// the last path component, not the whole destination.
EditorSessionView view_of(const std::string& token, const EditorSession& session) {
    std::optional<std::string> file_name;
    // A destination that ends in a separator has no file name: the view then reports
    // has_destination without a file_name.
    if (session.destination && session.destination->has_filename())
        file_name = utf8_lossy(session.destination->filename().string());
    return {.token = token,
            .kind = session.kind,
            .format = session.format,
            .document_id = session.document_id,
            .file_name = std::move(file_name),
            .has_destination = session.destination.has_value(),
            .read_only = false,
            .revision = session.revision,
            .saved_revision = session.saved_revision,
            .last_autosave_revision = session.last_autosave_revision};
}

}  // namespace

// The random source is kept as a pointer and has to outlive this object. The recent list is built
// from the member editor_folder_, since the parameter has been moved from by then; that member
// must stay declared before recent_.
EditorFileAuthority::EditorFileAuthority(std::filesystem::path editor_folder, std::string version, RandomSource& random,
                                         Now now)
    : editor_folder_(std::move(editor_folder)),
      version_(std::move(version)),
      random_(&random),
      now_(std::move(now)),
      recent_(editor_folder_) {}

std::expected<std::string, EditorSessionError> EditorFileAuthority::new_random_hex_id() const {
    auto id = random_hex(id_bytes, *random_);
    if (!id) return refuse(Code::IdentityUnavailable);
    return std::move(*id);
}

// The step's own return type becomes the result, so it has to be an expected that can carry an
// EditorSessionError. The references it receives are protected by the lock only during the call;
// anything needed later has to be copied out.
template <class Step>
auto EditorFileAuthority::with_session(std::string_view token, Step step) {
    using Result = std::invoke_result_t<Step, const std::string&, EditorSession&>;
    auto guard = sessions_.lock();
    if (!guard) return Result(refuse(Code::StateUnavailable));
    const auto found = (*guard)->find(std::string(token));
    if (found == (*guard)->end()) return Result(refuse(Code::SessionNotFound));
    return step(found->first, found->second);
}

// A request wrong in both respects is told of the kind, because that is checked first. The step
// runs under the same lock as the checks, so the revision cannot move in between.
template <class Step>
auto EditorFileAuthority::with_checked_session(std::string_view token, EditorKind kind, std::uint64_t expected_revision,
                                               Step step) {
    return with_session(token, [&](const std::string&, EditorSession& session) {
        using Result = std::invoke_result_t<Step, EditorSession&>;
        if (session.kind != kind) return Result(refuse(Code::KindMismatch));
        // Both numbers go back to the caller: a save expecting revision 4 of a session now at 5 is
        // refused with 4 and 5.
        if (session.revision != expected_revision)
            return Result(
                std::unexpected(EditorSessionError{Code::StaleRevision, expected_revision, session.revision}));
        return step(session);
    });
}

std::expected<EditorSessionView, EditorSessionError> EditorFileAuthority::insert_session(EditorSession session) {
    // Made before the lock is taken, so drawing random bytes does not hold up other users of the
    // table.
    const std::string token = std::string(token_prefix) + TRY(new_random_hex_id());
    auto guard = sessions_.lock();
    if (!guard) return refuse(Code::StateUnavailable);
    // The 32nd session still fits, as the table holds 31 at that moment; the 33rd is refused with
    // the limit in the error.
    if ((*guard)->size() >= max_open_sessions)
        return std::unexpected(EditorSessionError{.code = Code::TooManySessions, .maximum = max_open_sessions});
    // A repeated token is refused, so the session already stored under it keeps its name and
    // contents.
    if ((*guard)->contains(token)) return refuse(Code::IdentityUnavailable);
    // Has to be built before the session is moved into the table on the next line.
    EditorSessionView view = view_of(token, session);
    (*guard)->emplace(token, std::move(session));
    return view;
}

std::expected<EditorSessionView, EditorSessionError> EditorFileAuthority::open_file_session(
    EditorKind kind, DocumentForm format, std::string document_id, std::filesystem::path path,
    std::optional<FileOnDisk> on_disk) {
    // The length is counted in bytes, not characters, so an identity with accented letters reaches
    // the limit sooner.
    if (document_id.empty() || document_id.size() > max_document_id_bytes) return refuse(Code::InvalidDocumentId);
    // The counters keep their defaults of 0, so a freshly opened file starts clean.
    return insert_session({.document_id = std::move(document_id),
                           .destination = std::move(path),
                           .on_disk = on_disk,
                           .format = format,
                           .kind = kind});
}

std::expected<EditorSessionView, EditorSessionError> EditorFileAuthority::describe_session(std::string_view token) {
    return with_session(token, [](const std::string& key, EditorSession& session) {
        // Wrapped by hand because with_session takes its result type from this lambda, and a bare
        // view could not carry a refusal.
        return std::expected<EditorSessionView, EditorSessionError>(view_of(key, session));
    });
}

// Takes no expected revision: an edit counts whatever the caller last saw. Both refusals come
// before the increase, so a refused call leaves the session as it was.
std::expected<EditorSessionView, EditorSessionError> EditorFileAuthority::mark_session_edited(std::string_view token,
                                                                                              EditorKind kind) {
    return with_session(
        token,
        [&](const std::string& key, EditorSession& session) -> std::expected<EditorSessionView, EditorSessionError> {
            if (session.kind != kind) return refuse(Code::KindMismatch);
            if (session.revision == last_revision) return refuse(Code::RevisionExhausted);
            ++session.revision;
            return view_of(key, session);
        });
}

// A session may be closed while its file is still being written; the commit_saved that follows
// then answers SessionNotFound.
std::expected<void, EditorSessionError> EditorFileAuthority::close_session(std::string_view token) {
    auto guard = sessions_.lock();
    if (!guard) return refuse(Code::StateUnavailable);
    if ((*guard)->erase(std::string(token)) == 0) return refuse(Code::SessionNotFound);
    return {};
}

std::uint64_t EditorFileAuthority::open_session_count() {
    auto guard = sessions_.lock();
    return guard ? (*guard)->size() : 0;
}

std::vector<EditorSessionView> EditorFileAuthority::dirty_sessions() {
    std::vector<EditorSessionView> dirty;
    auto guard = sessions_.lock();
    if (!guard) return dirty;
    // Dirty means that the two counters differ. A session at revision 7 and saved at 7 is left
    // out; one more edit brings it in.
    for (const auto& [token, session] : **guard)
        if (session.revision != session.saved_revision) dirty.push_back(view_of(token, session));
    // The hash table has no fixed order, so sorting keeps the answer stable between calls. Tokens
    // are random, so the order says nothing about when a session was opened.
    std::ranges::sort(dirty, {}, &EditorSessionView::token);
    return dirty;
}

std::expected<SaveTarget, EditorSessionError> EditorFileAuthority::save_target(std::string_view token, EditorKind kind,
                                                                               std::uint64_t expected_revision) {
    return with_checked_session(
        token, kind, expected_revision, [](EditorSession& session) -> std::expected<SaveTarget, EditorSessionError> {
            // Tested before the destination, so an imported session gets this answer even without
            // one. Its own file is reached through save_back_target instead.
            if (session.format == DocumentForm::Imported) return refuse(Code::ImportedFile);
            if (!session.destination) return refuse(Code::NoDestination);
            // A copy taken under the lock: the destination stays usable during the write even if
            // the session changes or closes.
            return SaveTarget{session.document_id, *session.destination, session.kind, session.on_disk};
        });
}

std::expected<SaveTarget, EditorSessionError> EditorFileAuthority::save_back_target(std::string_view token,
                                                                                    EditorKind kind,
                                                                                    std::uint64_t expected_revision) {
    // Differs from save_target in letting imported sessions through; a destination is still
    // required.
    return with_checked_session(
        token, kind, expected_revision, [](EditorSession& session) -> std::expected<SaveTarget, EditorSessionError> {
            if (!session.destination) return refuse(Code::NoDestination);
            return SaveTarget{session.document_id, *session.destination, session.kind, session.on_disk};
        });
}

std::expected<std::pair<EditorKind, std::string>, EditorSessionError> EditorFileAuthority::save_as_source(
    std::string_view token, EditorKind kind, std::uint64_t expected_revision) {
    // No destination is asked for, since the caller is about to choose one.
    return with_checked_session(token, kind, expected_revision, [](EditorSession& session) {
        return std::expected<std::pair<EditorKind, std::string>, EditorSessionError>(
            std::pair(session.kind, session.document_id));
    });
}

std::expected<std::string, EditorSessionError> EditorFileAuthority::recovery_source(std::string_view token,
                                                                                    EditorKind kind,
                                                                                    std::uint64_t expected_revision) {
    // Neither form nor destination matters here, so a document that was never saved can have a
    // recovery copy too.
    return with_checked_session(token, kind, expected_revision, [](EditorSession& session) {
        return std::expected<std::string, EditorSessionError>(session.document_id);
    });
}

std::expected<EditorSessionView, EditorSessionError> EditorFileAuthority::commit_saved(
    std::string_view token, const std::filesystem::path& written, std::optional<FileOnDisk> on_disk,
    std::uint64_t written_revision, DocumentForm written_form) {
    return with_session(
        token,
        [&](const std::string& key, EditorSession& session) -> std::expected<EditorSessionView, EditorSessionError> {
            // Stands before the first assignment, so a refusal leaves counters, form and
            // destination together as they were.
            if (session.revision == last_revision) return refuse(Code::RevisionExhausted);
            // An edit marked while the file was written is not in it: the session stays dirty.
            const bool unseen_edits = session.revision != written_revision;
            // Advances for the save itself as well, so a second request still expecting the old
            // revision is refused as stale.
            ++session.revision;
            // Written at 5 with the session still at 5: both counters become 6 and it is clean.
            // With one edit during the write the session goes from 6 to 7, and saved_revision
            // keeps its older value.
            if (!unseen_edits) session.saved_revision = session.revision;
            // These three change even when the session stays dirty, because the file does exist in
            // this form. An imported session written as Native passes save_target from here on.
            session.format = written_form;
            session.destination = written;
            session.on_disk = on_disk;
            return view_of(key, session);
        });
}

std::expected<EditorSessionView, EditorSessionError> EditorFileAuthority::record_autosave(std::string_view token,
                                                                                          std::uint64_t revision) {
    return with_session(token, [&](const std::string& key, EditorSession& session) {
        // Stored as given and without touching the other counters, so a recovery copy does not
        // make a session clean. A copy of revision 7 recorded after an edit to 8 leaves 7 here,
        // which shows that the copy is behind.
        session.last_autosave_revision = revision;
        return std::expected<EditorSessionView, EditorSessionError>(view_of(key, session));
    });
}

}  // namespace zelvo::editor
