/*
 * Builds camera packs whose parts agree with each other, so that a test can then spoil one part
 * and know what caused the result. One list of files feeds the manifest, the archive and the
 * catalogue entry in turn. The archive has to be on disk before it is described, because its size
 * and digest are read back from the file. Each piece can also be called alone, with an altered
 * list or manifest in between.
 */
#pragma once
// Packs for the tests: payload files, the manifest that lists them, the archive written by
// hand (so an entry can lie) and the catalogue entry that describes the archive.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json.hpp"
#include "modules/feature_packs/pack_documents.hpp"
#include "support/hand_zip.hpp"

namespace zelvo::feature_packs::testing {

inline std::string sha256_hex(std::string_view data) {
    return hex_lower(crypto::sha256({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}));
}

// The result carries its own quotes and escapes, so callers join it straight into JSON text; a
// path with backslashes stays valid this way.
inline std::string json_string(std::string_view text) {
    return json::write_compact(json::Value(std::string(text))).value();
}

struct PackFile {
    std::string path;  // as the manifest lists it
    std::string data;
};

inline constexpr std::string_view source_release = "r42";
// Relative to payload/r42, the form in which a lookup asks for it; the manifest lists it with that
// folder in front.
inline constexpr std::string_view engine_entry = "resources/engines/zelvocam/zelvo-cam-engine.exe";

// The order matters to the tests: the engine is files[0], and the readme comes last, where
// entries.back() finds it. The contents are 12 and 15 bytes long.
inline std::vector<PackFile> camera_files() {
    return {{"payload/r42/" + std::string(engine_entry), "engine bytes"},
            {"payload/r42/resources/readme.txt", "the camera pack"}};
}

// Written without spaces and in a fixed key order, since tests edit the text by searching for
// exact pieces of it. Paths are not checked here, so a list with repeated or malformed paths still
// gives a manifest.
inline std::string manifest_json(const std::vector<PackFile>& files, std::string_view version = "1.2.0",
                                 std::string_view pack_id = "com.zelvo.cam") {
    std::string out = "{\"schemaVersion\":1,\"packId\":" + json_string(pack_id) +
                      ",\"entryKey\":\"camera\",\"version\":" + json_string(version) +
                      ",\"sourceReleaseId\":\"r42\",\"sourceReleaseSha256\":\"" + std::string(64, 'a') +
                      "\",\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) out += ",";
        out += "{\"path\":" + json_string(files[i].path) + ",\"sizeBytes\":" + std::to_string(files[i].data.size()) +
               ",\"sha256\":\"" + sha256_hex(files[i].data) + "\"}";
    }
    return out + "]}";
}

// The archive's entries: the manifest first, then each file under its path.
inline std::vector<zelvo::testing::HandEntry> pack_entries(const std::vector<PackFile>& files,
                                                           const std::string& manifest) {
    std::vector<zelvo::testing::HandEntry> entries{{"zelvo-pack.json", manifest}};
    for (const PackFile& file : files) entries.emplace_back(file.path, file.data);
    return entries;
}

// The catalogue entry that fits `archive` and what it unpacks to.
inline RemotePack describe(const std::filesystem::path& archive, const std::vector<PackFile>& files,
                           const std::string& manifest, std::string_view version = "1.2.0") {
    std::ifstream in(archive, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string digest = sha256_hex(bytes);
    // The expanded size counts the manifest as well as the files, while file_count below leaves
    // the manifest out: the default pack has a count of 2 and a size of the manifest plus 27
    // bytes.
    std::uint64_t expanded = manifest.size();
    for (const PackFile& file : files) expanded += file.data.size();
    return RemotePack{.id = "com.zelvo.cam",
                      .entry_key = "camera",
                      .version = std::string(version),
                      .minimum_shell_version = "0.4.0",
                      .archive_path = "v1/packs/com.zelvo.cam/" + digest + ".zelvopack",
                      .archive_size_bytes = bytes.size(),
                      .archive_sha256 = digest,
                      .expanded_size_bytes = expanded,
                      .file_count = files.size(),
                      .capabilities = {"Câmara", "Enquadramento", "Câmara virtual"}};
}

struct BuiltPack {
    std::filesystem::path archive;
    RemotePack pack;
};

// A sound camera pack of `files` written at `archive`.
inline BuiltPack write_camera_pack(const std::filesystem::path& archive,
                                   const std::vector<PackFile>& files = camera_files(),
                                   std::string_view version = "1.2.0") {
    // The same string goes into the archive and into the expanded size, so the two cannot drift
    // apart.
    const std::string manifest = manifest_json(files, version);
    zelvo::testing::write_hand_zip(archive, pack_entries(files, manifest));
    return {archive, describe(archive, files, manifest, version)};
}

}  // namespace zelvo::feature_packs::testing
