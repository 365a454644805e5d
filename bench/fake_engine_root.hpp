#pragma once
// The fake engine (tools/zelvo-cam-engine) copied into a resource root, for the camera
// benchmarks; answers its SHA-256 as lowercase hex, the digest that pins it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "modules/camera/camera_engine_client.hpp"

namespace zelvo::bench {

inline std::string install_fake_engine(const std::filesystem::path& root) {
    const auto engine = root / std::string(camera::engine_entry_path);
    std::filesystem::create_directories(engine.parent_path());
    std::filesystem::copy_file(ZELVO_FAKE_ENGINE, engine, std::filesystem::copy_options::overwrite_existing);
    std::ifstream in(engine, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return hex_lower(crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

}  // namespace zelvo::bench
