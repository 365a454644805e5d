#pragma once
// Tags on files of the chosen base folders: the `tags` collection of the files store, one
// record per tagging, listed with whether each tagged file is still the one that was
// tagged. Every answer is the whole list after the command, as rows.
//
// The tag commands take no lock of the files state: each change loads the collection and
// saves it over the revision it read, so of two concurrent changes the second fails with
// the record store's text and writes nothing. Records that do not read are left out of the
// list and dropped from the file at the next change.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "apps/files/files_records.hpp"
#include "apps/files/files_requests.hpp"

namespace zelvo::apps {
class HandleStore;
}  // namespace zelvo::apps

namespace zelvo::apps::files {

class FilesState;

// A tag has 1 to 48 characters after trimming; at most 5000 tags are kept.
inline constexpr std::size_t max_tag_characters = 48;
inline constexpr std::size_t max_tags = 5000;

// The rows of the stored tags. Fails with the record store's text.
[[nodiscard]] std::expected<std::vector<TagStatus>, std::string> list_tags(const FilesState& files);

// Checks in this order: the selection revision, the file handle, the stored tags, the tag
// text (trimmed: empty, too long), the count, the file's metadata. The new record takes
// the largest stored id + 1 and `now_ms` as its time.
[[nodiscard]] std::expected<std::vector<TagStatus>, std::string> add_tag(FilesState& files, const HandleStore& handles,
                                                                         const AddTagRequest& request,
                                                                         std::int64_t now_ms);

// Removes every record with the id; "This tag no longer exists." when there is none.
[[nodiscard]] std::expected<std::vector<TagStatus>, std::string> remove_tag(const FilesState& files,
                                                                            std::uint64_t tag_id);

}  // namespace zelvo::apps::files
