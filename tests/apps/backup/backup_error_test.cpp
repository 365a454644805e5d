// Every backup failure's sentence, in the reference locale and in en-US: the catalogue texts
// with their values, a store's own text that stays the same in every locale, and the shared
// services' errors passed through.
#include "apps/backup/backup_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/i18n/i18n.hpp"

namespace zelvo::apps::backup {
namespace {

using Code = BackupError::Code;

// One row of the table: a failure and the sentence it must give in each locale. The row does not
// name its code's number; the test takes that from the row's position. Both texts left blank mark
// an error whose wording belongs to the service it came from.
struct Case {
    // Built with every value its factory takes, even one that the sentence leaves out. Of the 17
    // and 16 given to too_many for TooManySources only the 16 is shown, and neither the 7 of
    // VersionFromNewerRelease nor the system text given to SchedulerNotStarted appears in its
    // expected sentences.
    BackupError error;
    // Expected under pt-PT. Blank is a signal rather than an expected empty sentence: the test
    // then takes the text from the nested error, in both locales, and ignores the English field.
    std::string portuguese;
    // Expected under en-US, and read only when the Portuguese text is not blank. A row with just
    // the Portuguese filled in would fail the test's check for empty expectations on the second
    // locale.
    std::string english;
};

// The same text in both locales.
Case fixed(BackupError error, std::string text) { return {std::move(error), text, text}; }

// One sample for each service error that BackupError::from wraps. A single code of each type is
// enough, since the rows built from them check that the wording passes through unchanged, not the
// wording itself: the expected text is rendered from the same nested error, so a service may
// reword its sentences without a change here.
const PlanError plan_error{.code = PlanError::Code::NotOpen};
const HandleError handle_error{.code = HandleError::Code::UnknownId};
const PickerError picker_error{.code = PickerError::Code::NothingSelected};
const app_work::WorkError work_error{.code = app_work::WorkError::Code::AlreadyFinished, .detail = {}};

// Rows stand in the numeric order of BackupError::Code, because the test compares each row's index
// with its code: NoSourceSelected is row 0, TooManySources row 1, TooManyExclusions row 2. A new
// code needs its row at the matching place; added elsewhere, it shifts the rows between and each
// of those reports a wrong tag. The table holds errors and not rendered messages, so it does not
// depend on the locale active when it is built.
std::vector<Case> every_case() {
    // A short name for the factory, held as a function pointer. Default arguments do not travel
    // through a pointer, so rows without a value must pass an explicit {} here, while a direct
    // call to BackupError::of may leave the second argument out.
    const auto of = BackupError::of;
    return {
        {of(Code::NoSourceSelected, {}), "Escolhe pelo menos uma pasta a proteger.",
         "Select at least one folder to protect."},
        {BackupError::too_many(Code::TooManySources, 17, 16),
         "Um plano protege no máximo 16 pastas. Cria mais do que um plano.",
         "A plan protects a maximum of 16 folders. Create more than one plan."},
        {BackupError::too_many(Code::TooManyExclusions, 65, 64), "Um plano aceita no máximo 64 exclusões.",
         "A plan accepts a maximum of 64 exclusions."},
        {BackupError::with_number(Code::TooManyFiles, 1000000),
         "Esta pasta tem mais de 1000000 ficheiros. Divide-a por mais do que um plano.",
         "This folder has more than 1000000 files. Split it into more than one plan."},
        {BackupError::labels(Code::DestinationInsideSource, "Fotos", "Cópias"),
         "A pasta de destino «Cópias» está dentro da pasta que queres proteger, «Fotos». A cópia copiar-se-ia a si "
         "mesma sem fim. Escolhe um destino fora da origem.",
         "The destination folder «Cópias» is inside the folder you want to protect, «Fotos». The copy would copy "
         "itself indefinitely. Choose a destination outside the source."},
        {BackupError::labels(Code::SourceInsideDestination, "Fotos", "Cópias"),
         "A pasta «Fotos» está dentro do destino «Cópias». É o mesmo problema visto do outro lado: escolhe pastas "
         "separadas.",
         "The folder «Fotos» is inside the destination «Cópias». It is the same problem seen from the other side: "
         "select separate folders."},
        {of(Code::LinkRefused, "Atalho"),
         "«Atalho» é uma ligação simbólica. O Zelvo não segue ligações, para não copiar pastas sem fim. Escolhe a "
         "pasta verdadeira.",
         "«Atalho» is a symbolic link. Zelvo does not follow links to avoid infinite folder copying. Select the actual "
         "folder."},
        {of(Code::CannotRead, "Fotos"), "Não foi possível ler «Fotos». Verifica se ainda existe e se tens acesso.",
         "Could not read «Fotos». Check if it still exists and if you have access."},
        {of(Code::CannotWrite, "Disco"),
         "Não foi possível escrever em «Disco». Verifica se o disco está ligado e se há espaço suficiente.",
         "Could not write to «Disco». Check if the disk is connected and if there is enough space."},
        {of(Code::VersionAlreadyExists, {}), "Já existe uma versão com este número. Nenhuma versão foi alterada.",
         "A version with this number already exists. No version was modified."},
        {BackupError::with_number(Code::VersionFromNewerRelease, 7),
         "Esta versão foi escrita por uma versão mais recente do Zelvo. Actualiza o Zelvo para a abrir.",
         "This version was written by a newer release of Zelvo. Update Zelvo to open it."},
        {of(Code::VersionIncomplete, {}),
         "Esta versão ficou a meio e não pode ser usada. A versão anterior continua inteira.",
         "This version was left unfinished and cannot be used. The previous version is still whole."},
        {of(Code::CannotReadVersion, {}), "Não foi possível ler esta versão do ficheiro. O original não foi alterado.",
         "Could not read this version of the file. The original was not changed."},
        {of(Code::UnsafeManifestPath, "caminho vazio"),
         "A lista de ficheiros desta versão tem um caminho que sai do arquivo ou um nome que nem todos os sistemas "
         "conseguem guardar (caminho vazio). Nada foi copiado nem escrito.",
         "This version's file list has a path that leaves the archive or a name that not every system can store "
         "(caminho vazio). Nothing was copied or written."},
        {of(Code::DuplicateManifestPath, "a/b.txt"),
         "A lista de ficheiros desta versão tem «a/b.txt» mais do que uma vez. Nada foi copiado, para não trocar um "
         "ficheiro por outro.",
         "This version's file list has «a/b.txt» more than once. Nothing was copied, so one file is not swapped for "
         "another."},
        {of(Code::ManifestNotRecorded, {}),
         "Não foi possível registar o conteúdo desta versão, por isso ela não é dada como concluída.",
         "The contents of this version could not be recorded, so it is not marked as complete."},
        {of(Code::RestoreDestinationNotEmpty, {}),
         "Por defeito, o Zelvo só recupera para uma pasta nova ou vazia. Escolhe outra pasta, ou escolhe o que "
         "fazer aos ficheiros que já lá estão.",
         "By default, Zelvo restores only into a new or empty folder. Choose another folder, or choose what to do with "
         "the files already there."},
        {of(Code::NothingToRestore, {}), "Nenhum ficheiro desta versão corresponde ao que escolheste.",
         "No file in this version matches what you selected."},
        {of(Code::RestorePreviewChanged, {}),
         "A pré-visualização desta recuperação mudou depois de ter sido mostrada. Revê-a outra vez antes de "
         "confirmar, para nada ser escrito com outras regras.",
         "The preview of this restore changed after it was shown. Review it again before confirming, so that nothing "
         "is written under other rules."},
        {of(Code::NothingToRetire, {}), "Com esta política, não há versões a arrumar.",
         "With this policy, there are no versions to back up."},
        {of(Code::RetentionDisabled, {}), "A limpeza automática está desligada. Nada foi eliminado nem arrumado.",
         "Automatic clean-up is off. Nothing was deleted or tidied."},
        {of(Code::RehearsalFailed, {}),
         "Não foi possível fazer o ensaio de recuperação. A versão não fica marcada como ensaiada.",
         "The restore rehearsal could not be done. The version is not marked as rehearsed."},
        {of(Code::RehearsalFolderNotEmpty, {}), "A pasta de ensaio já tem conteúdo. O Zelvo não a vai substituir.",
         "The test folder already contains content. Zelvo will not overwrite it."},
        {plan_not_found("plano-1-1"), "Este plano já não existe.", "This plan no longer exists."},
        {of(Code::VersionNotFound, "v000009"), "A versão v000009 não existe neste plano.",
         "Version v000009 does not exist in this plan."},
        {BackupError::too_many(Code::TooManyPlans, 33, 32), "O Zelvo guarda no máximo 32 planos de salvaguarda.",
         "Zelvo backs up a maximum of 32 backup plans."},
        {of(Code::AuthorisationRevoked, {}),
         "Retiraste a autorização a este plano. Volta a escolher as pastas para o usar outra vez.",
         "You withdrew this plan's authorisation. Choose the folders again to use it again."},
        {of(Code::NoFoldersPicked, {}), "Primeiro, escolhe as pastas com o botão.",
         "First, select folders using the button."},
        {of(Code::NotPossible, "application is stopping"), "Não é possível fazer isto: application is stopping.",
         "It is not possible to do this: application is stopping."},
        {of(Code::CopyAlreadyRunning, {}), "Este plano já está a copiar. Espera que termine ou para-o.",
         "This plan is already copying. Wait for it to finish or stop it."},
        {of(Code::ArchiveWriteFailed, {}),
         "Não foi possível escrever o arquivo portátil. Nada foi alterado no arquivo original.",
         "The portable archive could not be written. Nothing was changed in the original archive."},
        {of(Code::CannotReadArchive, {}), "Não foi possível ler este ficheiro portátil.",
         "Could not read this portable file."},
        {of(Code::NotAnArchive, {}), "Este ficheiro não é um ficheiro portátil do Zelvo.",
         "This file is not a Zelvo portable file."},
        {of(Code::ArchiveTampered, {}),
         "Este arquivo foi alterado depois de ter sido criado. O Zelvo não o abre, para não te devolver "
         "conteúdo trocado.",
         "This archive was changed after it was created. Zelvo does not open it, so as not to give you back swapped "
         "content."},
        {of(Code::ArchiveTruncated, {}), "Este arquivo está incompleto: falta-lhe o fim. Pode ter sido copiado a meio.",
         "This archive is incomplete: its end is missing. It may have been copied only partly."},
        {of(Code::WrongPassphrase, {}),
         "A palavra-passe não abre este arquivo. Não há outra forma de o abrir e o Zelvo não guardou cópia "
         "dela.",
         "The password does not open this archive. There is no other way to open it, and Zelvo kept no copy of the "
         "password."},
        {BackupError::with_number(Code::PassphraseTooShort, 12),
         "Escolhe uma palavra-passe com pelo menos 12 caracteres. Ela protege tudo o que está no ficheiro.",
         "Choose a password with at least 12 characters. It protects everything in the file."},
        {of(Code::CipherUnavailable, {}), "Não foi possível preparar a cifra neste computador.",
         "Could not prepare the cipher on this computer."},
        {BackupError::with_number(Code::ArchiveTooLarge, 68719476736),
         "Um arquivo portátil guarda no máximo 64 GB. Divide a versão por mais do que um arquivo.",
         "A portable archive holds at most 64 GB. Split the version across more than one archive."},
        {BackupError::with_number(Code::FileTooLargeForArchive, 268435456 + 1048575, "filme.mkv"),
         "«filme.mkv» tem mais de 256 MB e não cabe num ficheiro portátil desta versão.",
         "«filme.mkv» is larger than 256 MB and does not fit in a portable file for this version."},
        {of(Code::UnsupportedArchiveFeature, "compressão 9"),
         "Este ficheiro usa algo que esta versão do Zelvo não reconhece (compressão 9).",
         "This file uses something that this version of Zelvo does not recognize (compressão 9)."},
        {of(Code::NoAppRecords, {}), "Nenhuma app do Zelvo forneceu registos para salvaguardar.",
         "No Zelvo app provided logs to back up."},
        {BackupError::record_source_registered(app_work::AppId::House),
         "A fonte de registos de com.zelvo.house já está registada.",
         "The log source for com.zelvo.house is already registered."},
        {of(Code::PlanChangedBeforeCopy, {}),
         "O plano escolhido mudou antes de a cópia começar. Revê-o e tenta outra vez.",
         "The selected plan changed before the copy started. Review it and try again."},
        {of(Code::SchedulerNotStarted, "Resource temporarily unavailable"),
         "O agendamento não ficou ligado porque o serviço interno não conseguiu arrancar.",
         "The schedule did not become active because the internal service could not start."},
        {of(Code::SchedulerNotStopped, {}), "O agendamento não terminou em segurança quando o Zelvo foi fechado.",
         "The schedule did not finish safely when Zelvo was closed."},
        {of(Code::NoRecordsInVersion, {}), "Esta versão não guardou registos do Zelvo.",
         "This version did not save Zelvo logs."},
        {of(Code::CannotReadVersionRecords, {}), "Não foi possível ler os registos do Zelvo guardados nesta versão.",
         "The Zelvo logs saved in this version could not be read."},
        fixed(of(Code::Other, "texto do armazém"), "texto do armazém"),
        {BackupError::from(handle_error), "", ""},
        {BackupError::from(picker_error), "", ""},
        {BackupError::from(plan_error), "", ""},
        {BackupError::from(work_error), "", ""},
        {BackupError::from(Poisoned{}), "O estado interno do Zelvo ficou indisponível.",
         "The internal state of Zelvo became unavailable."},
    };
}

// The service errors speak for themselves: their own message in the active locale.
std::string nested_text(const BackupError& error) {
    // Visits whichever service error the failure carries. Rendering happens during this call, so
    // the result follows the locale set at that moment; calling it before set_locale would give a
    // sentence in the previous language.
    return std::visit(
        [](const auto& nested) -> std::string {
            // An error with nothing nested gives an empty string. The branch has to be chosen at
            // compile time, since std::monostate has no message() and a plain if would not
            // compile. The empty result is not lost: a row with blank texts but no nested error is
            // caught by the test's check for an empty expectation.
            if constexpr (std::is_same_v<std::decay_t<decltype(nested)>, std::monostate>) return {};
            else return render(nested.message());
        },
        error.nested);
}

// The locale is shared by the whole process, so a test that changes it would affect those that run
// after it. Tests that render sentences belong on this fixture, which puts en-US back after each
// one.
class BackupErrorMessages : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves the test early, for example while pt-PT is active. It has to
    // be an EXPECT: the ASSERT macros return from the function on failure, which a destructor does
    // not allow.
    ~BackupErrorMessages() override { EXPECT_TRUE(i18n::set_locale("en-US")); }
};

// Walks the whole table once for each locale. The code's number, the choice of expected text and
// the rendered sentence are checked row by row, and failures there do not stop the walk, so one
// run reports every wrong row.
TEST_F(BackupErrorMessages, EveryCaseInTagOrderInBothLocales) {
    // Built once, before any locale is chosen. The same errors serve both passes because message()
    // is called and rendered only after set_locale.
    const auto cases = every_case();
    // Fails when a code was added or removed without its row. It stops the test, as a table of
    // another length cannot line up with the codes and would bury the cause under mismatches.
    ASSERT_EQ(cases.size(), BackupError::code_count);
    // Declared as std::string so that the comparison with "pt-PT" below looks at the characters;
    // with the bare literals it would compare pointers. en-US comes last, which is also the locale
    // the fixture restores.
    for (const std::string locale : {"pt-PT", "en-US"}) {
        // Stops here if the locale cannot be set, since the sentences would then be rendered in a
        // language other than the one expected.
        ASSERT_TRUE(i18n::set_locale(locale));
        for (std::size_t tag = 0; tag < cases.size(); ++tag) {
            const Case& c = cases[tag];
            // Ties the row to its code. Two swapped rows would each still render their own
            // sentence correctly, so only this check notices the order.
            EXPECT_EQ(static_cast<std::size_t>(c.error.code), tag);
            // Blank Portuguese is tested first, as it decides the source for both locales. For row
            // 0 under en-US the text is present and the locale is not pt-PT, so the English
            // sentence is expected; for the work_error row nested_text supplies it on both passes.
            // The Poisoned row also comes from BackupError::from but has its own texts, so it
            // takes the ordinary path.
            const std::string expected = c.portuguese.empty() ? nested_text(c.error)
                                         : locale == "pt-PT"  ? c.portuguese
                                                              : c.english;
            // Without this, a nested error that rendered to nothing would match an equally empty
            // message and the row would pass with no sentence at all.
            EXPECT_FALSE(expected.empty()) << "tag " << tag;
            EXPECT_EQ(render(c.error.message()), expected) << locale << ", tag " << tag;
        }
    }
}

// Checks the edges of the division from bytes to the unit shown. It sets no locale and expects
// English, so it relies on en-US being active when it starts.
TEST_F(BackupErrorMessages, SizesAreShownInWholeUnitsRoundedDown) {
    // One byte short of 1073741824, which is 1 GB counted as 1024 * 1024 * 1024. Rounding to the
    // nearest unit would show 1; rounding down shows 0.
    EXPECT_EQ(render(BackupError::with_number(Code::ArchiveTooLarge, 1073741823).message()),
              "A portable archive holds at most 0 GB. Split the version across more than one archive.");
    // Exactly 256 * 1048576 bytes, the lowest size shown as 256 MB. The table's row for this code
    // adds 1048575, the highest size still shown as 256, so together they fix both ends of the
    // range; one byte more would read 257.
    EXPECT_EQ(render(BackupError::with_number(Code::FileTooLargeForArchive, 268435456, "a").message()),
              "«a» is larger than 256 MB and does not fit in a portable file for this version.");
}

// The cause is given as a full disk, yet the expected error is built from the code and the
// folder's label alone. Callers therefore cannot learn from the result which system error
// occurred.
TEST_F(BackupErrorMessages, TheWorkingFolderErrorNamesTheFolderAndDropsTheSystemError) {
    const BackupError error = working_folder_error(std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(error, BackupError::of(Code::CannotWrite, "Zelvo working folder"));
}

}  // namespace
}  // namespace zelvo::apps::backup
