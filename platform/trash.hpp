#pragma once
// The desktop's Trash: files sent there leave their place and can be put back by the person.
// One operation sends a batch of items and reports each item it handled, as it goes, to the
// caller's progress; a step that fails before anything was sent fails the whole batch.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

#include <sys/types.h>

namespace zelvo::platform {

// What the operation reported for one item. An item may be reported once, not at all, or
// (by a faulty system) more than once; the caller decides what it makes of that.
struct TrashObservation {
    std::filesystem::path item;
    std::error_code failure{};  // empty: the item left its place
    bool in_trash = false;      // the item now stands in the Trash
};

class TrashProgress {
public:
    virtual ~TrashProgress() = default;
    // Called on the sending thread while the operation runs; never stops it.
    virtual void item_done(TrashObservation observation) = 0;
};

// The step at which a whole batch failed. The steps after Enqueue run once items may already
// have been sent.
enum class TrashStep : std::uint8_t {
    Prepare,       // the system's facility for the operation
    Start,         // the operation itself
    Configure,     // its settings: the Trash, no dialogs
    MakeItem,      // an item of the batch
    IdentifyItem,  // the identity its reports are matched by
    Enqueue,       // an item joining the operation
    QueryAborted,  // after sending: whether the operation was aborted
};

struct TrashFailure {
    TrashStep step = TrashStep::Prepare;
    std::error_code error{};
    friend bool operator==(const TrashFailure&, const TrashFailure&) = default;
};

// How an operation that ran ended: the system's error of the operation as a whole (items
// may still have been sent), and whether it was aborted.
struct TrashRun {
    std::optional<std::error_code> operation_failure{};
    bool aborted = false;
};

// The file a caller checked at a name: its device and inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// An item and the file its name must still hold when it goes.
struct CheckedTrashItem {
    std::filesystem::path item;
    FileIdentity identity;
};

class Trash {
public:
    virtual ~Trash() = default;
    // Sends `items` (at least one) in one operation, with no dialog.
    [[nodiscard]] virtual std::expected<TrashRun, TrashFailure> send(std::span<const std::filesystem::path> items,
                                                                     TrashProgress& progress) = 0;
    // The same, each item only while its name holds the file of its identity; one whose name
    // holds another file (or none) is refused "no such file or directory" and left in place.
    // By default the names are looked at just before the others are sent by name; a Trash
    // that moves what it looked at overrides it.
    [[nodiscard]] virtual std::expected<TrashRun, TrashFailure> send_checked(std::span<const CheckedTrashItem> items,
                                                                             TrashProgress& progress);
};

// One item alone: done when the operation reported it once, in the Trash. Otherwise the
// system's error of the failed step, of the operation or of the item; an item reported
// otherwise is an I/O error, an aborted operation "operation canceled". With an identity the
// item goes only while its name holds that file.
[[nodiscard]] std::expected<void, std::error_code> trash_one(Trash& trash, const std::filesystem::path& item,
                                                             std::optional<FileIdentity> identity = std::nullopt);

// The machine's Trash in the freedesktop.org Trash layout, written by this program
// item by item. An item is held by its folder's descriptor and the file it
// names is the one moved (renameat) into files/ of the Trash of its own file system, after
// its info/*.trashinfo (Path percent-encoded, DeletionDate in local time) was claimed: the
// user's $XDG_DATA_HOME/Trash for the home's file system, else the top folder's
// .Trash/$uid (when .Trash is a real sticky folder) or .Trash-$uid. A refused item is
// reported with its system error (a file system with no Trash that can be used is
// "operation not supported", the home's too where its Trash is a link or no folder) and the
// others still go. A name too long to take ".trashinfo" is cut short in files/, and its info's
// Path holds it whole.
[[nodiscard]] std::shared_ptr<Trash> make_freedesktop_trash();

}  // namespace zelvo::platform
