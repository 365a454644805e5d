#pragma once
// The packed form of the embedded interface assets, written at build time by
// tools/assets (zelvo-asset-pack) and read at start-up by AssetTable::from_blob.
//
// All numbers are little-endian uint32; offsets count from the first byte of the blob.
//
//   magic                 8 bytes, "ZVASSET1"
//   asset_count, hash_count, page_count, page_hash_count
//   asset records         asset_count x {key_offset, key_size, data_offset, data_size},
//                         ordered by key bytes, keys unique; data is one brotli stream
//   hash records          hash_count x {kind, text_offset, text_size, 0}: the script hashes
//   page records          page_count x {key_offset, key_size, first_page_hash, page_hash_count},
//                         ordered by key bytes
//   page hash records     page_hash_count x {kind, text_offset, text_size, 0}
//   then the bytes the records point at
#include <array>
#include <cstddef>
#include <cstdint>

namespace zelvo::webview::blob {

inline constexpr std::array<char, 8> magic{'Z', 'V', 'A', 'S', 'S', 'E', 'T', '1'};
inline constexpr std::size_t header_size = magic.size() + 4 * 4;
inline constexpr std::size_t record_size = 4 * 4;

// The kind field of a hash record.
inline constexpr std::uint32_t kind_script = 0;
inline constexpr std::uint32_t kind_style = 1;

// Every brotli stream of the table declares this window (4 MiB); the reader accepts it.
inline constexpr int brotli_window_bits = 22;

}  // namespace zelvo::webview::blob
