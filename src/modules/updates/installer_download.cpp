/*
 * Fetches an installer into a partial file, resuming from the bytes already there, and renames it
 * once size and digest match. download_installer_file runs up to two attempts, each with its own
 * PartialSink, which checks the response head, writes the body and records why it stopped.
 * download_error_of turns a transfer error into the code from which DownloadError derives the
 * phase and whether the version folder is removed. verify_downloaded_installer is a separate step
 * that pins the finished file, checks size and digest again, then the publisher.
 */
#include "modules/updates/installer_download.hpp"

#include <fcntl.h>

#include <csignal>

#include <algorithm>
#include <charconv>

#include "core/file_ops.hpp"
#include "core/result.hpp"
#include "modules/updates/channel_fetch.hpp"
#include "modules/updates/file_checks.hpp"
#include "modules/updates/hub_client.hpp"

namespace zelvo::updates {
namespace {

using TransferKind = InstallerTransferError::Kind;

// Keeps the error code beside the text, because download_error_of tells a full disk from other
// local failures by the code.
InstallerTransferError local_failure(std::error_code code) { return {TransferKind::Local, code, code.message()}; }

bool printable(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// "bytes K-.../S": the first position K and the total S, as the resume needs them.
bool content_range_matches(std::string_view range, std::uint64_t offset, std::uint64_t size) {
    // For "bytes 100-999/1000" with offset 100 and size 1000, the dash is at 9 and the slash at
    // 13, so the first position is "100" and the total "1000". Both must agree; the last position,
    // 999, is not compared.
    if (!printable(range) || !range.starts_with("bytes ")) return false;
    const auto slash = range.find('/');
    const auto dash = range.find('-');
    if (slash == std::string_view::npos || dash == std::string_view::npos || dash < 6) return false;
    // Compared as text, so an unknown total, "*", does not match and the transfer starts over.
    if (range.substr(slash + 1) != std::to_string(size)) return false;
    std::string_view first = range.substr(6, dash - 6);
    if (first.starts_with('+')) first.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), value);
    // from_chars stops at the first character that is no digit, so the end is checked as well:
    // "10x" is refused rather than read as 10.
    return !first.empty() && error == std::errc() && end == first.data() + first.size() && value == offset;
}

// One attempt of the transfer into the partial file.
class PartialSink final : public ResponseSink {
public:
    // received_ starts at the offset, so progress and the size checks count the whole file and not
    // just this attempt. The hooks are held by reference and must outlive the sink.
    PartialSink(const std::filesystem::path& partial, std::uint64_t offset, std::uint64_t size,
                const ProgressHooks& hooks)
        : partial_(partial), offset_(offset), size_(size), received_(offset), hooks_(hooks) {}

    // False stops the attempt for two different reasons, which the caller tells apart by `error`
    // and `restart_asked`. The file is opened after the last header check, so a refused response
    // leaves the partial file as it was.
    bool head(const ResponseHead& head) override {
        // 416 means the requested range cannot be served, for example because the file on the hub
        // is now shorter than the partial one.
        if (head.status == 416) return restart();
        if (head.status < 200 || head.status > 299)
            return fail({TransferKind::Transport, {}, "the hub answered " + std::to_string(head.status)});
        // An encoded body would have other lengths and bytes than the file whose size and digest
        // are known.
        if (head.header("Content-Encoding")) return fail({TransferKind::ContentEncoding});
        if (offset_ > 0) {
            const auto range = head.header("Content-Range");
            // A plain 200 carries the file from its first byte; appending that to the partial file
            // would spoil it, so a new start is asked for instead.
            if (head.status != 206 || !range || !content_range_matches(*range, offset_, size_)) return restart();
        }
        // On a resume this is the length of the rest: size 1000 and offset 400 must give 600.
        // Without the header, body() and finish() still hold the transfer to the size.
        if (auto length = head.header("Content-Length"))
            if (content_length_of(*length) != size_ - offset_) return fail({TransferKind::ContentLength});
        // A resume must add to the earlier bytes, while a fresh start must drop whatever an old
        // partial file still holds.
        const int mode = offset_ > 0 ? O_APPEND : O_TRUNC;
        auto opened = file_ops::open_file(partial_, O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0600);
        if (!opened) return fail(local_failure(opened.error()));
        file_ = std::move(*opened);
        hooks_.report(received_, size_);
        return true;
    }

    bool body(std::string_view piece) override {
        // Cancelling is noticed when a piece arrives. That piece is dropped, but the earlier ones
        // are flushed first so that a later call can resume from them.
        if (hooks_.cancelled()) {
            if (auto flushed = file_ops::sync(file_.get()); !flushed) return fail(local_failure(flushed.error()));
            return fail({TransferKind::Cancelled});
        }
        // received_ never exceeds size_, so the subtraction cannot wrap. With size 1000 and 900
        // received, a piece of 101 bytes is refused before any of it is written.
        if (piece.size() > size_ - received_) return fail({TransferKind::Overshoot});
        if (auto written = file_ops::write_all(file_.get(), piece); !written)
            return fail(local_failure(written.error()));
        received_ += piece.size();
        hooks_.report(received_, size_);
        return true;
    }

    // The end of the body: flushed and closed, and all of it there.
    [[nodiscard]] std::expected<void, InstallerTransferError> finish() {
        // The file is open only if head() accepted a response, so a request that ends without one
        // is reported here.
        if (!file_.valid()) return std::unexpected(InstallerTransferError{TransferKind::Transport, {}, "no body"});
        if (auto flushed = file_ops::sync(file_.get()); !flushed)
            return std::unexpected(local_failure(flushed.error()));
        if (auto closed = file_ops::close_file(file_); !closed) return std::unexpected(local_failure(closed.error()));
        // Checked after the flush and close, so a short file is already stored for a later resume.
        // More than size_ is not possible here, as body() refuses it.
        if (received_ != size_) return std::unexpected(InstallerTransferError{TransferKind::Short});
        return {};
    }

    bool restart_asked = false;
    std::optional<InstallerTransferError> error;

private:
    // Leaves `error` unset: a restart is no failure yet, and download_installer_file decides
    // whether another attempt is allowed.
    bool restart() {
        restart_asked = true;
        return false;
    }
    bool fail(InstallerTransferError failure) {
        error = std::move(failure);
        return false;
    }

    std::filesystem::path partial_;
    std::uint64_t offset_;
    std::uint64_t size_;
    std::uint64_t received_;
    const ProgressHooks& hooks_;
    UniqueFd file_;
};

// Takes a read lease: refused while another process has the file open for writing. A later
// open for writing breaks the lease with a signal to this process; SIGIO, the default, would
// end the hub, so the notice is SIGURG, which is ignored unless handled.
bool pin(int fd) {
    // The signal is chosen before the lease is taken; in the other order, a lease broken in
    // between would still send SIGIO.
    return ::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 &&
           ::fcntl(fd, F_GETLEASE) == F_RDLCK;
}

}  // namespace

// A cancelled download goes back to the offer. The other codes follow removes_folder(), so the
// phase FileTampered and the removal of the folder go together.
UpdatePhase DownloadError::phase() const {
    if (code == "download-cancelled") return UpdatePhase::UpdateAvailable;
    return removes_folder() ? UpdatePhase::FileTampered : UpdatePhase::DownloadFailed;
}

// These codes cast doubt on the content itself. Others, such as "download-short" or
// "download-failed", keep the folder and with it the partial file to resume from.
bool DownloadError::removes_folder() const {
    return code == "download-overshoot" || code == "hash-mismatch" || code.starts_with("publisher-") ||
           code == "payload-revocation-unavailable";
}

DownloadError download_error_of(const InstallerTransferError& error) {
    switch (error.kind) {
        case TransferKind::Transport: return {"download-failed"};
        case TransferKind::ContentEncoding: return {"response-content-encoding"};
        case TransferKind::ContentLength: return {"response-content-length"};
        case TransferKind::Overshoot: return {"download-overshoot"};
        case TransferKind::Short: return {"download-short"};
        case TransferKind::Local: {
            // A full disk by its code: the system's text is in the user's language.
            const bool full = error.code == std::errc::no_space_on_device || error.code.value() == EDQUOT;
            return {full ? "no-disk-space" : "download-failed"};
        }
        case TransferKind::HashMismatch: return {"hash-mismatch"};
        case TransferKind::Cancelled: return {"download-cancelled"};
    }
    return {"download-failed"};
}

// The partial file is named by the digest, so bytes of another installer are not resumed by
// mistake. The loop either returns an error, starts over once from zero, or leaves with a complete
// file to verify.
std::expected<std::filesystem::path, InstallerTransferError> download_installer_file(
    const HubHttpClient& client, const std::string& url, const std::filesystem::path& folder, const std::string& sha256,
    std::uint64_t size, const ProgressHooks& hooks) {
    if (auto created = file_ops::create_folders(folder); !created)
        return std::unexpected(local_failure(created.error()));
    const std::filesystem::path partial = folder / (sha256 + "-setup.exe.partial");
    const std::filesystem::path final_path = folder / (sha256 + "-setup.exe");
    std::error_code error;
    std::uint64_t offset = std::filesystem::exists(partial, error) ? std::filesystem::file_size(partial, error) : 0;
    // When the length cannot be read, the download starts from zero and the sink empties the file
    // on opening.
    if (error) offset = 0;
    // Nothing would be left to ask for. With size 1000, a partial file of 1000 bytes is removed
    // and fetched anew, while one of 999 resumes with "Range: bytes=999-".
    if (offset >= size && offset > 0) {
        if (auto removed = file_ops::remove_file(partial); !removed)
            return std::unexpected(local_failure(removed.error()));
        offset = 0;
    }
    for (bool first_attempt = true;; first_attempt = false) {
        std::vector<std::string> headers{"Accept-Encoding: identity"};
        if (offset > 0) headers.push_back("Range: bytes=" + std::to_string(offset) + "-");
        PartialSink sink(partial, offset, size, hooks);
        auto sent = client.get(url, headers, sink);
        // The sink's own reason comes before the client's result, since it says more exactly why
        // the transfer stopped.
        if (sink.error) return std::unexpected(std::move(*sink.error));
        if (sink.restart_asked) {
            // The second attempt has offset 0, so a further restart request ends in an error and
            // the loop cannot go on for ever. Failing to remove the partial file does no harm,
            // because that attempt opens it with O_TRUNC.
            if (offset > 0 && first_attempt) {
                (void)file_ops::remove_file(partial);
                offset = 0;
                continue;
            }
            return std::unexpected(InstallerTransferError{TransferKind::Transport, {}, "the hub would not resume"});
        }
        if (!sent) {
            // The body ended early: what arrived stays for a later resume.
            (void)sink.finish();
            return std::unexpected(InstallerTransferError{TransferKind::Transport, {}, sent.error().text});
        }
        TRY_VOID(sink.finish());
        break;
    }
    // Hashes the whole file, including bytes kept from earlier attempts that this transfer did not
    // see.
    if (verify_file(partial, sha256, size) != FileCheck(FileMatch{}))
        return std::unexpected(InstallerTransferError{TransferKind::HashMismatch});
    // Renaming comes after the match, so a file fetched here does not get its final name while
    // incomplete.
    if (auto renamed = file_ops::rename_replacing(partial, final_path); !renamed)
        return std::unexpected(local_failure(renamed.error()));
    return final_path;
}

std::expected<VerifiedInstaller, DownloadError> verify_downloaded_installer(const platform::Authenticode& authenticode,
                                                                            const std::filesystem::path& path,
                                                                            const std::string& sha256,
                                                                            std::uint64_t size,
                                                                            const std::vector<std::string>& subjects) {
    // The pin comes before the hash, so a file that another process still has open for writing is
    // refused before it is read.
    auto opened = file_ops::open_file(path, O_RDONLY | O_CLOEXEC);
    if (!opened || !pin(opened->get())) return std::unexpected(DownloadError{"exclusive-handle"});
    if (verify_file(path, sha256, size) != FileCheck(FileMatch{}))
        return std::unexpected(DownloadError{"hash-mismatch"});
    auto publisher = verify_installer_publisher(authenticode, path, subjects);
    // The publisher's code is passed on unchanged; removes_folder() recognises those that begin
    // with "publisher-".
    if (!publisher) return std::unexpected(DownloadError{publisher.error().code});
    // The descriptor moves into the result because the lease lasts only while it is open: whoever
    // holds the VerifiedInstaller holds the pin.
    return VerifiedInstaller{path, sha256, std::move(*publisher), std::move(*opened)};
}

}  // namespace zelvo::updates
