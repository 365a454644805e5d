/*
 * Builds a self-signed P-256 certificate for a list of names and hands it on as DER bytes, and
 * turns transfer errors and stored JSON values into user messages and records.
 * create_transport_certificate drives the first part: the names are checked, a key is made, the
 * certificate is filled in and signed, both are exported, and the signed bytes are hashed into the
 * fingerprint. A failed step returns early through TRY, and the unique_ptr aliases then free what
 * was built so far. OpenSSL failures become text through generation_failed, which reads the
 * library's error queue, so that queue is emptied before the first step. The message and
 * from_value functions share no state with the certificate code.
 */
#include "apps/shared/transport/certificate.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <ostream>

#include "core/encoding.hpp"
#include "core/json_read.hpp"
#include "core/random.hpp"
#include "core/result.hpp"

namespace zelvo::transport {

namespace {

constexpr std::size_t max_name_bytes = 253;
constexpr std::size_t max_label_bytes = 63;
constexpr std::size_t serial_bytes = 16;
constexpr long validity_before_seconds = 24L * 60 * 60;  // tolerates a device clock a day behind
// Counted from the moment of creation, like the margin before it, so the whole validity period
// spans 366 days.
constexpr long validity_after_seconds = 365L * 24 * 60 * 60;

// The free function is a template argument, so the deleter holds no state and each alias below is
// tied to the matching OpenSSL function at compile time.
template <class T, void (*Free)(T*)>
struct OpenSslFree {
    void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509, X509_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslFree<BIGNUM, BN_free>>;
using GeneralNamePtr = std::unique_ptr<GENERAL_NAME, OpenSslFree<GENERAL_NAME, GENERAL_NAME_free>>;
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, OpenSslFree<GENERAL_NAMES, GENERAL_NAMES_free>>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSslFree<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;

// The failed step with the first error OpenSSL queued, and the queue emptied for the next caller.
CertificateError generation_failed(std::string_view step) {
    std::string text(step);
    // A code of 0 means the queue was empty, and the text is then the step alone, such as
    // "validity".
    if (const unsigned long code = ERR_get_error(); code != 0) {
        std::array<char, 256> buffer{};
        ERR_error_string_n(code, buffer.data(), buffer.size());
        text += ": ";
        text += buffer.data();
    }
    ERR_clear_error();
    return {CertificateError::Code::GenerationFailed, std::move(text)};
}

// The address bytes (4 or 16) when the name reads as an IPv4 or IPv6 address.
std::optional<std::vector<std::uint8_t>> ip_address_bytes(const std::string& name) {
    // inet_pton reads up to the first NUL; a name with one inside is not an address.
    if (name.find('\0') != std::string::npos) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    if (inet_pton(AF_INET, name.c_str(), bytes.data()) == 1)
        return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4);
    if (inet_pton(AF_INET6, name.c_str(), bytes.data()) == 1)
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    return std::nullopt;
}

// Plain ranges rather than std::isalnum, which depends on the locale and is undefined for a
// negative char. Non-ASCII bytes are refused, so an internationalised name has to arrive in its
// "xn--" form.
bool is_label_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The empty check has to come first, because front() and back() are undefined on an empty view.
bool is_dns_label(std::string_view label) {
    return !label.empty() && label.size() <= max_label_bytes && label.front() != '-' && label.back() != '-' &&
           std::ranges::all_of(label, is_label_byte);
}

// Cuts off one label per turn: "pc.local" checks "pc", then "local", where no dot is left and
// substr(0, npos) takes the whole rest. An empty name, "a..b" and a trailing dot as in "host." all
// yield an empty label and are refused.
bool is_dns_name(std::string_view name) {
    for (;;) {
        const auto dot = name.find('.');
        if (!is_dns_label(name.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        name.remove_prefix(dot + 1);
    }
}

std::expected<void, CertificateError> check_names(std::span<const std::string> names) {
    if (names.empty()) return std::unexpected(CertificateError{CertificateError::Code::NoNames, {}});
    for (const auto& name : names) {
        // The address test is needed beside the DNS one because an IPv6 address such as "fe80::1"
        // contains colons, which no label may hold.
        const bool valid =
            !name.empty() && name.size() <= max_name_bytes && (ip_address_bytes(name).has_value() || is_dns_name(name));
        if (!valid) return std::unexpected(CertificateError{CertificateError::Code::InvalidName, name});
    }
    return {};
}

std::expected<GeneralNamePtr, CertificateError> general_name(const std::string& name) {
    GeneralNamePtr entry(GENERAL_NAME_new());
    if (!entry) return std::unexpected(generation_failed("GENERAL_NAME_new"));
    ASN1_STRING* value = nullptr;
    int type = GEN_DNS;
    // The same test as in check_names decides the entry type, so a name accepted there as an
    // address is written as its raw bytes and not as text.
    if (const auto address = ip_address_bytes(name)) {
        type = GEN_IPADD;
        value = ASN1_OCTET_STRING_new();
        // No unique_ptr holds the value yet, so a failed set frees it by hand; the null then leads
        // both branches to the one error return below.
        if (value != nullptr && ASN1_OCTET_STRING_set(value, address->data(), static_cast<int>(address->size())) != 1) {
            ASN1_OCTET_STRING_free(value);
            value = nullptr;
        }
    } else {
        value = ASN1_IA5STRING_new();
        if (value != nullptr && ASN1_STRING_set(value, name.data(), static_cast<int>(name.size())) != 1) {
            ASN1_IA5STRING_free(value);
            value = nullptr;
        }
    }
    if (value == nullptr) return std::unexpected(generation_failed("subject alternative name"));
    GENERAL_NAME_set0_value(entry.get(), type, value);  // the entry owns the value now
    return entry;
}

std::expected<void, CertificateError> add_subject_alternative_names(X509* certificate,
                                                                    std::span<const std::string> names) {
    GeneralNamesPtr entries(sk_GENERAL_NAME_new_null());
    if (!entries) return std::unexpected(generation_failed("sk_GENERAL_NAME_new_null"));
    for (const auto& name : names) {
        auto entry = TRY(general_name(name));
        // A failed push leaves ownership with `entry`, which frees the name on return. Releasing
        // it before the push would leak it then, and keeping it after a successful push would free
        // it twice, since GENERAL_NAMES_free also frees the stack's elements.
        if (sk_GENERAL_NAME_push(entries.get(), entry.get()) <= 0)
            return std::unexpected(generation_failed("sk_GENERAL_NAME_push"));
        (void)entry.release();  // the stack owns it now
    }
    // The extension receives an encoded copy, so `entries` still belongs to this function. The 0
    // marks it non-critical, and X509V3_ADD_DEFAULT fails if the certificate already has this
    // extension.
    if (X509_add1_ext_i2d(certificate, NID_subject_alt_name, entries.get(), 0, X509V3_ADD_DEFAULT) != 1)
        return std::unexpected(generation_failed("X509_add1_ext_i2d"));
    return {};
}

// A positive serial number of 16 random bytes.
std::expected<void, CertificateError> set_random_serial(X509* certificate) {
    // A failure here carries its own error, so its description is used instead of OpenSSL's queue.
    auto bytes = random_bytes(serial_bytes);
    if (!bytes)
        return std::unexpected(CertificateError{CertificateError::Code::GenerationFailed, describe(bytes.error())});
    (*bytes)[0] &= 0x7f;
    // BN_bin2bn reads big-endian, so the first byte is the most significant. With its top bit
    // cleared (0xff becomes 0x7f) the number stays below 2^127 and its DER form fits in 16 bytes
    // without a leading zero byte, within the 20 that X.509 allows.
    BignumPtr serial(BN_bin2bn(bytes->data(), static_cast<int>(bytes->size()), nullptr));
    if (!serial || BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) == nullptr)
        return std::unexpected(generation_failed("serial number"));
    return {};
}

// Signing comes last because the signature covers the other fields; a change made after it would
// invalidate the certificate. Version 3 is needed for the extension that carries the names.
std::expected<void, CertificateError> fill_certificate(X509* certificate, EVP_PKEY* key,
                                                       std::span<const std::string> names) {
    if (X509_set_version(certificate, X509_VERSION_3) != 1)
        return std::unexpected(generation_failed("X509_set_version"));
    TRY_VOID(set_random_serial(certificate));
    if (X509_gmtime_adj(X509_getm_notBefore(certificate), -validity_before_seconds) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(certificate), validity_after_seconds) == nullptr)
        return std::unexpected(generation_failed("validity"));
    // This points into the certificate and must not be freed. The entry is added before the name
    // is copied to the issuer, so both are equal, as a self-signed certificate requires.
    X509_NAME* subject = X509_get_subject_name(certificate);
    if (X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Zelvo"), -1,
                                   -1, 0) != 1 ||
        X509_set_issuer_name(certificate, subject) != 1)
        return std::unexpected(generation_failed("subject"));
    if (X509_set_pubkey(certificate, key) != 1) return std::unexpected(generation_failed("X509_set_pubkey"));
    TRY_VOID(add_subject_alternative_names(certificate, names));
    // Success returns the signature's size rather than 1, hence the comparison with 0.
    if (X509_sign(certificate, key, EVP_sha256()) <= 0) return std::unexpected(generation_failed("X509_sign"));
    return {};
}

std::expected<std::vector<std::uint8_t>, CertificateError> certificate_der(X509* certificate) {
    // Given a null buffer, i2d_X509 allocates one and leaves the pointer at its start, so it can
    // be copied from and then freed.
    unsigned char* buffer = nullptr;
    const int length = i2d_X509(certificate, &buffer);
    if (length <= 0) return std::unexpected(generation_failed("i2d_X509"));
    std::vector<std::uint8_t> der(buffer, buffer + length);
    OPENSSL_free(buffer);
    return der;
}

std::expected<crypto::SecretBytes, CertificateError> private_key_der(EVP_PKEY* key) {
    Pkcs8Ptr info(EVP_PKEY2PKCS8(key));
    if (!info) return std::unexpected(generation_failed("EVP_PKEY2PKCS8"));
    unsigned char* buffer = nullptr;
    const int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &buffer);
    if (length <= 0) return std::unexpected(generation_failed("i2d_PKCS8_PRIV_KEY_INFO"));
    crypto::SecretBytes der(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(length)));
    // Zeroes the temporary encoding before freeing it; a plain free would leave the unencrypted
    // key in the heap.
    OPENSSL_clear_free(buffer, static_cast<std::size_t>(length));
    return der;
}

template <class T>
std::optional<T> read_record(const json::Value& value) {
    auto record = json::read<T>(value);
    if (!record) return std::nullopt;  // the reason is not needed: a bad record is skipped
    return std::move(*record);
}

}  // namespace

// The {:?} format quotes and escapes the name, so one holding a line break or a NUL stays readable
// on one line. The final return covers a value outside the enumerators.
std::string CertificateError::describe() const {
    switch (code) {
        case Code::NoNames: return "no names were given for the certificate";
        case Code::InvalidName: return fmt::format("the name {:?} cannot be put in a certificate", detail);
        case Code::GenerationFailed: return fmt::format("the certificate could not be generated: {}", detail);
    }
    return "unknown certificate error";
}

std::ostream& operator<<(std::ostream& out, const CertificateError& error) { return out << error.describe(); }

std::string TransportCertificate::describe() const {
    // Doubled braces print as single ones. The key's place is a fixed text, so not even its length
    // appears.
    return fmt::format("TransportCertificate {{ names: {}, fingerprint: {}, der: {} bytes, private key: <redacted> }}",
                       names_, fingerprint_, certificate_der_.size());
}

std::ostream& operator<<(std::ostream& out, const TransportCertificate& certificate) {
    return out << certificate.describe();
}

std::expected<std::shared_ptr<const TransportCertificate>, CertificateError> create_transport_certificate(
    std::span<const std::string> names) {
    TRY_VOID(check_names(names));
    ERR_clear_error();  // so a failure reports its own error, not one left by another caller
    PkeyPtr key(EVP_EC_gen("P-256"));
    if (!key) return std::unexpected(generation_failed("EVP_EC_gen"));
    X509Ptr certificate(X509_new());
    if (!certificate) return std::unexpected(generation_failed("X509_new"));
    TRY_VOID(fill_certificate(certificate.get(), key.get(), names));
    auto der = TRY(certificate_der(certificate.get()));
    auto private_key = TRY(private_key_der(key.get()));
    // Hashed before `der` is moved from below. It covers the signed encoding, so two certificates
    // for the same names differ in fingerprint through their key and serial number.
    auto fingerprint = hex_lower(crypto::sha256(der));
    return std::make_shared<const TransportCertificate>(std::move(der), std::move(private_key), std::move(fingerprint),
                                                        std::vector<std::string>(names.begin(), names.end()));
}

Message remembered_device_note() { return Message::key("backend.text.linkSessions.recordarUmDispositivoGuarda"); }

// Errors that mean the same to the user share a text, such as an altered chunk and an altered
// file. A number outside the enumerators, 10 for instance, gets the out-of-order text after the
// switch.
Message message(ChunkError error) {
    switch (error) {
        case ChunkError::TransferTooLarge:
        case ChunkError::ChunkTooLarge: return Message::key("backend.shared.chunks.thisTransferExceedsLimit");
        case ChunkError::ChunkOutOfOrder:
        case ChunkError::OffsetMismatch: return Message::key("backend.shared.chunks.transferArrivedOutOf");
        case ChunkError::ChunkAltered:
        case ChunkError::FileAltered: return Message::key("backend.shared.chunks.fileArrivedAlteredAnd");
        case ChunkError::MoreDataThanAnnounced: return Message::key("backend.shared.chunks.moreDataArrivedThan");
        case ChunkError::Incomplete: return Message::key("backend.shared.chunks.transferWasIncompletePartial");
        case ChunkError::AlreadyFinished: return Message::key("backend.shared.chunks.thisTransferHadAlready");
        case ChunkError::SourceChanged: return Message::key("backend.shared.chunks.sourceFileChangedSince");
    }
    return Message::key("backend.shared.chunks.transferArrivedOutOf");
}

std::optional<NotedTrustedDevice> StoredTrustedDevice::from_value(const json::Value& value) {
    auto device = read_record<StoredTrustedDevice>(value);
    if (!device) return std::nullopt;
    // The note is not part of the stored value; it is rendered anew at each read.
    return NotedTrustedDevice{std::move(*device), render(remembered_device_note())};
}

// Compares names byte for byte and ignores record_id: "Phone" does not match "phone", while two
// devices with the same name both match. An empty list gives false.
bool has_remembered_name(std::string_view display_name, std::span<const StoredTrustedDevice> remembered) {
    return std::ranges::any_of(remembered,
                               [&](const StoredTrustedDevice& device) { return device.display_name == display_name; });
}

std::optional<ProvenCombination> ProvenCombination::from_value(const json::Value& value) {
    return read_record<ProvenCombination>(value);
}

}  // namespace zelvo::transport
