// The backup page in zelvo's own window, on a small tree the test makes: the folder to protect
// and the destination are chosen through the dialog's answers, a saved plan is defined and
// shown with its authorisation, a copy runs and its version is listed and verified; then a
// deleted file is found in the version's folders and restored where it was, changed there and
// restored again with the replaced file kept aside, and both are found on disk, the restored
// one with the date it was last changed. Another run exports the version as a portable archive
// and imports it into a new folder. The plans list, the restore plan and the import are
// photographed.

#include <chrono>

#include <gtest/gtest.h>

#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view page_helpers = R"(
    const tab = () => $('[data-tab-panel="com.zelvo.backup"]');
    const q = (selector) => tab()?.querySelector(selector);
    const enter = (field, value) => {
      field.value = String(value);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const failure = () => tab()?.querySelector('[role="alert"]');
    const press = async (selector) => {
      const button = await waitFor(() => (q(selector) && !q(selector).disabled && q(selector)) || failure());
      if (failure()) throw new Error(failure().textContent);
      button.click();
    };
)";

// The folder to protect, the destination and a saved plan; answers the plan as listed.
constexpr std::string_view define_plan = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.backup"]'))).click();
    await waitFor(() => q('[data-backup="promises"]'));
    await press('[data-backup-section="new"] .chooser button');
    await waitFor(() => q('.chooser-state').textContent.includes('Documentos') || failure());
    await press('[data-backup="pick-destination"]');
    await waitFor(() => q('[data-backup="destination"]').textContent.includes('Cópias') || failure());
    enter(q('[data-backup="plan-name"]'), 'Documentos da casa');
    await press('[data-backup="define"]');
    const plan = await waitFor(() => q('[data-plan]') || failure());
    if (!plan.dataset.plan) throw new Error(plan.textContent);
    return { chosen: q('.chooser-state').textContent, destination: q('[data-backup="destination"]').textContent,
             scope: q('[data-backup="scope"]').textContent, plan: plan.textContent,
             authorised: plan.querySelector('[data-backup="authorisation"]').dataset.authorised };)";

// A copy now: the running state shows, then the report and the version in the list.
constexpr std::string_view run_copy = R"(
    await press('[data-plan] [data-backup="run-copy"]');
    const report = await waitFor(() => q('[data-backup-report]') || failure(), 50000);
    if (!report.dataset.backupReport) throw new Error(report.textContent);
    const version = await waitFor(() => q('[data-backup-section="versions"] [data-version]') || failure());
    if (!version.dataset.version) throw new Error(version.textContent);
    return { state: report.dataset.state, report: report.textContent, version: version.dataset.version,
             level: q('[data-backup-section="versions"] [data-level]').dataset.level };)";

// The version's buttons stay where they were when its level rises.
constexpr std::string_view verify = R"(
    const restoreAt = () => { const box = q('[data-backup="restore"]').getBoundingClientRect(); return [box.left, box.top]; };
    const before = restoreAt();
    await press('[data-backup="verify"]');
    const shown = await waitFor(() => q('[data-backup-verification]') || failure());
    if (!shown.dataset.backupVerification) throw new Error(shown.textContent);
    await waitFor(() => q('[data-level="integrity_verified"]'));
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const after = restoreAt();
    return { intact: shown.dataset.intact, text: shown.textContent, moved: [after[0] - before[0], after[1] - before[1]] };)";

// carta.txt alone, found in the protected folder's own folder of the version, where it was, the
// file there kept aside (the choices the page starts with); answers the file's stored path.
constexpr std::string_view open_restore = R"(
    await press('[data-backup="restore"]');
    (await waitFor(() => q('[data-backup-restore] [data-version-folder]'))).click();
    const row = await waitFor(() => [...tab().querySelectorAll('[data-backup-restore] tbody tr')]
      .find((shown) => shown.querySelector('[data-version-file$="/carta.txt"]')));
    row.querySelector('input[type="checkbox"]').click();
    return { into: q('[data-into]:checked').dataset.into, policy: q('[data-policy]:checked').dataset.policy,
             file: row.querySelector('[data-version-file]').dataset.versionFile };)";

constexpr std::string_view plan_restore = R"(
    window.lastReport = q('.backup-restore-report')?.dataset.report;
    await press('[data-backup="plan-restore"]');
    const shown = await waitFor(() => $('.plan-dialog') || failure());
    if (!shown.classList.contains('plan-dialog')) throw new Error(shown.textContent);
    return planItemsOf(shown);)";

constexpr std::string_view run_restore = R"(
    (await waitFor(() => $('.plan-dialog [data-plan="confirm"]:not([disabled])'))).click();
    const report = await waitFor(() => (q('.backup-restore-report')?.dataset.report !== window.lastReport
      && q('.backup-restore-report')) || $('.plan-dialog [role="alert"]') || failure(), 50000);
    if (!report.dataset.report) throw new Error(report.textContent);
    return [...report.querySelectorAll('[data-outcome]')].map((item) => item.dataset.outcome);)";

// The version sealed into a portable archive in a folder chosen in the dialog, with a
// passphrase typed twice; the fields are emptied once it is sent.
constexpr std::string_view export_archive = R"(
    await press('[data-backup-section="versions"] [data-backup="export"]');
    await press('[data-backup="archive-folder"]');
    await waitFor(() => q('[data-backup="archive-folder-label"]') || failure());
    enter(q('[data-backup="passphrase"]'), 'uma frase longa e secreta');
    enter(q('[data-backup="passphrase-again"]'), 'uma frase longa e secreta');
    await press('[data-backup="export-archive"]');
    const done = await waitFor(() => q('[data-backup-exported]') || failure(), 50000);
    if (!done.dataset.backupExported) throw new Error(done.textContent);
    return { name: done.dataset.backupExported, emptied: q('[data-backup="passphrase"]').value === '' && q('[data-backup="passphrase-again"]').value === '' };)";

// The archive imported into a new folder: the folder, then the archive, chosen in the dialogs.
constexpr std::string_view import_archive = R"(
    await press('[data-backup="import-folder"]');
    await waitFor(() => q('[data-backup="import-folder-label"]') || failure());
    await press('[data-backup="import-archive"]');
    const archive = await waitFor(() => q('[data-backup="import-archive-label"]') || failure());
    enter(q('[data-backup="import-passphrase"]'), 'uma frase longa e secreta');
    await press('[data-backup="import"]');
    const done = await waitFor(() => q('[data-backup-imported]') || failure(), 50000);
    if (!done.dataset.backupImported) throw new Error(done.textContent);
    return { archive: archive.textContent, version: done.dataset.backupImported, text: done.textContent,
             emptied: q('[data-backup="import-passphrase"]').value === '' };)";

class ZelvoBackupPage : public DrivenWindowTest {};

// The folder to protect with two files, and an empty destination.
struct BackupTree {
    BackupTree() {
        fs::create_directories(sources / "notas");
        fs::create_directories(destination);
        fs::create_directories(archives);
        write_text(sources / "carta.txt", "Cara Ana,\nchegámos bem.\n");
        write_text(sources / "notas" / "lista.txt", "pão\nleite\n");
    }
    const TempDir tree;
    const fs::path sources = tree / "Documentos ç";
    const fs::path destination = tree / "Cópias";
    const fs::path archives = tree / "Arquivos";
};

TEST_F(ZelvoBackupPage, CopiesAFolderVerifiesItsVersionAndRestoresADeletedFileWhereItWas) {
    const BackupTree folders;
    const auto& [tree, sources, destination, archives] = folders;

    // The dialogs in the order the page opens them: the folder to protect and the destination.
    ASSERT_NO_FATAL_FAILURE(start_answering({sources, destination}));
    const auto checked_step = [&](std::string_view body, std::string_view failure_photo) {
        return step(page_helpers, body, failure_photo);
    };

    // The letter was last changed long before the copy; a restore gives it that date back.
    const fs::file_time_type written_then =
        fs::file_time_type::clock::now() - std::chrono::hours(24 * 400) + std::chrono::milliseconds(123);
    fs::last_write_time(sources / "carta.txt", written_then);
    const auto written_ms = [](fs::file_time_type moment) {
        return std::chrono::floor<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    };

    const Json defined = checked_step(define_plan, "zelvo-backup-failure.png");
    ASSERT_FALSE(defined.contains("error")) << defined.dump(2);
    EXPECT_EQ(defined["chosen"], "Documentos ç") << "the folder by its name, never its path";
    EXPECT_EQ(defined["destination"], "Destino: Cópias");
    EXPECT_FALSE(defined["scope"].get<std::string>().empty());
    EXPECT_EQ(defined["authorised"], "true");
    EXPECT_EQ(defined["plan"].get<std::string>().find(tree.path().string()), std::string::npos) << defined.dump(2);

    const Json copied = checked_step(run_copy, "zelvo-backup-failure.png");
    ASSERT_FALSE(copied.contains("error")) << copied.dump(2);
    EXPECT_EQ(copied["state"], "complete") << copied.dump(2);
    EXPECT_EQ(copied["level"], "copied");
    run->photograph("zelvo-backup-plans.png");

    const Json verified = checked_step(verify, "zelvo-backup-failure.png");
    ASSERT_FALSE(verified.contains("error")) << verified.dump(2);
    EXPECT_EQ(verified["intact"], "true") << verified.dump(2);
    EXPECT_EQ(verified["moved"], Json::array({0, 0})) << "the version's buttons moved when it was verified";

    // The file is deleted, found in the version's folder of the protected folder and restored
    // where it was, as the plan says; changed there, it is restored again and the changed one
    // kept aside.
    const fs::path restored_file = sources / "carta.txt";
    fs::remove(restored_file);
    const Json opened = checked_step(open_restore, "zelvo-backup-failure.png");
    ASSERT_FALSE(opened.contains("error")) << opened.dump(2);
    EXPECT_EQ(opened["into"], "where_they_were");
    EXPECT_EQ(opened["policy"], "keep_replaced_aside");
    EXPECT_EQ(opened["file"], "00-Documentos_ç/carta.txt");
    for (const bool replacing : {false, true}) {
        const Json planned = checked_step(plan_restore, "zelvo-backup-failure.png");
        ASSERT_FALSE(planned.is_object() && planned.contains("error")) << planned.dump(2);
        ASSERT_EQ(planned.size(), 1u) << planned.dump(2);
        EXPECT_TRUE(planned[0]["blocked"].is_null()) << planned.dump(2);
        EXPECT_EQ(planned[0]["detail"], "→ Documentos ç/carta.txt") << planned.dump(2);
        if (replacing) run->photograph("zelvo-backup-restore-plan.png");
        const Json restored = checked_step(run_restore, "zelvo-backup-failure.png");
        ASSERT_FALSE(restored.is_object() && restored.contains("error")) << restored.dump(2);
        EXPECT_EQ(restored, (Json{"done"}));
        EXPECT_EQ(read_text(restored_file), "Cara Ana,\nchegámos bem.\n");
        EXPECT_EQ(written_ms(fs::last_write_time(restored_file)), written_ms(written_then))
            << "the restored file keeps the date it was last changed";
        if (!replacing) write_text(restored_file, "rascunho por acabar\n");
    }
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(restored_file.parent_path()))
        if (entry.path().filename().string().starts_with("carta.txt.substituido")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_text(aside.front()), "rascunho por acabar\n");
    EXPECT_EQ(read_text(sources / "notas" / "lista.txt"), "pão\nleite\n") << "nothing else is written";
    EXPECT_FALSE(fs::exists(sources / "00-Documentos_ç"));
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

TEST_F(ZelvoBackupPage, ExportsAVersionAndImportsItsArchiveIntoANewFolder) {
    const BackupTree folders;
    const auto& [tree, sources, destination, archives] = folders;
    const fs::path imported_into = tree / "Importado";
    fs::create_directories(imported_into);

    // The dialogs in the order the page opens them: the folder to protect, the destination, the
    // archive's folder, the folder to import into and the archive.
    ASSERT_NO_FATAL_FAILURE(
        start_answering({sources, destination, archives, imported_into, archives / "v000001.zelvoarq"}));
    const auto checked_step = [&](std::string_view body, std::string_view failure_photo) {
        return step(page_helpers, body, failure_photo);
    };
    const Json defined = checked_step(define_plan, "zelvo-backup-import-failure.png");
    ASSERT_FALSE(defined.contains("error")) << defined.dump(2);
    const Json copied = checked_step(run_copy, "zelvo-backup-import-failure.png");
    ASSERT_FALSE(copied.contains("error")) << copied.dump(2);
    ASSERT_EQ(copied["version"], "v000001");

    const Json exported = checked_step(export_archive, "zelvo-backup-import-failure.png");
    ASSERT_FALSE(exported.contains("error")) << exported.dump(2);
    EXPECT_EQ(exported["name"], "v000001.zelvoarq");
    EXPECT_EQ(exported["emptied"], true);
    ASSERT_TRUE(fs::is_regular_file(archives / "v000001.zelvoarq")) << exported.dump(2);

    const Json imported = checked_step(import_archive, "zelvo-backup-import-failure.png");
    ASSERT_FALSE(imported.contains("error")) << imported.dump(2);
    run->photograph("zelvo-backup-import.png");
    EXPECT_EQ(imported["archive"], "Arquivo: v000001.zelvoarq");
    EXPECT_EQ(imported["version"], "v000001");
    EXPECT_EQ(imported["emptied"], true);
    EXPECT_EQ(read_text(imported_into / "00-Documentos_ç" / "carta.txt"), "Cara Ana,\nchegámos bem.\n");
    EXPECT_EQ(read_text(imported_into / "00-Documentos_ç" / "notas" / "lista.txt"), "pão\nleite\n");
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
