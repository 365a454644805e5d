// A stand-in for FFmpeg in the runner's tests. After the runner's five leading arguments it
// takes a mode:
//   write <hex> <code>   writes the decoded bytes to standard error and exits with code
//   sleep <ms> [<file>]  creates the file when one is named, sleeps, then exits 0
//   library-path         writes LD_LIBRARY_PATH to standard error and exits 1
// Leading arguments other than the runner's make it exit 99 with a line saying so.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* leading[] = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    if (argc < 7) return 98;
    for (int i = 0; i < 5; ++i) {
        if (std::strcmp(argv[i + 1], leading[i]) != 0) {
            std::fputs("unexpected leading arguments\n", stderr);
            return 99;
        }
    }
    const std::string mode = argv[6];
    if (mode == "write" && argc == 9) {
        const std::string hex = argv[7];
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<char>(hex_digit(hex[i]) * 16 + hex_digit(hex[i + 1])));
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
        return std::atoi(argv[8]);
    }
    if (mode == "sleep" && (argc == 8 || argc == 9)) {
        if (std::FILE* started = argc == 9 ? std::fopen(argv[8], "w") : nullptr) std::fclose(started);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[7])));
        return 0;
    }
    if (mode == "library-path") {
        const char* path = std::getenv("LD_LIBRARY_PATH");
        std::fputs(path != nullptr ? path : "(none)", stderr);
        return 1;
    }
    return 97;
}
