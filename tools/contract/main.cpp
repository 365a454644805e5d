// zelvo-page-contract OUTPUT: writes the interface's contract (ui/src/bridge/contract.d.ts),
// the arguments and answer of every command a module of the roster names in its contract,
// typed from the record tables the backend reads and writes them with. The file is replaced
// only when its text changed, through a file of its own and a rename, so two build trees may
// run this at once. Exits 1, writing nothing, on a command the table lacks or named twice, or on two
// types declaring one name.
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tools/contract/roster.hpp"

namespace {

namespace fs = std::filesystem;

std::string current_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

bool replace(const fs::path& output, const std::string& text) {
    if (current_text(output) == text) return true;
    const fs::path temp = fmt::format("{}.{}.tmp", output.string(), ::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) return false;
    }
    std::error_code error;
    fs::rename(temp, output, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: zelvo-page-contract OUTPUT\n");
        return 2;
    }
    zelvo::contract::ContractWriter writer;
    zelvo::contract::add_every_contract(writer);
    const auto text = writer.text();
    if (!text) {
        for (const auto& problem : text.error()) fmt::print(stderr, "zelvo-page-contract: {}\n", problem);
        return 1;
    }
    if (!replace(argv[1], *text)) {
        fmt::print(stderr, "zelvo-page-contract: cannot write {}\n", argv[1]);
        return 1;
    }
    return 0;
}
