#pragma once
// Identity proofs: which file a path names (its device and inode), in what state (size, time,
// type), with what content (SHA-256 of every byte) and through which folders from "/", all
// read through descriptors that never follow a link. A scan proves each file it reports; a
// deletion proves the file again and acts only when the two proofs are equal.
//
// Times are 100 ns units since 1601-01-01 UTC, as the hub's other file identities are.
// Only symbolic links count as links: a mount point on the way is an ordinary folder.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace zelvo::duplicates {

inline constexpr std::uint32_t directory_attribute = 0x10;
inline constexpr std::uint32_t link_attribute = 0x400;
inline constexpr std::size_t max_chain_links = 25;
inline constexpr std::size_t hash_chunk_bytes = 262'144;

struct FileIdentity {
    std::uint64_t volume_serial = 0;  // st_dev
    std::uint64_t file_index = 0;     // st_ino
    std::uint64_t size = 0;
    std::uint64_t last_write_time = 0;  // 100 ns units since 1601, 0 before it
    std::uint32_t attributes = 0;       // directory_attribute, link_attribute
    bool is_not_directory = true;
    bool is_reparse_point = false;
    [[nodiscard]] bool is_regular() const { return is_not_directory && !is_reparse_point; }
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
[[nodiscard]] FileIdentity identity_of(const struct stat& status);
// A modification time as 100 ns units since 1601 (0 before it), and as milliseconds since
// 1970 (0 before it).
[[nodiscard]] std::uint64_t file_time_of(const struct timespec& time);
[[nodiscard]] std::uint64_t unix_ms_of_file_time(std::uint64_t file_time);

struct ChainLink {
    std::filesystem::path path{};
    FileIdentity identity{};
};

struct FileIdentityProof {
    std::filesystem::path root{};
    std::filesystem::path target{};
    std::vector<ChainLink> chain{};  // "/" down to the target itself
    FileIdentity identity{};         // read through the descriptor that was hashed
    std::array<std::uint8_t, 32> content_digest{};
};
// Roots and targets equal as paths, the target's identity in every field, the digests, and
// the chains link by link (paths, device, inode, type; not the folders' sizes and times).
[[nodiscard]] bool same_proof(const FileIdentityProof& a, const FileIdentityProof& b);

// Tests reach between the steps of a proof here; a proof made without hooks runs none.
struct ProofHooks {
    std::function<void()> after_chain_walk{};    // before the target is opened to be read
    std::function<void()> after_chunk{};         // after each chunk was hashed
    std::function<void()> before_chain_check{};  // after hashing, before the chain is walked again
};

// Proves `target` found under `root`. The cancel flag is looked at before each chunk is
// read. Fails with one finished text; nothing stays open.
[[nodiscard]] std::expected<FileIdentityProof, std::string> prove_file_identity(const std::filesystem::path& root,
                                                                                const std::filesystem::path& target,
                                                                                const std::atomic<bool>& cancel,
                                                                                const ProofHooks& hooks = {});

// Whether `path` is `root` or lies below it, component by component, letter case significant
// (a trailing separator does not count).
[[nodiscard]] bool path_is_under(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace zelvo::duplicates
