#pragma once
// The TLS certificate of a local-network session, and the records the link app keeps about
// transfers: chunked-transfer errors, remembered devices and phone setups that worked.
//
// Every session gets a fresh self-signed certificate (ECDSA P-256, signed with SHA-256). No
// certificate authority is involved: the device learns the fingerprint from the pairing link
// and compares it with what the connection presents.
//
// The private key is a secret: it is wiped when the certificate goes away, and the
// certificate's diagnostic form never shows it.
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"

namespace zelvo::transport {

// Why a certificate could not be made. It reaches the user only as the session's fixed
// certificate text; `detail` serves diagnostics (the refused name, or the generator's text).
struct CertificateError {
    enum class Code { NoNames, InvalidName, GenerationFailed };
    Code code;
    std::string detail;

    [[nodiscard]] std::string describe() const;
    friend bool operator==(const CertificateError&, const CertificateError&) = default;
};
std::ostream& operator<<(std::ostream& out, const CertificateError& error);

// Made once by create_transport_certificate and shared read-only afterwards.
class TransportCertificate {
public:
    TransportCertificate(std::vector<std::uint8_t> certificate_der, crypto::SecretBytes private_key_der,
                         std::string fingerprint, std::vector<std::string> names)
        : certificate_der_(std::move(certificate_der)),
          private_key_der_(std::move(private_key_der)),
          fingerprint_(std::move(fingerprint)),
          names_(std::move(names)) {}

    // The X.509 certificate in DER.
    [[nodiscard]] std::span<const std::uint8_t> certificate_der() const { return certificate_der_; }
    // The key as unencrypted PKCS #8 DER (PrivateKeyInfo), for the TLS server only.
    [[nodiscard]] std::span<const std::uint8_t> private_key_der() const { return private_key_der_.bytes(); }
    // 64 lowercase hexadecimal digits: SHA-256 over the certificate's DER.
    [[nodiscard]] const std::string& fingerprint() const { return fingerprint_; }
    // The names the certificate was made for, in the order given.
    [[nodiscard]] const std::vector<std::string>& names() const { return names_; }

    // For logs and test output: names and fingerprint; the key shows as "<redacted>".
    [[nodiscard]] std::string describe() const;

private:
    std::vector<std::uint8_t> certificate_der_;
    crypto::SecretBytes private_key_der_;
    std::string fingerprint_;
    std::vector<std::string> names_;
};
std::ostream& operator<<(std::ostream& out, const TransportCertificate& certificate);

// A name is at most 253 bytes. One that reads as an IPv4 or IPv6 address becomes an IP
// address entry; any other must be dot-separated labels of 1 to 63 ASCII letters, digits
// and "-", none beginning or ending with "-", and becomes a DNS name entry. The first bad
// name is refused (InvalidName with that name) before any key is made; an empty list is
// NoNames; a failure of OpenSSL is GenerationFailed with its text.
[[nodiscard]] std::expected<std::shared_ptr<const TransportCertificate>, CertificateError> create_transport_certificate(
    std::span<const std::string> names);

// The errors of a chunked transfer, by number; each one's meaning is its user text.
enum class ChunkError : std::uint8_t {
    TransferTooLarge = 0,
    ChunkTooLarge = 1,
    ChunkOutOfOrder = 2,
    OffsetMismatch = 3,
    ChunkAltered = 4,
    MoreDataThanAnnounced = 5,
    Incomplete = 6,
    FileAltered = 7,
    AlreadyFinished = 8,
    SourceChanged = 9,
};
[[nodiscard]] Message message(ChunkError error);

// Shown with every remembered device: remembering keeps only the name and grants nothing.
[[nodiscard]] Message remembered_device_note();

struct NotedTrustedDevice;

// A device the user chose to remember. Only its name is kept: being remembered is a label
// for the interface and never lets a device in without a session and its code.
struct StoredTrustedDevice {
    std::string record_id;
    std::string display_name;
    std::uint64_t first_seen_ms = 0;  // Unix milliseconds

    // Reads the table's object or the array of the three values in its order (unknown
    // keys ignored); nothing when the value does not read as the record.
    [[nodiscard]] static std::optional<NotedTrustedDevice> from_value(const json::Value& value);
    friend bool operator==(const StoredTrustedDevice&, const StoredTrustedDevice&) = default;
};

constexpr auto json_record(json::For<StoredTrustedDevice>) {
    using json::field;
    return json::record("StoredTrustedDevice", field("recordId", &StoredTrustedDevice::record_id),
                        field("displayName", &StoredTrustedDevice::display_name),
                        field("firstSeenMs", &StoredTrustedDevice::first_seen_ms))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

// A remembered device as the interface reads it, with remembered_device_note() rendered.
struct NotedTrustedDevice {
    StoredTrustedDevice device;
    std::string note;
    friend bool operator==(const NotedTrustedDevice&, const NotedTrustedDevice&) = default;
};

// Whether a device of this display name carries the "remembered" label: some remembered
// device has exactly this name. A label only; pairing still takes a session and its code.
[[nodiscard]] bool has_remembered_name(std::string_view display_name, std::span<const StoredTrustedDevice> remembered);

// A phone setup with which pairing and transfers worked.
struct ProvenCombination {
    std::string platform;
    std::string os_version;
    std::string browser;
    std::string network;
    bool fingerprint_matched = false;
    bool file_sent_both_ways = false;
    std::uint64_t recorded_ms = 0;  // Unix milliseconds

    // Reads the table's object or the array of the seven values in its order (unknown keys
    // ignored); nothing when the value does not read as the record.
    [[nodiscard]] static std::optional<ProvenCombination> from_value(const json::Value& value);
    friend bool operator==(const ProvenCombination&, const ProvenCombination&) = default;
};

constexpr auto json_record(json::For<ProvenCombination>) {
    using json::field;
    return json::record("ProvenCombination", field("platform", &ProvenCombination::platform),
                        field("osVersion", &ProvenCombination::os_version),
                        field("browser", &ProvenCombination::browser), field("network", &ProvenCombination::network),
                        field("fingerprintMatched", &ProvenCombination::fingerprint_matched),
                        field("fileSentBothWays", &ProvenCombination::file_sent_both_ways),
                        field("recordedMs", &ProvenCombination::recorded_ms))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

}  // namespace zelvo::transport
