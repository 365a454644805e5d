#pragma once
// The portable archive: one version (its manifest and every file it lists) in one file, sealed
// with AES-256-GCM under a key that Argon2id derives from the user's passphrase. Nothing but
// the passphrase is needed to open it elsewhere; the passphrase itself is never stored.
//
//   "ZELVOARQV1" 00 00 | header length H (u32 BE) | header (H bytes of compact JSON) | frames
//   frame: length L (u32 BE) = plaintext length + 16 | ciphertext and tag
//
// Every chunk holds 1 MiB of plaintext but the last, which holds 0 to 1 MiB - 1 and always
// exists. A chunk's nonce is the 4-byte prefix and its index (u64 BE); its associated data the
// SHA-256 of the header as stored, the index and a last flag: a changed header fails every
// chunk, chunks cannot be reordered, and a cut archive is told from a whole one. The
// plaintext is a stream of records: kind (1 byte), then for a manifest (1) or a file (2) the
// name length (u32 BE), the name, the data length (u64 BE) and the data; kind 0 alone ends it.
// All integers are big-endian.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apps/backup/backup_error.hpp"
#include "apps/backup/version_records.hpp"
#include "core/crypto.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::backup {

inline constexpr std::array<std::uint8_t, 12> archive_magic{'Z', 'E', 'L', 'V', 'O', 'A', 'R', 'Q', 'V', '1', 0, 0};
inline constexpr std::string_view archive_extension = ".zelvoarq";
inline constexpr std::uint32_t archive_format_version = 1;
inline constexpr std::size_t archive_chunk_bytes = 1024 * 1024;
inline constexpr std::size_t archive_tag_bytes = crypto::aes_gcm_tag_size;
inline constexpr std::uint32_t archive_max_frame_length = archive_chunk_bytes + 64;
inline constexpr std::uint32_t archive_max_header_length = 65536;
inline constexpr std::uint32_t archive_max_name_bytes = 4096;
inline constexpr std::uint64_t archive_max_entries = 200'000;
inline constexpr std::uint64_t archive_max_content_bytes = 64ULL * 1024 * 1024 * 1024;
inline constexpr std::uint64_t archive_max_file_bytes = 256ULL * 1024 * 1024;
inline constexpr std::size_t archive_salt_bytes = 16;
using NoncePrefix = std::array<std::uint8_t, 4>;

// The sentence every archive header carries, the same in every locale; the export report shows
// it in the active locale.
inline constexpr std::string_view archive_credential_warning =
    "Guarda esta palavra-passe num sítio seguro. O arquivo portátil é aberto só com ela: o Zelvo não guarda cópia, "
    "não a envia para lado nenhum e não consegue recuperá-la. Sem a palavra-passe, o conteúdo deste arquivo fica "
    "irrecuperável.";

enum class ArchiveRecordKind : std::uint8_t { End = 0, Manifest = 1, File = 2 };

struct KdfParameters {
    std::string algorithm = "argon2id";
    std::uint32_t memory_kib = 65536;
    std::uint32_t iterations = 3;
    std::uint32_t parallelism = 1;
    std::string salt_hex{};
    friend bool operator==(const KdfParameters&, const KdfParameters&) = default;
};
constexpr auto json_record(json::For<KdfParameters>) {
    using json::field;
    using K = KdfParameters;
    return json::record("KdfParameters", field("algorithm", &K::algorithm), field("memoryKib", &K::memory_kib),
                        field("iterations", &K::iterations), field("parallelism", &K::parallelism),
                        field("saltHex", &K::salt_hex))
        .with(json::ArrayForm::Accept);
}

// Stored in the clear before the frames; every member required, nothing else.
struct ArchiveHeader {
    std::uint32_t format_version = archive_format_version;
    std::string plan_id;
    std::string version_id;
    std::uint64_t created_at_ms = 0;
    std::uint64_t entry_count = 0;
    std::uint64_t content_bytes = 0;
    KdfParameters kdf{};
    std::string nonce_prefix_hex{};
    std::string credential_warning{archive_credential_warning};
    friend bool operator==(const ArchiveHeader&, const ArchiveHeader&) = default;
};
constexpr auto json_record(json::For<ArchiveHeader>) {
    using json::field;
    using H = ArchiveHeader;
    return json::record("ArchiveHeader", field("formatVersion", &H::format_version), field("planId", &H::plan_id),
                        field("versionId", &H::version_id), field("createdAtMs", &H::created_at_ms),
                        field("entryCount", &H::entry_count), field("contentBytes", &H::content_bytes),
                        field("kdf", &H::kdf), field("noncePrefixHex", &H::nonce_prefix_hex),
                        field("credentialWarning", &H::credential_warning))
        .with(json::ArrayForm::Accept);
}

// The header as stored: compact JSON, members in order. ArchiveWriteFailed when it cannot be
// written (text that is not UTF-8).
[[nodiscard]] std::expected<std::string, BackupError> serialize_archive_header(const ArchiveHeader& header);

// The 32-byte key of the passphrase's bytes as received: UnsupportedArchiveFeature for
// another algorithm or costs outside 8192..1048576 KiB, 1..10 passes, 1..4 lanes;
// CannotReadArchive for a salt that is not pairs of hexadecimal digits; CipherUnavailable
// when Argon2id refuses (a salt under 8 bytes) or cannot run.
[[nodiscard]] std::expected<crypto::SecretBytes, BackupError> derive_archive_key(std::string_view passphrase,
                                                                                 const KdfParameters& parameters);

[[nodiscard]] std::array<std::uint8_t, crypto::aes_gcm_nonce_size> chunk_nonce(const NoncePrefix& prefix,
                                                                               std::uint64_t index);
[[nodiscard]] std::array<std::uint8_t, 41> chunk_associated_data(const crypto::Sha256Digest& header_digest,
                                                                 std::uint64_t index, bool last);

// Where the frames go: the file writer, or memory in tests.
class ArchiveOutput {
public:
    virtual ~ArchiveOutput() = default;
    [[nodiscard]] virtual bool write(std::span<const std::uint8_t> bytes) = 0;
    [[nodiscard]] virtual bool flush() = 0;
};

// Writes through an 8192-byte buffer to an open file it does not own.
class BufferedFileOutput final : public ArchiveOutput {
public:
    explicit BufferedFileOutput(int fd) : fd_(fd) {}
    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] bool flush() override;

private:
    int fd_;
    std::vector<std::uint8_t> buffer_;
};

// Seals plaintext into frames: a chunk is sealed when it holds exactly 1 MiB, and finish()
// seals what is left (possibly nothing) as the last one. After a failed write every call fails
// with ArchiveWriteFailed: the caller abandons the file.
class ChunkSealer {
public:
    ChunkSealer(ArchiveOutput& output, crypto::SecretBytes key, const crypto::Sha256Digest& header_digest,
                const NoncePrefix& prefix);

    [[nodiscard]] std::expected<void, BackupError> write(std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::expected<void, BackupError> finish();

private:
    [[nodiscard]] std::expected<void, BackupError> seal_chunk(bool last);

    ArchiveOutput& output_;
    crypto::SecretBytes key_;
    crypto::Sha256Digest header_digest_;
    NoncePrefix prefix_;
    std::vector<std::uint8_t> plaintext_;
    std::uint64_t index_ = 0;
    bool failed_ = false;
};

// The start of a manifest or file record whose data (data_length bytes) the caller writes next.
[[nodiscard]] std::expected<void, BackupError> write_record_start(ChunkSealer& sealer, ArchiveRecordKind kind,
                                                                  std::string_view name, std::uint64_t data_length);
// A whole manifest or file record.
[[nodiscard]] std::expected<void, BackupError> write_archive_record(ChunkSealer& sealer, ArchiveRecordKind kind,
                                                                    std::string_view name,
                                                                    std::span<const std::uint8_t> data);
// The end record.
[[nodiscard]] std::expected<void, BackupError> write_end_record(ChunkSealer& sealer);

// Where the archive is read from: the file reader, or memory in tests.
class ArchiveInput {
public:
    enum class Read : std::uint8_t { Full, Short, Failed };  // Short: the end came first
    virtual ~ArchiveInput() = default;
    [[nodiscard]] virtual Read read_exact(std::span<std::uint8_t> out) = 0;
};

// Reads through an 8192-byte buffer from an open file it does not own.
class BufferedFileInput final : public ArchiveInput {
public:
    explicit BufferedFileInput(int fd) : fd_(fd) {}
    [[nodiscard]] Read read_exact(std::span<std::uint8_t> out) override;

private:
    int fd_;
    std::array<std::uint8_t, 8192> buffer_{};
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

class MemoryInput final : public ArchiveInput {
public:
    explicit MemoryInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    [[nodiscard]] Read read_exact(std::span<std::uint8_t> out) override;

private:
    std::span<const std::uint8_t> bytes_;
};

struct ArchivePrefix {
    ArchiveHeader header;
    std::string header_bytes;  // exactly as stored
};

// The magic, the header length and the header: CannotReadArchive for a short or unreadable
// prefix, a header above 64 KiB or one that does not read strictly; NotAnArchive for other
// first 12 bytes; UnsupportedArchiveFeature for format 2 and later.
[[nodiscard]] std::expected<ArchivePrefix, BackupError> read_archive_prefix(ArchiveInput& input);
// ArchiveTooLarge (64 GiB) for a header that declares more content or entries than an
// archive holds.
[[nodiscard]] std::expected<void, BackupError> check_header_limits(const ArchiveHeader& header);

// What opens the chunks: the derived key, the nonce prefix and the stored header's digest.
struct ArchiveKeys {
    crypto::SecretBytes key;
    NoncePrefix nonce_prefix{};
    crypto::Sha256Digest header_digest{};
};
// derive_archive_key's errors; CannotReadArchive for a nonce prefix other than 8 hex digits.
[[nodiscard]] std::expected<ArchiveKeys, BackupError> prepare_archive_keys(const ArchivePrefix& prefix,
                                                                           std::string_view passphrase);

// Receives each file record's data once it is complete and authenticated.
class ArchiveFileSink {
public:
    virtual ~ArchiveFileSink() = default;
    [[nodiscard]] virtual std::expected<void, BackupError> store(std::string_view name,
                                                                 std::span<const std::uint8_t> data) = 0;
};

// Reads the frames after the prefix, hands every file to the sink and answers the manifest
// once everything received matches it and the header. WrongPassphrase when the first chunk
// does not open; ArchiveTampered for a later chunk that does not open, an oversized frame,
// records that contradict each other, the manifest or the header, and anything after the
// end; ArchiveTruncated when the archive ends before its last chunk; ArchiveTooLarge and
// FileTooLargeForArchive for the limits; the sink's errors as they are.
[[nodiscard]] std::expected<VersionManifest, BackupError> read_archive_payload(ArchiveInput& input,
                                                                               const ArchiveHeader& header,
                                                                               const ArchiveKeys& keys,
                                                                               ArchiveFileSink& sink);

}  // namespace zelvo::apps::backup
