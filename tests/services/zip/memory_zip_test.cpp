// Archives built in memory, which standard tools read back whatever the number of threads
// that compressed them, and entries inflated whole, which are taken only when they are exactly
// what the central directory declares.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include "services/zip/memory_zip.hpp"
#include "services/zip/zip_entries.hpp"
#include "support/hand_zip.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps {
namespace {

using zelvo::testing::HandEntry;

std::string varied_bytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

TEST(MemoryZip, GivesTheSameArchiveOnOneThreadOrFourAndPythonReadsEveryEntryBack) {
    std::string text;
    for (int line = 0; text.size() < 300000; ++line) text += "linha " + std::to_string(line % 97) + " do relatório\n";
    const std::string noise = varied_bytes(700000, 7);
    const std::string little = noise.substr(0, 1000);
    const std::vector<MemoryZipEntry> entries{
        {"manifest.json", R"({"a":1})"}, {"content.json", text}, {"assets/ruído.bin", noise}, {"empty", ""},
        {"assets/b.bin", little},
    };
    const auto one = write_memory_zip(entries, 1);
    const auto four = write_memory_zip(entries, 4);
    ASSERT_TRUE(one && four);
    EXPECT_EQ(*one, *four);

    zelvo::testing::TempDir folder;
    zelvo::testing::write_text(folder / "a.zip", *one);
    const auto listed = zelvo::testing::run_program(
        {"python3", "-c",
         "import sys, zipfile, zlib\n"
         "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
         "    d = zipfile.ZipFile(sys.argv[1]).read(i)\n"
         "    print(i.filename, i.compress_type, oct(i.external_attr >> 16), i.date_time, len(d), zlib.crc32(d))",
         (folder / "a.zip").string()});
    ASSERT_EQ(listed.exit_code, 0) << listed.standard_error;
    std::string expected;
    for (const auto& entry : entries)
        expected += std::string(entry.name) + " 8 0o100644 (1980, 1, 1, 0, 0, 0) " + std::to_string(entry.data.size()) +
                    " " +
                    std::to_string(::crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                           static_cast<uInt>(entry.data.size()))) +
                    "\n";
    EXPECT_EQ(listed.standard_output, expected);
}

TEST(MemoryZip, RefusesWhatAZipWithoutZip64CannotDescribe) {
    const std::string long_name(65536, 'n');
    const struct {
        const char* name;
        std::vector<MemoryZipEntry> entries;
        bool written;
    } cases[] = {
        {"65,535 entries", std::vector<MemoryZipEntry>(65535, {"e", ""}), true},
        {"65,536 entries", std::vector<MemoryZipEntry>(65536, {"e", ""}), false},
        {"a name of 65,535 bytes", {{std::string_view(long_name).substr(1), "x"}}, true},
        {"a name of 65,536 bytes", {{long_name, "x"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write_memory_zip(c.entries, 2).has_value(), c.written);
    }
}

// The archive `bytes` open in libzip, as the container's reader opens one.
struct OpenedArchive {
    explicit OpenedArchive(const std::string& bytes) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        archive.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
        if (!archive) zip_source_free(source);
        zip_error_fini(&error);
    }
    ZipArchive archive;
};

TEST(InflateWholeZipEntry, TakesWhatIsExactlyAsDeclaredAndLeavesAnyOtherEntryToTheStream) {
    const std::string data = varied_bytes(5000, 3) + std::string(20000, 'a');
    const auto deflated = [&](HandEntry entry) {
        entry.deflated = true;
        return entry;
    };
    HandEntry encrypted("encrypted", data);
    encrypted.encrypted = true;
    const std::size_t packed = zelvo::testing::raw_deflate(data).size();
    const struct {
        const char* name;
        HandEntry entry;
        bool taken;
    } cases[] = {
        {"stored", HandEntry("stored", data), true},
        {"deflated", deflated(HandEntry("deflated", data)), true},
        {"empty and deflated", deflated(HandEntry("empty", "")), true},
        {"stored with another CRC", HandEntry("crc", data, {}, {}, 7), false},
        {"deflated with another CRC", deflated(HandEntry("crc", data, {}, {}, 7)), false},
        {"deflated, declared a byte short", deflated(HandEntry("short", data, {}, data.size() - 1)), false},
        {"deflated, declared a byte long", deflated(HandEntry("long", data, {}, data.size() + 1)), false},
        {"deflated, its data cut", deflated(HandEntry("cut", data, packed - 10)), false},
        {"stored, declared longer than its data", HandEntry("stored", data, data.size() + 1, data.size() + 1), false},
        {"flagged as encrypted", encrypted, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = zelvo::testing::hand_zip_bytes({c.entry});
        const OpenedArchive opened(bytes);
        ASSERT_TRUE(opened.archive);
        const auto content = inflate_whole_zip_entry(opened.archive.get(), 0);
        EXPECT_EQ(content.has_value(), c.taken);
        EXPECT_EQ(content.value_or(c.entry.data), c.entry.data);
    }
}

}  // namespace
}  // namespace zelvo::apps
