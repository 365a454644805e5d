/*
 * Seals data with AES-256-GCM under a key kept in a file of the user's own. seal creates that key
 * when the file is missing, while unseal only reads it and gives nothing when it cannot. Sealed
 * data is a version byte, the nonce, then the ciphertext with its tag. Both read the key anew on
 * each call, so no copy is held between calls. user_key_file works out a path for the key from the
 * environment.
 */
#include "platform/linux/key_file_data_protection.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/crypto.hpp"
#include "core/random.hpp"
#include "core/unique_fd.hpp"

namespace zelvo::platform {
namespace {

// Written as the first byte and checked by unseal, so a new value makes data sealed under the old
// one unreadable unless unseal learns both.
constexpr std::uint8_t sealed_version = 1;
// The size of sealed empty data, and so the least unseal accepts. With a 12-byte nonce and a
// 16-byte tag it is 1 + 12 + 16 = 29.
constexpr std::size_t sealed_overhead = 1 + crypto::aes_gcm_nonce_size + crypto::aes_gcm_tag_size;

std::string system_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// The key in the file: exactly 32 bytes of a regular file that is not a link. Errno-like
// failures keep their code so the caller can tell a missing key from a damaged one.
struct KeyFault {
    int code = 0;  // 0: the file is there but is no key
    std::string text;
};

std::expected<crypto::SecretBytes, KeyFault> read_key(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(KeyFault{errno, "the user's key cannot be read: " + system_text(errno)});
    // Asked of the open descriptor, not the path, so the file checked is the file read.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size != static_cast<off_t>(crypto::aes256_key_size))
        return std::unexpected(KeyFault{0, "the user's key file is damaged"});
    crypto::SecretBytes key(crypto::aes256_key_size);
    std::size_t done = 0;
    while (done < key.size()) {
        const ssize_t got = ::read(fd.get(), key.bytes().data() + done, key.size() - done);
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 here means the file became shorter after its size was checked.
        if (got <= 0) return std::unexpected(KeyFault{0, "the user's key file is damaged"});
        done += static_cast<std::size_t>(got);
    }
    return key;
}

// A new key, written to a file that did not exist (O_EXCL) with mode 0600. Another process
// that created it first wins: its key is read instead.
std::expected<crypto::SecretBytes, std::string> create_key(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected("the user's key folder cannot be made: " + error.message());
    auto fresh = random_bytes(crypto::aes256_key_size);
    if (!fresh) return std::unexpected("no randomness for the user's key: " + describe(fresh.error()));
    crypto::SecretBytes key{std::span<const std::uint8_t>(*fresh)};
    std::fill(fresh->begin(), fresh->end(), std::uint8_t{0});
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        if (errno == EEXIST) {
            auto theirs = read_key(file);
            if (!theirs) return std::unexpected(theirs.error().text);
            return std::move(*theirs);
        }
        return std::unexpected("the user's key cannot be created: " + system_text(errno));
    }
    // Removes the unfinished file: left behind, it would be read as a damaged key by every later
    // seal, since only a missing file leads to a new key. The code is taken as an argument before
    // unlink can change errno.
    const auto fail = [&](int code) {
        ::unlink(file.c_str());
        return std::unexpected("the user's key cannot be written: " + system_text(code));
    };
    // The umask can take bits from the mode given to open; this sets exactly 0600.
    if (::fchmod(fd.get(), 0600) != 0) return fail(errno);
    std::size_t done = 0;
    while (done < key.size()) {
        const ssize_t put = ::write(fd.get(), key.bytes().data() + done, key.size() - done);
        if (put < 0 && errno == EINTR) continue;
        // A write of 0 sets no errno, so EIO stands in for it.
        if (put <= 0) return fail(put < 0 ? errno : EIO);
        done += static_cast<std::size_t>(put);
    }
    // The key is handed out only once its bytes are flushed, so a write error that shows up late
    // fails here and not after data was sealed under it.
    if (::fsync(fd.get()) != 0) return fail(errno);
    return key;
}

std::expected<crypto::SecretBytes, std::string> key_for_sealing(const std::filesystem::path& file) {
    auto key = read_key(file);
    if (key) return std::move(*key);
    // A damaged or unreadable key is an error, not a reason for a new one: data sealed under the
    // old key could not be opened with another.
    if (key.error().code != ENOENT) return std::unexpected(key.error().text);
    return create_key(file);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> KeyFileDataProtection::seal(std::span<const std::uint8_t> plain) {
    if (!key_file_) return std::unexpected(std::string("the user has no configuration folder for a key"));
    const auto key = key_for_sealing(*key_file_);
    if (!key) return std::unexpected(key.error());
    // Fresh for each seal, because GCM loses its protection when a nonce repeats under the same
    // key.
    const auto nonce = random_bytes(crypto::aes_gcm_nonce_size);
    if (!nonce) return std::unexpected("no randomness for sealing: " + describe(nonce.error()));
    const std::uint8_t version[] = {sealed_version};
    // The version goes in as associated data: it stays readable but is covered by the tag, and
    // unseal must pass the same byte.
    const auto body = crypto::aes256_gcm_seal(key->bytes(), *nonce, plain, version);
    if (!body) return std::unexpected(std::string("the data cannot be sealed"));
    std::vector<std::uint8_t> sealed;
    sealed.reserve(1 + nonce->size() + body->size());
    sealed.push_back(sealed_version);
    sealed.insert(sealed.end(), nonce->begin(), nonce->end());
    sealed.insert(sealed.end(), body->begin(), body->end());
    return sealed;
}

std::optional<std::vector<std::uint8_t>> KeyFileDataProtection::unseal(std::span<const std::uint8_t> sealed) {
    // The size is tested before sealed[0] and the slices below, which need at least that many
    // bytes.
    if (!key_file_ || sealed.size() < sealed_overhead || sealed[0] != sealed_version) return std::nullopt;
    const auto key = read_key(*key_file_);
    if (!key) return std::nullopt;
    // With a 12-byte nonce, byte 0 is the version, 1 to 12 the nonce, and 13 onward the ciphertext
    // and tag. A wrong key or a changed byte gives nullopt, the same answer as a missing key.
    auto plain = crypto::aes256_gcm_open(key->bytes(), sealed.subspan(1, crypto::aes_gcm_nonce_size),
                                         sealed.subspan(1 + crypto::aes_gcm_nonce_size), sealed.first(1));
    if (!plain) return std::nullopt;
    return std::move(*plain);
}

std::optional<std::filesystem::path> user_key_file(
    const std::function<std::optional<std::string>(std::string_view)>& environment) {
    std::filesystem::path config;
    // An empty or relative value counts as unset. XDG_CONFIG_HOME=/cfg gives
    // /cfg/zelvo/user-data.key; with "cfg" and HOME=/home/u it is
    // /home/u/.config/zelvo/user-data.key.
    if (auto xdg = environment("XDG_CONFIG_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
        config = *xdg;
    } else if (auto home = environment("HOME"); home && std::filesystem::path(*home).is_absolute()) {
        config = std::filesystem::path(*home) / ".config";
    } else {
        return std::nullopt;
    }
    return config / "zelvo" / "user-data.key";
}

}  // namespace zelvo::platform
