/*
 * Turns a BackupError into the one sentence shown to the user. A constant table has a row for each
 * error code, naming a catalogue key and the carried values that fill its placeholders; message()
 * uses the code as an index into it and switches on the row's fill. Errors wrapped from other
 * services have no key in the table and are asked for their own message. A compile-time check ties
 * the table's order to the enum, so the lookup needs no search.
 */
#include "apps/backup/backup_error.hpp"

#include <array>
#include <string>
#include <type_traits>

namespace zelvo::apps::backup {

namespace {

using Code = BackupError::Code;

// How each case is worded: its catalogue key, and which carried value
// fills which placeholder. Indexed by the case's tag.
enum class Fill : std::uint8_t {
    // No value is handed to the text, even when the error carries one: PlanNotFound keeps the plan
    // id in `text`, and the sentence leaves it out.
    None,
    Maximum,          // number as {maximum}
    MaximumGiB,       // number / 2^30 as {maximum}
    MaximumMiBLabel,  // number / 2^20 as {maximum}, text as {label}
    Minimum,          // number as {minimum}
    Label,            // text as {label}
    Detail,           // text as {detail}
    Path,             // text as {path}
    VersionId,        // text as {versionId}
    App,              // text as {app}
    // `text` as {sourceLabel}, `other` as {destinationLabel}.
    SourceAndDestination,
    OwnText,     // the carried text, unchanged
    NestedError  // the carried service error's message
};

// One row of the table. `key_or_text` is left empty in the OwnText and NestedError rows, whose
// sentence comes from the error itself.
struct Wording {
    Code code;
    std::string_view key_or_text;
    Fill fill;
};

// A new code needs its row at the same position as its enumerator, and InternalState has to stay
// last because code_count is counted from it. Too many rows don't compile. Missing rows at the end
// would be zero-filled and so carry tag 0, NoSourceSelected, which the check below refuses.
constexpr std::array<Wording, BackupError::code_count> wordings{{
    {Code::NoSourceSelected, "backend.backup.main.selectAtLeastOne", Fill::None},
    {Code::TooManySources, "backend.backup.main.planProtectsMaximumOf", Fill::Maximum},
    {Code::TooManyExclusions, "backend.backup.main.planAcceptsMaximumOf", Fill::Maximum},
    {Code::TooManyFiles, "backend.backup.main.thisFolderHasMore", Fill::Maximum},
    {Code::DestinationInsideSource, "backend.backup.main.destinationFolderIsInside", Fill::SourceAndDestination},
    {Code::SourceInsideDestination, "backend.backup.main.folderIsInsideDestination", Fill::SourceAndDestination},
    {Code::LinkRefused, "backend.backup.main.isSymbolicLink", Fill::Label},
    {Code::CannotRead, "backend.backup.main.couldNotReadCheck", Fill::Label},
    {Code::CannotWrite, "backend.backup.main.couldNotWriteTo", Fill::Label},
    {Code::VersionAlreadyExists, "backend.backup.main.versionWithThisNumber", Fill::None},
    {Code::VersionFromNewerRelease, "backend.backup.error.versionFromNewerRelease", Fill::None},
    {Code::VersionIncomplete, "backend.backup.error.versionIncomplete", Fill::None},
    {Code::CannotReadVersion, "backend.backup.main.couldNotReadThis", Fill::None},
    {Code::UnsafeManifestPath, "backend.backup.main.manifestForThisVersion", Fill::Detail},
    {Code::DuplicateManifestPath, "backend.backup.main.manifestForThisVersion2", Fill::Path},
    {Code::ManifestNotRecorded, "backend.backup.error.manifestNotRecorded", Fill::None},
    {Code::RestoreDestinationNotEmpty, "backend.backup.error.restoreDestinationNotEmpty", Fill::None},
    {Code::NothingToRestore, "backend.backup.main.noFileInThis", Fill::None},
    {Code::RestorePreviewChanged, "backend.backup.error.restorePreviewChanged", Fill::None},
    {Code::NothingToRetire, "backend.backup.main.withThisPolicyThere", Fill::None},
    {Code::RetentionDisabled, "backend.backup.error.retentionDisabled", Fill::None},
    {Code::RehearsalFailed, "backend.backup.error.rehearsalFailed", Fill::None},
    {Code::RehearsalFolderNotEmpty, "backend.backup.main.testFolderAlreadyContains", Fill::None},
    {Code::PlanNotFound, "backend.backup.main.thisPlanNoLonger", Fill::None},
    {Code::VersionNotFound, "backend.backup.main.versionDoesNotExist", Fill::VersionId},
    {Code::TooManyPlans, "backend.backup.main.zelvoBacksUpMaximum", Fill::Maximum},
    {Code::AuthorisationRevoked, "backend.backup.error.authorisationRevoked", Fill::None},
    {Code::NoFoldersPicked, "backend.backup.main.firstSelectFoldersUsing", Fill::None},
    {Code::NotPossible, "backend.backup.main.itIsNotPossible", Fill::Detail},
    {Code::CopyAlreadyRunning, "backend.backup.main.thisPlanIsAlready", Fill::None},
    {Code::ArchiveWriteFailed, "backend.backup.error.archiveWriteFailed", Fill::None},
    {Code::CannotReadArchive, "backend.backup.main.couldNotReadThis2", Fill::None},
    {Code::NotAnArchive, "backend.backup.main.thisFileIsNot", Fill::None},
    {Code::ArchiveTampered, "backend.backup.error.archiveTampered", Fill::None},
    {Code::ArchiveTruncated, "backend.backup.error.archiveTruncated", Fill::None},
    {Code::WrongPassphrase, "backend.backup.error.wrongPassphrase", Fill::None},
    {Code::PassphraseTooShort, "backend.backup.main.choosePasswordWithAt", Fill::Minimum},
    {Code::CipherUnavailable, "backend.backup.main.couldNotPrepareCipher", Fill::None},
    {Code::ArchiveTooLarge, "backend.backup.main.portableFileStoresMaximum", Fill::MaximumGiB},
    {Code::FileTooLargeForArchive, "backend.backup.main.isLargerThanMb", Fill::MaximumMiBLabel},
    {Code::UnsupportedArchiveFeature, "backend.backup.main.thisFileUsesSomething", Fill::Detail},
    {Code::NoAppRecords, "backend.backup.main.noZelvoAppProvided", Fill::None},
    {Code::RecordSourceAlreadyRegistered, "backend.backup.main.logSourceForIs", Fill::App},
    {Code::PlanChangedBeforeCopy, "backend.backup.main.selectedPlanChangedBefore", Fill::None},
    {Code::SchedulerNotStarted, "backend.backup.main.scheduleDidNotBecome", Fill::None},
    {Code::SchedulerNotStopped, "backend.backup.main.scheduleDidNotFinish", Fill::None},
    {Code::NoRecordsInVersion, "backend.backup.main.thisVersionDidNot", Fill::None},
    {Code::CannotReadVersionRecords, "backend.backup.main.zelvoLogsSavedIn", Fill::None},
    {Code::Other, {}, Fill::OwnText},
    {Code::Handle, {}, Fill::NestedError},
    {Code::Picker, {}, Fill::NestedError},
    {Code::Plan, {}, Fill::NestedError},
    {Code::Work, {}, Fill::NestedError},
    {Code::InternalState, "backend.backup.main.internalStateOfZelvo", Fill::None},
}};

// Compares each row's code with its position: row 1 has to hold TooManySources, the enumerator
// with value 1. Two swapped rows make this false; without it, each of the two errors would be
// shown with the other's sentence.
constexpr bool wordings_follow_the_tags() {
    for (std::size_t index = 0; index < wordings.size(); ++index)
        if (static_cast<std::size_t>(wordings[index].code) != index) return false;
    return true;
}
// message() indexes the table with no check at run time and rests on this one.
static_assert(wordings_follow_the_tags(), "one wording per case, in tag order");

// The same key as in InternalState's row, kept apart for the two paths that have no such row at
// hand: a nested code that carries no error, and the end of message().
constexpr std::string_view internal_state_key = "backend.backup.main.internalStateOfZelvo";

// The table holds views, so the key is copied into a string of its own for the Message.
Message keyed(std::string_view key, Message::Values values = {}) {
    return Message::key(std::string(key), std::move(values));
}

// The visitor is compiled for each alternative of `nested`, so an error type added to that variant
// needs a message() method. The empty alternative is met when a nested code is built without its
// error, as of(Code::Work) would do.
Message nested_message(const BackupError& error) {
    return std::visit(
        [](const auto& nested) -> Message {
            // Has to be `if constexpr`: monostate has no message(), and an ordinary `if` would
            // still compile that call for it.
            if constexpr (std::is_same_v<std::decay_t<decltype(nested)>, std::monostate>)
                return keyed(internal_state_key);
            else return nested.message();
        },
        error.nested);
}

}  // namespace

Message BackupError::message() const {
    // `code` has to be one of the enumerators, since it is used as the index unchecked.
    const Wording& wording = wordings[static_cast<std::size_t>(code)];
    const std::string_view key = wording.key_or_text;
    switch (wording.fill) {
        case Fill::None: return keyed(key);
        // For too_many(code, 12, 10), `number` is 10 and the sentence gets "10"; the 12 stays in
        // `count` and isn't shown.
        case Fill::Maximum: return keyed(key, {{"maximum", std::to_string(number)}});
        // Whole GiB, rounded down: 4'294'967'296 bytes give "4", and a maximum below 1 GiB would
        // give "0".
        case Fill::MaximumGiB: return keyed(key, {{"maximum", std::to_string(number / 1'073'741'824)}});
        // Whole MiB, also rounded down: 268'435'456 bytes give "256". The label names the file
        // that is over the maximum.
        case Fill::MaximumMiBLabel:
            return keyed(key, {{"maximum", std::to_string(number / 1'048'576)}, {"label", text}});
        case Fill::Minimum: return keyed(key, {{"minimum", std::to_string(number)}});
        case Fill::Label: return keyed(key, {{"label", text}});
        case Fill::Detail: return keyed(key, {{"detail", text}});
        case Fill::Path: return keyed(key, {{"path", text}});
        case Fill::VersionId: return keyed(key, {{"versionId", text}});
        case Fill::App: return keyed(key, {{"app", text}});
        // Source first for both codes, also when it is the source that lies inside the
        // destination; only the key tells the two cases apart.
        case Fill::SourceAndDestination: return keyed(key, {{"sourceLabel", text}, {"destinationLabel", other}});
        // The text is already a sentence, for instance one rendered from a StoreError, so it is
        // passed on and not looked up as a key.
        case Fill::OwnText: return Message::fixed(text);
        case Fill::NestedError: return nested_message(*this);
    }
    // Each Fill returns above; this gives the function a result for a value outside the enum.
    return keyed(internal_state_key);
}

BackupError plan_not_found(std::string plan_id) { return BackupError::of(Code::PlanNotFound, std::move(plan_id)); }

// CannotWrite puts `text` into {label} as it stands, so the folder's name, itself a catalogue
// text, is rendered before it is stored.
BackupError working_folder_error(std::error_code) {
    return BackupError::of(Code::CannotWrite, render(Message::key("backend.backup.main.zelvoWorkingFolder")));
}

}  // namespace zelvo::apps::backup
