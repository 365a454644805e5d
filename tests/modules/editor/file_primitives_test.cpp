// The editor's shared file operations: capped reads, the atomic replacement with faults
// planted at each of its steps, and the names of exports.
#include <cerrno>

#include <gtest/gtest.h>

#include "core/faults.hpp"
#include "editor_fixtures.hpp"
#include "modules/editor/editor_documents.hpp"
#include "modules/editor/file_primitives.hpp"
#include "services/i18n/i18n.hpp"
#include "support/test_support.hpp"

namespace zelvo::editor {
namespace {

using zelvo::testing::HoldsError;
using zelvo::testing::HoldsValue;
using zelvo::testing::names_in;
using zelvo::testing::TempDir;

TEST(ReadFileCapped, ReadsUpToTheCapAndNoMore) {
    TempDir folder;
    zelvo::testing::write_text(folder / "ten", std::string(10, 'x'));
    // The cap is inclusive: ten bytes pass a cap of ten.
    EXPECT_THAT(read_file_capped(folder / "ten", 10), HoldsValue(std::string(10, 'x')));
    // One byte over is refused, not cut to fit, so a caller never receives part of a file as if it
    // were the whole.
    EXPECT_THAT(read_file_capped(folder / "ten", 9), HoldsError(EditorFileError(FileRefusal::FileTooLarge)));
    EXPECT_THAT(read_file_capped(folder / "missing", 10), HoldsError(EditorFileError(FileRefusal::ReadFailed)));
    // A directory gives the same answer as a missing file.
    EXPECT_THAT(read_file_capped(folder.path(), 10), HoldsError(EditorFileError(FileRefusal::ReadFailed)));
    EXPECT_EQ(testing::text_of(EditorFileError(FileRefusal::ReadFailed)), "The chosen file could not be read");
}

TEST(ReplaceFileAtomically, ReplacesTheFileAndLeavesNoTemporary) {
    TempDir folder;
    const auto target = folder / "Relatorio.zdoc";
    zelvo::testing::write_text(target, "old");
    ASSERT_TRUE(replace_file_atomically(target, "new").has_value());
    EXPECT_EQ(zelvo::testing::read_text(target), "new");
    // names_in also lists names that begin with a dot, as the test of the temporary's name shows,
    // so a leftover temporary would appear here.
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"Relatorio.zdoc"});

    // The parent folder has to exist already. It is not created on the way, which the next check
    // confirms on the disk.
    EXPECT_THAT(replace_file_atomically(folder / "absent" / "a.zdoc", "x"),
                HoldsError(EditorFileError(FileRefusal::InvalidDestination)));
    EXPECT_FALSE(std::filesystem::exists(folder / "absent"));
    // The byte 0xFF never occurs in UTF-8, so this name cannot be read as text and is refused as a
    // destination.
    EXPECT_THAT(replace_file_atomically(folder / "\xFF.zdoc", "x"),
                HoldsError(EditorFileError(FileRefusal::InvalidDestination)));
}

TEST(ReplaceFileAtomically, AFaultAtAnyStepKeepsTheOldFileAndRemovesTheTemporary) {
    const faults::FsOp steps[] = {faults::FsOp::Open, faults::FsOp::Write, faults::FsOp::Fsync, faults::FsOp::Rename};
    for (const auto step : steps) {
        SCOPED_TRACE(faults::point_of(step));
        TempDir folder;
        const auto target = folder / "a.zdoc";
        zelvo::testing::write_text(target, "old");
        faults::Scope scope;
        if (step == faults::FsOp::Open) faults::pass_next(step);  // the folder opens; the temporary fails
        // A full disk for the write and an I/O error for the other steps. The caller gets
        // SaveFailed for each of them.
        faults::fail_next(step, step == faults::FsOp::Write ? ENOSPC : EIO);
        EXPECT_THAT(replace_file_atomically(target, "new"), HoldsError(EditorFileError(FileRefusal::SaveFailed)));
        // The target changes at the rename and not before, so a failure up to and including that
        // step leaves the old text whole.
        EXPECT_EQ(zelvo::testing::read_text(target), "old");
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"a.zdoc"});
    }
}

TEST(ReplaceFileAtomically, TheTemporaryIsNamedAfterTheDestinationAndTheProcess) {
    TempDir folder;
    std::string seen;
    faults::Scope scope;
    // Looks into the folder just before the first rename. The destination must not exist
    // beforehand: the temporary is then the one name there, and at(0) is sure to be it.
    faults::run_before_call(faults::point_of(faults::FsOp::Rename), 1, [&] { seen = names_in(folder.path()).at(0); });
    ASSERT_TRUE(replace_file_atomically(folder / "Relatorio.zdoc", "x").has_value());
    // For process 4242 this is ".Relatorio.zdoc.4242-". What follows the dash is left open, up to
    // the ending ".zelvotmp".
    const std::string prefix = ".Relatorio.zdoc." + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(seen.starts_with(prefix) && seen.ends_with(".zelvotmp")) << seen;
}

// The dialogs' filters and the names they suggest are words the person reads, in the active
// locale.
TEST(EditorDialogs, NameFiltersAndSuggestedFilesInTheActiveLocale) {
    // The Portuguese file names come without accents although the filter name keeps them, while
    // the Japanese names keep their own script in both.
    const struct {
        std::string_view locale;
        EditorKind kind;
        std::string filter;
        std::string suggested;
        std::string export_filter;  // of an export to .docx
        std::string unnamed_export;
    } cases[] = {
        {"de-DE", EditorKind::Document, "Zelvo-Dokument", "Unbenanntes Dokument.zdoc", "Word-Dokument", "Export.pdf"},
        {"de-DE", EditorKind::Pdf, "Zelvo-PDF-Projekt", "Unbenanntes PDF-Projekt.zpdf", "Word-Dokument", "Export.pdf"},
        {"ja-JP", EditorKind::Sheet, "Zelvo スプレッドシート", "無題のスプレッドシート.zsheet", "Word文書",
         "エクスポート.pdf"},
        {"pt-PT", EditorKind::Slides, "Apresentação Zelvo", "Apresentacao sem titulo.zslides", "Documento Word",
         "exportacao.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ASSERT_TRUE(i18n::set_locale(std::string(c.locale)));
        const auto dialog = save_as_dialog(c.kind);
        EXPECT_EQ(dialog.filter.name, c.filter);
        EXPECT_EQ(dialog.suggested_name, c.suggested);
        EXPECT_EQ(export_filter_name(EditorExportFormat::Docx), c.export_filter);
        // A name of one space has nothing left after cleaning, so the export falls back to the
        // default name of the locale.
        EXPECT_EQ(export_file_name(" ", EditorExportFormat::Pdf), c.unnamed_export);
    }
    // The locale outlives this test. Tests that run later in the same process, such as the one
    // that expects "JPEG image", compare English texts.
    ASSERT_TRUE(i18n::set_locale("en-US"));
}

TEST(ExportFileName, CleansTheSuggestedName) {
    // The name is what follows the last slash or backslash, and its extension gives way to that of
    // the format. ".bashrc" loses its leading dot and is not taken for a bare extension. When
    // nothing is left, as with "..." or a path that ends in a separator, the name is "export".
    const struct {
        std::string suggested;
        EditorExportFormat format;
        // The stem stops at 96 characters, and the end is trimmed after the cut: 95 letters, a
        // space and "y" are cut to 95 letters and a space, and then the space goes too. The bytes
        // C2 85 are the control character U+0085 and are dropped like the byte 01.
        std::string name;
    } cases[] = {
        {"", EditorExportFormat::Pdf, "export.pdf"},
        {"C:\\Users\\ana\\Relatório final.docx", EditorExportFormat::Pdf, "Relatório final.pdf"},
        {"/home/ana/Relatório final.docx", EditorExportFormat::Pdf, "Relatório final.pdf"},
        {".bashrc", EditorExportFormat::Txt, "bashrc.txt"},
        {"a<b>c:d", EditorExportFormat::Txt, "abcd.txt"},
        {"...", EditorExportFormat::Md, "export.md"},
        {"pasta\\", EditorExportFormat::Md, "export.md"},
        {std::string(200, 'z'), EditorExportFormat::Html, std::string(96, 'z') + ".html"},
        {std::string(95, 'z') + " y", EditorExportFormat::Csv, std::string(95, 'z') + ".csv"},
        {"  nota\x01\xC2\x85 . ", EditorExportFormat::Tsv, "nota.tsv"},
        {"foto", EditorExportFormat::Jpeg, "foto.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        EXPECT_EQ(export_file_name(c.suggested, c.format), c.name);
    }
    EXPECT_EQ(export_filter_name(EditorExportFormat::Jpeg), "JPEG image");
    // The reserved characters and DEL go, while the two bytes of "é" stay: only single unwanted
    // characters are removed, not everything outside ASCII.
    EXPECT_EQ(strip_unsafe_name_chars("a|b?c*d\"e\x7F"
                                      "é"),
              "abcdeé");
}

}  // namespace
}  // namespace zelvo::editor
