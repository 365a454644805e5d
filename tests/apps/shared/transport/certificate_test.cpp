/*
 * Creates certificates through create_transport_certificate and decodes their DER again with
 * OpenSSL, so that names, key type, signature and fingerprint are judged from the encoded bytes
 * and not from what the object says about itself. The helpers return owning pointers or plain
 * strings and report failures without stopping, which leaves the null check to the calling test.
 * The later tests cover neighbouring value types: the message keys of ChunkError, and how
 * StoredTrustedDevice and ProvenCombination are read from JSON objects and arrays. Each test
 * builds its own data, so they can run in any order.
 */
#include "apps/shared/transport/certificate.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_write.hpp"
#include "support/test_support.hpp"
#include "transport_test_support.hpp"

namespace zelvo::transport {
namespace {

using zelvo::testing::HasValue;
using zelvo::testing::HoldsError;

// OpenSSL objects are released by their own functions and not by delete, so unique_ptr needs this
// deleter. With it, a failed ASSERT that leaves a test early still frees the certificate.
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Returns null when the bytes do not decode. The checks here are EXPECT because ASSERT needs a
// function returning void, so callers must test the pointer before using it.
X509Ptr parse_der(std::span<const std::uint8_t> der) {
    // d2i_X509 moves the pointer it is given past what it consumed, so it works on a copy of
    // der.data(). Afterwards p must equal the end of the buffer, which is how trailing bytes are
    // noticed.
    const unsigned char* p = der.data();
    X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    EXPECT_NE(certificate, nullptr);
    EXPECT_EQ(p, der.data() + der.size()) << "bytes after the certificate";
    return certificate;
}

// Subject alternative names as "IP:<address>" or "DNS:<name>", in certificate order.
std::vector<std::string> alternative_names(X509* certificate) {
    std::vector<std::string> out;
    // X509_get_ext_d2i returns a newly allocated structure that the caller owns, hence
    // GENERAL_NAMES_free at the end. A certificate without the extension gives null, which becomes
    // an empty list here.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (names == nullptr) return out;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_DNS) {
            // An ASN.1 string carries its own length, so the text is built from pointer and
            // length. Reading up to a zero byte would hide anything that follows an embedded zero.
            const auto* s = name->d.dNSName;
            out.push_back("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                                               static_cast<std::size_t>(ASN1_STRING_length(s))));
        } else if (name->type == GEN_IPADD) {
            const auto* s = name->d.iPAddress;
            std::array<char, INET6_ADDRSTRLEN> text{};
            // The entry holds the raw address bytes without a family: 4 bytes mean IPv4, and any
            // other length is treated as IPv6, which has 16. INET6_ADDRSTRLEN leaves room for the
            // longest text of either family.
            const int family = ASN1_STRING_length(s) == 4 ? AF_INET : AF_INET6;
            inet_ntop(family, ASN1_STRING_get0_data(s), text.data(), text.size());
            out.push_back("IP:" + std::string(text.data()));
        } else {
            // An unexpected kind of entry still takes its place in the list, so comparing with the
            // expected entries fails instead of passing over it.
            out.push_back("other");
        }
    }
    GENERAL_NAMES_free(names);
    return out;
}

// Turns a failed creation into a reported test failure plus a null pointer. Callers follow it with
// ASSERT_NE, because continuing would dereference null.
std::shared_ptr<const TransportCertificate> make(std::vector<std::string> names) {
    auto made = create_transport_certificate(names);
    EXPECT_THAT(made, HasValue());
    return made ? *made : nullptr;
}

TEST(TransportCertificate, NamesBecomeIpOrDnsEntriesInTheGivenOrder) {
    const struct {
        std::vector<std::string> names;
        std::vector<std::string> entries;
    } cases[] = {
        {{"192.168.1.20"}, {"IP:192.168.1.20"}},
        {{"fe80::1"}, {"IP:fe80::1"}},
        {{"phone-hub.local"}, {"DNS:phone-hub.local"}},
        {{"10.0.0.7", "zelvo-pc.local", "::1", "PC"}, {"IP:10.0.0.7", "DNS:zelvo-pc.local", "IP:::1", "DNS:PC"}},
        // Not an address (a part above 255), but digits make valid labels.
        {{"192.168.1.256"}, {"DNS:192.168.1.256"}},
    };
    for (const auto& c : cases) {
        // front() needs a non-empty list, which each row here has. The empty list is tried in the
        // test of refused names.
        SCOPED_TRACE(c.names.front());
        const auto certificate = make(c.names);
        ASSERT_NE(certificate, nullptr);
        EXPECT_EQ(certificate->names(), c.names);
        const auto parsed = parse_der(certificate->certificate_der());
        ASSERT_NE(parsed, nullptr);
        // Comparing whole vectors checks order, kind and count together: the row with four names
        // must give exactly four entries, with addresses and host names still interleaved as
        // given.
        EXPECT_EQ(alternative_names(parsed.get()), c.entries);
    }
}

TEST(TransportCertificate, IsASelfSignedP256CertificateSignedWithSha256) {
    const auto certificate = make({"192.168.1.20"});
    ASSERT_NE(certificate, nullptr);
    const auto parsed = parse_der(certificate->certificate_der());
    ASSERT_NE(parsed, nullptr);

    // Extensions, and with them the alternative names, exist only in version 3 certificates. The
    // encoded number counts from zero, so the constant is 2.
    EXPECT_EQ(X509_get_version(parsed.get()), X509_VERSION_3);
    EXPECT_EQ(X509_get_signature_nid(parsed.get()), NID_ecdsa_with_SHA256);  // 1.2.840.10045.4.3.2
    // get0 means the key still belongs to the certificate: it must not be freed here, and it is
    // valid only as long as parsed lives.
    EVP_PKEY* public_key = X509_get0_pubkey(parsed.get());
    ASSERT_NE(public_key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(public_key), EVP_PKEY_EC);  // 1.2.840.10045.2.1
    std::array<char, 64> group{};
    ASSERT_EQ(EVP_PKEY_get_group_name(public_key, group.data(), group.size(), nullptr), 1);
    EXPECT_STREQ(group.data(), "prime256v1");  // 1.2.840.10045.3.1.7
    // Equal subject and issuer names merely claim that the certificate is self-issued. The
    // X509_verify call after it proves the claim, by checking the signature with the certificate's
    // own public key.
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(parsed.get()), X509_get_issuer_name(parsed.get())), 0);
    EXPECT_EQ(X509_verify(parsed.get(), public_key), 1) << "the certificate signs itself";

    // The stored key is the certificate's own, readable as PKCS #8 by a TLS server.
    const auto key_der = certificate->private_key_der();
    const unsigned char* p = key_der.data();
    // d2i_AutoPrivateKey works out the key format from the bytes and advances p, so the later look
    // at the first byte goes through key_der and not through p.
    PkeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(key_der.size())));
    ASSERT_NE(key, nullptr);
    // Compares the public half of the loaded key with the one in the certificate; 1 means they
    // belong together. A TLS server given a pair that does not match could not complete a
    // handshake.
    EXPECT_EQ(X509_check_private_key(parsed.get(), key.get()), 1);
    // 0x30 is the DER tag of a SEQUENCE, the outer element of a PKCS #8 structure. It shows that
    // the key is kept as binary DER and not as PEM text, which would begin with a dash.
    EXPECT_EQ(key_der[0], 0x30);
}

TEST(TransportCertificate, FingerprintIsTheSha256OfTheDer) {
    const auto first = make({"192.168.1.20"});
    const auto second = make({"192.168.1.20"});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // SHA-256 gives 32 bytes, so the lower-case hex form has 64 digits.
    EXPECT_TRUE(testing::is_lower_hex(first->fingerprint(), 64));
    EXPECT_EQ(first->fingerprint(), hex_lower(crypto::sha256(first->certificate_der())));
    // Every session gets its own key, so its own fingerprint.
    EXPECT_NE(first->fingerprint(), second->fingerprint());
}

TEST(TransportCertificate, RefusesBadNamesBeforeMakingAnything) {
    // Three labels of 63, three dots and a last label of 61 make 189 + 3 + 61 = 253 bytes. Each
    // label stays within 63, so the row with one more letter is refused for its total length: its
    // last label has only 62.
    const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                std::string(61, 'd');  // 253 bytes
    ASSERT_EQ(longest.size(), 253U);
    const struct {
        std::vector<std::string> names;
        std::optional<CertificateError> error;  // none: accepted
    } cases[] = {
        {{}, CertificateError{CertificateError::Code::NoNames, ""}},
        {{""}, CertificateError{CertificateError::Code::InvalidName, ""}},
        {{"-hub.local"}, CertificateError{CertificateError::Code::InvalidName, "-hub.local"}},
        {{"hub-.local"}, CertificateError{CertificateError::Code::InvalidName, "hub-.local"}},
        {{"hub..local"}, CertificateError{CertificateError::Code::InvalidName, "hub..local"}},
        {{"hub.local."}, CertificateError{CertificateError::Code::InvalidName, "hub.local."}},
        {{".hub"}, CertificateError{CertificateError::Code::InvalidName, ".hub"}},
        {{"hub_pc.local"}, CertificateError{CertificateError::Code::InvalidName, "hub_pc.local"}},
        {{"hub pc"}, CertificateError{CertificateError::Code::InvalidName, "hub pc"}},
        {{"telemóvel"}, CertificateError{CertificateError::Code::InvalidName, "telemóvel"}},
        {{"fe80::1%eth0"}, CertificateError{CertificateError::Code::InvalidName, "fe80::1%eth0"}},
        {{std::string("10.0.0.1\0x", 10)},
         CertificateError{CertificateError::Code::InvalidName, std::string("10.0.0.1\0x", 10)}},
        {{std::string(64, 'a') + ".local"},
         CertificateError{CertificateError::Code::InvalidName, std::string(64, 'a') + ".local"}},
        {{longest + "d"}, CertificateError{CertificateError::Code::InvalidName, longest + "d"}},
        // The error names the offending entry, not the first one.
        {{"192.168.1.20", "ok.local", "bad-"}, CertificateError{CertificateError::Code::InvalidName, "bad-"}},
        {{longest}, std::nullopt},
        {{std::string(63, 'a')}, std::nullopt},
        {{"a-b.c-d"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The last name is the label because in the row with several names the bad one stands
        // last. The empty list needs its own text, since back() on an empty vector is undefined.
        SCOPED_TRACE(c.names.empty() ? "(no names)" : c.names.back());
        const auto made = create_transport_certificate(c.names);
        if (c.error) {
            // HoldsError is given the whole error, so the code and the offending name both have to
            // match. For the name with an embedded zero this also shows that the text was not cut
            // at that byte.
            EXPECT_THAT(made, HoldsError(*c.error));
        } else {
            EXPECT_THAT(made, HasValue());
        }
    }
}

// The key is a secret: no diagnostic form of the certificate shows it, in any encoding.
TEST(TransportCertificate, DiagnosticFormRedactsThePrivateKey) {
    const auto certificate = make({"192.168.1.20", "hub.local"});
    ASSERT_NE(certificate, nullptr);
    const auto key = certificate->private_key_der();
    // The secret part of a P-256 PKCS #8 key is the 32-byte scalar after "04 20" in the SEC1 body.
    std::vector<std::uint8_t> scalar;
    // The bound i + 34 covers the two marker bytes and the 32 bytes after them, so the copy cannot
    // run past the key. The search stops at the first match, because the same two bytes could also
    // occur by chance later on.
    for (std::size_t i = 0; i + 34 <= key.size(); ++i) {
        if (key[i] == 0x04 && key[i + 1] == 0x20) {
            scalar.assign(key.begin() + static_cast<long>(i) + 2, key.begin() + static_cast<long>(i) + 34);
            break;
        }
    }
    // An empty scalar would make the secrets below empty strings, which find() reports at position
    // 0. Stopping here names the real cause.
    ASSERT_EQ(scalar.size(), 32U);

    // Two routes to text are tried: the explicit describe() and the printer GoogleTest uses in
    // failure messages, which could otherwise dump the object in its own way.
    for (const std::string& shown : {certificate->describe(), ::testing::PrintToString(*certificate)}) {
        SCOPED_TRACE(shown);
        EXPECT_NE(shown.find("<redacted>"), std::string::npos);
        EXPECT_NE(shown.find(certificate->fingerprint()), std::string::npos);
        EXPECT_NE(shown.find("hub.local"), std::string::npos);
        // The scalar is encoded separately from the key because Base64 works in groups of three
        // bytes: the same bytes at another offset give different characters, so searching for the
        // encoded key would not find the scalar alone.
        for (const std::string& secret :
             {hex_lower(key), hex_lower(scalar), encode_base64(key), encode_base64(scalar)}) {
            EXPECT_EQ(shown.find(secret), std::string::npos);
            // Also catches a shortened form. Sixteen characters stand for 8 bytes in hex and 12 in
            // Base64.
            EXPECT_EQ(shown.find(secret.substr(0, 16)), std::string::npos);
        }
    }
}

TEST(ChunkError, Messages) {
    const struct {
        ChunkError error;
        std::string_view key;
        std::string_view english;
    } cases[] = {
        {ChunkError::TransferTooLarge, "backend.shared.chunks.thisTransferExceedsLimit",
         "This transfer exceeds the limit of this version of Zelvo."},
        {ChunkError::ChunkTooLarge, "backend.shared.chunks.thisTransferExceedsLimit",
         "This transfer exceeds the limit of this version of Zelvo."},
        {ChunkError::ChunkOutOfOrder, "backend.shared.chunks.transferArrivedOutOf",
         "The transfer arrived out of order. Nothing was saved; try again."},
        {ChunkError::OffsetMismatch, "backend.shared.chunks.transferArrivedOutOf",
         "The transfer arrived out of order. Nothing was saved; try again."},
        {ChunkError::ChunkAltered, "backend.shared.chunks.fileArrivedAlteredAnd",
         "The file arrived altered and was not saved."},
        {ChunkError::MoreDataThanAnnounced, "backend.shared.chunks.moreDataArrivedThan",
         "More data arrived than announced. The transfer was rejected."},
        {ChunkError::Incomplete, "backend.shared.chunks.transferWasIncompletePartial",
         "The transfer was incomplete. The partial file was not marked as completed."},
        {ChunkError::FileAltered, "backend.shared.chunks.fileArrivedAlteredAnd",
         "The file arrived altered and was not saved."},
        {ChunkError::AlreadyFinished, "backend.shared.chunks.thisTransferHadAlready",
         "This transfer had already finished."},
        {ChunkError::SourceChanged, "backend.shared.chunks.sourceFileChangedSince",
         "The source file has changed since the interruption. The upload cannot continue where it left off."},
    };
    const auto fragment = testing::transport_fragment();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(message(c.error), Message::key(std::string(c.key)));
        // The key has to exist before the lookups below, because operator[] on a const JSON object
        // does not handle a missing key.
        ASSERT_TRUE(fragment.contains(c.key));
        // The English text is compared word for word, while for pt-PT only the presence of a
        // translation is required.
        EXPECT_EQ(fragment[c.key]["en-US"], c.english);
        EXPECT_TRUE(fragment[c.key].contains("pt-PT"));
    }
    // Pins the number behind the last of the ten cases. If the values run from 0, inserting one
    // before SourceChanged would shift it and fail here.
    EXPECT_EQ(static_cast<int>(ChunkError::SourceChanged), 9);
}

TEST(StoredTrustedDevice, ReadsObjectOrArrayWithTheNote) {
    const StoredTrustedDevice expected{"0f1e2d3c4b5a69788796a5b4c3d2e1f0", "Telemóvel da Ana", 1700000000000};
    const struct {
        std::string_view name;
        nlohmann::ordered_json value;
        bool reads;
    } cases[] = {
        {"object", json::to_value(expected), true},
        {"array", nlohmann::ordered_json::array({expected.record_id, expected.display_name, expected.first_seen_ms}),
         true},
        {"unknown member",
         [&] {
             auto v = json::to_value(expected);
             v["extra"] = 1;
             return v;
         }(),
         true},
        {"missing key", nlohmann::ordered_json{{"recordId", "x"}, {"displayName", "y"}}, false},
        {"short array", nlohmann::ordered_json::array({"x", "y"}), false},
        {"long array", nlohmann::ordered_json::array({"x", "y", 1, 2}), false},
        {"negative time", nlohmann::ordered_json{{"recordId", "x"}, {"displayName", "y"}, {"firstSeenMs", -1}}, false},
        {"not a record", "Telemóvel", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = StoredTrustedDevice::from_value(c.value);
        // Must be an ASSERT: the rows that read dereference the result next, and an empty optional
        // has nothing to dereference.
        ASSERT_EQ(read.has_value(), c.reads);
        if (c.reads) {
            // The note is supplied on reading and is not part of the stored record, so both
            // accepted shapes, and the object with an extra member, give the same result.
            EXPECT_EQ(*read, (NotedTrustedDevice{expected, render(remembered_device_note())}));
        }
    }
    // Comparing the dumped text pins member names and their order as well as the values, and shows
    // that the note is not written out.
    EXPECT_EQ(
        json::to_value(expected).dump(),
        R"({"recordId":"0f1e2d3c4b5a69788796a5b4c3d2e1f0","displayName":"Telemóvel da Ana","firstSeenMs":1700000000000})");
}

TEST(ProvenCombination, ArrayOfSevenReadsAsTheObject) {
    const ProvenCombination expected{"android", "14", "chrome", "wifi-5ghz", true, false, 1700000000123};
    const auto object = json::to_value(expected);
    EXPECT_EQ(object.dump(), R"({"platform":"android","osVersion":"14","browser":"chrome","network":"wifi-5ghz",)"
                             R"("fingerprintMatched":true,"fileSentBothWays":false,"recordedMs":1700000000123})");
    const auto array =
        nlohmann::ordered_json::array({"android", "14", "chrome", "wifi-5ghz", true, false, 1700000000123});
    // In the array form the position alone gives a value its meaning, so its order must match the
    // member order of the object above.
    EXPECT_EQ(ProvenCombination::from_value(object), expected);
    EXPECT_EQ(ProvenCombination::from_value(array), expected);

    auto missing = object;
    // Works on a copy, so the complete object stays intact for the next case. A missing member
    // makes the whole read fail instead of leaving a default in place.
    missing.erase("browser");
    EXPECT_EQ(ProvenCombination::from_value(missing), std::nullopt);
    auto mistyped = object;
    // A string where a boolean belongs is refused and not converted, even if it reads like
    // agreement.
    mistyped["fingerprintMatched"] = "yes";
    EXPECT_EQ(ProvenCombination::from_value(mistyped), std::nullopt);
    EXPECT_EQ(ProvenCombination::from_value(nlohmann::ordered_json::array({"android", "14", "chrome"})), std::nullopt);
}

TEST(StoredTrustedDevice, RememberedIsAnExactNameMatch) {
    const std::vector<StoredTrustedDevice> remembered{{"a1", "Telemóvel da Ana", 1}, {"b2", "Tablet", 2}};
    EXPECT_TRUE(has_remembered_name("Telemóvel da Ana", remembered));
    EXPECT_TRUE(has_remembered_name("Tablet", remembered));
    // Letter case counts, and so does the trailing space in the next check: the given name is
    // neither folded nor trimmed here. An empty list matches nothing.
    EXPECT_FALSE(has_remembered_name("telemóvel da ana", remembered));
    EXPECT_FALSE(has_remembered_name("Tablet ", remembered));
    EXPECT_FALSE(has_remembered_name("Tablet", {}));
}

}  // namespace
}  // namespace zelvo::transport
