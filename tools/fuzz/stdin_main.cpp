// Runs the fuzz target once on standard input: the entry point for the fuzzer's fork
// server, and the way to replay a saved input (build/fuzz/json_reader_fuzz < file).
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main() {
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    return LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}
