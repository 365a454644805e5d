/*
 * Keeps an append-only journal of the originals an import sets aside, and finds such journals
 * again after the import has ended. PlacementJournal::create opens and locks the file; each later
 * record call appends one flushed line, with record_placed as the last. On the way back,
 * read_import_notes and tokens_beside give the tokens for a folder, and find_left_journals uses
 * them to choose recovery folders, try each lock and parse the lines. The lock joins the two
 * halves: a running import holds it, and a journal that is found hands it to the caller.
 */
#include "apps/backup/import_journal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

#include <nlohmann/json.hpp>

namespace zelvo::apps::backup {

namespace fs = std::filesystem;

namespace {

// A recovery folder's name is this prefix, 32 lowercase hexadecimal digits and the recovery
// suffix. The payload folder differs only in its suffix, so payload_of can derive one name from
// the other.
constexpr std::string_view working_prefix = ".zelvo-import-";
constexpr std::string_view recovery_suffix = ".recovery";
constexpr std::string_view payload_suffix = ".payload";
constexpr std::size_t token_digits = 32;

// The newline ends the text on purpose: parse_journal takes a line only when it finds one, so a
// write cut short is not read. Success means the line was also synced, and only then may the
// caller move files.
std::expected<void, std::error_code> append_line(int fd, const json::Value& line) {
    auto text = json::write_compact(line);
    if (!text) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    TRY_VOID(file_ops::write_all(fd, *text + "\n"));
    return file_ops::sync(fd);
}

// A view of the text's own storage, so the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

json::Value identity_members(json::Value line, FileIdentity identity) {
    line["device"] = identity.device;
    line["inode"] = identity.inode;
    return line;
}

std::optional<FileIdentity> identity_in(const json::Value& line) {
    const auto device = line.find("device");
    const auto inode = line.find("inode");
    // Both numbers or nothing. A negative, fractional or quoted value gives none, and the
    // original's line still counts, only without a known placed file.
    if (device == line.end() || inode == line.end() || !device->is_number_unsigned() || !inode->is_number_unsigned())
        return std::nullopt;
    return FileIdentity{device->get<std::uint64_t>(), inode->get<std::uint64_t>()};
}

// A path as a line holds it: its bytes when it carries them, else its text.
std::optional<std::string> relative_path_in(const json::Value& line) {
    // The bytes win because the text beside them is lossy. If they are malformed the text is not
    // used instead, as it could name a different file.
    if (const auto bytes = line.find("relativePathBytes"); bytes != line.end()) {
        if (!bytes->is_string()) return std::nullopt;
        const auto decoded = decode_hex(bytes->get<std::string>());
        if (!decoded) return std::nullopt;
        return std::string(decoded->begin(), decoded->end());
    }
    const auto text = line.find("relativePath");
    if (text == line.end() || !text->is_string()) return std::nullopt;
    return text->get<std::string>();
}

// Owned by this process's user, and for a folder open to no one else for writing.
bool is_own(const struct stat& facts) { return facts.st_uid == ::geteuid(); }
bool is_own_private_folder(const fs::path& folder) {
    struct stat facts {};
    // The NUL test goes first because c_str() would stop there and name another path. lstat judges
    // a link itself, so a link to a folder fails S_ISDIR. Mode 0755 passes; 0775 does not, for its
    // group write bit.
    return !file_ops::has_nul_byte(folder) && ::lstat(folder.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode) &&
           is_own(facts) && (facts.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The token of a recovery folder's name, or none when the name is not of an import.
std::optional<std::string_view> recovery_token(std::string_view name) {
    if (!name.starts_with(working_prefix) || !name.ends_with(recovery_suffix)) return std::nullopt;
    // The prefix ends in a dash and the suffix holds none, so the two cannot overlap: a name that
    // passed both tests has at least 14 + 9 characters and the subtraction cannot wrap. The view
    // returned points into the caller's name.
    const std::string_view token =
        name.substr(working_prefix.size(), name.size() - working_prefix.size() - recovery_suffix.size());
    if (token.size() != token_digits || token.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return std::nullopt;
    return token;
}

// The whole text of an open file, from its start.
std::optional<std::string> read_all(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const auto got = file_ops::read_some(fd, buffer, sizeof buffer);
        // Drops what was read so far, so that part of a journal is not taken for all of it.
        if (!got) return std::nullopt;
        if (*got == 0) return text;
        text.append(buffer, *got);
    }
}

// The journal's lines up to the first that does not read whole; no destination when even the
// first does not (the import ended before it named one).
std::optional<LeftJournal> parse_journal(std::string_view text, const fs::path& recovery) {
    LeftJournal left{.recovery = recovery};
    bool first = true;
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
        const auto line = json::parse(text.substr(0, end));
        // Ends the reading but keeps the asides gathered so far.
        if (!line || !line->value().is_object()) break;
        const json::Value& value = line->value();
        if (first) {
            const auto name = value.find("name");
            // A first line that parses but gives no usable name rejects the journal, whereas one
            // that does not parse leaves a result with an empty destination.
            if (name == value.end() || !name->is_string()) return std::nullopt;
            const auto bytes = decode_hex(name->get<std::string>());
            if (!bytes || bytes->empty()) return std::nullopt;
            const std::string folder_name(bytes->begin(), bytes->end());
            // The name must be a single path component; with ".." or a slash the destination would
            // fall outside the folder that holds the recovery folder.
            if (folder_name == "." || folder_name == ".." || folder_name.find('/') != std::string::npos ||
                folder_name.find('\0') != std::string::npos)
                return std::nullopt;
            left.destination = recovery.parent_path() / folder_name;
            first = false;
            continue;
        }
        if (value.contains("placed")) {
            left.placed = true;
            break;
        }
        if (value.contains("placedAs")) {
            // Amends the latest aside: recorded with inode 10 and followed by a placedAs line with
            // inode 20, it ends with 20. Without an aside before it the line is skipped.
            if (!left.asides.empty()) left.asides.back().placed = identity_in(value);
            continue;
        }
        const auto slot = value.find("slot");
        const auto relative = relative_path_in(value);
        if (slot == value.end() || !relative || !slot->is_string()) break;
        left.asides.push_back({*relative, slot->get<std::string>(), identity_in(value)});
    }
    return left;
}

}  // namespace

std::expected<PlacementJournal, std::error_code> PlacementJournal::create(const fs::path& recovery,
                                                                          const fs::path& destination) {
    // O_EXCL refuses a journal that already exists, O_APPEND puts each line at the end, and
    // O_NOFOLLOW refuses a link under this name.
    auto fd = TRY(file_ops::open_file(recovery / placement_journal_name,
                                      O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Taken before the first line is written. It does not wait: a lock held elsewhere fails the
    // creation at once.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(file_ops::errno_code(errno));
    // The destination must not end in a slash, since filename() would then be empty and
    // parse_journal refuses an empty name. Only the hexadecimal form is read back; the lossy one
    // is for people.
    const std::string name = destination.filename().native();
    TRY_VOID(append_line(
        fd.get(), json::Value::object({{"destination", utf8_lossy(name)}, {"name", hex_lower(bytes_of(name))}})));
    // Syncing the file does not cover its entry in the folder, which could otherwise be lost in a
    // crash.
    TRY_VOID(file_ops::sync_folder(recovery));
    return PlacementJournal(std::move(fd));
}

std::expected<void, std::error_code> PlacementJournal::record(std::string_view relative_path, std::string_view slot,
                                                              FileIdentity placed) {
    json::Value line = json::Value::object({{"slot", std::string(slot)}, {"relativePath", utf8_lossy(relative_path)}});
    // A path of the letter a and the byte E9 is not UTF-8, so it also carries "61e9", from which
    // relative_path_in restores it exactly.
    if (!is_valid_utf8(relative_path)) line["relativePathBytes"] = hex_lower(bytes_of(relative_path));
    return append_line(fd_.get(), identity_members(std::move(line), placed));
}

// Call it before the next record, because the reader applies this line to the last original
// listed.
std::expected<void, std::error_code> PlacementJournal::record_placed_as(FileIdentity placed) {
    return append_line(fd_.get(), identity_members(json::Value::object({{"placedAs", true}}), placed));
}

std::optional<FileIdentity> identity_at(int folder, const std::string& name) {
    struct stat facts {};
    // Any failure of the lookup gives none, not just an absent name.
    if (file_ops::has_nul_byte(name) || ::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(facts.st_dev), static_cast<std::uint64_t>(facts.st_ino)};
}

// Must be the last line, as parse_journal stops at it.
std::expected<void, std::error_code> PlacementJournal::record_placed() {
    return append_line(fd_.get(), json::Value::object({{"placed", true}}));
}

std::vector<LeftJournal> find_left_journals(const fs::path& folder, const std::set<std::string>& tokens) {
    std::vector<LeftJournal> found;
    if (tokens.empty() || !is_own_private_folder(folder)) return found;
    std::error_code unlisted;
    // The error_code forms do not throw: a listing that fails ends the loop and what was found
    // until then is returned.
    for (fs::directory_iterator it(folder, unlisted); !unlisted && it != fs::directory_iterator();
         it.increment(unlisted)) {
        const fs::path recovery = it->path();
        const std::string name = recovery.filename().native();
        const auto token = recovery_token(name);
        if (!token || !tokens.contains(std::string(*token)) || !is_own_private_folder(recovery)) continue;
        auto fd = file_ops::open_file(recovery / placement_journal_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat facts {};
        // Asks the open descriptor, not the path, so the answer is about the very file that is
        // read below even if the name changes meanwhile.
        if (!fd || ::fstat(fd->get(), &facts) != 0 || !S_ISREG(facts.st_mode) || !is_own(facts)) continue;
        if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) continue;  // its import still runs
        const auto text = read_all(fd->get());
        auto left = text ? parse_journal(*text, recovery) : std::nullopt;
        if (!left) continue;
        // The lock goes with the descriptor; closing it here would release the journal before the
        // caller has acted on it. Skipped journals are released as fd goes out of scope.
        left->lock = std::move(*fd);
        found.push_back(std::move(*left));
    }
    return found;
}

std::string recovery_token_of(const fs::path& recovery) {
    const std::string name = recovery.filename().native();
    // Empty when the name is not of the expected form.
    return std::string(recovery_token(name).value_or(""));
}

fs::path payload_of(const fs::path& recovery) {
    std::string name = recovery.filename().native();
    // Cuts by length without looking at the ending, so the caller must pass a recovery folder. A
    // name shorter than the suffix would wrap the position and make replace throw.
    name.replace(name.size() - recovery_suffix.size(), recovery_suffix.size(), payload_suffix);
    return recovery.parent_path() / name;
}

std::expected<fs::path, std::error_code> write_import_note(const fs::path& notes, std::string_view token,
                                                           const fs::path& beside) {
    TRY_VOID(file_ops::create_folders(notes));
    const fs::path note = notes / std::string(token);
    auto fd = TRY(file_ops::open_file(note, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The bare path with no newline, because read_import_notes takes the entire content as the
    // path.
    TRY_VOID(file_ops::write_all(fd.get(), beside.native()));
    TRY_VOID(file_ops::sync(fd.get()));
    // Closed by hand so that an error at close is reported, where a destructor could not return
    // it.
    TRY_VOID(file_ops::close_file(fd));
    TRY_VOID(file_ops::sync_folder(notes));
    return note;
}

std::vector<ImportNote> read_import_notes(const fs::path& notes) {
    std::vector<ImportNote> found;
    std::error_code unlisted;
    for (fs::directory_iterator it(notes, unlisted); !unlisted && it != fs::directory_iterator();
         it.increment(unlisted)) {
        auto fd = file_ops::open_file(it->path(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const auto text = fd ? read_all(fd->get()) : std::nullopt;
        // A note that does not read is still listed, with an empty path, so the caller learns that
        // it exists.
        found.push_back({it->path(), text ? fs::path(*text) : fs::path()});
    }
    return found;
}

std::set<std::string> tokens_beside(const std::vector<ImportNote>& notes, const fs::path& beside) {
    std::set<std::string> tokens;
    // Compares the spelling alone, without touching the disk: /a/./b matches /a/b, but links are
    // not resolved and a trailing slash still makes a difference. Unreadable notes are passed
    // over.
    for (const ImportNote& note : notes)
        if (!note.beside.empty() && note.beside.lexically_normal() == beside.lexically_normal())
            tokens.insert(note.note.filename().native());
    return tokens;
}

}  // namespace zelvo::apps::backup
