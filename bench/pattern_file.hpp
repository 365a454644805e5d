#pragma once
// A large file of a fixed byte pattern for the benchmarks that read one, written in 1 MiB
// blocks; its SHA-256 as lowercase hex comes back, worked out while it is written.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/crypto.hpp"
#include "core/encoding.hpp"

namespace zelvo::bench {

inline std::string write_pattern_file(const std::filesystem::path& path, std::uint64_t size) {
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761U) >> 24);
    crypto::Sha256 hasher;
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t written = 0; written < size; written += block.size()) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        hasher.update({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()});
    }
    return hex_lower(hasher.finish());
}

}  // namespace zelvo::bench
