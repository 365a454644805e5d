/*
 * Inspects, extracts and creates zip archives in steps that a plan can run. inspect_zip_archive
 * judges the entries without writing, extraction_plan_items turns that listing into plan items,
 * and ExtractWorker finds each entry again through the item's id. Both workers share one order:
 * check, stage into a temporary path, verify that file, then commit it to the destination. Folder
 * entries pass through stage and verify untouched and are made at commit. For a new archive, the
 * source files are read while libzip closes it, so read errors and stops surface there.
 */
#include "apps/files/zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <memory>

#include <zip.h>

#include "apps/files/inside_roots.hpp"
#include "apps/files/worker_support.hpp"
#include "apps/shared/beneath.hpp"
#include "core/file_ops.hpp"
#include "core/paths.hpp"
#include "core/saturating.hpp"
#include "core/text_case.hpp"
#include "services/handles/picker.hpp"
#include "services/i18n/i18n.hpp"
#include "services/zip/zip_entry_names.hpp"

namespace zelvo::apps::files {
namespace {

constexpr std::uint64_t one_mebibyte = 1048576;
constexpr std::size_t max_entry_name_characters = 512;
constexpr std::size_t chunk_bytes = 65536;
// Bytes an entry may yield beyond its declared size before the copy is broken off. It does not
// admit longer entries, because verify asks for the exact size.
constexpr std::uint64_t growth_allowance = 1024;

// Shared by the refusal table, check and commit, so an occupied destination is described the same
// way before and during the run.
constexpr std::string_view destination_exists_text = "Já existe um ficheiro com este nome no destino.";

// The archive at path opened for reading: the file first (its error), then its directory.
struct OpenFailure {
    // True when the file opened but its zip directory could not be read; callers choose their text
    // by it.
    bool reading_directory = false;
    std::error_code error;
};
// The directory of the archive open at `file`, which the archive then owns.
std::expected<ZipArchive, OpenFailure> read_directory(UniqueFd file) {
    auto archive = open_zip_directory(std::move(file));
    if (!archive) return std::unexpected(OpenFailure{true, archive.error()});
    return std::move(*archive);
}

// Takes the result of an open, so both ways of opening an archive report failures in the same
// form.
std::expected<ZipArchive, OpenFailure> read_opened(std::expected<file_ops::RegularFile, std::error_code> file) {
    if (!file) return std::unexpected(OpenFailure{false, file.error()});
    return read_directory(std::move(file->fd));
}

std::expected<ZipArchive, OpenFailure> open_for_reading(const std::filesystem::path& path) {
    return read_opened(file_ops::open_regular(AT_FDCWD, path));
}

std::expected<ZipArchive, OpenFailure> open_in_roots_for_reading(std::span<const std::filesystem::path> roots,
                                                                 const std::filesystem::path& path) {
    return read_opened(open_regular_in_roots(roots, path));
}

// `bytes.size()` bytes of the file from `offset`; false when fewer could be read.
bool read_exactly(int fd, std::string& bytes, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread leaves the descriptor's own position alone, so the archive reader later receives
        // it as it was.
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        // An interrupted call is repeated with nothing counted. Zero means the file ended early,
        // which the next line treats as a failure.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Starts from the highest byte and shifts down: the bytes 34 12 with width 2 give 0x12, then
// 0x1234. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended. The caller
// must make sure that at + width lies within bytes.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The entry count the archive's end record declares (its zip64 record's when it has one),
// read with two small reads before any of the directory; nothing when no end record is
// found, and the reader then decides.
std::optional<std::uint64_t> declared_entry_count(int fd, std::uint64_t size) {
    constexpr std::size_t end_record = 22;
    constexpr std::size_t zip64_locator = 20;
    constexpr std::size_t zip64_record = 56;
    if (size < end_record) return std::nullopt;
    // The end record is followed by a comment whose length is a 16-bit number, so the record
    // starts within the last 22 + 65535 = 65557 bytes, or anywhere in a smaller file.
    std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(size, end_record + 65535)), '\0');
    if (!read_exactly(fd, tail, size - tail.size())) return std::nullopt;
    // Searches backwards from the last place where a whole record fits. The counter is lowered
    // before the body runs: with a tail of 22 bytes it starts at 1 and the body sees 0.
    for (std::size_t at = tail.size() - end_record + 1; at-- > 0;) {
        // The end record's comment runs to the end of the file.
        if (little_endian(tail, at, 4) != 0x06054b50 ||
            at + end_record + little_endian(tail, at + 20, 2) != tail.size())
            continue;
        // A zip64 locator, when present, stands directly before the end record. Without one, the
        // 16-bit count at offset 10 is the answer.
        if (at < zip64_locator || little_endian(tail, at - zip64_locator, 4) != 0x07064b50)
            return little_endian(tail, at + 10, 2);
        const std::uint64_t record_at = little_endian(tail, at - zip64_locator + 8, 8);
        std::string record(zip64_record, '\0');
        // The size is compared with 56 first, so the subtraction cannot wrap. The offset comes
        // from the file, so it must leave room for a whole record before anything is read there.
        if (size < zip64_record || record_at > size - zip64_record || !read_exactly(fd, record, record_at) ||
            little_endian(record, 0, 4) != 0x06064b50)
            return std::nullopt;
        return little_endian(record, 32, 8);
    }
    return std::nullopt;
}

using apps::NameTest;
using apps::SegmentTest;
constexpr std::array name_tests{NameTest::NotEmpty, NameTest::Length, NameTest::NoLeadingSeparator, NameTest::Segments,
                                NameTest::Depth};
constexpr std::array segment_tests{SegmentTest::NotParent, SegmentTest::NoControlCharacter,   SegmentTest::Length,
                                   SegmentTest::NoColon,   SegmentTest::NoTrailingDotOrSpace, SegmentTest::NotReserved};

// A backslash separates segments just as a slash does, so "a\b.txt" gives "a" and "b.txt". Dot
// segments are skipped, so a name such as "./" can pass with no components at all, a case the
// verdict handles separately.
apps::EntryNameRules entry_name_rules(std::size_t max_depth) {
    return {.tests = name_tests,
            .segment_tests = segment_tests,
            .backslash_separates = true,
            .dots = apps::DotSegments::Skip,
            .length_unit = apps::LengthUnit::Characters,
            .max_length = max_entry_name_characters,
            .max_segment_characters = max_segment_characters,
            .reserved = apps::ReservedNames::Windows,
            .max_depth = max_depth};
}

// Folds the problems found in a name into the fewer refusals a user is shown; both kinds of excess
// length become NameTooLong.
EntryRefusal name_refusal(apps::EntryNameProblem problem) {
    using enum apps::EntryNameProblem;
    switch (problem) {
        case TooLong:
        case SegmentTooLong: return EntryRefusal::NameTooLong;
        case Absolute: return EntryRefusal::AbsolutePath;
        case Colon: return EntryRefusal::DriveLetter;
        case ReservedName: return EntryRefusal::ReservedName;
        case TrailingDotOrSpace: return EntryRefusal::TrailingDotOrSpace;
        case TooDeep: return EntryRefusal::TooDeep;
        default: return EntryRefusal::ParentTraversal;  // empty, "..", or a control character
    }
}

// A folder between the destination and the target that is a link would carry the write
// elsewhere; the walk stops at the first name that does not exist yet.
bool link_on_the_way(const std::filesystem::path& destination, const std::vector<std::string>& components) {
    std::filesystem::path folder = destination;
    // The last component is the target itself and is left out: for a/b/c.txt the walk looks at a
    // and a/b. symlink_status does not follow links, so a dangling link is noticed too.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        folder /= components[i];
        std::error_code failed;
        const auto status = std::filesystem::symlink_status(folder, failed);
        if (failed || !std::filesystem::exists(status)) return false;
        if (std::filesystem::is_symlink(status)) return true;
    }
    return false;
}

// Compares the paths as text, without asking the file system, and runs in addition to the name
// rules.
bool escapes_textually(const std::filesystem::path& destination, const std::filesystem::path& target) {
    if (std::ranges::any_of(target, [](const std::filesystem::path& part) { return part == ".."; })) return true;
    // The prefix is made to end in exactly one slash, so that /out does not accept /outside/x. A
    // destination of "/" is stripped to nothing and becomes "/" again.
    std::string prefix = destination.native();
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    prefix += '/';
    return !target.native().starts_with(prefix);
}

// What the archive records about one entry, before any judgement. unix_mode is set only when the
// entry was made on Unix and its mode is not zero.
struct RawEntry {
    std::string name;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    std::optional<std::uint32_t> unix_mode;
};

std::expected<RawEntry, ArchiveOpenError> read_entry(zip_t* archive, zip_uint64_t index) {
    auto facts = read_zip_entry(archive, index);
    if (!facts) return std::unexpected(ArchiveOpenError{ArchiveOpenError::Code::CouldNotOpen, zip_strerror(archive)});
    RawEntry entry{std::move(facts->name), facts->compressed, facts->uncompressed, std::nullopt};
    if (facts->made_by == ZIP_OPSYS_UNIX && facts->mode_bits() != 0) entry.unix_mode = facts->mode_bits();
    return entry;
}

// Judges the entries of one archive, carrying the running total of uncompressed bytes from one to
// the next. Use a new object for each archive and pass the entries in order, since an entry's
// verdict can depend on those before it.
class Inspection {
public:
    Inspection(const std::filesystem::path& destination, const InspectionLimits& limits, bool overwrite,
               const struct stat& archive)
        : destination_(destination), limits_(limits), overwrite_(overwrite), archive_(archive) {}

    // Ids start at 1 while archive positions start at 0; reviewed_entries takes the one off again
    // to find the entry.
    ArchiveEntry judge(std::uint64_t position, const RawEntry& raw) {
        ArchiveEntry entry{
            position + 1,   raw.name,         std::nullopt, raw.name.ends_with('/') || raw.name.ends_with('\\'),
            raw.compressed, raw.uncompressed, std::nullopt, std::nullopt};
        entry.verdict = verdict(raw, entry);
        return entry;
    }
    [[nodiscard]] std::uint64_t total() const { return total_; }

private:
    // Returns the first refusal that applies, or nothing for an entry that may be extracted. It
    // also fills relative_path and target; a refused entry can have a relative_path but is left
    // without a target.
    std::optional<EntryRefusal> verdict(const RawEntry& raw, ArchiveEntry& entry) {
        using enum EntryRefusal;
        const auto components =
            apps::check_entry_name(raw.name, entry_name_rules(static_cast<std::size_t>(limits_.max_depth)));
        if (!components) return name_refusal(components.error().problem);
        // The mask keeps the file type bits of the Unix mode, and the value compared with is that
        // of a symbolic link.
        if (raw.unix_mode && (*raw.unix_mode & 0170000) == 0120000) return Symlink;
        if (raw.uncompressed > limits_.max_entry_bytes) return EntryTooLarge;
        // Small entries are exempt, because a short repetitive file may compress very well. The
        // zero test keeps the division defined. The quotient is rounded down: with a limit of 100,
        // 2,000,000 bytes packed into 19,900 give 100 and pass, while 19,000 give 105 and are
        // refused.
        if (raw.compressed != 0 && raw.uncompressed > one_mebibyte &&
            raw.uncompressed / raw.compressed > limits_.max_expansion_ratio)
            return SuspiciousExpansion;
        // The sum saturates, so huge declared sizes cannot wrap round to a small total. A refused
        // entry is not added: with a limit of 100 and a total of 80, an entry of 30 is refused and
        // a following one of 15 is accepted, making 95.
        const std::uint64_t sum = saturating_add(total_, raw.uncompressed);
        if (sum > limits_.max_total_bytes) return ArchiveTooLarge;
        total_ = sum;
        // A name made only of skipped segments stands for the destination itself. It is not
        // refused, but it has no target.
        if (components->empty()) return std::nullopt;

        std::filesystem::path relative;
        for (const auto& component : *components) relative /= component;
        entry.relative_path = relative.string();
        const std::filesystem::path target = destination_ / relative;
        if (escapes_textually(destination_, target) || link_on_the_way(destination_, *components))
            return EscapesDestination;
        // Tested before DestinationExists and regardless of overwrite_, so permission to overwrite
        // does not extend to the archive being read.
        if (!entry.is_directory && is_the_archive(target)) return ReplacesArchive;
        // An existing folder is no obstacle for a folder entry, which is why only files are
        // tested.
        if (!entry.is_directory && something_at(target) && !overwrite_) return DestinationExists;
        entry.target = target;
        return std::nullopt;
    }

    // Extracting onto the archive would replace the file the rest is read from.
    bool is_the_archive(const std::filesystem::path& target) const {
        // Compares device and inode rather than paths, so another spelling of the path or a hard
        // link to the archive is recognised as well.
        struct stat info {};
        return ::lstat(target.c_str(), &info) == 0 && info.st_dev == archive_.st_dev && info.st_ino == archive_.st_ino;
    }

    // The destination, limits and archive identity are held by reference and must outlive this
    // object.
    const std::filesystem::path& destination_;
    const InspectionLimits& limits_;
    bool overwrite_;
    const struct stat& archive_;
    std::uint64_t total_ = 0;
};

}  // namespace

std::string_view refusal_text(EntryRefusal refusal) {
    // Indexed by the numeric value of EntryRefusal, so the order must follow the enumerators. A
    // value beyond the table makes at() throw.
    static constexpr std::array<std::string_view, 15> texts{
        "Esta entrada tenta escrever num caminho absoluto.",
        "Esta entrada tenta sair da pasta de destino.",
        "Esta entrada tenta escrever noutra unidade ou num fluxo escondido do ficheiro.",
        "Esta entrada usa um nome reservado do Windows.",
        "Esta entrada termina em ponto ou espaço.",
        "Esta entrada é uma ligação e o Zelvo não a extrai.",
        "Esta entrada tem pastas encadeadas a mais.",
        "O nome desta entrada é demasiado comprido.",
        "Esta entrada é maior do que o limite do Zelvo.",
        "Esta entrada cresce demasiado ao ser descompactada e não vai ser extraída.",
        "O arquivo ultrapassa o tamanho total que o Zelvo extrai.",
        "O arquivo tem entradas a mais.",
        destination_exists_text,
        "Esta entrada acabaria fora da pasta de destino.",
        "Esta entrada substituiria o próprio arquivo que está a ser extraído.",
    };
    return texts.at(static_cast<std::size_t>(refusal));
}

// The detail stored with CouldNotOpen is not put into the message; the maximum is filled in only
// for the two limits.
Message ArchiveOpenError::message() const {
    switch (code) {
        case Code::OnlyZip: return Message::key("backend.files.archive.zelvoOnlyExtractsZip");
        case Code::DestinationNotFolder: return Message::key("backend.files.archive.chosenDestinationIsNot");
        case Code::TooManyEntries:
            return Message::key("backend.files.archive.archiveHasTooManyEntries",
                                {{"maximum", std::to_string(maximum)}});
        case Code::TooManyFiles:
            return Message::key("backend.files.archive.archiveHasTooManyFiles", {{"maximum", std::to_string(maximum)}});
        case Code::CouldNotOpen: break;
    }
    return Message::key("backend.files.archive.zelvoCouldNotOpen");
}

// Ignores case, so "Fotos.ZIP" is accepted. A file named just ".zip" is not, because the standard
// library treats a leading dot as part of the stem and reports no extension.
bool is_zip_path(const std::filesystem::path& path) {
    const std::filesystem::path extension = path.filename().extension();
    return !extension.empty() && unicode_lower(extension.string()) == ".zip";
}

// Opens the path and hands the open file to the overload below, which does the inspection.
std::expected<ArchiveListing, ArchiveOpenError> inspect_zip_archive(const std::filesystem::path& archive_path,
                                                                    const std::filesystem::path& destination,
                                                                    const InspectionLimits& limits, bool overwrite) {
    auto file = file_ops::open_regular(AT_FDCWD, archive_path);
    if (!file) return std::unexpected(ArchiveOpenError{ArchiveOpenError::Code::CouldNotOpen, file.error().message()});
    return inspect_zip_archive(std::move(*file), destination, limits, overwrite);
}

// Builds the listing from a file that is already open, taking over its descriptor. A refused entry
// is recorded and the listing goes on; an unreadable entry or an exceeded count ends the whole
// inspection with an error.
std::expected<ArchiveListing, ArchiveOpenError> inspect_zip_archive(file_ops::RegularFile file,
                                                                    const std::filesystem::path& destination,
                                                                    const InspectionLimits& limits, bool overwrite) {
    std::error_code failed;
    if (!std::filesystem::is_directory(destination, failed))
        return std::unexpected(ArchiveOpenError{ArchiveOpenError::Code::DestinationNotFolder, {}});
    const auto could_not_open = [](const std::error_code& error) {
        return std::unexpected(ArchiveOpenError{ArchiveOpenError::Code::CouldNotOpen, error.message()});
    };
    const auto too_many = [](ArchiveOpenError::Code code, std::uint64_t maximum) {
        return std::unexpected(ArchiveOpenError{.code = code, .detail = {}, .maximum = maximum});
    };
    // Taken before the descriptor is moved into the archive reader, and later compared with each
    // file target.
    struct stat identity {};
    if (::fstat(file.fd.get(), &identity) != 0) return could_not_open(file_ops::errno_code(errno));
    // The declared count is tested before libzip loads the directory, so an archive that announces
    // too many entries is refused without that work.
    const auto declared = declared_entry_count(file.fd.get(), file.size);
    if (declared && *declared > limits.max_entries)
        return too_many(ArchiveOpenError::Code::TooManyEntries, limits.max_entries);
    auto archive = read_directory(std::move(file.fd));
    if (!archive) return could_not_open(archive.error().error);
    // The count is tested again as libzip sees it, since the end record may have been missing or
    // may have stated another number. A negative result becomes 0.
    const auto count = static_cast<std::uint64_t>(std::max<zip_int64_t>(zip_get_num_entries(archive->get(), 0), 0));
    if (count > limits.max_entries) return too_many(ArchiveOpenError::Code::TooManyEntries, limits.max_entries);
    ArchiveListing listing;
    listing.destination = destination;
    Inspection inspection(destination, limits, overwrite, identity);
    std::uint64_t files = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto raw = read_entry(archive->get(), i);
        if (!raw) return std::unexpected(raw.error());
        ArchiveEntry entry = inspection.judge(i, *raw);
        // Folders do not use up the file limit, but refused files do. With a limit of 3, the
        // fourth file ends the inspection whatever its verdict.
        if (!entry.is_directory && ++files > limits.max_files)
            return too_many(ArchiveOpenError::Code::TooManyFiles, limits.max_files);
        ++(entry.verdict ? listing.refused : listing.extractable);
        listing.entries.push_back(std::move(entry));
    }
    // The sum of the entries that passed the size tests, including any refused afterwards because
    // of their target.
    listing.total_uncompressed_bytes = inspection.total();
    return listing;
}

namespace {

// Makes the plan item for one entry. It keeps the entry's id, which is how ExtractWorker finds the
// entry again.
PlanItem extraction_item(const ArchiveEntry& entry, const ArchiveListing& listing,
                         const std::filesystem::path& archive) {
    PlanItem item = PlanItem::create(entry.id, PlanAction::Extract, archive, entry.target);
    item.label = entry.stored_name;  // the entry, not the archive every item shares
    item.bytes = entry.uncompressed_bytes;
    // A refused entry still becomes an item, blocked with its reason, so the plan can show why it
    // is left out.
    if (entry.verdict) item.blocked_reason = i18n::translate_source_text(refusal_text(*entry.verdict));
    item.destination_root = listing.destination;
    return item;
}

// The folders a folder entry would create: extractable, and nothing at the target yet.
std::vector<const ArchiveEntry*> folders_to_create(const ArchiveListing& listing) {
    std::vector<const ArchiveEntry*> folders;
    for (const ArchiveEntry& entry : listing.entries)
        if (entry.is_directory && !entry.verdict && entry.target && !something_at(*entry.target))
            folders.push_back(&entry);
    // Depth is the number of slashes in the relative path: a/b/c has 2 and a has 0. A target is
    // set only after relative_path, so the filter above guarantees there is one to read.
    const auto depth = [](const ArchiveEntry* entry) { return std::ranges::count(*entry->relative_path, '/'); };
    // The deepest folders come first. Making a subfolder changes the modification time of the one
    // above, so a parent has to receive its recorded time after its children exist. Folders of
    // equal depth keep the archive's order.
    std::ranges::stable_sort(folders, std::ranges::greater{}, depth);
    return folders;
}

}  // namespace

// Files are listed before folders for the same reason: writing a file into a folder would change a
// time that had already been set, and restored permissions might forbid the write.
std::vector<PlanItem> extraction_plan_items(const ArchiveListing& listing, const std::filesystem::path& archive) {
    std::vector<PlanItem> items;
    for (const ArchiveEntry& entry : listing.entries)
        if (!entry.is_directory) items.push_back(extraction_item(entry, listing, archive));
    for (const ArchiveEntry* folder : folders_to_create(listing))
        items.push_back(extraction_item(*folder, listing, archive));
    return items;
}

// ---- extraction ----

namespace {

constexpr zip_uint16_t extended_timestamp_field = 0x5455;

// The modification time in the entry's extended timestamp field (its central copy, else its
// local one), when the field has one.
std::optional<std::int64_t> extended_timestamp(zip_t* archive, zip_uint64_t index) {
    for (const zip_flags_t where : {ZIP_FL_CENTRAL, ZIP_FL_LOCAL}) {
        zip_uint16_t length = 0;
        const zip_uint8_t* field =
            zip_file_extra_field_get_by_id(archive, index, extended_timestamp_field, 0, &length, where);
        constexpr zip_uint8_t has_modification = 1;
        // The flag byte and the four bytes of the time make 5. A shorter field, or one without the
        // modification flag, is passed over and the next copy is tried.
        if (field == nullptr || length < 5 || (field[0] & has_modification) == 0) continue;
        const std::string_view bytes(reinterpret_cast<const char*>(field), length);
        // The time is a signed 32-bit number of seconds, so the cast comes before widening: FF FF
        // FF FF means -1, one second before 1970, and not a date in 2106.
        return static_cast<std::int32_t>(little_endian(bytes, 1, 4));
    }
    return std::nullopt;
}

// What an extracted entry keeps of its archive's record beside its content.
struct EntryKeeps {
    std::optional<mode_t> permissions;
    std::optional<std::int64_t> modified_seconds;
};

// Gathers the mode and time to restore. Either may stay empty, and apply_keeps then leaves that
// property of the file as it is.
EntryKeeps entry_keeps(zip_t* archive, zip_uint64_t index, mode_t creation_mask) {
    EntryKeeps keeps;
    const auto facts = read_zip_entry(archive, index);
    if (facts && facts->made_by == ZIP_OPSYS_UNIX && facts->mode_bits() != 0)
        keeps.permissions = file_ops::copy_permissions(facts->mode_bits(), creation_mask);
    keeps.modified_seconds = extended_timestamp(archive, index);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The entry's ordinary modification time is used only when no extended timestamp was found.
    if (!keeps.modified_seconds && zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_MTIME) != 0)
        keeps.modified_seconds = stat.mtime;
    return keeps;
}

std::expected<void, std::error_code> apply_keeps(int fd, const EntryKeeps& keeps) {
    if (keeps.permissions && ::fchmod(fd, *keeps.permissions) != 0) return std::unexpected(file_ops::errno_code(errno));
    if (keeps.modified_seconds) {
        // The first time is the access time, which UTIME_OMIT leaves unchanged; only the
        // modification time is set.
        const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, timespec{*keeps.modified_seconds, 0}};
        if (::futimens(fd, times.data()) != 0) return std::unexpected(file_ops::errno_code(errno));
    }
    return {};
}

}  // namespace

// Indexes the entries by id for the worker. Every id must be at least 1, as judge assigns them,
// since the archive position is the id less one.
ExtractWorker::ReviewedEntries ExtractWorker::reviewed_entries(std::span<const ArchiveEntry> entries) {
    ReviewedEntries reviewed;
    for (const ArchiveEntry& entry : entries)
        reviewed[entry.id] = Reviewed{entry.id - 1, entry.uncompressed_bytes, entry.is_directory};
    return reviewed;
}

ExtractWorker::ExtractWorker(std::filesystem::path archive, ReviewedEntries reviewed, bool overwrite,
                             std::vector<std::filesystem::path> roots, RunWatch watch)
    : archive_(std::move(archive)),
      roots_(std::move(roots)),
      reviewed_(std::move(reviewed)),
      overwrite_(overwrite),
      watch_(watch),
      creation_mask_(file_ops::creation_mask()) {}

// Looks at the state of the destination just before the run reaches the item, as it may have
// changed since the inspection. An item without a destination passes here and is refused by
// commit.
std::expected<void, std::string> ExtractWorker::check(const PlanItem& item) {
    if (!item.destination) return {};
    const auto found = reviewed_.find(item.id);
    // A folder the run's files have made is the one the entry names; its commit refuses a
    // name that is not a folder.
    const bool folder = found != reviewed_.end() && found->second.is_directory;
    if (!folder && something_at(*item.destination) && !overwrite_)
        return std::unexpected(i18n::translate_source_text(destination_exists_text));
    if (found == reviewed_.end()) return std::unexpected(text("backend.files.archive.thisEntryIsNo"));
    return {};
}

// Unpacks one file entry into temp and restores its mode and time. Nothing appears under the final
// name until commit.
std::expected<void, std::string> ExtractWorker::stage(const PlanItem& item, const std::filesystem::path& temp) {
    const auto found = reviewed_.find(item.id);
    if (found == reviewed_.end()) return std::unexpected(text("backend.files.archive.thisEntryIsNo"));
    const Reviewed reviewed = found->second;
    if (reviewed.is_directory) return {};  // made at its commit

    const auto archive = open_archive();
    if (!archive) return std::unexpected(archive.error());
    auto out = open_file(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
    if (!out) return fail("backend.files.archive.couldNotPrepareExtraction", out.error());

    // The declared size was judged at inspection, but the data may expand to more. An entry
    // declared as 5000 bytes is cut off past 6024 and reported as a suspicious expansion.
    const std::uint64_t limit = saturating_add(reviewed.declared_bytes, growth_allowance);
    auto copied = copy_zip_entry(*archive, reviewed.index, out->get(),
                                 {.limit = limit,
                                  .piece = chunk_bytes,
                                  .cancelled = [this] { return watch_.stop.asked(); },
                                  .wrote = [this](std::uint64_t bytes) { watch_.done(bytes); }});
    if (!copied) {
        using Step = ZipCopyFailure::Step;
        switch (copied.error().step) {
            case Step::Open: return fail("backend.files.archive.couldNotReadThis", copied.error().error);
            case Step::Read:
            case Step::Cancelled: return fail("backend.files.archive.couldNotExtract", copied.error().error);
            case Step::Write: return fail("backend.files.archive.couldNotWriteExtraction", copied.error().error);
            case Step::TooLong:
                return std::unexpected(i18n::translate_source_text(refusal_text(EntryRefusal::SuspiciousExpansion)));
        }
    }
    // The mode and time are applied once the content is written, because each write would set a
    // new modification time. Syncing and closing follow, and either can report a late write error.
    auto flushed = apply_keeps(out->get(), entry_keeps(*archive, reviewed.index, creation_mask_));
    if (flushed) flushed = file_ops::sync(out->get());
    if (flushed) flushed = file_ops::close_file(*out);
    if (!flushed) return fail("backend.files.archive.couldNotWriteExtraction", flushed.error());
    return {};
}

// Makes a folder entry at commit, or opens the one that extracted files have already caused to
// exist, and then gives it the recorded mode and time. index is the entry's position in the
// archive.
std::expected<void, std::string> ExtractWorker::create_folder(const PlanItem& item, std::uint64_t index) {
    // Without a destination root, the folder's own parent serves as the root and just the last
    // name is created.
    const std::filesystem::path root = item.destination_root.value_or(item.destination->parent_path());
    auto relative = relative_below(root, *item.destination);
    if (!relative) return fail("backend.files.archive.couldNotCreateDestination", relative.error());
    // Missing folders between the root and the target are created on the way.
    auto folder = open_folder_beneath(root, *relative, CreateMissing::Yes);
    if (!folder) return fail("backend.files.archive.couldNotCreateDestination", folder.error());
    const auto archive = open_archive();
    if (!archive) return std::unexpected(archive.error());
    auto kept = apply_keeps(folder->get(), entry_keeps(*archive, index, creation_mask_));
    // The folder and its name in the one above made durable, as a file's publication is.
    if (kept) kept = file_ops::sync(folder->get());
    if (kept) {
        // A new name is stored in the parent folder, so syncing the folder alone would not be
        // enough for the name to survive a crash.
        auto above = open_folder_beneath(root, relative->parent_path(), CreateMissing::No);
        kept = above ? file_ops::sync(above->get()) : std::unexpected(above.error());
    }
    if (!kept) return fail("backend.files.archive.couldNotCreateDestination", kept.error());
    return {};
}

// Opens the archive on first use and keeps it for later items, so its directory is read once. The
// pointer returned stays owned by open_ and must not be closed by the caller. A failed open stores
// nothing, so the next item tries again.
std::expected<zip_t*, std::string> ExtractWorker::open_archive() {
    if (!open_) {
        auto archive = roots_.empty() ? open_for_reading(archive_) : open_in_roots_for_reading(roots_, archive_);
        if (!archive)
            return std::unexpected(text_with_error(archive.error().reading_directory
                                                       ? "backend.files.archive.couldNotReadFile"
                                                       : "backend.files.archive.couldNotOpenFile",
                                                   archive.error().error));
        open_ = std::move(*archive);
    }
    return open_.get();
}

// Compares the size of the staged file with the size shown at inspection.
std::expected<void, std::string> ExtractWorker::verify(const PlanItem& item, const std::filesystem::path& temp) {
    const auto found = reviewed_.find(item.id);
    if (found == reviewed_.end()) return std::unexpected(text("backend.files.archive.thisEntryIsNo"));
    if (found->second.is_directory) return {};
    std::error_code failed;
    const std::uintmax_t size = std::filesystem::file_size(temp, failed);
    if (failed) return fail("backend.files.archive.couldNotVerifyExtraction", failed);
    // An exact match is required, so an entry that ended early is caught here as well as one that
    // ran over by less than the allowance.
    if (size != found->second.declared_bytes)
        return std::unexpected(text("backend.files.archive.extractedEntryDoesNot"));
    return {};
}

// Publishes the staged file, or creates the folder for a folder entry.
std::expected<void, std::string> ExtractWorker::commit(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.destination) return std::unexpected(text("backend.files.archive.thisEntryHasNo"));
    const auto found = reviewed_.find(item.id);
    if (found != reviewed_.end() && found->second.is_directory) return create_folder(item, found->second.index);
    // The name is tested again because it may have been taken since check. One that appears after
    // this line is still reported by the publish step, with the same text.
    if (something_at(*item.destination) && !overwrite_)
        return std::unexpected(i18n::translate_source_text(destination_exists_text));
    auto published = publish_item_result(item, temp, overwrite_ ? ReplaceExisting::Yes : ReplaceExisting::No);
    if (published) return {};
    switch (published.error().step) {
        case PublishFailure::Step::Folder:
            return fail("backend.files.archive.couldNotCreateDestination", published.error().error);
        case PublishFailure::Step::Exists: return std::unexpected(i18n::translate_source_text(destination_exists_text));
        case PublishFailure::Step::Publish: break;
    }
    return fail("backend.files.archive.couldNotSaveExtracted", published.error().error);
}

// ---- creation ----

namespace {

// Feeds one source file to the archive while it is written: the file is opened (without
// following a link) only when libzip starts the entry and closed when it is done, so one
// file is open at a time and none is held in memory whole.
struct SourceStream {
    std::filesystem::path path;
    std::optional<std::error_code>* read_failure;  // the worker's first failure to read a source
    const RunWatch* watch;  // its stop looked at before each read, so a stop breaks off the archive
    UniqueFd fd;
    zip_error_t error{};

    // Keeps the first system error for the worker, since zip_close reports failure without saying
    // which source caused it, and sets libzip's own error as well. The -1 is what libzip expects
    // from a failed command.
    zip_int64_t failed(const std::error_code& code) {
        if (!*read_failure) *read_failure = code;
        zip_error_set(&error, ZIP_ER_READ, code.value());
        return -1;
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* self = static_cast<SourceStream*>(state);
        switch (command) {
            case ZIP_SOURCE_OPEN: {
                auto opened = open_source(self->path);
                if (!opened) return self->failed(opened.error());
                self->fd = std::move(opened->fd);
                return 0;
            }
            case ZIP_SOURCE_READ: {
                // A stop fails the read with ECANCELED but is not recorded as a read failure, so
                // stage does not blame a source file for it.
                if (self->watch->stop.asked()) {
                    zip_error_set(&self->error, ZIP_ER_READ, ECANCELED);
                    return -1;
                }
                auto read = file_ops::read_some(self->fd.get(), static_cast<char*>(data), length);
                if (!read) return self->failed(read.error());
                // Counts bytes as they are read from the source, not as they are written
                // compressed. A read of 0 tells libzip that the entry is complete.
                self->watch->done(*read);
                return static_cast<zip_int64_t>(*read);
            }
            case ZIP_SOURCE_CLOSE: self->fd = UniqueFd(); return 0;
            case ZIP_SOURCE_STAT: {
                // An initialised zip_stat_t has no fields marked valid, so neither size nor time
                // is promised to libzip and the data is read until it ends.
                zip_stat_init(static_cast<zip_stat_t*>(data));
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->error, data, length);
            case ZIP_SOURCE_FREE:
                zip_error_fini(&self->error);
                // libzip sends this command last, when the source is released; the object must not
                // be used afterwards.
                delete self;
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                // Seeking is not among the commands, so libzip reads the source from start to end.
                // The list of commands must finish with -1.
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default: zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }
};

// Never an absolute name: a source outside the base (which the preview does not make) is
// stored under its own name.
std::string entry_name(const std::filesystem::path& source, const std::filesystem::path& base) {
    // For /home/u/docs/2024/a.txt and the base /home/u/docs the name is "2024/a.txt".
    auto below = relative_below(base, source);
    std::string name = below ? below->generic_string() : source.filename().generic_string();
    std::ranges::replace(name, '\\', '/');
    return name;
}

// Registers one source with the archive but copies no content; libzip reads it during zip_close.
// read_failure and watch are kept by address, so both must live until then.
std::expected<void, std::string> add_entry(zip_t* archive, const std::filesystem::path& source, const std::string& name,
                                           std::optional<std::error_code>& read_failure, const RunWatch& watch) {
    // A source that cannot be read as a regular file fails here, before the archive grows.
    if (auto readable = open_source(source); !readable)
        return fail("backend.files.archive.couldNotReadOne", readable.error());
    // Ownership moves in steps: this function holds the stream until zip_source_function succeeds,
    // then the zip source does, and after zip_file_add the archive does. Each failure below
    // releases it at the level reached.
    auto* stream = new SourceStream{source, &read_failure, &watch, UniqueFd(), {}};
    zip_error_init(&stream->error);
    zip_source_t* data = zip_source_function(archive, &SourceStream::callback, stream);
    if (data == nullptr) {
        zip_error_fini(&stream->error);
        delete stream;
        return fail("backend.files.archive.couldNotAddTo", zip_error_code(zip_get_error(archive)));
    }
    // Without the overwrite flag, libzip refuses a name already in the archive, so two sources
    // with the same entry name make the stage fail.
    const zip_int64_t index = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // Freeing the source sends ZIP_SOURCE_FREE to the callback, which deletes the stream;
        // deleting it here as well would free it twice.
        zip_source_free(data);
        return fail("backend.files.archive.couldNotAddTo", zip_error_code(zip_get_error(archive)));
    }
    if (!set_fixed_entry_settings(archive, static_cast<zip_uint64_t>(index)))
        return fail("backend.files.archive.couldNotAddTo", zip_error_code(zip_get_error(archive)));
    return {};
}

}  // namespace

// Finds the deepest folder shared by all sources, so that entry names keep the structure below it.
std::filesystem::path compress_base_folder(std::span<const std::filesystem::path> sources,
                                           const std::filesystem::path& fallback) {
    if (sources.empty()) return fallback;
    // Starting from the parent means that a single file is stored under its bare name:
    // /home/u/a.txt gives /home/u.
    std::filesystem::path common = sources.front().lexically_normal().parent_path();
    for (const auto& source : sources.subspan(1)) {
        const std::filesystem::path folder = source.lexically_normal().parent_path();
        std::filesystem::path shared;
        // Compares whole path components, so /data/ab and /data/abc share just /data. The common
        // part can only stay or shrink with each source.
        for (auto a = common.begin(), b = folder.begin(); a != common.end() && b != folder.end() && *a == *b; ++a, ++b)
            shared /= *a;
        common = std::move(shared);
    }
    // Relative sources may share nothing at all, and then the caller's fallback is used.
    return common.empty() ? fallback : common;
}

// All the sources make one plan item, because they end up in a single file. The first source
// stands for them in the item, and the label gives their number.
std::vector<PlanItem> compress_plan_item(const std::filesystem::path& archive,
                                         std::span<const std::filesystem::path> sources, std::uint64_t total_bytes) {
    PlanItem item =
        PlanItem::create(1, PlanAction::Compress, sources.empty() ? std::filesystem::path() : sources.front(), archive);
    item.bytes = total_bytes;
    item.label = text("backend.files.archive.files", {{"sources", std::to_string(sources.size())},
                                                      {"archive", path_display_name(archive)},
                                                      {"folder", path_display_name(archive.parent_path())}});
    return {std::move(item)};
}

// Refuses an occupied destination or an empty selection before any work is done. An item without a
// destination passes and is refused by commit.
std::expected<void, std::string> CompressWorker::check(const PlanItem& item) {
    if (!item.destination) return {};
    if (something_at(*item.destination)) return std::unexpected(text("backend.files.archive.fileWithThisName"));
    if (sources_.empty()) return std::unexpected(text("backend.files.archive.noItemsWereSelected"));
    return {};
}

// Writes the new archive at temp. The loop only registers the sources; the compression and most of
// the input and output take place in zip_close.
std::expected<void, std::string> CompressWorker::stage(const PlanItem&, const std::filesystem::path& temp) {
    int code = 0;
    ZipArchive archive(zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) return fail("backend.files.archive.couldNotPrepareArchive", {code, zip_category()});
    // Filled by the stream callbacks during zip_close, which is why it is declared outside the
    // loop.
    std::optional<std::error_code> read_failure;
    for (const auto& source : sources_) {
        const std::string name = entry_name(source, base_folder_);
        if (name.empty()) continue;
        if (auto added = add_entry(archive.get(), source, name, read_failure, watch_); !added) return added;
    }
    if (zip_close(archive.get()) != 0) {
        // A recorded source error is preferred, as it tells the user more than libzip's general
        // failure. If closing fails, the handle is still owned by archive and is released with it.
        if (read_failure) return fail("backend.files.archive.couldNotReadOne", *read_failure);
        return fail("backend.files.archive.couldNotCloseFile", zip_error_code(zip_get_error(archive.get())));
    }
    (void)archive.release();  // closed and freed by zip_close
    return {};
}

// Opens the finished file afresh, so what is tested is the archive as it was written and not
// libzip's state in memory.
std::expected<void, std::string> CompressWorker::verify(const PlanItem&, const std::filesystem::path& temp) {
    auto archive = open_for_reading(temp);
    if (!archive)
        return fail(archive.error().reading_directory ? "backend.files.archive.createdArchiveIsNot"
                                                      : "backend.files.archive.couldNotRereadFile",
                    archive.error().error);
    // One entry is expected for each source. Only the number is compared, not names or content.
    if (static_cast<std::uint64_t>(zip_get_num_entries(archive->get(), 0)) != sources_.size())
        return std::unexpected(text("backend.files.archive.createdArchiveDoesNot"));
    return {};
}

// Publishes without replacing, whatever has happened to the destination since check. A name taken
// between the test below and the publish step gives the same text as one found earlier.
std::expected<void, std::string> CompressWorker::commit(const PlanItem& item, const std::filesystem::path& temp) {
    if (!item.destination) return std::unexpected(text("backend.files.archive.thisItemHasNo"));
    if (something_at(*item.destination)) return std::unexpected(text("backend.files.archive.fileWithThisName"));
    auto published = publish_item_result(item, temp, ReplaceExisting::No);
    if (published) return {};
    if (published.error().step == PublishFailure::Step::Exists)
        return std::unexpected(text("backend.files.archive.fileWithThisName"));
    return fail("backend.files.archive.couldNotSaveArchive", published.error().error);
}

}  // namespace zelvo::apps::files
