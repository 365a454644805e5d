/*
 * Decides what happens to a document's file and how that file is described to the interface. A
 * view looks at the disk only for references. A release ends early for references and for copies
 * that are to be kept, and reaches the disk only through remove_own_copy. The naming and the
 * deletion depend on each other: internal_copy_name makes names that has_copy_name_form must
 * accept, or a copy could never be deleted. Nothing here holds state, so each answer reflects the
 * disk at the moment of the call.
 */
#include "apps/house/house_attachments.hpp"

#include <cerrno>
#include <cstddef>

#include <fcntl.h>

#include "apps/house/house_model_texts.hpp"
#include "apps/shared/beneath.hpp"
#include "core/file_ops.hpp"
#include "core/text.hpp"

namespace zelvo::apps::house {

namespace {

// Both limits serve naming and recognition alike. Lowering one would make longer names already on
// the disk fail the form check, and those copies would then be kept even when their removal is
// asked for.
constexpr std::size_t max_copy_stem = 64;
constexpr std::size_t max_copy_extension = 8;

// Plain ranges do not depend on the C locale, and the bytes of non-ASCII UTF-8 characters fall
// outside all three.
bool is_ascii_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// "<stem>.<extension>" as the inventory names its copies.
bool has_copy_name_form(std::string_view name) {
    // The split is at the first dot, so "doc-1.tar.gz" gives the extension "tar.gz", which the
    // second dot then disqualifies.
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view stem = name.substr(0, dot);
    const std::string_view extension = name.substr(dot + 1);
    if (stem.size() > max_copy_stem || extension.empty() || extension.size() > max_copy_extension) return false;
    for (const char c : stem)
        if (!is_ascii_letter_or_digit(c) && c != '-') return false;
    for (const char c : extension)
        if (!is_ascii_letter_or_digit(c)) return false;
    return true;
}

// weakly_canonical also accepts paths whose last parts do not exist, so a missing attachments
// folder can still match here. A path that cannot be resolved counts as a different folder.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code a_error;
    std::error_code b_error;
    const std::filesystem::path resolved_a = std::filesystem::weakly_canonical(a, a_error);
    const std::filesystem::path resolved_b = std::filesystem::weakly_canonical(b, b_error);
    return !a_error && !b_error && resolved_a == resolved_b;
}

bool is_gone(std::error_code error) { return error == std::errc::no_such_file_or_directory; }

// Errors that say the name is not a plain file of ours: a link, a folder, anything else.
bool is_not_our_file(std::error_code error) {
    // With O_NOFOLLOW, opening a symbolic link fails with the "too many links" error, so a link
    // ends up here and not among the real failures.
    return error == std::errc::too_many_symbolic_link_levels || error == std::errc::is_a_directory ||
           error == std::errc::invalid_argument || error == std::errc::not_a_directory;
}

// NotOurs is an ordinary outcome, not an error: the release goes on and reports a kept copy.
enum class Removal : std::uint8_t { Removed, NotOurs };

std::expected<Removal, std::error_code> remove_own_copy(const std::filesystem::path& location,
                                                        const std::filesystem::path& attachments_folder) {
    const std::filesystem::path name = location.filename();
    // The absolute check keeps the working directory from deciding which file is meant. A location
    // ending in a slash has an empty file name, which fails the name form.
    if (!location.is_absolute() || !has_copy_name_form(name.native()) ||
        !same_folder(location.parent_path(), attachments_folder))
        return Removal::NotOurs;
    auto folder = open_folder_beneath(attachments_folder, "", CreateMissing::No);
    if (!folder) {
        if (is_gone(folder.error())) return Removal::Removed;
        return std::unexpected(folder.error());
    }
    // The opened file is not read: opening it shows what the name stands for before anything is
    // removed. Both this and the removal go through the folder opened above.
    auto file = file_ops::open_regular(folder->get(), name, O_NOFOLLOW);
    if (!file) {
        if (is_gone(file.error())) return Removal::Removed;
        if (is_not_our_file(file.error())) return Removal::NotOurs;
        return std::unexpected(file.error());
    }
    auto removed = file_ops::remove_file_at(folder->get(), name);
    // The file may disappear between the open and the removal; that still gives the result asked
    // for.
    if (!removed && !is_gone(removed.error())) return std::unexpected(removed.error());
    return Removal::Removed;
}

// A missing internal copy is not reported as broken, since its location is not checked.
AttachmentReferenceState reference_state(const Attachment& attachment) {
    if (attachment.mode == AttachmentMode::InternalCopy) return AttachmentReferenceState::NotApplicable;
    return names_existing_file(attachment.location) ? AttachmentReferenceState::Present
                                                    : AttachmentReferenceState::Broken;
}

}  // namespace

bool names_existing_file(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Anything that exists and is not a folder passes, even a device or socket. A path whose
    // status cannot be read answers false, so its reference shows as broken.
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string internal_copy_name(std::string_view attachment_id, const std::filesystem::path& picked) {
    std::string extension;
    const std::filesystem::path dotted = picked.extension();
    // "Scan.PDF" gives ".PDF" and then "pdf". An extension that is not valid UTF-8 is dropped
    // whole and becomes "bin".
    if (is_valid_utf8(dotted.native()))
        extension = ascii_lowercase(copy_name_extension(dotted.native(), max_copy_extension));
    if (extension.empty()) extension = "bin";
    return copy_name_stem(attachment_id, max_copy_stem) + "." + extension;
}

AttachmentView build_attachment_view(const Attachment& attachment) {
    return AttachmentView{.id = attachment.id,
                          .item_id = attachment.item_id,
                          .role = attachment.role,
                          .mode = attachment.mode,
                          .label = attachment.label,
                          .bytes = attachment.bytes,
                          .reference_state = reference_state(attachment),
                          .added_at_ms = attachment.added_at_ms};
}

std::expected<ReleasedFile, std::error_code> release_attachment_file(const Attachment& attachment,
                                                                     InternalCopyDisposal disposal,
                                                                     const std::filesystem::path& attachments_folder) {
    if (attachment.mode == AttachmentMode::Reference) return ReleasedFile{texts::reference_released, false};
    const ReleasedFile kept{texts::copy_kept, false};
    if (disposal == InternalCopyDisposal::KeepInternalCopies) return kept;
    auto removal = remove_own_copy(attachment.location, attachments_folder);
    if (!removal) return std::unexpected(removal.error());
    // The removal was asked for but declined, so the answer is the kept sentence with the flag
    // false, not an error.
    if (*removal == Removal::NotOurs) return kept;
    return ReleasedFile{texts::copy_deleted, true};
}

}  // namespace zelvo::apps::house
