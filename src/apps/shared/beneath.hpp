#pragma once
// Reaching files below a chosen folder without following links.
//
// A path handed in by the interface is checked as text against the app's folders, but a
// link planted inside such a folder would still carry a later open or rename somewhere
// else. So the final open walks from the folder one component at a time, each opened with
// O_NOFOLLOW relative to the one before: a link anywhere below the folder fails the walk
// (ELOOP or ENOTDIR) instead of being followed. The folder itself is trusted as given.
//
// Every function reports the failing system call's error; invalid_argument for a relative
// path that is absolute or climbs with "..", and for a name holding a control character (a
// NUL byte would end the name the kernel reads: "..\0" is ".."); operation_not_permitted for
// a path outside its folder. The system calls go through the core's file operations, whose
// fault hook lets a test script EXDEV or ENOSPC.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/unique_fd.hpp"

namespace zelvo::apps {

enum class ReplaceExisting : bool { No, Yes };
enum class CreateMissing : bool { No, Yes };
// Whether a step makes its new names durable before it answers, or leaves that to a caller
// that flushes many at once.
enum class FlushFolder : bool { Now, Later };
// Which names a step takes: Portable refuses a control character as well (a name a person
// gave, or one that travels to other systems); Native takes every name a Linux file system
// holds (no NUL byte, no "/", not "." or ".."), for a name a file system already held.
enum class NameRule : bool { Portable, Native };

// open(2) of a path as given (links followed), with O_CLOEXEC added.
[[nodiscard]] std::expected<UniqueFd, std::error_code> open_file(const std::filesystem::path& path, int flags,
                                                                 mode_t mode = 0);

// The part of `path` below `root`, compared by lexically normalised components (links are
// not resolved here; the walk above refuses them). "" when path is root.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> relative_below(const std::filesystem::path& root,
                                                                                   const std::filesystem::path& path);

// The folder root/relative ("" is root itself). With CreateMissing::Yes every missing
// folder on the way is created, root and its parents included.
[[nodiscard]] std::expected<UniqueFd, std::error_code> open_folder_beneath(const std::filesystem::path& root,
                                                                           const std::filesystem::path& relative,
                                                                           CreateMissing create);

// Folders one run reaches again and again, each walked to once and kept open. Before each
// reach a kept folder is confirmed still where it was walked to: the base folder's path still
// names the kept base folder (links in it followed, as the walk's first open follows them), and
// each name on the way, looked at in the kept folder above it without following a link, is
// still the kept folder below it by device and inode (a descriptor held keeps its inode from
// being reused). A folder renamed, removed or swapped for a link since is dropped and walked to
// afresh: a link there fails that walk as it fails any, and a folder moved away is never
// reached through the descriptor that went with it. So a reach answers what
// open_folder_beneath would answer at that moment, for a stat of each folder on the way
// instead of an open and a close. One thread at a time.
class KeptFolders {
public:
    explicit KeptFolders(std::size_t capacity = 16) : capacity_(capacity) {}
    KeptFolders(const KeptFolders&) = delete;
    KeptFolders& operator=(const KeptFolders&) = delete;

    // While a Step lives, a folder confirmed in place is not confirmed again: the looks of one
    // step of an item that follow each other at the same folder (a check and then the
    // executor's own reach, a commit's check and then its rename) cost one confirmation, made
    // by the first. Outside a step every reach confirms. A step that Continues the one before
    // (an item's stage right after its check) keeps that step's confirmations and looks, unless
    // something was reached outside a step in between.
    enum class Continues : bool { No, Yes };
    class Step {
    public:
        explicit Step(KeptFolders& folders, Continues continues = Continues::No) : folders_(folders) {
            if (continues == Continues::No || folders_.reached_outside_step_) ++folders_.step_;
            folders_.in_step_ = true;
            folders_.reached_outside_step_ = false;
        }
        ~Step() { folders_.in_step_ = false; }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        KeptFolders& folders_;
    };

    // The folder root/relative as open_folder_beneath(root, relative, create) reaches it now,
    // with its errors; the descriptor stays the keeper's, valid until its next reach.
    [[nodiscard]] std::expected<std::reference_wrapper<const UniqueFd>, std::error_code> reach(
        const std::filesystem::path& root, const std::filesystem::path& relative, CreateMissing create);

    // What stands at `name` in `folder`, a descriptor reach() answered, not followed: nothing
    // when the name is free. While a Step lives, a name looked at once in a folder answers that
    // first look again (a step that changes a name does so after its last look at it);
    // outside a step every call looks.
    [[nodiscard]] std::expected<std::optional<struct stat>, std::error_code> entry_at(const UniqueFd& folder,
                                                                                      const std::string& name);

private:
    struct Link {
        UniqueFd folder;
        struct stat identity {};
    };
    // steps[0] is the base folder, steps[i + 1] the folder names[i] in steps[i].
    struct Kept {
        std::filesystem::path root;
        std::filesystem::path relative;
        std::vector<std::string> names;
        std::vector<Link> steps;
        std::uint64_t confirmed_in_step = 0;
    };
    // A look made in this step: a base folder's identity by its path, or what stands at a name
    // in a kept folder (by the folder's device and inode).
    struct Look {
        dev_t folder_device = 0;
        ino_t folder_inode = 0;
        std::string name;  // the base folder's path, for a base folder
        std::optional<struct stat> found;
    };
    [[nodiscard]] bool still_in_place(const Kept& kept);
    [[nodiscard]] bool confirmed_in_this_step(const Kept& kept) const {
        return in_step_ && kept.confirmed_in_step == step_;
    }
    // `look` made now, or as made earlier in this step.
    template <typename Look_at>
    std::expected<std::optional<struct stat>, std::error_code> looked(dev_t device, ino_t inode,
                                                                      const std::string& name, Look_at look);

    std::size_t capacity_;
    std::vector<Kept> kept_;   // the most recently reached last
    std::vector<Look> looks_;  // of step looks_step_
    std::uint64_t looks_step_ = 0;
    std::uint64_t step_ = 0;
    bool in_step_ = false;
    bool reached_outside_step_ = false;
};

// The file root/relative, opened with `flags` (O_NOFOLLOW and O_CLOEXEC are added); its
// folders must exist.
[[nodiscard]] std::expected<UniqueFd, std::error_code> open_file_beneath(const std::filesystem::path& root,
                                                                         const std::filesystem::path& relative,
                                                                         int flags, mode_t mode = 0666);

// Moves `file` to `name` inside the open `folder` in one rename, so a link at `name` is
// replaced as a name, never followed. ReplaceExisting::No refuses an existing name with
// file_exists in the same step, so a file that appeared after a check is never
// overwritten. With FlushFolder::Now the folder is flushed before it answers, so a name it
// reports in place survives a crash; a failed flush is reported with the file already in
// place. With Later the caller flushes the folder before it counts the file as in place. Across file
// systems the bytes of the regular file `file` (at most its size when opened) go to a
// staging file beside the target (created exclusively under a free name with the file's
// permission bits less the umask, flushed), which is
// renamed the same way and never left behind; the folder is then flushed whatever `flush`
// says, and `file` is deleted afterwards, and stays where it is when that fails.
[[nodiscard]] std::expected<void, std::error_code> publish_into(const std::filesystem::path& file,
                                                                const UniqueFd& folder, std::string_view name,
                                                                ReplaceExisting replace,
                                                                FlushFolder flush = FlushFolder::Now,
                                                                NameRule names = NameRule::Portable);

// At most `limit` bytes of `from` (read from its current offset; give the size fstat gave
// when it was opened) appended to `to`, then flushed to the disk.
[[nodiscard]] std::expected<void, std::error_code> copy_contents(const UniqueFd& from, const UniqueFd& to,
                                                                 std::uint64_t limit);

}  // namespace zelvo::apps
