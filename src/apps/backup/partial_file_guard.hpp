#pragma once
// Keeps two writers of this process off one temporary file: a file written under a
// temporary name (the final name plus ".parcial") is claimed by its final path for as long
// as it is written, and a second writer of the same path is turned away instead of
// truncating the first one's bytes. A temporary file left by an earlier run is not claimed
// by anyone and is simply written over.
#include <filesystem>
#include <optional>

namespace zelvo::apps::backup {

class PartialFileGuard {
public:
    // The claim on `target`, or nothing while another writer holds it.
    [[nodiscard]] static std::optional<PartialFileGuard> claim(const std::filesystem::path& target);

    PartialFileGuard(PartialFileGuard&& other) noexcept : target_(std::move(other.target_)) { other.target_.clear(); }
    PartialFileGuard& operator=(PartialFileGuard&&) = delete;
    PartialFileGuard(const PartialFileGuard&) = delete;
    PartialFileGuard& operator=(const PartialFileGuard&) = delete;
    ~PartialFileGuard();

private:
    explicit PartialFileGuard(std::filesystem::path target) : target_(std::move(target)) {}
    std::filesystem::path target_;  // empty once moved from
};

}  // namespace zelvo::apps::backup
