/*
 * Turns a version into a stream of sealed frames and back. A writer serializes the header, derives
 * the key, feeds records through a ChunkSealer, adds the end record and then calls finish(), which
 * seals the last chunk and flushes. A reader calls read_archive_prefix, check_header_limits,
 * prepare_archive_keys and read_archive_payload in that order on one input. Both sides count
 * chunks from 0 in step, because the index is not stored in the frame yet goes into its nonce and
 * associated data. Files reach the sink before the closing comparison with the manifest, so what
 * the sink holds is provisional until read_archive_payload succeeds.
 */
#include "apps/backup/archive_format.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "apps/backup/version_paths.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::backup {

namespace {

using Code = BackupError::Code;

constexpr std::size_t io_buffer_bytes = 8192;

// Writes the low N bytes of value, highest first: with N = 4, 1048592 becomes 00 10 00 10. Higher
// bits are dropped without notice, so callers keep the value within N bytes.
template <std::size_t N>
void put_big_endian(std::uint8_t* out, std::uint64_t value) {
    for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * (N - 1 - i)));
}
std::uint64_t get_big_endian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes) value = (value << 8) | byte;
    return value;
}

std::unexpected<BackupError> fail(Code code) { return std::unexpected(BackupError::of(code)); }
// The number carried is the byte limit, 68719476736, even when it was the entry count that went
// over.
std::unexpected<BackupError> too_large() {
    return std::unexpected(BackupError::with_number(Code::ArchiveTooLarge, archive_max_content_bytes));
}

// Stays at the maximum instead of wrapping to 0, which would bring back the first chunk's nonce
// under the same key.
std::uint64_t next_index(std::uint64_t index) {
    return index == std::numeric_limits<std::uint64_t>::max() ? index : index + 1;
}

// Whether a stored name is a path a manifest holds, so it joins strictly below a folder.
bool joins_below(std::string_view name) { return validate_manifest_path(name).has_value(); }

}  // namespace

// The caller must store and digest this very string: the reader hashes the header bytes as it
// finds them, so any difference in spacing or order makes every chunk fail to open.
std::expected<std::string, BackupError> serialize_archive_header(const ArchiveHeader& header) {
    return TRY_MAP(json::write_compact(json::to_value(header)),
                   [](const std::string&) { return BackupError::of(Code::ArchiveWriteFailed); });
}

std::expected<crypto::SecretBytes, BackupError> derive_archive_key(std::string_view passphrase,
                                                                   const KdfParameters& parameters) {
    if (parameters.algorithm != "argon2id")
        return std::unexpected(BackupError::of(Code::UnsupportedArchiveFeature, parameters.algorithm));
    // On reading, these costs come from a header that nothing has authenticated yet, since that
    // takes the key derived here. The bounds keep such a header from asking for more than 1 GiB of
    // memory or an endless run.
    if (parameters.memory_kib < 8192 || parameters.memory_kib > 1048576 || parameters.iterations < 1 ||
        parameters.iterations > 10 || parameters.parallelism < 1 || parameters.parallelism > 4)
        return std::unexpected(BackupError::of(Code::UnsupportedArchiveFeature,
                                               fmt::format("argon2id {} KiB / {} / {}", parameters.memory_kib,
                                                           parameters.iterations, parameters.parallelism)));
    const auto salt = decode_hex(parameters.salt_hex);
    if (!salt) return fail(Code::CannotReadArchive);
    return TRY_MAP(crypto::argon2id(bytes_of(passphrase), *salt,
                                    {.memory_kib = parameters.memory_kib,
                                     .iterations = parameters.iterations,
                                     .parallelism = parameters.parallelism},
                                    crypto::aes256_key_size),
                   [](crypto::CryptoError) { return BackupError::of(Code::CipherUnavailable); });
}

// The 4-byte prefix and the 8-byte index fill the 12 bytes of a GCM nonce: index 1 gives the
// prefix, seven zero bytes and 01. Within one archive the prefix is fixed, so the index alone
// keeps nonces distinct, which GCM requires under one key.
std::array<std::uint8_t, crypto::aes_gcm_nonce_size> chunk_nonce(const NoncePrefix& prefix, std::uint64_t index) {
    std::array<std::uint8_t, crypto::aes_gcm_nonce_size> nonce{};
    std::ranges::copy(prefix, nonce.begin());
    put_big_endian<8>(nonce.data() + prefix.size(), index);
    return nonce;
}

// 32 digest bytes, 8 index bytes and the flag at offset 40 make 41. Sealer and reader both build
// it here, and a difference in any byte makes the tag check fail.
std::array<std::uint8_t, 41> chunk_associated_data(const crypto::Sha256Digest& header_digest, std::uint64_t index,
                                                   bool last) {
    std::array<std::uint8_t, 41> data{};
    std::ranges::copy(header_digest, data.begin());
    put_big_endian<8>(data.data() + header_digest.size(), index);
    data[40] = last ? 1 : 0;
    return data;
}

bool BufferedFileOutput::write(std::span<const std::uint8_t> bytes) {
    // Buffered bytes must reach the file before newer ones. After this line a write of 8192 bytes
    // or more finds the buffer empty: with anything buffered the sum exceeds 8192 and flushes, and
    // with nothing buffered there is nothing to overtake.
    if (buffer_.size() + bytes.size() > io_buffer_bytes && !flush()) return false;
    if (bytes.size() >= io_buffer_bytes)
        return file_ops::write_all(fd_, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}).has_value();
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return true;
}

bool BufferedFileOutput::flush() {
    if (buffer_.empty()) return true;
    const bool written =
        file_ops::write_all(fd_, {reinterpret_cast<const char*>(buffer_.data()), buffer_.size()}).has_value();
    // Emptied even when the write failed, so a second flush() would answer true. The failure is
    // reported once, and ChunkSealer remembers it in failed_.
    buffer_.clear();
    return written;
}

ChunkSealer::ChunkSealer(ArchiveOutput& output, crypto::SecretBytes key, const crypto::Sha256Digest& header_digest,
                         const NoncePrefix& prefix)
    : output_(output), key_(std::move(key)), header_digest_(header_digest), prefix_(prefix) {
    // plaintext_ never grows past one chunk, so this single reservation spares it from
    // reallocating.
    plaintext_.reserve(archive_chunk_bytes);
}

// Fills the current chunk and seals it as soon as it is full. With 0.5 MiB waiting, a write of 1
// MiB seals one chunk and leaves 0.5 MiB for the next call.
std::expected<void, BackupError> ChunkSealer::write(std::span<const std::uint8_t> bytes) {
    if (failed_) return fail(Code::ArchiveWriteFailed);
    while (!bytes.empty()) {
        const std::size_t taken = std::min(bytes.size(), archive_chunk_bytes - plaintext_.size());
        plaintext_.insert(plaintext_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        bytes = bytes.subspan(taken);
        if (plaintext_.size() == archive_chunk_bytes) TRY_VOID(seal_chunk(false));
    }
    return {};
}

// Since write() seals full chunks at once, less than 1 MiB is left here. If nothing is left, an
// empty chunk is still sealed as a 16-byte frame, because the last flag tells the reader that the
// archive is whole.
std::expected<void, BackupError> ChunkSealer::finish() {
    if (failed_) return fail(Code::ArchiveWriteFailed);
    TRY_VOID(seal_chunk(true));
    if (!output_.flush()) {
        failed_ = true;
        return fail(Code::ArchiveWriteFailed);
    }
    return {};
}

std::expected<void, BackupError> ChunkSealer::seal_chunk(bool last) {
    const auto sealed = crypto::aes256_gcm_seal(key_.bytes(), chunk_nonce(prefix_, index_), plaintext_,
                                                chunk_associated_data(header_digest_, index_, last));
    std::array<std::uint8_t, 4> length{};
    if (sealed) put_big_endian<4>(length.data(), sealed->size());
    // The order matters: a failed seal stops the test before *sealed is read, and the length goes
    // out ahead of its frame. Part of a frame may already be written when this fails, so failed_
    // blocks every later call.
    if (!sealed || !output_.write(length) || !output_.write(*sealed)) {
        failed_ = true;
        return fail(Code::ArchiveWriteFailed);
    }
    // Cleared and counted only after success, so the next chunk starts empty under a fresh index.
    plaintext_.clear();
    index_ = next_index(index_);
    return {};
}

// A file "a.txt" of 3 bytes starts with 02, then 00 00 00 05, the five name bytes, and seven zero
// bytes with 03. Nothing checks that the caller then writes exactly data_length bytes; with fewer,
// the reader would take the next record's bytes as data.
std::expected<void, BackupError> write_record_start(ChunkSealer& sealer, ArchiveRecordKind kind, std::string_view name,
                                                    std::uint64_t data_length) {
    const std::array<std::uint8_t, 1> kind_byte{static_cast<std::uint8_t>(kind)};
    TRY_VOID(sealer.write(kind_byte));
    // The name length has 4 bytes in the stream; a longer name would lose its high bits there.
    if (name.size() > std::numeric_limits<std::uint32_t>::max()) return fail(Code::ArchiveWriteFailed);
    std::array<std::uint8_t, 4> name_length{};
    put_big_endian<4>(name_length.data(), name.size());
    TRY_VOID(sealer.write(name_length));
    TRY_VOID(sealer.write(bytes_of(name)));
    std::array<std::uint8_t, 8> length{};
    put_big_endian<8>(length.data(), data_length);
    return sealer.write(length);
}

std::expected<void, BackupError> write_archive_record(ChunkSealer& sealer, ArchiveRecordKind kind,
                                                      std::string_view name, std::span<const std::uint8_t> data) {
    TRY_VOID(write_record_start(sealer, kind, name, data.size()));
    return sealer.write(data);
}

// The end record has no name or length. It goes through the sealer like other plaintext and does
// not seal the last chunk; finish() does.
std::expected<void, BackupError> write_end_record(ChunkSealer& sealer) {
    const std::array<std::uint8_t, 1> end{static_cast<std::uint8_t>(ArchiveRecordKind::End)};
    return sealer.write(end);
}

// Refills the buffer as often as needed: with 10 bytes left and 16 wanted, it copies 10, reads
// again and copies 6. On Short or Failed, out may be partly filled and those bytes are consumed.
// An empty out is Full without touching the file.
ArchiveInput::Read BufferedFileInput::read_exact(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        if (start_ == end_) {
            const auto got = file_ops::read_some(fd_, reinterpret_cast<char*>(buffer_.data()), buffer_.size());
            if (!got) return Read::Failed;
            if (*got == 0) return Read::Short;
            start_ = 0;
            end_ = *got;
        }
        const std::size_t taken = std::min(out.size(), end_ - start_);
        std::memcpy(out.data(), buffer_.data() + start_, taken);
        start_ += taken;
        out = out.subspan(taken);
    }
    return Read::Full;
}

ArchiveInput::Read MemoryInput::read_exact(std::span<std::uint8_t> out) {
    const std::size_t taken = std::min(out.size(), bytes_.size());
    // An empty frame reads into an empty buffer, whose data may be null: memcpy may not see it.
    std::ranges::copy(bytes_.first(taken), out.begin());
    // What was copied is consumed even when the answer is Short, so the next call starts at the
    // end.
    bytes_ = bytes_.subspan(taken);
    return taken == out.size() ? Read::Full : Read::Short;
}

std::expected<ArchivePrefix, BackupError> read_archive_prefix(ArchiveInput& input) {
    using Read = ArchiveInput::Read;
    std::array<std::uint8_t, archive_magic.size()> magic{};
    // A file shorter than the magic is CannotReadArchive; NotAnArchive needs 12 bytes that differ.
    if (input.read_exact(magic) != Read::Full) return fail(Code::CannotReadArchive);
    if (magic != archive_magic) return fail(Code::NotAnArchive);
    std::array<std::uint8_t, 4> length{};
    if (input.read_exact(length) != Read::Full) return fail(Code::CannotReadArchive);
    const std::uint64_t header_length = get_big_endian(length);
    // Checked before the resize, so the stored length cannot demand more than 64 KiB of memory.
    if (header_length > archive_max_header_length) return fail(Code::CannotReadArchive);
    ArchivePrefix prefix;
    prefix.header_bytes.resize(header_length);
    if (input.read_exact({reinterpret_cast<std::uint8_t*>(prefix.header_bytes.data()), header_length}) != Read::Full)
        return fail(Code::CannotReadArchive);
    auto header = json::read_text<ArchiveHeader>(prefix.header_bytes);
    if (!header) return fail(Code::CannotReadArchive);
    if (header->format_version > archive_format_version)
        return std::unexpected(
            BackupError::of(Code::UnsupportedArchiveFeature,
                            render(Message::key("backend.backup.archive.formatVersion",
                                                {{"version", std::to_string(header->format_version)}}))));
    prefix.header = std::move(*header);
    return prefix;
}

// These are the header's own claims, not yet authenticated. read_archive_payload does not call
// this, and later compares the same two numbers with the manifest.
std::expected<void, BackupError> check_header_limits(const ArchiveHeader& header) {
    if (header.content_bytes > archive_max_content_bytes || header.entry_count > archive_max_entries)
        return too_large();
    return {};
}

std::expected<ArchiveKeys, BackupError> prepare_archive_keys(const ArchivePrefix& prefix, std::string_view passphrase) {
    ArchiveKeys keys{.key = TRY(derive_archive_key(passphrase, prefix.header.kdf))};
    const auto nonce_prefix = decode_hex(prefix.header.nonce_prefix_hex);
    // The decoded length must be exactly 4 bytes, since the copy below fills a fixed array without
    // a bound of its own.
    if (!nonce_prefix || nonce_prefix->size() != keys.nonce_prefix.size()) return fail(Code::CannotReadArchive);
    std::ranges::copy(*nonce_prefix, keys.nonce_prefix.begin());
    // Taken over the bytes as stored, not over a header serialized again, which could differ from
    // what was sealed.
    keys.header_digest = crypto::sha256(bytes_of(prefix.header_bytes));
    return keys;
}

namespace {

// What remains of a file once the sink has it: enough to compare with the manifest without keeping
// the data.
struct ReceivedFile {
    crypto::Sha256Digest digest{};
    std::uint64_t bytes = 0;
};

// One chunk's plaintext, opened and authenticated.
struct OpenedChunk {
    std::vector<std::uint8_t> plaintext;
    bool last = false;
};

// The frames after the prefix, parsed into records as they open.
class PayloadReader {
public:
    // Holds references, so input, keys and sink must outlive the reader. One reader serves one
    // read(): its state is not reset.
    PayloadReader(ArchiveInput& input, const ArchiveKeys& keys, ArchiveFileSink& sink)
        : input_(input), keys_(keys), sink_(sink) {}

    std::expected<VersionManifest, BackupError> read(const ArchiveHeader& header) {
        while (!ended_) {
            OpenedChunk chunk = TRY(next_chunk());
            last_seen_ = last_seen_ || chunk.last;
            // Drops the parsed bytes and moves the unfinished record to the front. With 1,000,000
            // of 1,048,576 bytes parsed, 48,576 stay and the next chunk is added behind them.
            // Spans from take() end here, as the buffer moves.
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(position_));
            position_ = 0;
            buffer_.insert(buffer_.end(), chunk.plaintext.begin(), chunk.plaintext.end());
            TRY_VOID(parse_records());
        }
        TRY_VOID(check_clean_end());
        return check_against_manifest(header);
    }

private:
    using Read = ArchiveInput::Read;

    std::expected<OpenedChunk, BackupError> next_chunk() {
        std::array<std::uint8_t, 4> length_bytes{};
        if (input_.read_exact(length_bytes) != Read::Full) return fail(Code::ArchiveTruncated);
        const std::uint64_t length = get_big_endian(length_bytes);
        // Checked before allocating. The limit is slightly above the longest frame the sealer
        // makes, 1 MiB plus the 16-byte tag.
        if (length > archive_max_frame_length) return fail(Code::ArchiveTampered);
        std::vector<std::uint8_t> sealed(length);
        if (input_.read_exact(sealed) != Read::Full) return fail(Code::ArchiveTruncated);
        const auto nonce = chunk_nonce(keys_.nonce_prefix, index_);
        OpenedChunk chunk;
        // The last flag is not stored in the frame; it is learned from which associated data opens
        // it. False goes first, so just the final chunk, or one that does not open at all, costs a
        // second attempt.
        for (const bool last : {false, true}) {
            auto opened = crypto::aes256_gcm_open(keys_.key.bytes(), nonce, sealed,
                                                  chunk_associated_data(keys_.header_digest, index_, last));
            if (!opened) continue;
            chunk = {.plaintext = std::move(*opened), .last = last};
            index_ = next_index(index_);
            return chunk;
        }
        // A failed tag does not say why. For the first chunk a wrong passphrase is the answer
        // given, though damage to that chunk or to the header ends here too. Once a chunk has
        // opened the key is proven, so later failures mean changed data.
        return fail(index_ == 0 ? Code::WrongPassphrase : Code::ArchiveTampered);
    }

    // Bytes at the read position, or nothing while fewer are buffered.
    std::optional<std::span<const std::uint8_t>> take(std::size_t count) {
        // position_ never passes the buffer's size, so the subtraction cannot wrap. The span
        // points into buffer_ and holds until the buffer next changes.
        if (buffer_.size() - position_ < count) return std::nullopt;
        const std::span<const std::uint8_t> taken(buffer_.data() + position_, count);
        position_ += count;
        return taken;
    }

    // Every complete record buffered; an unfinished one waits for the next chunk.
    std::expected<void, BackupError> parse_records() {
        while (!ended_) {
            const std::size_t start = position_;
            const auto kind = take(1);
            if (!kind) return {};
            if ((*kind)[0] == static_cast<std::uint8_t>(ArchiveRecordKind::End)) {
                ended_ = true;
                return {};
            }
            if ((*kind)[0] != static_cast<std::uint8_t>(ArchiveRecordKind::Manifest) &&
                (*kind)[0] != static_cast<std::uint8_t>(ArchiveRecordKind::File))
                return fail(Code::ArchiveTampered);
            const bool complete = TRY(parse_record(static_cast<ArchiveRecordKind>((*kind)[0])));
            if (!complete) {
                // Goes back to the kind byte, so the whole record is parsed again when more
                // plaintext is there. A 2.5 MiB file is tried after each chunk and reaches the
                // sink once, complete.
                position_ = start;
                return {};
            }
        }
        return {};
    }

    // False while the record is not wholly buffered.
    std::expected<bool, BackupError> parse_record(ArchiveRecordKind kind) {
        const auto name_length = take(4);
        if (!name_length) return false;
        // Both lengths are checked as soon as they are readable, before waiting for the bytes they
        // announce. Otherwise a huge length would keep chunks piling up in the buffer.
        if (get_big_endian(*name_length) > archive_max_name_bytes) return fail(Code::ArchiveTampered);
        const auto name_bytes = take(get_big_endian(*name_length));
        if (!name_bytes) return false;
        // A file's name is its bytes, as the manifest holds them.
        const std::string name(name_bytes->begin(), name_bytes->end());
        const auto data_length = take(8);
        if (!data_length) return false;
        if (get_big_endian(*data_length) > archive_max_file_bytes) return fail(Code::ArchiveTampered);
        const auto data = take(get_big_endian(*data_length));
        if (!data) return false;
        // A manifest record's name is read but not used. Files may come before or after the
        // manifest, since they are compared at the end.
        if (kind == ArchiveRecordKind::Manifest) TRY_VOID(receive_manifest(*data));
        else TRY_VOID(receive_file(name, *data));
        return true;
    }

    std::expected<void, BackupError> receive_manifest(std::span<const std::uint8_t> data) {
        // A second manifest is refused, so the one compared at the end cannot be replaced midway.
        if (manifest_) return fail(Code::ArchiveTampered);
        auto manifest = parse_version_manifest({reinterpret_cast<const char*>(data.data()), data.size()});
        if (!manifest) return fail(Code::ArchiveTampered);
        if (manifest->entries.size() > archive_max_entries) return too_large();
        manifest_ = std::move(*manifest);
        return {};
    }

    std::expected<void, BackupError> receive_file(const std::string& name, std::span<const std::uint8_t> data) {
        if (received_.size() >= archive_max_entries) return too_large();
        // Runs before the sink sees the name: a repeated name could overwrite a stored file, and
        // one that is no manifest path could land outside the target folder.
        if (received_.contains(name) || !joins_below(name)) return fail(Code::ArchiveTampered);
        // Cannot overflow: each file is at most 256 MiB and the read stops at the first total
        // above 64 GiB.
        received_bytes_ += data.size();
        if (received_bytes_ > archive_max_content_bytes) return too_large();
        TRY_VOID(sink_.store(name, data));
        received_.emplace(name, ReceivedFile{.digest = crypto::sha256(data), .bytes = data.size()});
        return {};
    }

    // Nothing after the end record: no plaintext, at most the empty last chunk, no byte.
    std::expected<void, BackupError> check_clean_end() {
        if (position_ != buffer_.size()) return fail(Code::ArchiveTampered);
        // The end record may close a chunk of exactly 1 MiB, which was sealed as not last. The
        // sealer then added an empty last chunk, and this reads it.
        if (!last_seen_) {
            const OpenedChunk chunk = TRY(next_chunk());
            if (!chunk.last || !chunk.plaintext.empty()) return fail(Code::ArchiveTampered);
        }
        std::array<std::uint8_t, 1> extra{};
        // Short is the one good answer: Full means a byte follows the archive, and Failed leaves
        // the end unproven.
        if (input_.read_exact(extra) != Read::Short) return fail(Code::ArchiveTampered);
        return {};
    }

    // Ties together three accounts of the content: the header's counts, the manifest's list and
    // what actually arrived. Each alone could be consistent and still disagree with the others.
    std::expected<VersionManifest, BackupError> check_against_manifest(const ArchiveHeader& header) {
        if (!manifest_) return fail(Code::ArchiveTampered);
        const VersionManifest& manifest = *manifest_;
        if (manifest.entries.size() != header.entry_count || manifest.total_bytes != header.content_bytes)
            return fail(Code::ArchiveTampered);
        std::uint64_t sum = 0;
        for (const ManifestEntry& entry : manifest.entries) {
            // Tested before adding, so sum stays at most 64 GiB plus 256 MiB and cannot wrap back
            // to a matching total.
            if (entry.bytes > archive_max_file_bytes)
                return std::unexpected(BackupError::with_number(Code::FileTooLargeForArchive, archive_max_file_bytes,
                                                                utf8_lossy(entry.relative_path)));
            sum += entry.bytes;
            if (sum > archive_max_content_bytes) return too_large();
        }
        if (sum != header.content_bytes || sum != received_bytes_) return fail(Code::ArchiveTampered);
        // Catches a path listed twice. The views point into the manifest's entries, which stay in
        // place until the return.
        std::unordered_set<std::string_view> seen;
        for (const ManifestEntry& entry : manifest.entries) {
            const auto received = received_.find(entry.relative_path);
            if (!seen.insert(entry.relative_path).second || !joins_below(entry.relative_path) ||
                received == received_.end() || received->second.bytes != entry.bytes ||
                hex_lower(received->second.digest) != entry.sha256)
                return fail(Code::ArchiveTampered);
        }
        // Every listed path is distinct and was found, so equal counts leave no unlisted file. An
        // extra empty file adds 0 bytes and passes the sums; this catches it.
        if (received_.size() != manifest.entries.size()) return fail(Code::ArchiveTampered);
        return std::move(*manifest_);
    }

    ArchiveInput& input_;
    const ArchiveKeys& keys_;
    ArchiveFileSink& sink_;
    std::uint64_t index_ = 0;
    bool last_seen_ = false;
    bool ended_ = false;
    std::vector<std::uint8_t> buffer_;  // plaintext not yet parsed, from position_ on
    std::size_t position_ = 0;
    std::optional<VersionManifest> manifest_;
    // Keyed by the name's exact bytes, as the manifest's paths are looked up.
    std::unordered_map<std::string, ReceivedFile> received_;
    std::uint64_t received_bytes_ = 0;
};

}  // namespace

// The input must stand right after the prefix, and header and keys must come from that same
// prefix. On an error the sink may already have stored files, and discarding them is left to the
// caller.
std::expected<VersionManifest, BackupError> read_archive_payload(ArchiveInput& input, const ArchiveHeader& header,
                                                                 const ArchiveKeys& keys, ArchiveFileSink& sink) {
    return PayloadReader(input, keys, sink).read(header);
}

}  // namespace zelvo::apps::backup
