#pragma once
// Fake builds of standalone games for the library's tests: a script as the executable, a
// resource beside it and the manifest that names both, with the descriptor that matches them.
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json.hpp"
#include "modules/games/standalone_apps.hpp"
#include "support/test_support.hpp"

namespace zelvo::games::testing {

namespace fs = std::filesystem;

inline std::string sha256_hex_of(std::string_view bytes) {
    return hex_lower(crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

// A shell script the launcher can run; `body` follows the first line.
inline std::string game_script(std::string_view body) { return "#!/bin/sh\n" + std::string(body) + "\n"; }

struct FakeBuild {
    PayloadDescriptor descriptor;
    fs::path executable;
    fs::path resource;
    fs::path manifest_path;
    json::Value manifest;

    void write_manifest() const { zelvo::testing::write_text(manifest_path, manifest.dump()); }
    // Replaces the executable's bytes, keeping what the descriptor and manifest say of it.
    void rewrite_executable(std::string_view bytes) const {
        zelvo::testing::write_text(executable, std::string(bytes));
    }
};

inline json::Value inventory_entry(const std::string& path, const std::string& content) {
    return {{"path", path}, {"size", content.size()}, {"sha256", sha256_hex_of(content)}};
}

// The executable (made runnable) and its resource, written into their folders.
inline FakeBuild write_build_files(const fs::path& executable, const fs::path& resource, std::string_view module_id,
                                   const std::string& program, const std::string& data) {
    fs::create_directories(executable.parent_path());
    fs::create_directories(resource.parent_path());
    zelvo::testing::write_text(executable, program);
    (void)::chmod(executable.c_str(), 0755);
    zelvo::testing::write_text(resource, data);
    FakeBuild build;
    build.descriptor = {.module_id = std::string(module_id),
                        .source_digest = std::string(64, 'd'),
                        .executable_digest = sha256_hex_of(program),
                        .resource_digest = sha256_hex_of(data),
                        .executable_size = program.size(),
                        .resource_size = data.size()};
    build.executable = executable;
    build.resource = resource;
    build.manifest_path = executable.parent_path() / "manifest.json";
    return build;
}

// A classic game: <folder>/Zelvo-<slug>.exe, .pck and a schema 2 manifest.
inline FakeBuild write_classic_build(const fs::path& folder, std::string_view slug,
                                     const std::string& program = game_script("exit 0")) {
    const std::string id = "com.zelvo.classics." + std::string(slug);
    FakeBuild build = write_build_files(folder / ("Zelvo-" + std::string(slug) + ".exe"),
                                        folder / ("Zelvo-" + std::string(slug) + ".pck"), id, program, "pack data");
    build.manifest = {{"schema", 2},
                      {"product", "Zelvo Classics"},
                      {"module_id", id},
                      {"game", std::string(slug)},
                      {"source_tree_sha256", build.descriptor.source_digest},
                      {"files",
                       {inventory_entry(build.executable.filename().string(), program),
                        inventory_entry(build.resource.filename().string(), "pack data")}}};
    build.write_manifest();
    return build;
}

// A game of the schema 1 families: its executable, the resource at `resource` (relative, "/"
// between segments) and the manifest.
inline FakeBuild write_game_build(const fs::path& executable, std::string_view module_id, std::string_view product,
                                  std::string_view resource, PayloadLabel label,
                                  const std::string& program = game_script("exit 0")) {
    FakeBuild build = write_build_files(executable, executable.parent_path() / fs::path(resource), module_id, program,
                                        "resource data");
    build.manifest = {{"schema", 1},
                      {"module_id", std::string(module_id)},
                      {"product", std::string(product)},
                      {"source_sha256", build.descriptor.source_digest},
                      {"files",
                       {inventory_entry(executable.filename().string(), program),
                        inventory_entry(std::string(resource), "resource data")}}};
    if (module_id.starts_with(label.id_prefix))
        build.manifest["game_id"] = std::string(module_id.substr(label.id_prefix.size()));
    build.write_manifest();
    return build;
}

// The same inode: the check handed back the file it checked.
inline bool is_open_on(const UniqueFd& fd, const fs::path& path) {
    struct stat opened {};
    struct stat named {};
    return fd.valid() && ::fstat(fd.get(), &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
}

}  // namespace zelvo::games::testing
