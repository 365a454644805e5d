// The file-backed registry: what one process writes, another sees; views, roots and value
// names kept apart as Windows keeps them; Windows error codes; whole-hive replacement under
// the lock; the test face.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/file_registry.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using namespace win32;

const RegistryKey classes{RegistryRoot::LocalMachine, RegistryView::Bits64, u"SOFTWARE\\Classes\\CLSID\\{X}"};

TEST(FileRegistry, SharesValuesThroughItsRoot) {
    testing::TempDir root;
    FileRegistry writer(root.path());
    FileRegistry reader(root.path());
    EXPECT_EQ(writer.set_value(classes, u"", string_value(u"a")), ERROR_FILE_NOT_FOUND);  // no key yet
    ASSERT_EQ(writer.create_key(classes), ERROR_SUCCESS);
    ASSERT_EQ(writer.set_value(classes, u"", string_value(u"lib.so")), ERROR_SUCCESS);
    ASSERT_EQ(writer.set_value(classes, u"Count", dword_value(7)), ERROR_SUCCESS);

    RegistryValue value;
    ASSERT_EQ(reader.query_value({classes.root, classes.view, u"software\\CLASSES\\clsid\\{x}"}, u"", value),
              ERROR_SUCCESS);
    EXPECT_EQ(value.type, REG_SZ);
    EXPECT_EQ(value.data, string_value(u"lib.so").data);
    ASSERT_EQ(reader.query_value(classes, u"count", value), ERROR_SUCCESS);
    EXPECT_EQ(value.data, dword_value(7).data);
    EXPECT_EQ(reader.query_value(classes, u"missing", value), ERROR_FILE_NOT_FOUND);

    // The parents exist; the other view and the other root do not see the key.
    EXPECT_EQ(reader.delete_value({classes.root, classes.view, u"SOFTWARE\\Classes"}, u"x"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reader.query_value({classes.root, RegistryView::Bits32, classes.path}, u"", value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reader.query_value({RegistryRoot::CurrentUser, classes.view, classes.path}, u"", value),
              ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(writer.delete_tree({classes.root, classes.view, u"SOFTWARE\\Classes"}), ERROR_SUCCESS);
    EXPECT_EQ(reader.query_value(classes, u"", value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(writer.delete_tree(classes), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(writer.create_key({classes.root, classes.view, u"SOFTWARE\\\\X"}), ERROR_INVALID_PARAMETER);
}

TEST(FileRegistry, ReadsStringsAsRegGetValueDoes) {
    testing::TempDir root;
    FileRegistry registry(root.path());
    ASSERT_EQ(registry.create_key(classes), ERROR_SUCCESS);
    ASSERT_EQ(registry.set_value(classes, u"sz", string_value(u"plain")), ERROR_SUCCESS);
    ASSERT_EQ(registry.set_value(classes, u"expand", string_value(u"%HOME%/x %NOPE% 100%", REG_EXPAND_SZ)),
              ERROR_SUCCESS);
    ASSERT_EQ(registry.set_value(classes, u"number", dword_value(1)), ERROR_SUCCESS);
    const EnvironmentLookup lookup = [](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return "/home/u";
        return std::nullopt;
    };
    auto read = [&](std::u16string_view name, std::size_t capacity, std::uint32_t& error) {
        std::vector<std::uint8_t> buffer(capacity);
        std::uint32_t size = static_cast<std::uint32_t>(capacity);
        error = get_string_value(registry, classes, name, buffer, size, lookup);
        std::u16string text;
        for (std::uint32_t i = 0; error == 0 && i + 1 < size; i += 2) text += char16_t(buffer[i] | buffer[i + 1] << 8);
        return text;
    };
    std::uint32_t error = 0;
    EXPECT_EQ(read(u"sz", 64, error), std::u16string(u"plain\0", 6));
    EXPECT_EQ(error, ERROR_SUCCESS);
    EXPECT_EQ(read(u"expand", 128, error), std::u16string(u"/home/u/x %NOPE% 100%\0", 22));
    (void)read(u"sz", 11, error);
    EXPECT_EQ(error, ERROR_MORE_DATA);
    (void)read(u"number", 64, error);
    EXPECT_EQ(error, ERROR_UNSUPPORTED_TYPE);
}

TEST(FileRegistry, FailsTheNextCallOnRequest) {
    testing::TempDir root;
    FileRegistry registry(root.path());
    registry.fail_next_call(ERROR_ACCESS_DENIED);
    EXPECT_EQ(registry.create_key(classes), ERROR_ACCESS_DENIED);
    EXPECT_EQ(registry.create_key(classes), ERROR_SUCCESS);
    RegistryValue value;
    EXPECT_EQ(FileRegistry(std::filesystem::path()).query_value(classes, u"", value), ERROR_ACCESS_DENIED);
}

TEST(FileRegistry, ConcurrentWritersLoseNothing) {
    testing::TempDir root;
    ASSERT_EQ(FileRegistry(root.path()).create_key(classes), ERROR_SUCCESS);
    std::vector<std::thread> writers;
    for (char16_t who : {u'a', u'b', u'c'})
        writers.emplace_back([&, who] {
            FileRegistry registry(root.path());  // an instance of its own, as another process has
            for (std::uint32_t i = 0; i < 40; ++i)
                EXPECT_EQ(registry.set_value(classes, std::u16string(1, who) + char16_t(u'0' + i), dword_value(i)),
                          ERROR_SUCCESS);
        });
    for (auto& writer : writers) writer.join();
    FileRegistry registry(root.path());
    RegistryValue value;
    for (char16_t who : {u'a', u'b', u'c'})
        for (std::uint32_t i = 0; i < 40; ++i)
            EXPECT_EQ(registry.query_value(classes, std::u16string(1, who) + char16_t(u'0' + i), value), ERROR_SUCCESS);
}

}  // namespace
}  // namespace zelvo::platform
