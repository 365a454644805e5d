// Fuzz target of the portable archive's reader, which reads files that arrive from elsewhere.
// The first byte picks what the rest is: even, a whole archive read as it stands (the prefix,
// the header and the frame lengths, every chunk refused or opened under a fixed key); odd, a
// plaintext record stream sealed here under the fixed key behind a fixed header, so the record
// parser and the checks against the manifest see any bytes. Either way the reader gives a
// manifest or one error, never a crash; a manifest it gives holds only files it received.
// Built with libFuzzer under clang; otherwise it replays the files named on its command line.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "apps/backup/archive_format.hpp"
#include "core/encoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using namespace zelvo::apps::backup;
namespace crypto = zelvo::crypto;

class CountingSink final : public ArchiveFileSink {
public:
    std::expected<void, BackupError> store(std::string_view name, std::span<const std::uint8_t>) override {
        names.emplace(name, 0);
        return {};
    }
    std::map<std::string, int> names;
};

class MemoryOutput final : public ArchiveOutput {
public:
    bool write(std::span<const std::uint8_t> data) override {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return true;
    }
    bool flush() override { return true; }
    std::vector<std::uint8_t> bytes;
};

ArchiveKeys fixed_keys(const std::string& header_bytes, const NoncePrefix& prefix) {
    return {.key = crypto::SecretBytes(crypto::aes256_key_size),
            .nonce_prefix = prefix,
            .header_digest = crypto::sha256(zelvo::bytes_of(header_bytes))};
}

void read_payload(std::span<const std::uint8_t> rest, const ArchiveHeader& header, const ArchiveKeys& keys) {
    MemoryInput input(rest);
    CountingSink sink;
    const auto manifest = read_archive_payload(input, header, keys, sink);
    if (!manifest) return;
    if (manifest->entries.size() != sink.names.size()) std::abort();
    for (const ManifestEntry& entry : manifest->entries)
        if (!sink.names.contains(entry.relative_path)) std::abort();
}

void read_whole_archive(std::span<const std::uint8_t> bytes) {
    MemoryInput input(bytes);
    const auto prefix = read_archive_prefix(input);
    if (!prefix) return;
    const auto decoded = zelvo::decode_hex(prefix->header.nonce_prefix_hex);
    NoncePrefix nonce_prefix{};
    if (decoded && decoded->size() == nonce_prefix.size())
        std::copy(decoded->begin(), decoded->end(), nonce_prefix.begin());
    read_payload(bytes.subspan(16 + prefix->header_bytes.size()), prefix->header,
                 fixed_keys(prefix->header_bytes, nonce_prefix));
}

void read_sealed_stream(std::span<const std::uint8_t> plaintext) {
    const ArchiveHeader header{.plan_id = "p", .version_id = "v", .nonce_prefix_hex = "00000000"};
    const std::string header_bytes = serialize_archive_header(header).value();
    MemoryOutput out;
    ChunkSealer sealer(out, crypto::SecretBytes(crypto::aes256_key_size), crypto::sha256(zelvo::bytes_of(header_bytes)),
                       NoncePrefix{});
    if (!sealer.write(plaintext) || !sealer.finish()) std::abort();
    read_payload(out.bytes, header, fixed_keys(header_bytes, NoncePrefix{}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 0) read_whole_archive(rest);
    else read_sealed_stream(rest);
    return 0;
}
