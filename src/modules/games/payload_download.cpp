/*
 * Fetches a payload into a partial file and gives it its final name once size and hash agree.
 * download_game_payload works out the resume offset and hands a PayloadSink to the HTTP client,
 * which feeds it the head and then the body. The sink stops the transfer by returning false and
 * leaves the reason in error or range_refused, which must be read before the client's own result.
 * A refused range drops the partial file and goes through restart_payload_download back to the
 * start.
 */
#include "modules/games/payload_download.hpp"

#include <optional>

#include <fcntl.h>

#include "core/file_ops.hpp"
#include "core/saturating.hpp"
#include "core/unique_fd.hpp"
#include "modules/updates/updates.hpp"

namespace zelvo::games {
namespace {

namespace fs = std::filesystem;
using Kind = GameInstallError::Kind;

GameInstallError local_failure(const std::error_code& error) { return state_io(error.message()); }

bool file_exists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// One request's answer streamed into the partial file: the rules of the head decide whether
// the body continues the file, replaces it or is refused, then each piece is counted against
// the published size before it is written.
class PayloadSink final : public updates::ResponseSink {
public:
    // Keeps a reference to the hooks, which must outlive the sink. The offset must be below the
    // size, or both must be 0, for the length check in head() to hold.
    PayloadSink(const fs::path& partial, std::uint64_t offset, std::uint64_t size, const TransferHooks& hooks)
        : partial_(partial), offset_(offset), size_(size), hooks_(hooks) {}

    bool head(const updates::ResponseHead& head) override {
        // Offsets, lengths and the hash all refer to the published bytes; an encoded body would
        // count different ones.
        if (auto coding = head.header("Content-Encoding"); coding && *coding != "identity")
            return fail(download_failed("response carried a Content-Encoding after identity was asked"));
        // Not recorded as an error, because the caller can still start again without the partial
        // file.
        if (head.status == 416) {
            range_refused = true;
            return false;
        }
        // Anything but 206 means the body does not continue the partial file, so counting restarts
        // at 0. This has to precede the length check, which uses the offset.
        if (head.status != 206 && offset_ > 0) {
            (void)file_ops::remove_file(partial_);
            offset_ = 0;
        }
        // With a size of 1000 and an offset of 300, a 206 must declare 700, while a 200 must
        // declare 1000. An absent header is accepted, and the byte count decides instead.
        if (auto length = head.header("Content-Length");
            length && updates::content_length_of(*length) != std::optional(size_ - offset_))
            return fail(download_failed("declared Content-Length disagrees with the published size"));
        const int mode = offset_ > 0 ? O_APPEND : O_TRUNC;
        auto opened = file_ops::open_file(partial_, O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0600);
        if (!opened) return fail(local_failure(opened.error()));
        file_ = std::move(*opened);
        // Starts at the offset, so progress and the final comparison cover the whole file and not
        // just this request.
        received_ = offset_;
        return true;
    }

    bool body(std::string_view piece) override {
        // The partial file is flushed and kept, so a later call can resume from it.
        if (hooks_.is_cancelled()) {
            (void)file_ops::sync(file_.get());
            (void)file_ops::close_file(file_);
            return fail(GameInstallError{Kind::Cancelled});
        }
        received_ = saturating_add(received_, static_cast<std::uint64_t>(piece.size()));
        // Counted before writing, so no byte past the published size is stored. The file is closed
        // and removed, and the next attempt begins from nothing.
        if (received_ > size_) {
            file_.reset();
            (void)file_ops::remove_file(partial_);
            return fail(GameInstallError{Kind::DownloadOvershoot});
        }
        if (auto written = file_ops::write_all(file_.get(), piece); !written)
            return fail(local_failure(written.error()));
        hooks_.progress(received_, size_);
        return true;
    }

    // The body's end: the file flushed and closed, and whether all of it came.
    [[nodiscard]] std::expected<bool, GameInstallError> finish() {
        // Call only after head() has accepted the answer, since the file is opened there.
        if (auto flushed = file_ops::sync(file_.get()); !flushed)
            return std::unexpected(local_failure(flushed.error()));
        if (auto closed = file_ops::close_file(file_); !closed) return std::unexpected(local_failure(closed.error()));
        // False can only mean too few bytes, as body() has already refused any excess.
        return received_ == size_;
    }

    // A body that stopped early: what arrived stays for a later resume.
    void keep_what_arrived() {
        // No file is open when the request failed before an acceptable head arrived.
        if (!file_.valid()) return;
        (void)file_ops::sync(file_.get());
        (void)file_ops::close_file(file_);
    }

    bool range_refused = false;
    std::optional<GameInstallError> error;

private:
    bool fail(GameInstallError failure) {
        error = std::move(failure);
        return false;
    }

    fs::path partial_;
    std::uint64_t offset_;
    std::uint64_t size_;
    std::uint64_t received_ = 0;
    const TransferHooks& hooks_;
    UniqueFd file_;
};

// Drops the head it is given, only to see the status.
class StatusSink final : public updates::ResponseSink {
public:
    bool head(const updates::ResponseHead& head) override {
        status = head.status;
        return false;
    }
    bool body(std::string_view) override { return false; }
    long status = 0;
};

std::expected<fs::path, GameInstallError> restart_payload_download(const updates::HubHttpClient& client,
                                                                   const GameRelease& release, const fs::path& folder,
                                                                   const std::string& url, const TransferHooks& hooks) {
    StatusSink sink;
    // StatusSink ends every answer at its head, so Stopped is the expected outcome here and other
    // failures are real ones.
    if (auto sent = client.get(url, {"Accept-Encoding: identity"}, sink);
        !sent && sent.error().kind != updates::HttpFailure::Kind::Stopped)
        return std::unexpected(download_failed(sent.error().text));
    // This request carried no Range, so a 416 now is final and not a reason to go round again.
    if (sink.status == 416)
        return std::unexpected(download_failed("server refused the byte range for the published size"));
    return download_game_payload(client, release, folder, url, hooks);
}

}  // namespace

std::expected<std::string, GameInstallError> payload_url_for(const std::string& base_url, const GameRelease& release) {
    if (auto checked = check_payload_path(release); !checked) return std::unexpected(std::move(checked).error());
    return base_url + "/" + release.payload_path;
}

std::expected<fs::path, GameInstallError> download_game_payload(const updates::HubHttpClient& client,
                                                                const GameRelease& release, const fs::path& folder,
                                                                const std::string& url, const TransferHooks& hooks) {
    if (auto created = file_ops::create_folders(folder); !created)
        return std::unexpected(local_failure(created.error()));
    // Both names carry the hash, so a partial file of a different payload is never resumed.
    const fs::path archive = folder / (release.payload_sha256 + "-payload.zip");
    const fs::path partial = folder / (release.payload_sha256 + "-payload.zip.partial");
    const std::uint64_t size = release.payload_size_bytes;
    if (file_exists(archive)) {
        // An archive from an earlier call is hashed again, not accepted by its name.
        if (updates::verify_file(archive, release.payload_sha256, size) == updates::FileCheck(updates::FileMatch{}))
            return archive;
        return std::unexpected(GameInstallError{Kind::HashMismatch});
    }
    std::uint64_t offset = 0;
    if (file_exists(partial)) {
        std::error_code error;
        offset = fs::file_size(partial, error);
        if (error) return std::unexpected(local_failure(error));
        // A partial file of 1000 bytes for a size of 1000 leaves nothing to request, and
        // "bytes=1000-" would be refused. Removing it also clears away a full-length file that
        // failed the hash check below in an earlier call.
        if (offset >= size) {
            if (auto removed = file_ops::remove_file(partial); !removed)
                return std::unexpected(local_failure(removed.error()));
            offset = 0;
        }
    }
    std::vector<std::string> headers{"Accept-Encoding: identity"};
    // An offset of 300 asks for "bytes=300-", everything from the 301st byte on.
    if (offset > 0) headers.push_back("Range: bytes=" + std::to_string(offset) + "-");
    PayloadSink sink(partial, offset, size, hooks);
    auto sent = client.get(url, headers, sink);
    // Looked at first, because a stop by the sink may also show up as a failed request, whose text
    // would hide the real cause.
    if (sink.error) return std::unexpected(std::move(*sink.error));
    if (sink.range_refused) {
        (void)file_ops::remove_file(partial);
        return restart_payload_download(client, release, folder, url, hooks);
    }
    if (!sent) {
        sink.keep_what_arrived();
        return std::unexpected(download_failed(std::move(sent.error().text)));
    }
    auto complete = sink.finish();
    if (!complete) return std::unexpected(std::move(complete).error());
    // The partial file stays, and the next call resumes at its length.
    if (!*complete) return std::unexpected(GameInstallError{Kind::DownloadShort});
    // Reads the file back from disk, so bytes kept from earlier attempts are verified along with
    // the new ones.
    if (updates::verify_file(partial, release.payload_sha256, size) != updates::FileCheck(updates::FileMatch{}))
        return std::unexpected(GameInstallError{Kind::HashMismatch});
    // Comes last, so an unverified download never appears under the archive's final name.
    if (auto renamed = file_ops::rename_replacing(partial, archive); !renamed)
        return std::unexpected(local_failure(renamed.error()));
    return archive;
}

}  // namespace zelvo::games
