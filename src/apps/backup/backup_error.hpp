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

// The backup's fixed Portuguese texts, the same in every locale.
namespace fixed_texts {
inline constexpr std::string_view version_from_newer_release =
    "Esta versão foi escrita por uma versão mais recente do Zelvo. Actualiza o Zelvo para a abrir.";
inline constexpr std::string_view version_incomplete =
    "Esta versão ficou a meio e não pode ser usada. A versão anterior continua inteira.";
inline constexpr std::string_view manifest_not_recorded =
    "Não foi possível registar o conteúdo desta versão, por isso ela não é dada como concluída.";
inline constexpr std::string_view restore_destination_not_empty =
    "Por defeito, o Zelvo só recupera para uma pasta nova ou vazia. Escolhe outra pasta, ou escolhe o que fazer aos "
    "ficheiros que já lá estão.";
inline constexpr std::string_view restore_preview_changed =
    "A pré-visualização desta recuperação mudou depois de ter sido mostrada. Revê-a outra vez antes de confirmar, "
    "para nada ser escrito com outras regras.";
inline constexpr std::string_view retention_disabled =
    "A limpeza automática está desligada. Nada foi eliminado nem arrumado.";
inline constexpr std::string_view rehearsal_failed =
    "Não foi possível fazer o ensaio de recuperação. A versão não fica marcada como ensaiada.";
inline constexpr std::string_view authorisation_revoked =
    "Retiraste a autorização a este plano. Volta a escolher as pastas para o usar outra vez.";
inline constexpr std::string_view archive_write_failed =
    "Não foi possível escrever o arquivo portátil. Nada foi alterado no arquivo original.";
inline constexpr std::string_view archive_tampered =
    "Este arquivo foi alterado depois de ter sido criado. O Zelvo não o abre, para não te devolver conteúdo trocado.";
inline constexpr std::string_view archive_truncated =
    "Este arquivo está incompleto: falta-lhe o fim. Pode ter sido copiado a meio.";
inline constexpr std::string_view wrong_passphrase =
    "A palavra-passe não abre este arquivo. Não há outra forma de o abrir e o Zelvo não guardou cópia dela.";
}  // namespace fixed_texts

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
