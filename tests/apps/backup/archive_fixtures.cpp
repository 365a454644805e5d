/*
 * Builds sealed archives in memory from names and contents, and opens them either through the
 * app's reader or through a decoder that walks the bytes itself. Header and records start out
 * agreeing with each other; a test may alter them before sealing, so a contradiction ends up under
 * valid tags. The SHA-256 of the stored header text goes into the associated data of the frames,
 * so header and frames stand or fall together. The decoder shares the app's hashing, hex and
 * Argon2id helpers, but does its own framing, nonces and record parsing.
 */
#include "archive_fixtures.hpp"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/encoding.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup::testing {

namespace {

// Shifts in one byte at a time, highest first: bytes 01 2c at width 2 give 300. Reading past the
// end throws, which is how the decoder notices a stream that stops too early.
std::uint64_t big_endian(const Bytes& bytes, std::size_t at, std::size_t width) {
    if (at + width > bytes.size()) throw std::runtime_error("cut short");
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[at + i];
    return value;
}

// The index runs from width - 1 down to 0, so 300 at width 4 becomes 00 00 01 2c. Bits above the
// width are dropped.
void append_big_endian(Bytes& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes bytes_from(std::string_view text) { return {text.begin(), text.end()}; }

// AES-256-GCM opening through EVP; nullopt when the tag does not authenticate.
std::optional<Bytes> evp_open(const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& sealed) {
    // Without this check the subtraction below would wrap around and the tag iterator would start
    // before the buffer.
    if (sealed.size() < 16) return std::nullopt;
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              EVP_CIPHER_CTX_free);
    const std::size_t text_length = sealed.size() - 16;
    // The 16 spare bytes keep the buffer non-empty for a frame that holds only its tag; EVP reads
    // a null output pointer as a sign that the input is associated data.
    Bytes plain(text_length + 16);
    int length = 0;
    Bytes tag(sealed.end() - 16, sealed.end());
    // The order matters: associated data, then ciphertext, then the expected tag, then the final
    // call, whose result is the authentication verdict. The nonce length is not set, so GCM's
    // default of 12 bytes applies: 4 of prefix and 8 of index.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plain.data(), &length, sealed.data(), static_cast<int>(text_length)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + length, &length) != 1)
        return std::nullopt;
    plain.resize(text_length);
    return plain;
}

}  // namespace

// All or nothing: a write that would pass the limit appends no part of its data, while one that
// reaches it exactly is accepted.
bool MemoryOutput::write(std::span<const std::uint8_t> data) {
    if (bytes.size() + data.size() > fail_after) return false;
    bytes.insert(bytes.end(), data.begin(), data.end());
    return true;
}

// A repeated name silently replaces the earlier content, so duplicates have to be refused by the
// reader before they get here.
std::expected<void, BackupError> MemorySink::store(std::string_view name, std::span<const std::uint8_t> data) {
    files[std::string(name)] = std::string(data.begin(), data.end());
    return {};
}

KdfParameters cheap_kdf(std::string_view salt) {
    return {.memory_kib = 8192, .iterations = 1, .parallelism = 1, .salt_hex = hex_lower(bytes_of(salt))};
}

// The map's order fixes the order of entries and records, so "b.txt" comes before "docs/a.txt".
// File records are collected apart because the manifest can be serialized only once the sizes and
// digests are known, yet goes first.
ArchiveParts parts_of(const std::map<std::string, std::string>& files) {
    VersionManifest manifest{.version_id = "v000001", .plan_id = "plano", .created_at_ms = 1000, .complete = true};
    std::vector<TestRecord> file_records;
    for (const auto& [name, data] : files) {
        manifest.entries.push_back(
            {.relative_path = name, .bytes = data.size(), .sha256 = hex_lower(crypto::sha256(bytes_of(data)))});
        manifest.total_bytes += data.size();
        file_records.push_back({ArchiveRecordKind::File, name, data});
    }
    ArchiveParts parts{.header = {.plan_id = "plano",
                                  .version_id = "v000001",
                                  .created_at_ms = 2000,
                                  .entry_count = manifest.entries.size(),
                                  .content_bytes = manifest.total_bytes,
                                  .kdf = cheap_kdf(),
                                  .nonce_prefix_hex = "0a0b0c0d"}};
    parts.records.push_back(
        {ArchiveRecordKind::Manifest, "manifest.json", json::write_compact(json::to_value(manifest)).value()});
    parts.records.insert(parts.records.end(), file_records.begin(), file_records.end());
    return parts;
}

Bytes seal_archive(const ArchiveParts& parts, std::string_view passphrase, bool end) {
    return seal_archive_with_header_text(serialize_archive_header(parts.header).value(), parts, passphrase, end);
}

// The stored header is the given text, but key and nonce prefix come from parts.header. That lets
// a test store a malformed header and still get sealed frames behind it.
Bytes seal_archive_with_header_text(const std::string& header, const ArchiveParts& parts, std::string_view passphrase,
                                    bool end) {
    MemoryOutput out;
    Bytes prefix(archive_magic.begin(), archive_magic.end());
    append_big_endian(prefix, header.size(), 4);
    prefix.insert(prefix.end(), header.begin(), header.end());
    (void)out.write(prefix);
    auto key = derive_archive_key(passphrase, parts.header.kdf);
    NoncePrefix nonce_prefix{};
    const auto decoded = decode_hex(parts.header.nonce_prefix_hex);
    // A prefix that does not decode to 4 bytes leaves the nonce prefix at zero instead of failing,
    // so an archive with a bad header can still be built.
    if (decoded && decoded->size() == 4) std::ranges::copy(*decoded, nonce_prefix.begin());
    // When the key cannot be derived, as with an undecodable salt, another 32-byte key is used so
    // that sealing goes on and the refusal is left to the reader.
    ChunkSealer sealer(out, key ? std::move(*key) : crypto::SecretBytes(32), crypto::sha256(bytes_of(header)),
                       nonce_prefix);
    for (const TestRecord& record : parts.records) {
        // Other kinds are written as a bare kind byte, without name or data.
        if (record.kind != ArchiveRecordKind::Manifest && record.kind != ArchiveRecordKind::File) {
            const std::array<std::uint8_t, 1> kind{static_cast<std::uint8_t>(record.kind)};
            (void)sealer.write(kind);
            continue;
        }
        if (!write_archive_record(sealer, record.kind, record.name, bytes_of(record.data)))
            throw std::runtime_error("record not written");
    }
    // Leaving out the end record still lets finish() close the last frame, so the frames
    // authenticate and the gap shows only in the record stream.
    if (end && !write_end_record(sealer)) throw std::runtime_error("end not written");
    if (!sealer.finish()) throw std::runtime_error("not finished");
    return out.bytes;
}

std::expected<Opened, BackupError> open_with_reader(const Bytes& archive, std::string_view passphrase) {
    MemoryInput input(archive);
    const ArchivePrefix prefix = TRY(read_archive_prefix(input));
    // Limits are checked before the key is derived, so an oversized claim is refused without
    // paying for Argon2.
    TRY_VOID(check_header_limits(prefix.header));
    const ArchiveKeys keys = TRY(prepare_archive_keys(prefix, passphrase));
    MemorySink sink;
    VersionManifest manifest = TRY(read_archive_payload(input, prefix.header, keys, sink));
    return Opened{.manifest = std::move(manifest), .files = std::move(sink.files)};
}

Decoded decode_independently(const Bytes& archive, std::string_view passphrase) {
    if (!std::equal(archive_magic.begin(), archive_magic.end(), archive.begin())) throw std::runtime_error("magic");
    const std::size_t header_length = big_endian(archive, 12, 4);
    Decoded decoded{.header_text = std::string(archive.begin() + 16, archive.begin() + 16 + header_length)};
    const auto header = nlohmann::json::parse(decoded.header_text);
    const auto& kdf = header.at("kdf");
    const Bytes salt = decode_hex(kdf.at("saltHex").get<std::string>()).value();
    const Bytes prefix = decode_hex(header.at("noncePrefixHex").get<std::string>()).value();
    const auto key = crypto::argon2id(bytes_of(passphrase), salt,
                                      {.memory_kib = kdf.at("memoryKib").get<std::uint32_t>(),
                                       .iterations = kdf.at("iterations").get<std::uint32_t>(),
                                       .parallelism = kdf.at("parallelism").get<std::uint32_t>()},
                                      32)
                         .value();
    const Bytes key_bytes(key.bytes().begin(), key.bytes().end());
    // Hashes the text exactly as stored; serializing the parsed JSON again could change spacing
    // and with it the digest.
    const auto digest = crypto::sha256(bytes_from(decoded.header_text));

    Bytes plaintext;
    std::size_t at = 16 + header_length;
    bool last = false;
    for (std::uint64_t index = 0; !last; ++index) {
        const std::size_t length = big_endian(archive, at, 4);
        decoded.frame_lengths.push_back(static_cast<std::uint32_t>(length));
        if (at + 4 + length > archive.size()) throw std::runtime_error("frame cut short");
        const Bytes sealed(archive.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           archive.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
        at += 4 + length;
        Bytes nonce = prefix;
        append_big_endian(nonce, index, 8);
        std::optional<Bytes> opened;
        // The last flag is not stored in the frame, so both values are tried and the one that
        // authenticates tells whether the stream ends here.
        for (const bool flag : {false, true}) {
            Bytes aad(digest.begin(), digest.end());
            append_big_endian(aad, index, 8);
            aad.push_back(flag ? 1 : 0);
            if ((opened = evp_open(key_bytes, nonce, aad, sealed))) {
                last = flag;
                break;
            }
        }
        if (!opened) throw std::runtime_error("frame does not open");
        if (!last && opened->size() != archive_chunk_bytes) throw std::runtime_error("short inner chunk");
        plaintext.insert(plaintext.end(), opened->begin(), opened->end());
    }
    if (at != archive.size()) throw std::runtime_error("bytes after the last frame");

    std::size_t read = 0;
    // Works on the joined plaintext because a record may span frames. "b.txt" holding "bravo"
    // takes 1 + 4 + 5 + 8 + 5 = 23 bytes; the end record is its kind byte alone.
    for (;;) {
        const auto kind = static_cast<ArchiveRecordKind>(big_endian(plaintext, read, 1));
        read += 1;
        if (kind == ArchiveRecordKind::End) break;
        const std::size_t name_length = big_endian(plaintext, read, 4);
        read += 4;
        TestRecord record{.kind = kind,
                          .name = std::string(plaintext.begin() + static_cast<std::ptrdiff_t>(read),
                                              plaintext.begin() + static_cast<std::ptrdiff_t>(read + name_length))};
        read += name_length;
        const std::size_t data_length = big_endian(plaintext, read, 8);
        read += 8;
        if (read + data_length > plaintext.size()) throw std::runtime_error("record cut short");
        record.data.assign(plaintext.begin() + static_cast<std::ptrdiff_t>(read),
                           plaintext.begin() + static_cast<std::ptrdiff_t>(read + data_length));
        read += data_length;
        decoded.records.push_back(std::move(record));
    }
    if (read != plaintext.size()) throw std::runtime_error("plaintext after the end record");
    return decoded;
}

std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> found;
    // Looks at the link itself, so a dangling link in the folder's place is not taken for an
    // absent folder.
    if (!fs::exists(fs::symlink_status(folder))) return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = entry.path().lexically_relative(folder).generic_string();
        // Links are tested first because is_regular_file would follow them. A folder with content
        // shows only through that content.
        if (entry.is_symlink()) found[relative] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) found[relative] = zelvo::testing::read_text(entry.path());
        else if (fs::is_empty(entry.path())) found[relative + "/"] = "";
    }
    return found;
}

}  // namespace zelvo::apps::backup::testing
