/*
 * Builds identity proofs and compares them. prove_file_identity lists the paths from "/" to the
 * target, reads the identity of each without following links, then opens the target and hashes it
 * through that one descriptor. The identity is read before and after the hashing, and the chain is
 * walked once more at the end, so a change at any of these points fails the proof. Failures travel
 * up as finished texts through TRY, and UniqueFd closes the descriptors on every return. No state
 * is kept between calls; the cancel flag is the only input another thread is expected to change.
 */
#include "modules/duplicates/file_identity.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/crypto.hpp"
#include "core/result.hpp"
#include "core/unique_fd.hpp"
#include "modules/duplicates/duplicates_texts.hpp"

namespace zelvo::duplicates {
namespace {

using std::filesystem::path;

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t epoch_gap_seconds = 11'644'473'600;
// The same gap in 100 ns units, 11,644,473,600 × 10,000,000; the two constants must agree.
constexpr std::uint64_t file_time_of_1970 = 116'444'736'000'000'000;

// Not catalogue keys: the same words in every locale.
constexpr std::string_view target_changed_text = "o alvo mudou durante a abertura da prova";
constexpr std::string_view chain_changed_text = "a cadeia da raiz mudou durante a prova";

// The components that name something: a trailing separator adds none.
std::vector<path> components_of(const path& p) {
    // Iterating "/a/b/" yields "/", "a", "b" and an empty last part; dropping that one makes it
    // equal to "/a/b".
    std::vector<path> parts;
    for (const auto& part : p)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

std::expected<UniqueFd, std::string> open_without_following_links(const path& p, bool read_data) {
    // O_PATH with O_NOFOLLOW opens a link itself, so walk_chain can see and refuse it, and needs
    // no read permission; with O_RDONLY a link makes the open fail. O_NONBLOCK keeps the open from
    // waiting on a pipe without a writer. O_NOFOLLOW concerns only the last component, which is
    // why every folder above is checked separately.
    const int flags = read_data ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC : O_PATH | O_NOFOLLOW | O_CLOEXEC;
    const int fd = ::open(p.c_str(), flags);
    if (fd < 0)
        return std::unexpected(render(Message::key("backend.duplicatesModule.couldNotOpenWithout",
                                                   {{"error", system_text(last_system_error())}})));
    return UniqueFd(fd);
}

std::expected<FileIdentity, std::string> read_file_identity(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::unexpected(render(Message::key("backend.duplicatesModule.couldNotObtainNative",
                                                   {{"error", system_text(last_system_error())}})));
    return identity_of(status);
}

std::expected<FileIdentity, std::string> identity_at(const path& p) {
    // The descriptor is closed on return, so the identity is a snapshot of that moment;
    // check_chain_again has to open the path anew.
    const UniqueFd fd = TRY(open_without_following_links(p, false));
    return read_file_identity(fd.get());
}

// "/" and the root's folders down to it, then the target's below it; a 26th path is refused.
std::expected<std::vector<path>, std::string> chain_paths(const path& root, const path& target) {
    // For root "/home/a" and target "/home/a/x/f" the chain is "/", "/home", "/home/a",
    // "/home/a/x", "/home/a/x/f".
    std::vector<path> chain;
    path walked = root.root_path();
    chain.push_back(walked);
    for (const auto& part : components_of(root.relative_path())) {
        walked /= part;
        if (walked != chain.back()) chain.push_back(walked);
    }
    const auto root_parts = components_of(root);
    const auto target_parts = components_of(target);
    // Both lists start with "/", so the root's length is the index of the first part below it: 3
    // in the example, which is "x". This needs the target to lie under the root, which the caller
    // has checked.
    for (std::size_t i = root_parts.size(); i < target_parts.size(); ++i) {
        if (chain.size() >= max_chain_links)
            return std::unexpected(render(Message::key("backend.duplicatesModule.folderChainExceedsSecurity")));
        walked /= target_parts[i];
        chain.push_back(walked);
    }
    return chain;
}

std::expected<std::vector<ChainLink>, std::string> walk_chain(const std::vector<path>& paths, const path& target) {
    std::vector<ChainLink> chain;
    for (const auto& p : paths) {
        const FileIdentity identity = TRY(identity_at(p));
        // Every path before the target must be a directory. A target that is a directory passes
        // here and is refused by is_regular after it is opened.
        const bool is_target = components_of(p) == components_of(target);
        if (identity.is_reparse_point || (!is_target && identity.is_not_directory))
            return std::unexpected(render(Message::key("backend.duplicatesModule.rootChainContainsInvalid")));
        chain.push_back({p, identity});
    }
    return chain;
}

std::expected<std::array<std::uint8_t, 32>, std::string> hash_open_file(int fd, const std::atomic<bool>& cancel,
                                                                        const ProofHooks& hooks) {
    std::vector<std::uint8_t> buffer(hash_chunk_bytes);
    crypto::Sha256 hasher;
    for (;;) {
        // Relaxed order is enough, as the flag guards no other data. It is read once per round, so
        // a cancel waits for at most one chunk.
        if (cancel.load(std::memory_order_relaxed))
            return std::unexpected(render(Message::key("backend.duplicatesModule.analysisWasCanceledDuring")));
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // An interrupted read delivered nothing, so the round is repeated and the hash is
        // unaffected.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(system_text(last_system_error()));
        // Only a read of 0 bytes ends the hash, as a read may return less than the buffer holds. A
        // file of 600,000 bytes in full reads gives 262,144, 262,144, 75,712 and then 0; an empty
        // file gives the digest of no bytes.
        if (got == 0) return hasher.finish();
        hasher.update(std::span(buffer.data(), static_cast<std::size_t>(got)));
        if (hooks.after_chunk) hooks.after_chunk();
    }
}

// The two flags are left out because identity_of derives them from the same mode bits as
// attributes.
bool same_state(const FileIdentity& a, const FileIdentity& b) {
    return a.volume_serial == b.volume_serial && a.file_index == b.file_index && a.size == b.size &&
           a.last_write_time == b.last_write_time && a.attributes == b.attributes;
}

// Size and time are left out: a folder's change whenever an entry is added or removed in it, which
// does not make it another folder.
bool same_link(const FileIdentity& a, const FileIdentity& b) {
    return a.volume_serial == b.volume_serial && a.file_index == b.file_index && a.attributes == b.attributes &&
           a.is_not_directory == b.is_not_directory && a.is_reparse_point == b.is_reparse_point;
}

// Opens each path by name again, so a folder that was renamed, replaced or turned into a link
// during the hashing is noticed.
std::expected<void, std::string> check_chain_again(const std::vector<ChainLink>& chain) {
    for (const auto& link : chain) {
        const FileIdentity now = TRY(identity_at(link.path));
        if (now.is_reparse_point || !same_link(now, link.identity))
            return std::unexpected(std::string(chain_changed_text));
    }
    return {};
}

}  // namespace

std::string system_text(const std::error_code& error) {
    return fmt::format("{} (os error {})", error.message(), error.value());
}

std::uint64_t file_time_of(const struct timespec& time) {
    // Earlier times must leave here, as the negative sum below would wrap to a huge unsigned
    // number. For 1.5 s after 1970 the result is 116,444,736,015,000,000.
    if (time.tv_sec < -epoch_gap_seconds) return 0;
    return static_cast<std::uint64_t>(time.tv_sec + epoch_gap_seconds) * 10'000'000 +
           static_cast<std::uint64_t>(time.tv_nsec) / 100;
}

std::uint64_t unix_ms_of_file_time(std::uint64_t file_time) {
    // Keeps the unsigned subtraction from wrapping. The example of file_time_of comes back as
    // 15,000,000 / 10,000 = 1,500 ms.
    if (file_time < file_time_of_1970) return 0;
    return (file_time - file_time_of_1970) / 10'000;
}

FileIdentity identity_of(const struct stat& status) {
    const bool directory = S_ISDIR(status.st_mode);
    const bool link = S_ISLNK(status.st_mode);
    return FileIdentity{.volume_serial = static_cast<std::uint64_t>(status.st_dev),
                        .file_index = static_cast<std::uint64_t>(status.st_ino),
                        .size = static_cast<std::uint64_t>(status.st_size),
                        .last_write_time = file_time_of(status.st_mtim),
                        .attributes = (directory ? directory_attribute : 0U) | (link ? link_attribute : 0U),
                        .is_not_directory = !directory,
                        .is_reparse_point = link};
}

bool path_is_under(const path& root, const path& p) {
    const auto root_parts = components_of(root);
    const auto parts = components_of(p);
    // The size test must come first, since std::equal reads as many parts of p as the root has.
    // Whole components are compared, so "/home/ab" is not under "/home/a".
    return parts.size() >= root_parts.size() && std::equal(root_parts.begin(), root_parts.end(), parts.begin());
}

bool same_proof(const FileIdentityProof& a, const FileIdentityProof& b) {
    if (components_of(a.root) != components_of(b.root) || components_of(a.target) != components_of(b.target))
        return false;
    // Equal chain lengths are established here, so the loop below can index both chains.
    if (a.identity != b.identity || a.content_digest != b.content_digest || a.chain.size() != b.chain.size())
        return false;
    for (std::size_t i = 0; i < a.chain.size(); ++i)
        if (a.chain[i].path != b.chain[i].path || !same_link(a.chain[i].identity, b.chain[i].identity)) return false;
    return true;
}

std::expected<FileIdentityProof, std::string> prove_file_identity(const path& root, const path& target,
                                                                  const std::atomic<bool>& cancel,
                                                                  const ProofHooks& hooks) {
    if (!path_is_under(root, target))
        return std::unexpected(render(Message::key("backend.duplicatesModule.fileDoesNotBelong")));
    const std::vector<path> paths = TRY(chain_paths(root, target));
    std::vector<ChainLink> chain = TRY(walk_chain(paths, target));
    if (hooks.after_chain_walk) hooks.after_chain_walk();

    const UniqueFd file = TRY(open_without_following_links(target, true));
    const FileIdentity opened = TRY(read_file_identity(file.get()));
    if (!opened.is_regular())
        return std::unexpected(render(Message::key("backend.duplicatesModule.targetIsNotRegular")));
    // The chain is never empty and its last link is the target. Full equality ties the file seen
    // by path to the descriptor about to be hashed.
    if (chain.back().identity != opened) return std::unexpected(std::string(target_changed_text));

    const auto digest = TRY(hash_open_file(file.get(), cancel, hooks));
    // A changed size or write time means the digest may mix old and new content, so it is thrown
    // away.
    const FileIdentity hashed = TRY(read_file_identity(file.get()));
    if (!hashed.is_regular() || !same_state(hashed, opened))
        return std::unexpected(render(Message::key("backend.duplicatesModule.fileChangedDuringIdentity")));

    if (hooks.before_chain_check) hooks.before_chain_check();
    // Comes last so that the check covers the whole time of opening and hashing.
    TRY_VOID(check_chain_again(chain));
    return FileIdentityProof{root, target, std::move(chain), opened, digest};
}

}  // namespace zelvo::duplicates
