#pragma once
// The on-disk journal of an archive import's placement, so that a process killed while
// originals wait in the recovery folder leaves a map of where each belongs.
//
// "placement.journal" in the recovery folder, made with it: a first line naming the
// destination (its folder name as hexadecimal bytes, beside the recovery folder), then one
// line per original, {"slot", "relativePath", "device", "inode"}, appended and flushed before
// that original is moved aside (device and inode name the file that is put in its place, so
// that a repair removes nothing else; a path that is not UTF-8 carries its bytes in
// "relativePathBytes"), a line {"placedAs", "device", "inode"} when the file placed is
// another (a copy across volumes), and {"placed": true} once every file is in place (the originals are then
// superseded and only the working folders remain to be removed). Each
// line is one compact JSON object; a line cut short by a crash ends the reading (its original
// had not moved yet). The import holds an exclusive lock on the journal while it runs, which
// the system drops when the process ends however it ends, so a journal that can be locked
// belongs to an import that is over.
//
// An import also leaves a note in the hub's data folder, named by its token and naming the
// folder it works beside, so that the next start finds the journals without knowing the
// destinations. Only a journal whose token has a note is this hub's: a repair acts on no other,
// and only in a folder that is its user's own and open to no one else for writing, since
// anyone who can write beside a destination could plant one.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/unique_fd.hpp"

namespace zelvo::apps::backup {

inline constexpr std::string_view placement_journal_name = "placement.journal";

// A file by its device and inode, as the placement leaves it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// What is at `name` in the open folder, without following a link; none when nothing is.
[[nodiscard]] std::optional<FileIdentity> identity_at(int folder, const std::string& name);

class PlacementJournal {
public:
    // Creates the journal in the recovery folder (it must not exist), locked, with its first
    // line flushed and the folder's new name made durable.
    [[nodiscard]] static std::expected<PlacementJournal, std::error_code> create(
        const std::filesystem::path& recovery, const std::filesystem::path& destination);
    // One original's way aside and the file to be placed there, flushed before the caller
    // moves it.
    [[nodiscard]] std::expected<void, std::error_code> record(std::string_view relative_path, std::string_view slot,
                                                              FileIdentity placed);
    // The file placed over the last original recorded is not the one announced.
    [[nodiscard]] std::expected<void, std::error_code> record_placed_as(FileIdentity placed);
    // Every file is in place.
    [[nodiscard]] std::expected<void, std::error_code> record_placed();

private:
    explicit PlacementJournal(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// What a journal left behind says, read while its lock is held.
struct LeftJournal {
    struct Aside {
        std::string relative_path;
        std::string slot;                      // a file name in the recovery folder
        std::optional<FileIdentity> placed{};  // the file put in the original's place
    };
    std::filesystem::path destination{};
    std::filesystem::path recovery{};
    std::vector<Aside> asides{};  // in placement order
    bool placed = false;          // every file was in place
    UniqueFd lock{};              // held until the journal has been acted on
};

// The journals of this hub's imports beside `folder` that are over without having cleaned
// up: recovery folders of the import's own naming whose token is one of `tokens` (those the
// notes give for this folder), whose journal is unlocked, each folder and the journal owned
// by this process's user. None when `folder` is not that user's or others may write in it.
// A journal whose first line does not read names no destination and no original.
[[nodiscard]] std::vector<LeftJournal> find_left_journals(const std::filesystem::path& folder,
                                                          const std::set<std::string>& tokens);
// The token of a recovery folder's name.
[[nodiscard]] std::string recovery_token_of(const std::filesystem::path& recovery);

// The payload folder that goes with a recovery folder.
[[nodiscard]] std::filesystem::path payload_of(const std::filesystem::path& recovery);

// The note of one import in `notes` (named by its token) holding the folder it works beside;
// written and flushed, removed by the caller when the import is over.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> write_import_note(
    const std::filesystem::path& notes, std::string_view token, const std::filesystem::path& beside);
// The folders the notes name, each with its note's path (empty when it does not read).
struct ImportNote {
    std::filesystem::path note;
    std::filesystem::path beside;
};
[[nodiscard]] std::vector<ImportNote> read_import_notes(const std::filesystem::path& notes);
// The tokens of the notes that name `beside`.
[[nodiscard]] std::set<std::string> tokens_beside(const std::vector<ImportNote>& notes,
                                                  const std::filesystem::path& beside);

}  // namespace zelvo::apps::backup
