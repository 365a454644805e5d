/*
 * Fetches the signed pack catalogue and streams pack archives from the hub, turning what goes
 * wrong into a FeaturePackError. Both transfers hand the HTTP client a sink that judges the
 * answer's head first and then each piece of the body. A sink that refuses returns false and keeps
 * its reason, which the calling function reads before the client's own result. The catalogue is
 * gathered in memory and parsed only after its envelope has been verified. An archive goes
 * straight to disk and is checked here for length only; its hash is left to the caller.
 */
#include "modules/feature_packs/pack_hub.hpp"

#include <algorithm>
#include <optional>

#include <fcntl.h>

#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "modules/feature_packs/pack_catalogue.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::feature_packs {
namespace {

using Kind = FeaturePackError::Kind;

std::string status_text(long status) { return "the hub answered HTTP status " + std::to_string(status); }

// Only 400 to 599 count as refused: 404 and 503 stop the transfer, while 200 or 304 goes on to the
// length checks.
bool refused_status(long status) { return status >= 400 && status <= 599; }

// Collects the catalogue's body, refusing a declared or read length above the cap.
class CatalogueSink final : public updates::ResponseSink {
public:
    bool head(const updates::ResponseHead& head) override {
        if (refused_status(head.status)) return refuse({Kind::Download, status_text(head.status)});
        // A missing or unreadable length is let through here, because body() applies the same cap
        // to the bytes that really arrive.
        if (auto length = head.header("Content-Length"))
            if (auto declared = updates::content_length_of(*length); declared && *declared > catalogue_size_limit)
                return refuse(too_large());
        return true;
    }
    bool body(std::string_view piece) override {
        // The text never grows past the limit, so the subtraction cannot wrap, as a sum of sizes
        // could. With 10 bytes left, a piece of 10 is taken and one of 11 is refused before any of
        // it is stored.
        if (piece.size() > catalogue_size_limit - text.size()) return refuse(too_large());
        text.append(piece);
        return true;
    }

    std::string text;
    std::optional<FeaturePackError> error;

private:
    // An oversized answer is an InvalidEnvelope failure, unlike a refused status, which is a
    // Download failure.
    static FeaturePackError too_large() {
        return pack_error_keyed(Kind::InvalidEnvelope, "backend.featurePacks.detailResponseTooLarge");
    }
    bool refuse(FeaturePackError failure) {
        error = std::move(failure);
        return false;
    }
};

// Only a signature that was well formed but did not verify becomes InvalidSignature. Everything
// else is InvalidEnvelope, with the parser's own detail for malformed input and a translated one
// for the rest.
FeaturePackError envelope_failure(const updates::EnvelopeError& error) {
    using E = updates::EnvelopeError::Kind;
    const auto keyed = [](std::string_view key) { return pack_error_keyed(Kind::InvalidEnvelope, key); };
    switch (error.kind) {
        case E::MalformedEnvelope:
        case E::MalformedBody: return FeaturePackError{Kind::InvalidEnvelope, error.detail};
        case E::UnsupportedSchemaOrKeyId: return keyed("backend.featurePacks.unsupportedSchemaOrKeyid");
        case E::KeyNotRawEd25519: return keyed("backend.featurePacks.publicKeyWithInvalid");
        case E::KeyNotValidPoint: return keyed("backend.featurePacks.invalidPublicKey");
        case E::SignatureNotBase64: return keyed("backend.featurePacks.invalidBase64Signature");
        case E::SignatureNot64Bytes: return keyed("backend.featurePacks.invalidSignatureSize");
        case E::SignatureDoesNotVerify: return FeaturePackError{Kind::InvalidSignature};
    }
    return FeaturePackError{Kind::InvalidEnvelope, error.detail};
}

// Writes the archive's body piece by piece, stopping before the piece that goes past the
// limit.
class ArchiveSink final : public updates::ResponseSink {
public:
    // The sink keeps references to all three arguments, so they must outlive it.
    ArchiveSink(const RemotePack& pack, const std::filesystem::path& partial, const DownloadProgress& progress)
        : pack_(pack), partial_(partial), progress_(progress) {}

    bool head(const updates::ResponseHead& head) override {
        if (refused_status(head.status)) return refuse({Kind::Download, status_text(head.status)});
        if (auto length = head.header("Content-Length")) {
            const auto declared = updates::content_length_of(*length);
            // Stricter than the catalogue's check: a length that is present but unreadable is
            // refused as well. A missing header passes, and finish() then settles the size by the
            // bytes counted.
            if (!declared || *declared != pack_.archive_size_bytes)
                return refuse(FeaturePackError{
                    Kind::Download,
                    i18n::translate_with("backend.featurePacks.detailHttpSizeMismatch", {{"protocol", "HTTP"}})});
        }
        // The file is opened only once the head has been accepted, so a refused answer creates
        // none. O_EXCL makes the open fail if anything already has that name, so the caller clears
        // a leftover first.
        auto file = file_ops::open_file(partial_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (!file) return refuse({Kind::Download, file.error().message()});
        file_ = std::move(*file);
        return true;
    }
    bool body(std::string_view piece) override {
        // The count sticks at its maximum instead of wrapping to a small number that would pass
        // the limit below. It includes the piece at hand before that piece is written.
        received_ = saturating_add(received_, static_cast<std::uint64_t>(piece.size()));
        // The smaller of the catalogue's size and the fixed ceiling applies. For a pack of 1000
        // bytes with 900 received, a piece of 100 is written and one of 101 is refused whole.
        if (received_ > std::min(pack_.archive_size_bytes, max_archive_bytes))
            return refuse(pack_error_keyed(Kind::Download, "backend.featurePacks.detailServerSentTooMuch"));
        if (auto written = file_ops::write_all(file_.get(), piece); !written)
            return refuse({Kind::Download, written.error().message()});
        progress_(received_);
        return true;
    }
    // After the last piece: flushed, closed, and as long as the catalogue says.
    std::expected<void, FeaturePackError> finish() {
        // Closing is tried only after a successful flush, and the first error is the one reported.
        auto flushed = file_ops::sync(file_.get());
        if (flushed) flushed = file_ops::close_file(file_);
        if (!flushed) return std::unexpected(FeaturePackError{Kind::Download, flushed.error().message()});
        // body() has already refused any surplus, so a difference here means that the transfer
        // ended short.
        if (received_ != pack_.archive_size_bytes)
            return std::unexpected(
                pack_error_keyed(Kind::Download, "backend.featurePacks.transferCompletedIncompletely"));
        return {};
    }

    std::optional<FeaturePackError> error;

private:
    bool refuse(FeaturePackError failure) {
        error = std::move(failure);
        return false;
    }
    const RemotePack& pack_;
    const std::filesystem::path& partial_;
    const DownloadProgress& progress_;
    UniqueFd file_;
    std::uint64_t received_ = 0;
};

}  // namespace

std::expected<RemoteCatalogue, FeaturePackError> fetch_catalogue(const updates::HubHttpClient& client,
                                                                 std::string_view hub_base_url,
                                                                 std::string_view key_text) {
    if (hub_base_url.empty()) return std::unexpected(FeaturePackError{Kind::NoServer});
    CatalogueSink sink;
    auto fetched = client.get(std::string(hub_base_url) + "/" + std::string(catalogue_path), {}, sink);
    // The sink's reason comes first because it says exactly why the transfer was stopped.
    if (sink.error) return std::unexpected(std::move(*sink.error));
    if (!fetched) return std::unexpected(FeaturePackError{Kind::Download, std::move(fetched.error().text)});

    // The key is looked at after the fetch, so a hub that cannot be reached is reported as a
    // Download failure even when no key is set. A key of nothing but white space counts as not
    // configured, not as invalid.
    if (trim_unicode_whitespace(key_text).empty()) return std::unexpected(FeaturePackError{Kind::NotConfigured});
    auto key = decode_base64(key_text);
    if (!key) return std::unexpected(pack_error_keyed(Kind::InvalidEnvelope, "backend.featurePacks.invalidPublicKey"));
    // A raw Ed25519 public key is exactly 32 bytes long.
    if (key->size() != 32)
        return std::unexpected(pack_error_keyed(Kind::InvalidEnvelope, "backend.featurePacks.publicKeyWithInvalid"));
    // Two lists of one element each: the key id and the key belong together by position, so
    // another key needs an entry in both.
    const std::string key_ids[] = {std::string(catalogue_key_id)};
    const std::vector<std::uint8_t> keys[] = {std::vector<std::uint8_t>(key->begin(), key->end())};
    auto body = updates::verified_envelope_body(sink.text, key_ids, keys);
    if (!body) return std::unexpected(envelope_failure(body.error()));
    auto catalogue = parse_remote_catalogue(*body);
    if (!catalogue) return std::unexpected(FeaturePackError{Kind::InvalidEnvelope, std::move(catalogue).error()});
    // Verified and parsed, but not yet judged for date or content; the manager does that with
    // validate_catalogue.
    return std::move(*catalogue);
}

std::expected<void, FeaturePackError> download_archive(const updates::HubHttpClient& client, const RemotePack& pack,
                                                       std::string_view hub_base_url,
                                                       const std::filesystem::path& partial,
                                                       const DownloadProgress& progress) {
    if (hub_base_url.empty()) return std::unexpected(FeaturePackError{Kind::NoServer});
    auto url = pack_archive_url(pack, hub_base_url);
    if (!url) return std::unexpected(std::move(url).error());
    ArchiveSink sink(pack, partial, progress);
    auto fetched = client.get(*url, {}, sink);
    if (sink.error) return std::unexpected(std::move(*sink.error));
    if (!fetched) return std::unexpected(FeaturePackError{Kind::Download, std::move(fetched.error().text)});
    // Only a transfer that neither the sink nor the client has failed gets this far, so finish()
    // works on a file that head() opened.
    return sink.finish();
}

}  // namespace zelvo::feature_packs
