#pragma once
// The editor's refusals: those of the session table, those of the native container, and the
// file errors that carry both. Each says itself in one text: most are Portuguese sentences
// the catalogue holds, said in the active locale when the message is made; the few with a
// number are keyed catalogue messages.
#include <cstdint>
#include <variant>

#include "core/message.hpp"

namespace zelvo::editor {

struct EditorSessionError {
    enum class Code : std::uint8_t {
        SessionNotFound,
        KindMismatch,
        StaleRevision,  // expected, current
        NoDestination,
        ImportedFile,
        RevisionExhausted,
        InvalidDocumentId,
        TooManySessions,  // maximum
        IdentityUnavailable,
        StateUnavailable,
    };
    Code code = Code::SessionNotFound;
    std::uint64_t expected = 0;  // StaleRevision: the revision the caller gave
    std::uint64_t current = 0;   // StaleRevision: the session's
    std::uint64_t maximum = 0;   // TooManySessions: how many sessions may be open at once

    [[nodiscard]] Message message() const;
    friend bool operator==(const EditorSessionError&, const EditorSessionError&) = default;
};

struct NativeFormatError {
    enum class Code : std::uint8_t {
        NotAContainer,
        ContainerTooLarge,
        EntryCountOutOfRange,
        ForeignEntry,
        DuplicateEntry,
        PathEscape,
        SymbolicLink,
        ExcessiveExpansion,
        EntryTooLarge,
        MissingManifest,
        MissingContent,
        InvalidManifest,
        ManifestTooLarge,
        ContentTooLarge,
        ContentNotUtf8,
        ContentNotJson,
        ContentHashMismatch,
        AssetHashMismatch,
        AssetListMismatch,
        TooManyAssets,
        AssetTooLarge,
        AssetTypeNotAllowed,
        WrongEditorKind,
        FutureSchema,  // schema_version
        WriteFailed,
    };
    Code code = Code::NotAContainer;
    std::uint32_t schema_version = 0;

    [[nodiscard]] Message message() const;
    friend bool operator==(const NativeFormatError&, const NativeFormatError&) = default;
};

// The refusals of the editor's file operations that stand alone, in the order of their texts.
enum class FileRefusal : std::uint8_t {
    MacroFile,
    UnsupportedType,
    ReadFailed,
    FileTooLarge,
    DestinationKindMismatch,
    InvalidDestination,
    SaveFailed,
    DataFolderUnavailable,
    LocalDataDamaged,
    RecoveryCopyMissing,
    RecentEntryMissing,
    InvalidContent,
    InvalidFolderToken,
    BatchFolderGone,
    InvalidItemCount,
    BatchPayloadTooLarge,
    BatchOperationMissing,
    BatchBusy,
    // Keyed texts, which offer Save As:
    ChangedOnDisk,  // another program changed, replaced or removed the file since it was read or written
    LinkAtName,     // the file's name holds a symbolic link
};

// A native file of a newer schema than this editor reads.
struct FutureSchema {
    std::uint32_t schema_version = 0;
    friend bool operator==(const FutureSchema&, const FutureSchema&) = default;
};

// Every refusal of a file operation; a session or container refusal keeps its own text.
struct EditorFileError {
    std::variant<FileRefusal, EditorSessionError, NativeFormatError, FutureSchema> cause;

    // Implicit, so that an operation returns any of them as its file error.
    EditorFileError(FileRefusal refusal) : cause(refusal) {}
    EditorFileError(EditorSessionError error) : cause(error) {}
    EditorFileError(NativeFormatError error) : cause(error) {}
    EditorFileError(FutureSchema schema) : cause(schema) {}

    [[nodiscard]] Message message() const;
    friend bool operator==(const EditorFileError&, const EditorFileError&) = default;
};

}  // namespace zelvo::editor
