/*
 * Turns tag commands into whole-list edits: the stored records are loaded, changed in memory and
 * written back in one piece. Each change works on a single StoredTags from load to save, because
 * the revision in it ties the write to the list that was read. Store errors are rendered to plain
 * text on the way out, so callers handle only strings.
 */
#include "apps/files/files_tags.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "apps/files/files_state.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::files {
namespace {

struct StoredTags {
    std::uint64_t revision = 0;
    std::vector<TagRecord> tags;
};

std::expected<StoredTags, std::string> load_tags(const FilesState& files) {
    auto stored = files.store().load_collection("tags");
    if (!stored) return std::unexpected(render(stored.error().message()));
    return StoredTags{stored->revision, read_tag_records(stored->records)};
}

// Saves under the revision from the load, then builds the rows from the list in memory without
// reading the store again.
std::expected<std::vector<TagStatus>, std::string> save_tags(const FilesState& files, const StoredTags& stored) {
    auto saved = files.store().save_collection("tags", stored.revision, write_tag_records(stored.tags));
    if (!saved) return std::unexpected(render(saved.error().message()));
    return tag_statuses(stored.tags);
}

// The count is the one before adding: with 4999 stored the tag passes and becomes number 5000,
// with 5000 it is refused.
std::expected<std::string, std::string> checked_tag_text(std::string_view text, std::size_t stored_count) {
    const std::string_view trimmed = trim_unicode_whitespace(text);
    if (trimmed.empty()) return std::unexpected(i18n::translate("backend.files.organise.tagNeedsName"));
    if (count_characters(trimmed) > max_tag_characters)
        return std::unexpected(i18n::translate_with("backend.files.organise.tagHasMaximumOf",
                                                    {{"mAXTAGNAMECHARS", std::to_string(max_tag_characters)}}));
    if (stored_count >= max_tags)
        return std::unexpected(i18n::translate_with("backend.files.organise.zelvoStoresMaximumOf",
                                                    {{"mAXTAGS", std::to_string(max_tags)}}));
    return std::string(trimmed);
}

}  // namespace

std::expected<std::vector<TagStatus>, std::string> list_tags(const FilesState& files) {
    return tag_statuses(TRY(load_tags(files)).tags);
}

std::expected<std::vector<TagStatus>, std::string> add_tag(FilesState& files, const HandleStore& handles,
                                                           const AddTagRequest& request, std::int64_t now_ms) {
    TRY_VOID(check_selection_revision(handles, request.revision));
    // Fails when no base folders were chosen yet; roots() hands out a copy, so no state lock is
    // held during the file work below.
    const std::filesystem::path path = TRY(resolve_file(handles, TRY(files.roots()), request.file_token));
    StoredTags stored = TRY(load_tags(files));
    std::string tag = TRY(checked_tag_text(request.tag, stored.tags.size()));
    // Size and modification time are kept in the record as the baseline for telling later whether
    // the file is still the tagged one.
    const auto identity = read_file_identity(path);
    if (!identity) return std::unexpected(i18n::translate("backend.files.organise.thisItemIsNo"));

    // An empty list gives id 1; ids 3 and 7 give 8. Once 7 is removed, the next id is 4, so an id
    // is unique within the list but not over time.
    std::uint64_t largest_id = 0;
    for (const TagRecord& record : stored.tags) largest_id = std::max(largest_id, record.id);
    stored.tags.push_back(TagRecord{largest_id + 1, std::move(tag), utf8_lossy(path.native()), path_display_name(path),
                                    identity->bytes, identity->modified_ms, now_ms});
    return save_tags(files, stored);
}

std::expected<std::vector<TagStatus>, std::string> remove_tag(const FilesState& files, std::uint64_t tag_id) {
    StoredTags stored = TRY(load_tags(files));
    // An unknown id returns before the save, so the stored collection is not rewritten.
    if (std::erase_if(stored.tags, [&](const TagRecord& record) { return record.id == tag_id; }) == 0)
        return std::unexpected(i18n::translate("backend.files.main.thisTagNoLonger"));
    return save_tags(files, stored);
}

}  // namespace zelvo::apps::files
