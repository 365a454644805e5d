#include "platform/sim/file_registry.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/utf16.hpp"

namespace zelvo::platform {

using namespace win32;

// One hive as read from its file: keys by their folded path, each with its values by
// folded name; the spelling of the first creation is kept.
struct FileRegistry::Hive {
    struct Key {
        std::u16string path;
        std::map<std::u16string, std::pair<std::u16string, RegistryValue>> values;
    };
    std::map<std::u16string, Key> keys;

    static std::u16string fold(std::u16string_view text) { return ascii_lower(text); }
    Key* find(std::u16string_view path) {
        auto it = keys.find(fold(path));
        return it == keys.end() ? nullptr : &it->second;
    }
};

namespace {

std::string hex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2 + 1);
    out += '#';  // never empty, so a line always has all its fields
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

std::string hex(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return hex(bytes.data(), bytes.size());
}

std::optional<std::vector<std::uint8_t>> unhex(std::string_view text) {
    if (text.empty() || text[0] != '#' || text.size() % 2 != 1) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 1; i < text.size(); i += 2) {
        const int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::optional<std::u16string> unhex16(std::string_view text) {
    auto bytes = unhex(text);
    if (!bytes || bytes->size() % 2) return std::nullopt;
    std::u16string out;
    for (std::size_t i = 0; i < bytes->size(); i += 2) out += static_cast<char16_t>((*bytes)[i] | (*bytes)[i + 1] << 8);
    return out;
}

std::string_view hive_name(const RegistryKey& key) {
    if (key.root == RegistryRoot::CurrentUser) return "HKCU";
    return key.view == RegistryView::Bits32 ? "HKLM32" : "HKLM64";
}

// The parents of a key path, the key itself last: "A\B" gives "A", "A\B".
std::vector<std::u16string> key_and_parents(std::u16string_view path) {
    std::vector<std::u16string> chain;
    for (std::size_t at = 0; at <= path.size(); ++at)
        if (at == path.size() || path[at] == u'\\') chain.emplace_back(path.substr(0, at));
    return chain;
}

bool valid_path(std::u16string_view path) {
    if (path.empty() || path.front() == u'\\' || path.back() == u'\\') return false;
    return path.find(u"\\\\") == std::u16string_view::npos;
}

class HiveFile {
public:
    HiveFile(const std::filesystem::path& root, std::string_view name, int lock_kind)
        : root_(root), file_(root / (std::string(name) + ".reg")) {
        std::error_code ignored;
        if (std::filesystem::create_directories(root, ignored)) ::chmod(root.c_str(), 0700);
        lock_fd_ =
            ::open((root / (std::string(name) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock_fd_ >= 0 && ::flock(lock_fd_, lock_kind) != 0) {
            ::close(lock_fd_);
            lock_fd_ = -1;
        }
    }
    ~HiveFile() {
        if (lock_fd_ >= 0) ::close(lock_fd_);
    }
    HiveFile(const HiveFile&) = delete;
    HiveFile& operator=(const HiveFile&) = delete;

    [[nodiscard]] bool locked() const { return lock_fd_ >= 0; }

    template <class Hive>
    [[nodiscard]] std::uint32_t load(Hive& hive) const {
        std::ifstream in(file_);
        if (!in) return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
        std::string line;
        typename Hive::Key* current = nullptr;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string kind, a, b, c;
            fields >> kind >> a;
            if (kind == "K") {
                auto path = unhex16(a);
                if (!path) return ERROR_CANTREAD;
                current = &hive.keys[Hive::fold(*path)];
                current->path = *path;
            } else if (kind == "V" && current) {
                fields >> b >> c;
                auto name = unhex16(a);
                auto data = unhex(c);
                if (!name || !data || b.empty()) return ERROR_CANTREAD;
                RegistryValue value{static_cast<std::uint32_t>(std::strtoul(b.c_str(), nullptr, 10)), std::move(*data)};
                current->values[Hive::fold(*name)] = {*name, std::move(value)};
            } else {
                return ERROR_CANTREAD;
            }
        }
        return ERROR_SUCCESS;
    }

    template <class Hive>
    [[nodiscard]] std::uint32_t save(const Hive& hive) const {
        std::string text;
        for (const auto& [folded, key] : hive.keys) {
            text += "K " + hex(key.path) + "\n";
            for (const auto& [name_folded, entry] : key.values)
                text += "V " + hex(entry.first) + " " + std::to_string(entry.second.type) + " " +
                        hex(entry.second.data.data(), entry.second.data.size()) + "\n";
        }
        const auto temporary = root_ / (file_.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return ERROR_CANTWRITE;
        bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        written = ::close(fd) == 0 && written;
        if (!written || ::rename(temporary.c_str(), file_.c_str()) != 0) {
            ::unlink(temporary.c_str());
            return ERROR_CANTWRITE;
        }
        return ERROR_SUCCESS;
    }

private:
    std::filesystem::path root_;
    std::filesystem::path file_;
    int lock_fd_ = -1;
};

}  // namespace

FileRegistry::FileRegistry(std::filesystem::path root) : root_(std::move(root)) {}

std::uint32_t FileRegistry::take_injected_failure() const { return fail_next_.exchange(0); }

std::uint32_t FileRegistry::change(const RegistryKey& key, const std::function<std::uint32_t(Hive&)>& edit) {
    if (auto failure = take_injected_failure()) return failure;
    if (root_.empty()) return ERROR_ACCESS_DENIED;
    if (!valid_path(key.path)) return ERROR_INVALID_PARAMETER;
    HiveFile file(root_, hive_name(key), LOCK_EX);
    if (!file.locked()) return ERROR_ACCESS_DENIED;
    Hive hive;
    if (auto error = file.load(hive)) return error;
    if (auto error = edit(hive)) return error;
    return file.save(hive);
}

std::uint32_t FileRegistry::create_key(const RegistryKey& key) {
    return change(key, [&](Hive& hive) {
        for (const auto& path : key_and_parents(key.path)) {
            auto& entry = hive.keys[Hive::fold(path)];
            if (entry.path.empty()) entry.path = path;
        }
        return ERROR_SUCCESS;
    });
}

std::uint32_t FileRegistry::set_value(const RegistryKey& key, std::u16string_view name, const RegistryValue& value) {
    return change(key, [&](Hive& hive) {
        auto* found = hive.find(key.path);
        if (!found) return ERROR_FILE_NOT_FOUND;
        found->values[Hive::fold(name)] = {std::u16string(name), value};
        return ERROR_SUCCESS;
    });
}

std::uint32_t FileRegistry::delete_value(const RegistryKey& key, std::u16string_view name) {
    return change(key, [&](Hive& hive) {
        auto* found = hive.find(key.path);
        if (!found || found->values.erase(Hive::fold(name)) == 0) return ERROR_FILE_NOT_FOUND;
        return ERROR_SUCCESS;
    });
}

std::uint32_t FileRegistry::delete_tree(const RegistryKey& key) {
    return change(key, [&](Hive& hive) {
        const auto folded = Hive::fold(key.path);
        if (!hive.keys.contains(folded)) return ERROR_FILE_NOT_FOUND;
        std::erase_if(hive.keys, [&](const auto& entry) {
            return entry.first == folded || entry.first.starts_with(folded + u"\\");
        });
        return ERROR_SUCCESS;
    });
}

std::uint32_t FileRegistry::query_value(const RegistryKey& key, std::u16string_view name, RegistryValue& value) const {
    if (auto failure = take_injected_failure()) return failure;
    if (root_.empty()) return ERROR_ACCESS_DENIED;
    if (!valid_path(key.path)) return ERROR_INVALID_PARAMETER;
    HiveFile file(root_, hive_name(key), LOCK_SH);
    if (!file.locked()) return ERROR_ACCESS_DENIED;
    Hive hive;
    if (auto error = file.load(hive)) return error;
    auto* found = hive.find(key.path);
    if (!found) return ERROR_FILE_NOT_FOUND;
    auto entry = found->values.find(Hive::fold(name));
    if (entry == found->values.end()) return ERROR_FILE_NOT_FOUND;
    value = entry->second.second;
    return ERROR_SUCCESS;
}

std::filesystem::path registry_root_from_environment(const EnvironmentLookup& lookup) {
    auto set = [&](std::string_view name) -> std::optional<std::string> {
        auto value = lookup(name);
        if (value && !value->empty()) return value;
        return std::nullopt;
    };
    if (auto root = set("ZELVO_REGISTRY_ROOT")) return *root;
    if (auto state = set("XDG_STATE_HOME")) return std::filesystem::path(*state) / "zelvo" / "registry";
    if (auto home = set("HOME")) return std::filesystem::path(*home) / ".local" / "state" / "zelvo" / "registry";
    return {};
}

FileRegistry& process_registry() {
    static FileRegistry registry(
        registry_root_from_environment([](std::string_view name) -> std::optional<std::string> {
            const char* value = std::getenv(std::string(name).c_str());
            if (!value) return std::nullopt;
            return std::string(value);
        }));
    return registry;
}

}  // namespace zelvo::platform
