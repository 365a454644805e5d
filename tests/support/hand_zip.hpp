#pragma once
// ZIP archives written byte by byte, so a test can give an entry sizes, a checksum or a mode
// that no honest writer would.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

namespace zelvo::testing {

struct HandEntry {
    std::string name;
    std::string data;                           // stored as it is (method 0), or deflated (method 8)
    std::optional<std::uint32_t> compressed;    // declared; the data's length when absent
    std::optional<std::uint32_t> uncompressed;  // declared; the data's length when absent
    std::optional<std::uint32_t> crc;           // the data's CRC-32 when absent
    std::uint32_t unix_mode = 0100644;
    bool deflated = false;
    bool encrypted = false;  // flagged as encrypted; the data stays as it is

    HandEntry(std::string name_, std::string data_ = {}, std::optional<std::uint32_t> compressed_ = {},
              std::optional<std::uint32_t> uncompressed_ = {}, std::optional<std::uint32_t> crc_ = {},
              std::uint32_t unix_mode_ = 0100644)
        : name(std::move(name_)),
          data(std::move(data_)),
          compressed(compressed_),
          uncompressed(uncompressed_),
          crc(crc_),
          unix_mode(unix_mode_) {}
};

inline void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Raw deflate (no zlib header), as ZIP stores it.
inline std::string raw_deflate(const std::string& data) {
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The archive's bytes: the entries in order, then their directory records, then the end
// record.
inline std::string hand_zip_bytes(const std::vector<HandEntry>& entries) {
    std::string body;
    std::string directory;
    for (const auto& entry : entries) {
        const auto length = static_cast<std::uint32_t>(entry.data.size());
        const std::uint32_t crc = entry.crc.value_or(
            static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), length)));
        const std::string stored = entry.deflated ? raw_deflate(entry.data) : entry.data;
        const std::uint32_t method = entry.deflated ? 8 : 0;
        const std::uint32_t compressed = entry.compressed.value_or(static_cast<std::uint32_t>(stored.size()));
        const std::uint32_t uncompressed = entry.uncompressed.value_or(length);
        const auto offset = static_cast<std::uint32_t>(body.size());
        const auto name_length = static_cast<std::uint32_t>(entry.name.size());
        const std::uint32_t flags = entry.encrypted ? 0x0801u : 0x0800u;  // UTF-8, and encryption
        put32(body, 0x04034b50);
        for (std::uint32_t v : {20u, flags, method, 0u, 0x21u}) put16(body, v);  // version, flags, method, time, date
        put32(body, crc);
        put32(body, compressed);
        put32(body, uncompressed);
        put16(body, name_length);
        put16(body, 0);
        body += entry.name;
        body += stored;

        put32(directory, 0x02014b50);
        for (std::uint32_t v : {0x0314u, 20u, flags, method, 0u, 0x21u}) put16(directory, v);  // made by Unix
        put32(directory, crc);
        put32(directory, compressed);
        put32(directory, uncompressed);
        for (std::uint32_t v : {name_length, 0u, 0u, 0u, 0u}) put16(directory, v);
        put32(directory, entry.unix_mode << 16);
        put32(directory, offset);
        directory += entry.name;
    }
    std::string end;
    put32(end, 0x06054b50);
    const auto count = static_cast<std::uint32_t>(entries.size());
    for (std::uint32_t v : {0u, 0u, count, count}) put16(end, v);
    put32(end, static_cast<std::uint32_t>(directory.size()));
    put32(end, static_cast<std::uint32_t>(body.size()));
    put16(end, 0);
    return body + directory + end;
}

inline void write_hand_zip(const std::filesystem::path& path, const std::vector<HandEntry>& entries) {
    std::ofstream(path, std::ios::binary) << hand_zip_bytes(entries);
}

}  // namespace zelvo::testing
