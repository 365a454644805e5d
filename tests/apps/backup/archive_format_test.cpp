// The portable archive's bytes: the layout the writer makes (checked by an opener written here
// over OpenSSL), the key against the argon2 program, and what the reader refuses of damaged,
// cut, contradictory or oversized archives, and that an import of any of them leaves nothing.
#include "apps/backup/archive_format.hpp"

#include <cctype>
#include <cstdio>
#include <functional>
#include <set>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/backup/archive_import.hpp"
#include "archive_fixtures.hpp"
#include "backup_fixtures.hpp"
#include "core/encoding.hpp"
#include "core/json_write.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

using Code = BackupError::Code;
using testing::ArchiveParts;
using testing::Bytes;
using zelvo::testing::HoldsError;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;
namespace fs = std::filesystem;

// The map sorts its keys, so "b.txt" becomes the first file record although it is written second
// here. The contents add up to 5 + 4 = 9 bytes.
const std::map<std::string, std::string> small_version{{"docs/a.txt", "alfa"}, {"b.txt", "bravo"}};

// Does no bounds check: from + length must stay within the bytes.
std::string text_of(const Bytes& bytes, std::size_t from, std::size_t length) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(from + length)};
}

// Pins the format from outside: the prefix is compared byte by byte, the frames go through the
// separate decoder, and the app's reader must then give back the same files. A change made alike
// in writer and reader would still fail here.
TEST(ArchiveFormat, WritesTheLayoutAnIndependentOpenerReads) {
    const ArchiveParts parts = testing::parts_of(small_version);
    const Bytes archive = testing::seal_archive(parts);

    // The explicit length of 12 keeps the two trailing zero bytes, at which a plain C string would
    // stop.
    EXPECT_EQ(text_of(archive, 0, 12), std::string("ZELVOARQV1\0\0", 12));
    const std::string header = serialize_archive_header(parts.header).value();
    // The length field is four bytes, highest first. The upper two are expected to be zero, which
    // holds while the header is shorter than 65536 bytes.
    EXPECT_EQ(text_of(archive, 12, 4),
              std::string({0, 0, static_cast<char>(header.size() >> 8), static_cast<char>(header.size() & 0xff)}));
    // Compared as exact text, key order included, because the frames are bound to a digest of
    // these very bytes. The content size of 9 leaves out the manifest's own JSON.
    EXPECT_EQ(header,
              R"({"formatVersion":1,"planId":"plano","versionId":"v000001","createdAtMs":2000,"entryCount":2,)"
              R"("contentBytes":9,"kdf":{"algorithm":"argon2id","memoryKib":8192,"iterations":1,"parallelism":1,)"
              R"("saltHex":"73616c2d64652d74657374652d313662"},"noncePrefixHex":"0a0b0c0d","credentialWarning":")" +
                  std::string(archive_credential_warning) + R"("})");

    const auto decoded = testing::decode_independently(archive, "palavra-passe longa");
    EXPECT_EQ(decoded.header_text, header);
    // The manifest and two files; the decoder stops at the end record without listing it.
    ASSERT_EQ(decoded.records.size(), 3U);
    EXPECT_EQ(decoded.records[0].kind, ArchiveRecordKind::Manifest);
    EXPECT_EQ(decoded.records[0].name, "manifest.json");
    EXPECT_EQ(decoded.records[1].name, "b.txt");
    EXPECT_EQ(decoded.records[1].data, "bravo");
    EXPECT_EQ(decoded.records[2].name, "docs/a.txt");

    const auto opened = testing::open_with_reader(archive);
    ASSERT_TRUE(opened.has_value()) << render(opened.error().message());
    EXPECT_EQ(opened->files, small_version);
    EXPECT_EQ(opened->manifest.entries.size(), 2U);
}

// Frame lengths at the chunk boundaries: the stream's length decides how many full chunks come
// before the last one, which may hold nothing but its tag.
TEST(ArchiveFormat, ChunksAreWholeMebibytesThenAFinalOne) {
    const ArchiveParts empty = testing::parts_of({});
    // Kind byte, 4-byte name length, the 13 characters of "manifest.json", 8-byte data length,
    // then the JSON.
    const std::size_t manifest_record = 1 + 4 + 13 + 8 + empty.records[0].data.size();
    // One file named "f" whose record brings the stream (manifest, file, end) to `total` bytes.
    const auto stream_of = [](std::size_t total) {
        // The manifest's length depends on how many digits the file size has, so the right size
        // cannot be computed in one go. Start below the target and correct by the difference: if
        // the stream comes out 1500 bytes short, the file grows by 1500. Once the digit count
        // settles, the next round matches exactly.
        std::size_t size = total - 2000;
        for (;;) {
            ArchiveParts parts = testing::parts_of({{"f", std::string(size, 'x')}});
            const std::size_t actual = (1 + 4 + 13 + 8 + parts.records[0].data.size()) + (1 + 4 + 1 + 8 + size) + 1;
            if (actual == total) return parts;
            size = size + total - actual;
        }
    };
    // A full frame is 1048576 + 16 = 1048592 bytes. A stream of exactly one mebibyte is therefore
    // followed by a final frame of 16, the tag alone, and one byte more makes that 17. Two
    // mebibytes less one leave 1048575 bytes for the final frame, 1048591 with its tag. The totals
    // include the end record's single byte.
    const struct {
        std::string name;
        ArchiveParts parts;
        std::vector<std::uint32_t> frames;
    } cases[] = {
        {"an empty version: one final frame", empty, {static_cast<std::uint32_t>(manifest_record + 1 + 16)}},
        {"exactly one mebibyte", stream_of(archive_chunk_bytes), {1048592, 16}},
        {"one byte more", stream_of(archive_chunk_bytes + 1), {1048592, 17}},
        {"two mebibytes less one", stream_of(2 * archive_chunk_bytes - 1), {1048592, 1048591}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes archive = testing::seal_archive(c.parts);
        EXPECT_EQ(testing::decode_independently(archive, "palavra-passe longa").frame_lengths, c.frames);
        EXPECT_TRUE(testing::open_with_reader(archive).has_value());
    }
}

// The nonce is the 4-byte prefix followed by the 8-byte index, highest byte first. The associated
// data is 41 bytes: the header digest at 0 to 31, the index at 32 to 39 and the last flag at 40.
TEST(ArchiveFormat, NonceAndAssociatedDataCarryTheIndexAndLastFlag) {
    crypto::Sha256Digest digest{};
    digest.fill(0xee);
    EXPECT_EQ(hex_lower(chunk_nonce({0x0a, 0x0b, 0x0c, 0x0d}, 1)), "0a0b0c0d0000000000000001");
    // Eight different index bytes, so that a wrong byte order cannot pass unnoticed as it might
    // with an index of 1.
    EXPECT_EQ(hex_lower(chunk_nonce({1, 2, 3, 4}, 0x0102030405060708)), "010203040102030405060708");
    const auto data = chunk_associated_data(digest, 1, false);
    EXPECT_EQ(hex_lower(std::span(data).subspan(32)), "000000000000000100");
    EXPECT_EQ(hex_lower(std::span(data).first(32)), std::string(64, 'e'));
    EXPECT_EQ(chunk_associated_data(digest, 1, true)[40], 1);
}

// After a refused write the output may lack a frame, so carrying on would leave a hole in the
// sequence. The sealer must remember the failure and report it from then on.
TEST(ArchiveFormat, AFailedWriteLeavesTheSealerUnusable) {
    testing::MemoryOutput out;
    out.fail_after = 0;
    ChunkSealer sealer(out, crypto::SecretBytes(32), {}, {});
    // A whole chunk, enough to make the sealer emit a frame and meet the refusing output inside
    // write(). The single byte that follows cannot fill a chunk, so its error has to come from the
    // remembered failure.
    const std::string data(archive_chunk_bytes, 'x');
    EXPECT_THAT(sealer.write(bytes_of(data)), HoldsError(BackupError::of(Code::ArchiveWriteFailed)));
    EXPECT_THAT(sealer.write(bytes_of("y")), HoldsError(BackupError::of(Code::ArchiveWriteFailed)));
    EXPECT_THAT(sealer.finish(), HoldsError(BackupError::of(Code::ArchiveWriteFailed)));
    EXPECT_TRUE(out.bytes.empty());
}

// Returns the key as the argon2 command prints it, in hex, for comparison with the app's own
// derivation. If the program cannot be run the result is empty, and the comparison fails instead
// of being skipped.
std::string argon2_program(std::string_view passphrase, std::string_view salt, const KdfParameters& kdf) {
    // The program takes memory as a power of two in KiB: 8192 becomes 13 and 16384 becomes 14.
    // Other values would be rounded up and give a different key, so test cases must use powers of
    // two.
    int log2_memory = 0;
    while ((1U << log2_memory) < kdf.memory_kib) ++log2_memory;
    // printf '%s' passes the passphrase on without a newline, which would otherwise become part of
    // it. Both texts stand between single quotes in the shell command, so neither may contain one.
    const std::string command = fmt::format("printf '%s' '{}' | argon2 '{}' -id -t {} -m {} -p {} -l 32 -r", passphrase,
                                            salt, kdf.iterations, log2_memory, kdf.parallelism);
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    return output;
}

TEST(ArchiveKey, MatchesTheArgon2Program) {
    const struct {
        std::string passphrase;
        std::string salt;
        KdfParameters kdf;
    } cases[] = {
        {"palavra-passe longa", "sal-de-teste-16b", testing::cheap_kdf("sal-de-teste-16b")},
        {"palavra-passe longa ", "sal-de-teste-16b", testing::cheap_kdf("sal-de-teste-16b")},
        {"ação çedilha €", "oito-bts", testing::cheap_kdf("oito-bts")},
        {"123456789012", "outro sal, mais comprido", {.memory_kib = 16384, .iterations = 2, .parallelism = 2}},
    };
    std::set<std::string> keys;
    // Taken by copy because the array is const and the salt is filled in here, from the same text
    // the program receives. The last case has no salt until this point.
    for (auto c : cases) {
        SCOPED_TRACE(c.passphrase);
        c.kdf.salt_hex = hex_lower(bytes_of(c.salt));
        const auto key = derive_archive_key(c.passphrase, c.kdf);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(hex_lower(key->bytes()), argon2_program(c.passphrase, c.salt, c.kdf));
        keys.insert(hex_lower(key->bytes()));
    }
    EXPECT_EQ(keys.size(), 4U);  // a trailing space is part of the passphrase
}

// Valid parameters are changed one field at a time, so each refusal has a single cause. Costs out
// of bounds must name the offending values in the error, while salts fail with a different code
// depending on whether they decode at all.
TEST(ArchiveKey, RefusesCostsOutsideTheBoundsAndBadSalts) {
    const auto with = [](const std::function<void(KdfParameters&)>& change) {
        KdfParameters kdf = testing::cheap_kdf();
        change(kdf);
        return kdf;
    };
    const auto unsupported = [](std::string detail) {
        return BackupError::of(Code::UnsupportedArchiveFeature, std::move(detail));
    };
    // The cost cases sit right at the edges: 8191 KiB, 0 and 11 iterations, and 0 and 5 lanes are
    // refused, while 8192 KiB with 4 lanes passes. "abc" has an odd number of digits; the "zz" and
    // "é" salts have an even number of bytes, so there it is the characters that fail. Fourteen
    // digits decode to 7 bytes, one below Argon2's minimum of 8, and are refused later, as a
    // cipher error. Uppercase hex is accepted.
    const struct {
        KdfParameters kdf;
        // Empty means that the derivation must succeed.
        std::optional<BackupError> error;
    } cases[] = {
        {with([](auto& k) { k.algorithm = "argon2i"; }), unsupported("argon2i")},
        {with([](auto& k) { k.memory_kib = 8191; }), unsupported("argon2id 8191 KiB / 1 / 1")},
        {with([](auto& k) { k.memory_kib = 1048577; }), unsupported("argon2id 1048577 KiB / 1 / 1")},
        {with([](auto& k) { k.iterations = 0; }), unsupported("argon2id 8192 KiB / 0 / 1")},
        {with([](auto& k) { k.iterations = 11; }), unsupported("argon2id 8192 KiB / 11 / 1")},
        {with([](auto& k) { k.parallelism = 0; }), unsupported("argon2id 8192 KiB / 1 / 0")},
        {with([](auto& k) { k.parallelism = 5; }), unsupported("argon2id 8192 KiB / 1 / 5")},
        {with([](auto& k) { k.salt_hex = "abc"; }), BackupError::of(Code::CannotReadArchive)},
        {with([](auto& k) { k.salt_hex = "zz112233445566778899"; }), BackupError::of(Code::CannotReadArchive)},
        {with([](auto& k) { k.salt_hex = "0011223344556677é"; }), BackupError::of(Code::CannotReadArchive)},
        {with([](auto& k) { k.salt_hex = "00112233445566"; }), BackupError::of(Code::CipherUnavailable)},
        {with([](auto& k) { k.salt_hex = "0011223344556677"; }), std::nullopt},
        {with([](auto& k) { k.salt_hex = "AABBCCDDEEFF0011"; }), std::nullopt},
        {with([](auto& k) { k.parallelism = 4; }), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(json::write_compact(json::to_value(c.kdf)).value());
        const auto key = derive_archive_key("palavra-passe longa", c.kdf);
        if (c.error) EXPECT_THAT(key, HoldsError(*c.error));
        else EXPECT_TRUE(key.has_value());
    }
}

// Offsets of the frames after the prefix: their starts, in order.
std::vector<std::size_t> frame_starts(const Bytes& archive) {
    // Uses just the low two bytes of the header length, so it holds for headers shorter than 65536
    // bytes.
    std::size_t at = 16 + ((archive[14] << 8) | archive[15]);
    std::vector<std::size_t> starts;
    while (at < archive.size()) {
        starts.push_back(at);
        // Steps over the 4-byte length and the frame: a full chunk moves on by 4 + 1048592 bytes.
        // The lengths are taken as they are, so this must run on an undamaged archive. The top
        // byte is widened first so that the shift by 24 cannot reach an int's sign bit.
        at +=
            4 + ((std::size_t{archive[at]} << 24) | (archive[at + 1] << 16) | (archive[at + 2] << 8) | archive[at + 3]);
    }
    return starts;
}

// Runs each bad archive through the reader in memory and then through a real import, and expects
// the same error from both. The import must also leave the disk as it found it, whether or not the
// destination already existed.
TEST(ArchiveReader, RefusesEveryDamagedOrContradictoryArchive) {
    // Three full chunks and a final one.
    const ArchiveParts big = testing::parts_of({{"grande.bin", std::string(3 * archive_chunk_bytes + 1000, 'g')}});
    const Bytes whole = testing::seal_archive(big);
    const auto frames = frame_starts(whole);
    // The cases below rely on this count: chunks 1 and 2 must both be full to be swapped, and a
    // final frame must follow them to be cut off.
    ASSERT_EQ(frames.size(), 4U);
    const ArchiveParts small = testing::parts_of(small_version);

    // Damages a copy after sealing, so the tags no longer fit the bytes.
    const auto changed = [&](const std::function<void(Bytes&)>& change) {
        Bytes bytes = whole;
        change(bytes);
        return bytes;
    };
    // Changes the parts before sealing, so every frame still authenticates and the refusal has to
    // come from the checks on header, manifest and records.
    const auto sealed = [&](const std::function<void(ArchiveParts&)>& change, bool end = true) {
        ArchiveParts parts = small;
        change(parts);
        return testing::seal_archive(parts, "palavra-passe longa", end);
    };
    // Rewrites the manifest and brings the header's count and size into line with it. Otherwise
    // the reader could refuse the archive over that mismatch and the intended fault would go
    // untested.
    const auto with_manifest = [&](const std::function<void(VersionManifest&)>& change) {
        VersionManifest manifest = parse_version_manifest(small.records[0].data).value();
        change(manifest);
        return sealed([&](ArchiveParts& p) {
            p.records[0].data = json::write_compact(json::to_value(manifest)).value();
            p.header.entry_count = manifest.entries.size();
            p.header.content_bytes = manifest.total_bytes;
        });
    };
    const auto header_text = [&](const std::string& text) {
        return testing::seal_archive_with_header_text(text, small);
    };
    const std::string small_header = serialize_archive_header(small.header).value();
    const auto set_length = [](Bytes& b, std::size_t at, std::uint32_t length) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(length >> (8 * (3 - i)));
    };
    // Too many entries are reported with the content limit too, so both cases share this error.
    const auto too_large = BackupError::with_number(Code::ArchiveTooLarge, archive_max_content_bytes);
    const auto of = [](Code code) { return BackupError::of(code); };

    // The expected code depends on how far the reader gets. A changed header byte alters the
    // digest in the associated data, so frame 0 fails to open just as it does under a wrong key,
    // and both read as a wrong passphrase. Once a frame has opened the key is known to be right,
    // and a later one that fails means tampering. Input that stops early, in the middle of a frame
    // or between two, counts as truncated.
    const struct {
        std::string name;
        Bytes archive;
        BackupError error;
    } cases[] = {
        {"a byte of the header's warning", changed([&](Bytes& b) { b[frames[0] - 10] ^= 1; }),
         of(Code::WrongPassphrase)},
        {"a byte of chunk 0", changed([&](Bytes& b) { b[frames[0] + 100] ^= 1; }), of(Code::WrongPassphrase)},
        {"a byte of chunk 2", changed([&](Bytes& b) { b[frames[2] + 100] ^= 1; }), of(Code::ArchiveTampered)},
        {"chunks 1 and 2 swapped", changed([&](Bytes& b) {
             // Both frames take 4 + 1048592 bytes, so the swap exchanges them whole and their
             // lengths stay valid. It is the index in nonce and associated data that gives them
             // away.
             std::swap_ranges(b.begin() + frames[1], b.begin() + frames[2], b.begin() + frames[2]);
         }),
         of(Code::ArchiveTampered)},
        {"cut inside a frame", changed([&](Bytes& b) { b.resize(frames[2] + 500); }), of(Code::ArchiveTruncated)},
        {"cut before the final frame", changed([&](Bytes& b) { b.resize(frames[3]); }), of(Code::ArchiveTruncated)},
        {"cut inside a length", changed([&](Bytes& b) { b.resize(frames[3] + 2); }), of(Code::ArchiveTruncated)},
        {"one byte appended", changed([](Bytes& b) { b.push_back(0); }), of(Code::ArchiveTampered)},
        {"a frame length above the limit", changed([&](Bytes& b) { set_length(b, frames[1], 1048641); }),
         of(Code::ArchiveTampered)},
        {"a frame length below a tag", changed([&](Bytes& b) { set_length(b, frames[1], 15); }),
         of(Code::ArchiveTampered)},
        {"a frame length of zero", changed([&](Bytes& b) { set_length(b, frames[1], 0); }), of(Code::ArchiveTampered)},
        {"a wrong passphrase", testing::seal_archive(small, "outra palavra-passe"), of(Code::WrongPassphrase)},
        {"no end record", sealed([](ArchiveParts&) {}, false), of(Code::ArchiveTruncated)},
        {"a repeated file", sealed([](ArchiveParts& p) { p.records.push_back(p.records[1]); }),
         of(Code::ArchiveTampered)},
        {"an unknown kind", sealed([](ArchiveParts& p) {
             // Sealed as a bare kind byte, so the reader meets a kind it does not know in a stream
             // that authenticates.
             p.records.push_back({static_cast<ArchiveRecordKind>(3), "", ""});
         }),
         of(Code::ArchiveTampered)},
        {"a second manifest", sealed([](ArchiveParts& p) { p.records.push_back(p.records[0]); }),
         of(Code::ArchiveTampered)},
        {"no manifest", sealed([](ArchiveParts& p) { p.records.erase(p.records.begin()); }), of(Code::ArchiveTampered)},
        {"a name leaving the folder", sealed([](ArchiveParts& p) { p.records[1].name = "../b.txt"; }),
         of(Code::ArchiveTampered)},
        {"an empty name", sealed([](ArchiveParts& p) { p.records[1].name = ""; }), of(Code::ArchiveTampered)},
        {"a name that is not UTF-8", sealed([](ArchiveParts& p) { p.records[1].name = "b\xff.txt"; }),
         of(Code::ArchiveTampered)},
        {"a name of 4097 bytes", sealed([](ArchiveParts& p) { p.records[1].name = std::string(4097, 'n'); }),
         of(Code::ArchiveTampered)},
        {"a file the manifest does not list", sealed([](ArchiveParts& p) {
             p.records.push_back({ArchiveRecordKind::File, "c.txt", ""});
         }),
         of(Code::ArchiveTampered)},
        {"a listed file missing", sealed([](ArchiveParts& p) { p.records.pop_back(); }), of(Code::ArchiveTampered)},
        {"a file's content changed", sealed([](ArchiveParts& p) { p.records[1].data = "BRAVO"; }),
         of(Code::ArchiveTampered)},
        {"the header's entry count", sealed([](ArchiveParts& p) { p.header.entry_count = 3; }),
         of(Code::ArchiveTampered)},
        {"the header's content size", sealed([](ArchiveParts& p) { p.header.content_bytes = 10; }),
         of(Code::ArchiveTampered)},
        {"an uppercase digest", with_manifest([](VersionManifest& m) {
             // The same digest value in other letters; the refusal shows that the manifest's
             // digests must be lowercase.
             for (char& c : m.entries[0].sha256) c = static_cast<char>(std::toupper(c));
         }),
         of(Code::ArchiveTampered)},
        {"a repeated manifest path", with_manifest([](VersionManifest& m) { m.entries.push_back(m.entries[0]); }),
         of(Code::ArchiveTampered)},
        {"a manifest that does not read", sealed([](ArchiveParts& p) { p.records[0].data = "{"; }),
         of(Code::ArchiveTampered)},
        {"an entry above 256 MiB", with_manifest([](VersionManifest& m) {
             m.entries[0].bytes = archive_max_file_bytes + 1;
             // The limit plus 1 for "b.txt" and the 4 bytes of "docs/a.txt", so the total agrees
             // with its entries and the file's size is the one thing wrong.
             m.total_bytes = archive_max_file_bytes + 5;
         }),
         BackupError::with_number(Code::FileTooLargeForArchive, archive_max_file_bytes, "b.txt")},
        {"an entry count of 200001", sealed([](ArchiveParts& p) { p.header.entry_count = 200'001; }), too_large},
        {"content above 64 GiB",
         sealed([](ArchiveParts& p) { p.header.content_bytes = archive_max_content_bytes + 1; }), too_large},
        {"memory below the bounds", sealed([](ArchiveParts& p) { p.header.kdf.memory_kib = 8191; }),
         BackupError::of(Code::UnsupportedArchiveFeature, "argon2id 8191 KiB / 1 / 1")},
        {"an odd salt", sealed([](ArchiveParts& p) { p.header.kdf.salt_hex = "abc"; }), of(Code::CannotReadArchive)},
        {"a salt under 8 bytes", sealed([](ArchiveParts& p) { p.header.kdf.salt_hex = "0011"; }),
         of(Code::CipherUnavailable)},
        {"a nonce prefix of 3 bytes", sealed([](ArchiveParts& p) { p.header.nonce_prefix_hex = "0a0b0c"; }),
         of(Code::CannotReadArchive)},
        {"format 2", sealed([](ArchiveParts& p) { p.header.format_version = 2; }),
         BackupError::of(Code::UnsupportedArchiveFeature, "format 2")},
        {"a header of 65537 bytes", header_text(small_header + std::string(65537 - small_header.size(), ' ')),
         of(Code::CannotReadArchive)},
        {"a header with an unknown key", header_text(small_header.substr(0, small_header.size() - 1) + R"(,"x":1})"),
         of(Code::CannotReadArchive)},
        {"a header with a repeated key", header_text(R"({"formatVersion":1,)" + small_header.substr(1)),
         of(Code::CannotReadArchive)},
        {"a header followed by text", header_text(small_header + " x"), of(Code::CannotReadArchive)},
        {"a format beyond 32 bits",
         header_text(R"({"formatVersion":4294967296)" + small_header.substr(small_header.find(','))),
         of(Code::CannotReadArchive)},
        {"eleven bytes", Bytes(archive_magic.begin(), archive_magic.begin() + 11), of(Code::CannotReadArchive)},
        {"twelve other bytes", Bytes(12, 'Z'), of(Code::NotAnArchive)},
    };
    // Imported, each leaves a new destination absent and an existing one as it was, and no
    // working folder beside it.
    const TempDir archives;
    const TempDir parent;
    // Kept in a folder of its own, so the archive does not appear in the listing of the
    // destination's parent.
    const fs::path archive = archives / "v000001.zelvoarq";
    const fs::path destination = parent / "recuperado";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(testing::open_with_reader(c.archive), HoldsError(c.error));
        write_text(archive, std::string(c.archive.begin(), c.archive.end()));
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(existing ? "into an existing folder" : "into a new folder");
            // Clears what the previous round left, so the first pass starts with no destination.
            fs::remove_all(destination);
            // Same relative path as a file in the small archives, so an import that wrote before
            // it had checked everything would replace "velho".
            if (existing) write_text(destination / "b.txt", "velho");
            EXPECT_THAT(import_portable_archive(archive, destination, "palavra-passe longa"), HoldsError(c.error));
            const std::map<std::string, std::string> left =
                existing ? std::map<std::string, std::string>{{"recuperado/b.txt", "velho"}}
                         : std::map<std::string, std::string>{};
            // Lists the parent, not the destination, so a working folder left beside it would
            // show. An empty leftover counts too, because tree_of reports it with a trailing
            // slash.
            EXPECT_EQ(testing::tree_of(parent.path()), left);
        }
    }
}

// The counterpart of the refusals: unusual but valid archives that must still open, so that a
// stricter reader does not start rejecting them.
TEST(ArchiveReader, AcceptsWhatTheFormatAllows) {
    const ArchiveParts small = testing::parts_of(small_version);
    const std::string header = serialize_archive_header(small.header).value();
    ArchiveParts manifest_last = small;
    // Moves the manifest from the front to the back: the two files now arrive before the entries
    // that describe them.
    std::rotate(manifest_last.records.begin(), manifest_last.records.begin() + 1, manifest_last.records.end());
    ArchiveParts format_zero = small;
    format_zero.header.format_version = 0;
    // Padding to 65536 bytes is the largest header accepted here; the refusals above include one
    // of 65537. The array form gives the header's values by position, in the order of the object's
    // keys. In both cases the frames are bound to the text as stored, padding and brackets
    // included.
    const struct {
        std::string name;
        Bytes archive;
    } cases[] = {
        {"the manifest after the files", testing::seal_archive(manifest_last)},
        {"format 0", testing::seal_archive(format_zero)},
        {"a header padded to 65536 bytes with white space",
         testing::seal_archive_with_header_text(header + std::string(65536 - header.size(), '\n'), small)},
        {"a header as an array",
         testing::seal_archive_with_header_text(
             R"([1,"plano","v000001",2000,2,9,["argon2id",8192,1,1,"73616c2d64652d74657374652d313662"],"0a0b0c0d",")" +
                 std::string(archive_credential_warning) + R"("])",
             small)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = testing::open_with_reader(c.archive);
        ASSERT_TRUE(opened.has_value()) << render(opened.error().message());
        // Checks contents as well as success, so an archive that opened with files missing or
        // mixed up would fail.
        EXPECT_EQ(opened->files, small_version);
    }
}

}  // namespace
}  // namespace zelvo::apps::backup
