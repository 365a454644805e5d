#pragma once
// Portable archives as the backup tests build and open them: frames sealed in memory with the
// cheapest accepted costs, and an opener written here over OpenSSL directly, apart from the
// app's reader, that every archive the writer makes must satisfy.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "apps/backup/archive_format.hpp"

namespace zelvo::apps::backup::testing {

using Bytes = std::vector<std::uint8_t>;

// Collects what is written; refuses every write after `fail_after` bytes when set.
class MemoryOutput final : public ArchiveOutput {
public:
    bool write(std::span<const std::uint8_t> bytes) override;
    bool flush() override { return true; }

    Bytes bytes;
    std::size_t fail_after = SIZE_MAX;
};

// Receives the files into memory.
class MemorySink final : public ArchiveFileSink {
public:
    std::expected<void, BackupError> store(std::string_view name, std::span<const std::uint8_t> data) override;
    std::map<std::string, std::string> files;
};

// The smallest costs a reader accepts, with a salt of these bytes.
[[nodiscard]] KdfParameters cheap_kdf(std::string_view salt = "sal-de-teste-16b");

struct TestRecord {
    ArchiveRecordKind kind = ArchiveRecordKind::File;
    std::string name;
    std::string data{};
};

// The records of a manifest and its files, in manifest order, and the header that matches
// them (prefix 0a0b0c0d, cheap costs).
struct ArchiveParts {
    ArchiveHeader header;
    std::vector<TestRecord> records{};
};
[[nodiscard]] ArchiveParts parts_of(const std::map<std::string, std::string>& files);

// Magic, header, and the records sealed under the passphrase, then the end record unless told.
[[nodiscard]] Bytes seal_archive(const ArchiveParts& parts, std::string_view passphrase = "palavra-passe longa",
                                 bool end = true);
// The same with the header stored as this text, the frames bound to it.
[[nodiscard]] Bytes seal_archive_with_header_text(const std::string& header_text, const ArchiveParts& parts,
                                                  std::string_view passphrase = "palavra-passe longa", bool end = true);

// The app's reader over bytes: the files it received and the manifest, or its error.
struct Opened {
    VersionManifest manifest;
    std::map<std::string, std::string> files;
};
[[nodiscard]] std::expected<Opened, BackupError> open_with_reader(const Bytes& archive,
                                                                  std::string_view passphrase = "palavra-passe longa");

// The opener written here: frames, nonces, associated data and records decoded by hand and
// authenticated through OpenSSL's EVP interface; the records' names and data, in stream order,
// and each frame's length. Throws on anything it cannot open.
struct Decoded {
    std::string header_text;
    std::vector<std::uint32_t> frame_lengths{};
    std::vector<TestRecord> records{};
};
[[nodiscard]] Decoded decode_independently(const Bytes& archive, std::string_view passphrase);

// Every regular file and link below the folder by its relative path, with its content (a link
// as "-> target"), and every empty folder as "name/"; empty when the folder is not there.
[[nodiscard]] std::map<std::string, std::string> tree_of(const std::filesystem::path& folder);

}  // namespace zelvo::apps::backup::testing
