#include "modules/duplicates/scan_worker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ranges>
#include <set>
#include <variant>

#include <fmt/format.h>

#include "core/crypto.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "core/unique_fd.hpp"
#include "modules/duplicates/duplicates_texts.hpp"
#include "services/device_leases/device_leases.hpp"
#include "services/device_leases/lease_refusal.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::duplicates {
namespace {

using std::filesystem::path;
using Digest = std::array<std::uint8_t, 32>;

constexpr std::string_view lease_namespace = "com.zelvo.duplicates";

struct ScanCandidate {
    path file;
    path root;
    std::uint64_t size = 0;
    std::uint64_t last_write_time = 0;
};
using Members = std::vector<const ScanCandidate*>;

// The counters the scan had reached when it saw the cancel flag.
struct Cancelled {
    std::uint64_t files_seen = 0;
    std::uint64_t bytes_seen = 0;
};
// A scan's own end before its outcome: cancelled, or failed with a text.
using Stop = std::variant<Cancelled, std::string>;

std::string path_text(const path& p) { return utf8_lossy(p.native()); }

// Reads exactly `buffer.size()` bytes at `offset`; an early end of the file is an error.
std::expected<void, std::error_code> read_exactly(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(last_system_error());
        if (got == 0) return std::unexpected(std::error_code(ENODATA, std::generic_category()));
        done += static_cast<std::size_t>(got);
    }
    return {};
}

std::expected<UniqueFd, std::string> open_candidate(const path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_text(last_system_error()));
    return UniqueFd(fd);
}

// SHA-256 of the first `bytes` (at most the file's size) at the start of the file.
std::expected<Digest, std::string> head_digest(const ScanCandidate& candidate, std::size_t bytes) {
    const UniqueFd fd = TRY(open_candidate(candidate.file));
    std::vector<std::uint8_t> head(std::min<std::uint64_t>(candidate.size, bytes));
    if (auto read = read_exactly(fd.get(), head, 0); !read) return std::unexpected(system_text(read.error()));
    return crypto::sha256(head);
}

// SHA-256 of the size as 8 little-endian bytes, the first 64 KiB, and the last 64 KiB of a
// file above 128 KiB.
std::expected<Digest, std::string> sample_digest(const ScanCandidate& candidate) {
    const std::uint64_t size = candidate.size;
    const UniqueFd fd = TRY(open_candidate(candidate.file));
    crypto::Sha256 hasher;
    std::array<std::uint8_t, 8> size_bytes{};
    for (std::size_t i = 0; i < size_bytes.size(); ++i) size_bytes[i] = static_cast<std::uint8_t>(size >> (8 * i));
    hasher.update(size_bytes);
    std::vector<std::uint8_t> sample(std::min<std::uint64_t>(size, sample_bytes));
    if (auto read = read_exactly(fd.get(), sample, 0); !read) return std::unexpected(system_text(read.error()));
    hasher.update(sample);
    if (size > tail_threshold) {
        sample.resize(sample_bytes);
        if (auto read = read_exactly(fd.get(), sample, size - sample_bytes); !read)
            return std::unexpected(system_text(read.error()));
        hasher.update(sample);
    }
    return hasher.finish();
}

// Whether the folder lies on a spinning disk, by the rotational flag of its block device (or
// of the disk holding that partition). A file system on no block device counts as fast, and
// so does a virtual machine's virtio disk, which says it spins whatever the host keeps it on.
bool on_spinning_disk(const path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return false;
    std::error_code failed;
    const path device = std::filesystem::canonical(
        fmt::format("/sys/dev/block/{}:{}", major(status.st_dev), minor(status.st_dev)), failed);
    if (failed || device.native().find("/virtio") != std::string::npos) return false;
    for (const path& disk : {device, device.parent_path()}) {
        std::ifstream flag(disk / "queue/rotational");
        char rotational = 0;
        if (flag >> rotational) return rotational == '1';
    }
    return false;
}

// Several readers where files can be read side by side; one on a spinning disk, where
// readers side by side would make it seek between files.
std::size_t readers_for(const std::vector<path>& roots) {
    if (std::ranges::any_of(roots, on_spinning_disk)) return 1;
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, max_readers);
}

// Runs body(i) for every i below count, on the calling thread and up to readers - 1 more
// (fewer when the system starts no more); returns once every call has ended. An exception
// escaping a body ends the scan as a fault of the worker.
template <class Body>
void on_readers(std::size_t count, std::size_t readers, Body&& body) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> escaped{false};
    const auto drain = [&] {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) body(i);
        } catch (...) {
            escaped = true;
            next = count;
        }
    };
    std::vector<ReportingThread<void>> helpers;
    for (std::size_t n = 1; n < std::min(readers, count); ++n) {
        auto started = start_reporting_thread("duplicates", "read", drain);
        if (!started) break;
        helpers.push_back(std::move(*started));
    }
    drain();
    for (auto& helper : helpers) (void)helper.join();
    if (escaped) throw std::runtime_error("a duplicates reader failed");
}

// `digest_of` for every member, on the readers. A member that cannot be read stops the scan
// with the text of the first such member in their order (the members after it are not all
// read); a cancel stops it with the counters reached.
template <class DigestOf>
std::expected<std::vector<Digest>, Stop> digests_of(const Members& members, std::size_t readers, ScanShared& shared,
                                                    const Cancelled& reached, DigestOf digest_of) {
    std::vector<std::optional<std::expected<Digest, std::string>>> results(members.size());
    std::atomic<std::size_t> first_failed{members.size()};
    on_readers(members.size(), readers, [&](std::size_t i) {
        if (i > first_failed.load() || shared.cancel_requested.load()) return;
        results[i] = digest_of(*members[i]);
        if (*results[i]) return;
        for (std::size_t seen = first_failed.load(); i < seen && !first_failed.compare_exchange_weak(seen, i);) {}
    });
    if (shared.cancel_requested.load()) return std::unexpected(reached);
    if (first_failed.load() < members.size()) return std::unexpected(std::move(*results[first_failed.load()]).error());
    std::vector<Digest> digests;
    digests.reserve(members.size());
    for (auto& result : results) digests.push_back(**result);
    return digests;
}

// The members, in their order, whose key some other member shares.
template <class Key>
Members sharing_a_key(const Members& members, const std::vector<Key>& keys) {
    std::map<Key, std::size_t> counts;
    for (const Key& key : keys) ++counts[key];
    Members kept;
    for (std::size_t i = 0; i < members.size(); ++i)
        if (counts[keys[i]] > 1) kept.push_back(members[i]);
    return kept;
}

void publish(ScanShared& shared, DuplicateScanPhase phase, std::uint64_t files, std::uint64_t bytes) {
    auto state = shared.state.lock();
    if (!state || !is_running((*state)->phase)) return;
    (*state)->phase = phase;
    (*state)->files_seen = files;
    (*state)->bytes_seen = bytes;
}

class Walk {
public:
    Walk(std::uint64_t minimum_bytes, ScanShared& shared) : minimum_bytes_(minimum_bytes), shared_(shared) {}

    // Depth first, a folder before its contents, in the order the folder lists them; links
    // below the root are neither followed nor counted. Each name is looked at through its
    // open folder (fstatat, openat with O_NOFOLLOW), not by its whole path again.
    std::expected<void, Stop> root(const path& root) {
        std::vector<OpenFolder> open;
        if (DIR* listing = ::opendir(root.c_str())) open.push_back({Listing(listing, ::closedir), root});
        while (!open.empty()) {
            const dirent* entry = ::readdir(open.back().listing.get());
            if (entry == nullptr) {  // the end, or a listing that failed: that folder ends
                open.pop_back();
                continue;
            }
            if (shared_.cancel_requested.load()) return std::unexpected(Cancelled{files_seen, bytes_seen});
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            const int folder = ::dirfd(open.back().listing.get());
            if (entry->d_type == DT_DIR) {
                if (DIR* inner = open_inner(folder, entry->d_name))
                    open.push_back({Listing(inner, ::closedir), open.back().folder / name});
                continue;
            }
            if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
            struct stat status {};
            if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(status.st_mode)) {
                if (DIR* inner = open_inner(folder, entry->d_name))
                    open.push_back({Listing(inner, ::closedir), open.back().folder / name});
            } else if (S_ISREG(status.st_mode)) {
                TRY_VOID(count(open.back().folder / name, root, status));
            }
        }
        return {};
    }

    std::expected<void, Stop> count(const path& file, const path& root, const struct stat& status) {
        const auto size = static_cast<std::uint64_t>(status.st_size);
        ++files_seen;
        bytes_seen += size;
        if (files_seen % progress_every_files == 0)
            publish(shared_, DuplicateScanPhase::Walking, files_seen, bytes_seen);
        if (size < minimum_bytes_ || size > shared_.limits.max_candidate_bytes) return {};
        // A hard link or a folder reached again through a bind mount is another name of a
        // file already held, never a copy of it.
        if (!held_.emplace(status.st_dev, status.st_ino).second) return {};
        if (candidates.size() >= shared_.limits.max_candidates)
            return std::unexpected(render(Message::key("backend.duplicatesModule.analysisExceedsZelvoFile")));
        candidates.push_back({file, root, size, file_time_of(status.st_mtim)});
        return {};
    }

    std::vector<ScanCandidate> candidates;
    std::uint64_t files_seen = 0;
    std::uint64_t bytes_seen = 0;

private:
    using Listing = std::unique_ptr<DIR, int (*)(DIR*)>;
    struct OpenFolder {
        Listing listing;
        path folder;
    };

    // The folder `name` inside `folder` for listing; none when it is no folder (a link put
    // in its place included) or cannot be opened.
    static DIR* open_inner(int folder, const char* name) {
        const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return nullptr;
        DIR* listing = ::fdopendir(fd);
        if (listing == nullptr) ::close(fd);
        return listing;
    }

    std::uint64_t minimum_bytes_;
    ScanShared& shared_;
    std::set<std::pair<dev_t, ino_t>> held_;  // the candidates' devices and inodes
};

// The roots to walk: a root equal to an earlier one, or inside another, is walked as part of
// that one, so no path is met twice.
std::vector<path> outermost_roots(const std::vector<path>& roots) {
    std::vector<path> kept;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const auto covers = [&](std::size_t j) {
            return j != i && path_is_under(roots[j], roots[i]) && (j < i || !path_is_under(roots[i], roots[j]));
        };
        if (std::ranges::none_of(std::views::iota(std::size_t{0}, roots.size()), covers)) kept.push_back(roots[i]);
    }
    return kept;
}

struct Proven {
    const ScanCandidate* candidate;
    FileIdentityProof proof;
};

DuplicateFile listed(const ScanCandidate& candidate) {
    return {path_text(candidate.file), candidate.size, unix_ms_of_file_time(candidate.last_write_time)};
}

// Members in path order (component by component), at most the group limit.
void order_and_cap(std::vector<Proven>& members, const ScanLimits& limits, bool& truncated) {
    std::ranges::stable_sort(members, {}, [](const Proven& p) { return p.candidate->file; });
    if (members.size() > limits.max_files_per_group) {
        truncated = true;
        members.resize(limits.max_files_per_group);
    }
}

DuplicateGroup group_of(const std::vector<Proven>& members, std::uint64_t size, GroupConfirmation confirmation) {
    DuplicateGroup group{.file_size = size, .confirmation = confirmation};
    for (const auto& member : members) group.files.push_back(listed(*member.candidate));
    if (confirmation == GroupConfirmation::ByteIdentical) {
        std::ranges::sort(group.files, {}, &DuplicateFile::path);
        group.reclaimable_bytes = reclaimable_of(size, group.files.size());
    }
    return group;
}

// A sample group: a size and the candidates of that size whose samples agree.
struct SampleGroup {
    std::uint64_t size = 0;
    Members members;
};

// Proves the sample groups' members a wave at a time on the readers and makes the groups of
// each sample group in turn, as far as the proof and group limits allow.
class Grouping {
public:
    Grouping(ScanShared& shared, ScanOutcome& outcome, std::size_t readers)
        : shared_(shared), outcome_(outcome), readers_(readers) {}

    std::expected<void, Stop> run(const std::vector<SampleGroup>& sample_groups) {
        for (std::size_t first = 0; first < sample_groups.size();) {
            // Whole sample groups, their members in order while proofs are left.
            Members wave;
            std::vector<std::size_t> attempted;
            std::size_t end = first;
            for (; end < sample_groups.size() && wave.size() < proof_wave; ++end) {
                const Members& members = sample_groups[end].members;
                attempted.push_back(std::min(members.size(), shared_.limits.max_proofs - attempts_));
                attempts_ += attempted.back();
                wave.insert(wave.end(), members.begin(),
                            members.begin() + static_cast<std::ptrdiff_t>(attempted.back()));
            }
            auto proofs = prove(wave);
            if (shared_.cancel_requested.load())
                return std::unexpected(Cancelled{outcome_.files_seen, outcome_.bytes_seen});
            std::span<std::optional<ProofResult>> left(proofs);
            for (std::size_t g = first; g < end; ++g) {
                sample_group(sample_groups[g], left.first(attempted[g - first]));
                left = left.subspan(attempted[g - first]);
                if (outcome_.groups.size() >= shared_.limits.max_groups) {
                    outcome_.truncated = true;
                    return {};
                }
            }
            first = end;
        }
        return {};
    }

private:
    using ProofResult = std::expected<FileIdentityProof, std::string>;

    // Each member's proof, on the readers; after a cancel the members left are not proved.
    std::vector<std::optional<ProofResult>> prove(const Members& members) {
        std::vector<std::optional<ProofResult>> proofs(members.size());
        on_readers(members.size(), readers_, [&](std::size_t i) {
            if (shared_.cancel_requested.load()) return;
            proofs[i] =
                prove_file_identity(members[i]->root, members[i]->file, shared_.cancel_requested, shared_.proof_hooks);
        });
        return proofs;
    }

    // One sample group from the proofs of its first members (all of them unless the proof
    // limit cut it): byte-identical groups by content, else one sample-only group of the
    // proven members.
    void sample_group(const SampleGroup& sampled, std::span<std::optional<ProofResult>> proofs) {
        if (proofs.size() < sampled.members.size()) outcome_.truncated = true;
        std::map<Digest, std::vector<Proven>> by_content;
        std::size_t proven = 0;
        for (std::size_t i = 0; i < proofs.size(); ++i) {
            auto& proof = proofs[i];
            if (!proof || !*proof || (*proof)->identity.size != sampled.size) continue;
            ++proven;
            by_content[(*proof)->content_digest].push_back({sampled.members[i], std::move(**proof)});
        }
        bool made = false;
        for (auto& [digest, same] : by_content) {
            if (same.size() < 2) continue;
            order_and_cap(same, shared_.limits, outcome_.truncated);
            outcome_.groups.push_back(group_of(same, sampled.size, GroupConfirmation::ByteIdentical));
            for (auto& member : same) outcome_.proofs.push_back(std::move(member.proof));
            made = true;
        }
        if (!made && proven >= 2) {
            std::vector<Proven> all;
            for (auto& [digest, same] : by_content)
                for (auto& member : same) all.push_back(std::move(member));
            order_and_cap(all, shared_.limits, outcome_.truncated);
            outcome_.groups.push_back(group_of(all, sampled.size, GroupConfirmation::SampleOnly));
        }
    }

    ScanShared& shared_;
    ScanOutcome& outcome_;
    std::size_t readers_;
    std::size_t attempts_ = 0;
};

// Largest reclaimable first (stable), at most the group limit, ids 1..n; only the proofs of
// listed files stay.
void finish(ScanOutcome& outcome, const ScanLimits& limits) {
    std::ranges::stable_sort(outcome.groups, std::greater<>(), &DuplicateGroup::reclaimable_bytes);
    if (outcome.groups.size() > limits.max_groups) outcome.groups.resize(limits.max_groups);
    std::set<std::string> listed_paths;
    for (std::size_t i = 0; i < outcome.groups.size(); ++i) {
        outcome.groups[i].id = i + 1;
        for (const auto& file : outcome.groups[i].files) listed_paths.insert(file.path);
    }
    std::erase_if(outcome.proofs,
                  [&](const FileIdentityProof& proof) { return !listed_paths.contains(path_text(proof.target)); });
}

// Sizes first: only candidates that share a size are read, and only their first block; those
// that share it too are sampled, and those whose samples agree are proved. The groups are
// those a sample of every candidate would give, as a differing size or first block means a
// differing sample.
std::expected<std::vector<SampleGroup>, Stop> sample_groups(const std::vector<ScanCandidate>& candidates,
                                                            std::size_t readers, ScanShared& shared,
                                                            const Cancelled& reached) {
    Members all;
    std::vector<std::uint64_t> sizes;
    for (const auto& candidate : candidates) {
        all.push_back(&candidate);
        sizes.push_back(candidate.size);
    }
    const Members same_size = sharing_a_key(all, sizes);
    const auto first_blocks = TRY(digests_of(same_size, readers, shared, reached, [](const ScanCandidate& candidate) {
        return head_digest(candidate, first_block_bytes);
    }));
    std::vector<std::pair<std::uint64_t, Digest>> heads;
    for (std::size_t i = 0; i < same_size.size(); ++i) heads.emplace_back(same_size[i]->size, first_blocks[i]);
    const Members same_head = sharing_a_key(same_size, heads);
    const auto samples = TRY(digests_of(same_head, readers, shared, reached, sample_digest));

    std::map<std::pair<std::uint64_t, Digest>, Members> by_sample;
    for (std::size_t i = 0; i < same_head.size(); ++i)
        by_sample[{same_head[i]->size, samples[i]}].push_back(same_head[i]);
    std::vector<SampleGroup> groups;
    for (auto& [key, members] : by_sample)
        if (members.size() >= 2) groups.push_back({key.first, std::move(members)});
    return groups;
}

std::expected<ScanOutcome, Stop> scan(const std::vector<path>& roots, std::uint64_t minimum_bytes, ScanShared& shared) {
    Walk walk(minimum_bytes, shared);
    for (const auto& root : outermost_roots(roots)) TRY_VOID(walk.root(root));
    const Cancelled reached{walk.files_seen, walk.bytes_seen};
    if (shared.cancel_requested.load()) return std::unexpected(reached);
    publish(shared, DuplicateScanPhase::Hashing, walk.files_seen, walk.bytes_seen);

    const std::size_t readers = readers_for(roots);
    const auto sampled = TRY(sample_groups(walk.candidates, readers, shared, reached));
    ScanOutcome outcome{.files_seen = walk.files_seen, .bytes_seen = walk.bytes_seen};
    TRY_VOID(Grouping(shared, outcome, readers).run(sampled));
    finish(outcome, shared.limits);
    return outcome;
}

std::map<std::string, FileIdentityProof> build_proof_map(std::vector<FileIdentityProof> proofs) {
    std::vector<std::pair<std::string, FileIdentityProof>> keyed;
    for (auto& proof : proofs) keyed.emplace_back(path_text(proof.target), std::move(proof));
    std::ranges::stable_sort(keyed, {}, [](const auto& pair) { return pair.first; });
    std::map<std::string, FileIdentityProof> map;
    for (auto& [text_of_path, proof] : keyed) map.insert_or_assign(text_of_path, std::move(proof));
    return map;
}

// The scan between taking and giving back the disk; a fault inside it is a failure.
std::expected<ScanOutcome, std::string> leased_scan(const ScanWorkerContext& context,
                                                    const device_leases::LeaseOwner& owner) {
    using device_leases::ResourceKind;
    if (auto leased = context.leases->acquire_kinds({ResourceKind::StorageIo}, owner); !leased)
        return std::unexpected(device_leases::refusal_text(leased.error()));
    std::expected<ScanOutcome, std::string> result = std::unexpected(i18n::translate_source_text(worker_fault_text));
    try {
        result = scan_for_duplicates(context.roots, context.minimum_bytes, *context.shared);
    } catch (...) {
        result = std::unexpected(i18n::translate_source_text(worker_fault_text));
    }
    if (auto released = context.leases->release_kind(ResourceKind::StorageIo, owner); !released)
        return std::unexpected(
            render(Message::key("backend.duplicatesModule.couldNotReleaseDisk", {{"error", released.error().text()}})));
    return result;
}

void write_outcome(ScanShared& shared, std::uint64_t scan_id, std::expected<ScanOutcome, std::string> result) {
    auto state = shared.state.lock();
    if (!state || (*state)->scan_id != scan_id) return;
    auto proofs = shared.proof_store.lock();
    if (!result) {
        (*state)->phase = DuplicateScanPhase::Failed;
        (*state)->error = std::move(result).error();
        if (proofs) (*proofs)->proofs.clear();
        return;
    }
    (*state)->phase = result->cancelled ? DuplicateScanPhase::Cancelled : DuplicateScanPhase::Complete;
    (*state)->files_seen = result->files_seen;
    (*state)->bytes_seen = result->bytes_seen;
    (*state)->truncated = result->truncated;
    (*state)->groups = std::move(result->groups);
    if (!proofs) return;
    if (result->cancelled) {
        (*proofs)->proofs.clear();
    } else {
        (*proofs)->scan_id = scan_id;
        (*proofs)->proofs = build_proof_map(std::move(result->proofs));
    }
}

}  // namespace

std::expected<ScanOutcome, std::string> scan_for_duplicates(const std::vector<path>& roots, std::uint64_t minimum_bytes,
                                                            ScanShared& shared) {
    auto outcome = scan(roots, minimum_bytes, shared);
    if (outcome) return std::move(*outcome);
    if (auto* failure = std::get_if<std::string>(&outcome.error())) return std::unexpected(std::move(*failure));
    const auto& reached = std::get<Cancelled>(outcome.error());
    return ScanOutcome{.files_seen = reached.files_seen, .bytes_seen = reached.bytes_seen, .cancelled = true};
}

void run_scan_thread(ScanWorkerContext context) {
    const std::uint64_t instance = next_scan_counter();
    auto owner = device_leases::LeaseOwner::create(std::string(lease_namespace),
                                                   fmt::format("scan-{}-{}", instance, ::getpid()));
    std::expected<ScanOutcome, std::string> result =
        owner ? leased_scan(context, *owner) : std::unexpected(device_leases::text(owner.error()));
    write_outcome(*context.shared, context.scan_id, std::move(result));
    (void)std::move(context.work).finish();  // a poisoned ledger: the guard tries once more when dropped
    context.operation.release();
}

}  // namespace zelvo::duplicates
