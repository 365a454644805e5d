#pragma once
// The one error of the backup app and of the backup archive. A command turns it into one
// sentence in the user's language (message()) and answers that sentence as its error text.
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "apps/shared/plans.hpp"
#include "apps/shared/record_store.hpp"
#include "core/message.hpp"
#include "core/poisonable.hpp"
#include "services/app_work/app_id.hpp"
#include "services/app_work/app_work.hpp"
#include "services/handles/handles.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::backup {

struct BackupError {
    // The order is the error's tag.
    enum class Code : std::uint8_t {
        NoSourceSelected,
        TooManySources,           // count, number: maximum
        TooManyExclusions,        // count, number: maximum
        TooManyFiles,             // number: maximum
        DestinationInsideSource,  // text: source label, other: destination label
        SourceInsideDestination,  // text: source label, other: destination label
        LinkRefused,              // text: label
        CannotRead,               // text: label
        CannotWrite,              // text: label
        VersionAlreadyExists,
        VersionFromNewerRelease,  // number: the schema version read, not shown
        VersionIncomplete,
        CannotReadVersion,
        UnsafeManifestPath,     // text: detail
        DuplicateManifestPath,  // text: path
        ManifestNotRecorded,
        RestoreDestinationNotEmpty,
        NothingToRestore,
        RestorePreviewChanged,
        NothingToRetire,
        RetentionDisabled,
        RehearsalFailed,
        RehearsalFolderNotEmpty,
        PlanNotFound,     // text: plan id, not shown
        VersionNotFound,  // text: version id
        TooManyPlans,     // count, number: maximum
        AuthorisationRevoked,
        NoFoldersPicked,
        NotPossible,  // text: detail
        CopyAlreadyRunning,
        ArchiveWriteFailed,
        CannotReadArchive,
        NotAnArchive,
        ArchiveTampered,
        ArchiveTruncated,
        WrongPassphrase,
        PassphraseTooShort,  // number: minimum
        CipherUnavailable,
        ArchiveTooLarge,            // number: maximum bytes, shown in whole GiB
        FileTooLargeForArchive,     // number: maximum bytes, shown in whole MiB; text: label
        UnsupportedArchiveFeature,  // text: detail
        NoAppRecords,
        RecordSourceAlreadyRegistered,  // text: the app's module id
        PlanChangedBeforeCopy,
        SchedulerNotStarted,  // text: the system's error, not shown
        SchedulerNotStopped,
        NoRecordsInVersion,
        CannotReadVersionRecords,
        Other,  // text, shown as it is
        Handle,
        Picker,
        Plan,
        Work,
        InternalState,
    };
    static constexpr std::size_t code_count = static_cast<std::size_t>(Code::InternalState) + 1;

    Code code = Code::InternalState;
    std::string text{};
    std::string other{};
    std::uint64_t number = 0;
    std::uint64_t count = 0;  // carried for the caller, never shown
    std::variant<std::monostate, HandleError, PickerError, PlanError, app_work::WorkError> nested{};

    [[nodiscard]] static BackupError of(Code code, std::string text = {}) {
        return BackupError{.code = code, .text = std::move(text)};
    }
    [[nodiscard]] static BackupError with_number(Code code, std::uint64_t number, std::string text = {}) {
        return BackupError{.code = code, .text = std::move(text), .number = number};
    }
    [[nodiscard]] static BackupError too_many(Code code, std::uint64_t count, std::uint64_t maximum) {
        return BackupError{.code = code, .number = maximum, .count = count};
    }
    [[nodiscard]] static BackupError labels(Code code, std::string source_label, std::string destination_label) {
        return BackupError{.code = code, .text = std::move(source_label), .other = std::move(destination_label)};
    }
    [[nodiscard]] static BackupError record_source_registered(app_work::AppId app) {
        return of(Code::RecordSourceAlreadyRegistered, app_module_id(app));
    }
    // The conversions from the shared services' errors.
    [[nodiscard]] static BackupError from(const StoreError& error) { return of(Code::Other, render(error.message())); }
    [[nodiscard]] static BackupError from(HandleError error) { return {.code = Code::Handle, .nested = error}; }
    [[nodiscard]] static BackupError from(PickerError error) {
        return {.code = Code::Picker, .nested = std::move(error)};
    }
    [[nodiscard]] static BackupError from(PlanError error) { return {.code = Code::Plan, .nested = std::move(error)}; }
    [[nodiscard]] static BackupError from(app_work::WorkError error) {
        return {.code = Code::Work, .nested = std::move(error)};
    }
    [[nodiscard]] static BackupError from(Poisoned) { return of(Code::InternalState); }

    // The sentence: a catalogue text with its values, a fixed Portuguese text, Other's own
    // text, or the carried service error's message.
    [[nodiscard]] Message message() const;
    // The carried picker refusal's code, when it has one.
    [[nodiscard]] std::string_view refusal_code() const {
        const auto* picker = std::get_if<PickerError>(&nested);
        return picker != nullptr ? picker->refusal_code() : std::string_view();
    }
    friend bool operator==(const BackupError&, const BackupError&) = default;
};

// A plan that vanished between two steps.
[[nodiscard]] BackupError plan_not_found(std::string plan_id);
// The backup's working folder could not be made: CannotWrite naming it; the system's error
// is dropped.
[[nodiscard]] BackupError working_folder_error(std::error_code error);

}  // namespace zelvo::apps::backup
