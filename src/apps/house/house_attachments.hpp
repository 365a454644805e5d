#pragma once
// A document's view with the state of its file, and the release of its file when the document
// leaves its item: a reference never touches the user's file; an internal copy stays on the
// disk unless its removal is asked for.
//
// Only the inventory's own copy is ever removed: a regular file directly inside the
// attachments folder (compared with links resolved) whose name has the form the inventory
// gives its copies (up to 64 ASCII letters, digits or "-", ".", 1 to 8 ASCII letters or
// digits), opened beneath that folder without following links. A stored location anywhere
// else, a link, a folder or another name is released as a kept copy: an imported record
// cannot steer a deletion.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "apps/house/house_records.hpp"
#include "apps/house/house_requests.hpp"
#include "apps/house/house_views.hpp"

namespace zelvo::apps::house {

// Whether a path names a file now: links followed, a folder is not one.
[[nodiscard]] bool names_existing_file(const std::filesystem::path& path);

// The view of one document; a reference's file is looked for (links followed, a folder is
// not the file).
[[nodiscard]] AttachmentView build_attachment_view(const Attachment& attachment);

struct ReleasedFile {
    std::string_view sentence;            // a fixed sentence in the reference locale
    bool internal_copy_released = false;  // an internal copy let go with its removal asked for
};

// Releases the document's file as above; a copy already gone counts as released. A removal
// that fails gives the system's error.
[[nodiscard]] std::expected<ReleasedFile, std::error_code> release_attachment_file(
    const Attachment& attachment, InternalCopyDisposal disposal, const std::filesystem::path& attachments_folder);

// The name of a document's internal copy: the attachment id's ASCII letters, digits and "-"
// (at most 64), ".", and the picked name's extension's ASCII letters and digits (at most 8)
// in lower case, "bin" when none is left: doc-00ff00ff00ff00ff-12.pdf.
[[nodiscard]] std::string internal_copy_name(std::string_view attachment_id, const std::filesystem::path& picked);

namespace texts {
// backend.text.houseAttachments.*
inline constexpr std::string_view reference_released =
    "A referência foi removida da ficha. O ficheiro original continua exatamente onde estava.";
inline constexpr std::string_view copy_kept =
    "A ficha deixou de mostrar este documento. A cópia guardada pelo Zelvo continua no disco.";
inline constexpr std::string_view copy_deleted =
    "A cópia guardada pelo Zelvo foi apagada. Nenhum ficheiro teu foi alterado.";
}  // namespace texts

}  // namespace zelvo::apps::house
