/*
 * Decides whether a signed update manifest leads to an offer, and tests the parts that decision
 * rests on. evaluate_release_gates takes a signed document and a set of local facts: the time, the
 * Windows build, the running version, the floor and the pinned keys and subjects. Its outcome is a
 * phase with a code, and a release when one is offered. The helpers build a valid manifest and
 * sign it with a key made for the test, so a case can spoil one thing and see which gate answers.
 * The remaining tests cover version order, release choice, the high-water mark, registry readers,
 * hub paths and Date headers.
 */
#include "modules/updates/release_gates.hpp"

#include <gtest/gtest.h>

#include "core/json_write.hpp"
#include "modules/updates/signed_envelope.hpp"
#include "platform/sim/file_registry.hpp"
#include "platform/utf16.hpp"
#include "support/test_support.hpp"
#include "updates_fixtures.hpp"

namespace zelvo::updates {
namespace {

using zelvo::testing::TempDir;
using namespace zelvo::updates::testing;

// For literals known to be valid: value() throws on a text that does not parse, which fails the
// test at once.
SemanticVersion version(std::string_view text) { return parse_semantic_version(text).value(); }

constexpr std::string_view pinned_publisher = "CN=Zelvo Lda, O=Zelvo Lda, C=PT";
const std::string release_digest(64, 'a');

// Builds a release that passes the manifest checks by default. The installer path repeats the
// version and the digest, and the path gate compares them, so a test that changes one of the three
// has to think of the others.
UpdateRelease release(std::string v, std::string minimum = "0.1.0", std::uint32_t build = 19045) {
    return {.version = v,
            .release_id = "r-" + v,
            .minimum_installed_version = std::move(minimum),
            .minimum_windows_build = build,
            .installer_path = "v1/updates/hub/" + v + "/" + release_digest + "-setup.exe",
            .installer_size_bytes = 1000,
            .installer_sha256 = release_digest,
            .expected_publisher = std::string(pinned_publisher)};
}

// The manifest is valid from 1 March to 1 April 2026, and GatesTest sets its clock to 2 March.
// Moving either date means checking the other.
UpdateManifest manifest(std::vector<UpdateRelease> releases) {
    return {.schema_version = 1,
            .product = "zelvo-hub",
            .channel = "stable",
            .revision = std::string(64, '0'),
            .generated_at = "2026-03-01T00:00:00Z",
            .expires_at = "2026-04-01T00:00:00Z",
            .releases = std::move(releases)};
}

std::string body_of(const UpdateManifest& m) { return json::write_compact(json::to_value(m)).value(); }

// Leading zeros are refused in the three numbers and in numeric pre-release parts, but allowed in
// build metadata, as in "+build.007". The number limit is that of 64 bits: 18446744073709551615 is
// read and one more is refused.
TEST(SemanticVersions, ReadsStrictly) {
    for (std::string_view good :
         {"0.4.0", "1.2.3-alpha.1", "1.2.3+build.007", "1.0.0-x-y.0+z", "18446744073709551615.0.0"})
        EXPECT_TRUE(parse_semantic_version(good)) << good;
    for (std::string_view bad : {"", "1.2", "1.2.3.4", "v1.2.3", " 1.2.3", "1.2.3 ", "01.2.3", "1.02.3", "1.2.3-01",
                                 "1.2.3-", "1.2.3-a..b", "1.2.3+", "1.2.3+a_b", "18446744073709551616.0.0", "1.2.x"})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

// Build metadata takes part in the order here, although Semantic Versioning ignores it for
// precedence; so 0.5.0 is below 0.5.0+1. Numeric parts compare as numbers, which puts beta.2 below
// beta.11, and come before parts with letters. When two build numbers are equal, the one with more
// leading zeros is greater: +1 is below +01.
TEST(SemanticVersions, OrderTotally) {
    // Each strictly below the next.
    const std::vector<std::string_view> ascending{
        "0.4.0",         "0.4.5",      "0.5.0-alpha", "0.5.0-alpha.1", "0.5.0-alpha.beta", "0.5.0-beta", "0.5.0-beta.2",
        "0.5.0-beta.11", "0.5.0-rc.1", "0.5.0",       "0.5.0+1",       "0.5.0+01",         "0.5.0+2",    "0.5.0+2.a",
        "0.5.0+a",       "0.5.0+b",    "1.0.0",       "10.0.0"};
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + std::string(ascending[i + 1]));
        EXPECT_EQ(compare_versions(version(ascending[i]), version(ascending[i + 1])), std::strong_ordering::less);
        // The reverse comparison is checked too, so a result that ignores the order of its
        // arguments cannot pass.
        EXPECT_EQ(compare_versions(version(ascending[i + 1]), version(ascending[i])), std::strong_ordering::greater);
    }
    EXPECT_EQ(compare_versions(version("1.0.0+x"), version("1.0.0+x")), std::strong_ordering::equal);
}

// key is declared before inputs because inputs takes the public half from it through raw_key.
// GoogleTest builds a new fixture for each test, so signatures are not shared between tests.
class GatesTest : public ::testing::Test {
protected:
    crypto::Ed25519PrivateKey key = crypto::Ed25519PrivateKey::generate().value();
    GateInputs inputs{.windows_build = 19045,
                      .now = parse_rfc3339("2026-03-02T00:00:00Z").value(),
                      .running = version("0.4.0"),
                      .floor = version("0.4.0"),
                      .key_ids = {"zelvo-app-updates-v1"},
                      .keys = {raw_key(key)},
                      .expected_subjects = {std::string(pinned_publisher)}};

    // Signs whatever manifest it is given, valid or not, so a spoiled manifest passes the
    // signature gate and is refused for its content. The optional date stands for the Date header
    // that came with the document.
    [[nodiscard]] ChannelDocument signed_document(const UpdateManifest& m, std::optional<std::string> date = {}) const {
        return {signed_envelope(key, "zelvo-app-updates-v1", body_of(m)), std::move(date)};
    }
    [[nodiscard]] GateOutcome gates(const UpdateManifest& m) const {
        return evaluate_release_gates(signed_document(m), inputs);
    }
};

TEST_F(GatesTest, OffersTheGreatestApplicableNewerRelease) {
    // 0.5.0 needs 0.4.1 installed: 0.4.5 is offered and 0.5.0's reason is not reported.
    const auto m = manifest({release("0.5.0", "0.4.1"), release("0.4.5"), release("0.4.2")});
    // The running version is 0.4.0, below the 0.4.1 that 0.5.0 requires, so the choice falls
    // through to 0.4.5, the next greatest. The position in the list does not decide: 0.4.2 comes
    // last.
    const GateOutcome outcome = gates(m);
    EXPECT_EQ(outcome.phase, UpdatePhase::UpdateAvailable);
    EXPECT_EQ(outcome.code, std::nullopt);
    EXPECT_EQ(outcome.release, release("0.4.5"));
    EXPECT_EQ(outcome.generated_at, "2026-03-01T00:00:00Z");
    EXPECT_EQ(outcome.expires_at, "2026-04-01T00:00:00Z");
    EXPECT_EQ(outcome.revision, std::string(64, '0'));
}

TEST_F(GatesTest, GivesEachRefusalItsPhaseAndCode) {
    // Each change starts from a fresh manifest that would be accepted, so the code in the outcome
    // can be traced to that one change.
    auto with = [](auto change) {
        auto m = manifest({release("0.5.0")});
        change(m);
        return m;
    };
    // Several rows show the order of the gates. A changed version or digest no longer agrees with
    // the installer path, yet the code is manifest-body, so the fields are checked before the
    // path. The expired row ends at noon on 1 March, twelve hours before the clock of the test.
    // The last two rows hold valid manifests whose release does not fit this machine, hence
    // UpdateNotApplicable instead of ChannelInvalid.
    const struct {
        std::string name;
        UpdateManifest manifest;
        UpdatePhase phase;
        std::string code;
    } cases[] = {
        {"product in another case", with([](auto& m) { m.product = "Zelvo-hub"; }), UpdatePhase::ChannelInvalid,
         "manifest-body"},
        {"schema 2", with([](auto& m) { m.schema_version = 2; }), UpdatePhase::ChannelInvalid, "manifest-body"},
        {"other channel", with([](auto& m) { m.channel = "beta"; }), UpdatePhase::ChannelInvalid, "manifest-body"},
        {"upper-case revision", with([](auto& m) { m.revision = std::string(64, 'A'); }), UpdatePhase::ChannelInvalid,
         "manifest-body"},
        {"no releases", with([](auto& m) { m.releases.clear(); }), UpdatePhase::ChannelInvalid, "manifest-body"},
        {"nine releases", with([](auto& m) {
             // Adds eight releases to the one already there, with distinct versions so that the
             // count is refused and not a repeated version.
             for (int i = 1; i <= 8; ++i) m.releases.push_back(release("0.6." + std::to_string(i)));
         }),
         UpdatePhase::ChannelInvalid, "manifest-body"},
        {"repeated version", with([](auto& m) { m.releases.push_back(release("0.5.0")); }), UpdatePhase::ChannelInvalid,
         "manifest-body"},
        {"version no semver", with([](auto& m) { m.releases[0].version = "v0.5.0"; }), UpdatePhase::ChannelInvalid,
         "manifest-body"},
        {"digest with an upper-case letter", with([](auto& m) { m.releases[0].installer_sha256[3] = 'A'; }),
         UpdatePhase::ChannelInvalid, "manifest-body"},
        {"size zero", with([](auto& m) { m.releases[0].installer_size_bytes = 0; }), UpdatePhase::ChannelInvalid,
         "manifest-body"},
        {"blank publisher", with([](auto& m) { m.releases[0].expected_publisher = "  "; }), UpdatePhase::ChannelInvalid,
         "manifest-body"},
        {"parent reference", with([](auto& m) {
             // The path still contains the right version and digest; only the ".." step is wrong.
             m.releases[0].installer_path = "v1/updates/hub/0.5.0/../" + release_digest + "-setup.exe";
         }),
         UpdatePhase::ChannelInvalid, "manifest-installer-path"},
        {"another version's folder",
         with([](auto& m) { m.releases[0].installer_path = "v1/updates/hub/0.4.9/" + release_digest + "-setup.exe"; }),
         UpdatePhase::ChannelInvalid, "manifest-installer-path"},
        {"another digest in the name", with([](auto& m) {
             m.releases[0].installer_path = "v1/updates/hub/0.5.0/" + std::string(64, 'b') + "-setup.exe";
         }),
         UpdatePhase::ChannelInvalid, "manifest-installer-path"},
        {"expired", with([](auto& m) { m.expires_at = "2026-03-01T12:00:00Z"; }), UpdatePhase::ChannelExpired,
         "manifest-expired"},
        {"generated 10 minutes ahead", with([](auto& m) { m.generated_at = "2026-03-02T00:10:00Z"; }),
         UpdatePhase::ChannelInvalid, "manifest-window"},
        {"publisher not pinned", with([](auto& m) { m.releases[0].expected_publisher = "CN=Other"; }),
         UpdatePhase::ChannelInvalid, "manifest-publisher-not-pinned"},
        {"needs a newer Windows", manifest({release("0.5.0", "0.1.0", 22631)}), UpdatePhase::UpdateNotApplicable,
         "windows-build-too-old"},
        {"needs a newer installed version", manifest({release("0.5.0", "0.4.1")}), UpdatePhase::UpdateNotApplicable,
         "installed-version-too-old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GateOutcome outcome = gates(c.manifest);
        EXPECT_EQ(outcome.phase, c.phase);
        EXPECT_EQ(outcome.code, c.code);
        // A refusal must not carry a release, even when the manifest itself was valid and only the
        // machine was unsuitable.
        EXPECT_EQ(outcome.release, std::nullopt);
    }
}

TEST_F(GatesTest, RefusesTheDocumentItselfBeforeReadingTheManifest) {
    const auto m = manifest({release("0.5.0")});
    const std::string envelope = signed_envelope(key, "zelvo-app-updates-v1", body_of(m));
    // This key signs under the known key id. The id is therefore found and the signature check
    // fails, while an unknown id is already refused as a fault of the envelope.
    const auto other = crypto::Ed25519PrivateKey::generate().value();
    // The rows carry their own inputs because one of them needs empty key lists. Both skew rows
    // lie 86401 seconds from the test's clock of 2 March 00:00:00, one on either side.
    const struct {
        std::string name;
        ChannelDocument document;
        GateInputs inputs;
        UpdatePhase phase;
        std::string code;
    } cases[] = {
        {"signed by another key",
         {signed_envelope(other, "zelvo-app-updates-v1", body_of(m)), {}},
         inputs,
         UpdatePhase::ChannelInvalid,
         "manifest-signature"},
        {"unknown key id",
         {signed_envelope(key, "zelvo-app-updates-v9", body_of(m)), {}},
         inputs,
         UpdatePhase::ChannelInvalid,
         "manifest-envelope"},
        {"no keys",
         {envelope, {}},
         [&] {
             // The id and the raw key are held in two lists that describe the same key, so both
             // are emptied together.
             auto none = inputs;
             none.key_ids.clear();
             none.keys.clear();
             return none;
         }(),
         UpdatePhase::NotVerifiable,
         "manifest-not-verifiable"},
        {"Date a day and a second ahead",
         {envelope, "Tue, 03 Mar 2026 00:00:01 GMT"},
         inputs,
         UpdatePhase::ClockSkew,
         "clock-skew"},
        {"Date a day and a second behind",
         {envelope, "Sat, 28 Feb 2026 23:59:59 GMT"},
         inputs,
         UpdatePhase::ClockSkew,
         "clock-skew"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GateOutcome outcome = evaluate_release_gates(c.document, c.inputs);
        // Compares the whole outcome: a document refused at this stage must leave the revision,
        // the dates and the release unset, since nothing in the manifest has been accepted yet.
        EXPECT_EQ(outcome, (GateOutcome{.code = c.code, .phase = c.phase}));
    }
    // Exactly a day away, or a Date that does not parse, is no skew.
    for (std::string date : {"Tue, 03 Mar 2026 00:00:00 GMT", "yesterday", "Mon, 02 Mar 2026 25:00:00 GMT"}) {
        SCOPED_TRACE(date);
        // The first date is 86400 seconds ahead, which is still allowed. The other two cannot be
        // parsed, the last because of hour 25, and are treated as if no date had come.
        EXPECT_EQ(evaluate_release_gates({envelope, date}, inputs).phase, UpdatePhase::UpdateAvailable);
    }
    // A build number that is unknown ends after the manifest is accepted.
    auto no_build = inputs;
    no_build.windows_build.reset();
    const GateOutcome unknown = evaluate_release_gates({envelope, {}}, no_build);
    EXPECT_EQ(unknown.phase, UpdatePhase::UpdateNotApplicable);
    EXPECT_EQ(unknown.code, "windows-build-unknown");
    // The revision is filled in, unlike in the refusals above, because the manifest had been
    // accepted before the missing build number stopped the choice.
    EXPECT_EQ(unknown.revision, std::string(64, '0'));
}

TEST(ChannelSize, ReadsTwoMebibytesAndRefusesOneByteMore) {
    const std::vector<std::string> ids{"zelvo-app-updates-v1"};
    const std::vector<std::vector<std::uint8_t>> keys{std::vector<std::uint8_t>(32, 1)};
    // Two braces and limit minus two spaces make a document of exactly the limit.
    std::string padded = "{}" + std::string(channel_size_limit - 2, ' ');
    // The Envelope error shows that the size was accepted: the text was read as far as finding
    // that an empty object is no envelope.
    EXPECT_EQ(verify_update_manifest(padded, ids, keys, {}).error().kind, ManifestError::Kind::Envelope);
    padded += ' ';
    // One more space changes the error to TooLarge, so the size is judged before the envelope.
    EXPECT_EQ(verify_update_manifest(padded, ids, keys, {}).error().kind, ManifestError::Kind::TooLarge);
}

TEST(ReleaseChoice, SkipsWhatIsNotAboveTheRunningVersionAndTheFloor) {
    const auto m = manifest({release("0.4.0"), release("0.5.0")});
    // A release must be strictly above both versions. Here 0.5.0 is newer than the running 0.4.0
    // but only equal to the floor, so it is not offered; in the next call the running version is
    // equal as well.
    EXPECT_EQ(pick_update_release(m, version("0.4.0"), version("0.5.0"), 19045).kind, ReleaseChoice::Kind::UpToDate);
    EXPECT_EQ(pick_update_release(m, version("0.5.0"), version("0.5.0"), 19045).kind, ReleaseChoice::Kind::UpToDate);
    EXPECT_EQ(pick_update_release(m, version("0.4.0"), version("0.4.0"), 19045).release, release("0.5.0"));
    // The reason of the greatest release that could not be taken is the one reported.
    const auto blocked = manifest({release("0.6.0", "0.1.0", 22631), release("0.5.0", "0.4.1")});
    // Both releases are blocked for different reasons: 0.6.0 wants build 22631 on a machine with
    // 19045, and 0.5.0 wants 0.4.1 where 0.4.0 runs. The answer names the build because 0.6.0 is
    // the greater.
    const auto choice = pick_update_release(blocked, version("0.4.0"), version("0.4.0"), 19045);
    EXPECT_EQ(choice.kind, ReleaseChoice::Kind::NotApplicable);
    EXPECT_EQ(choice.reason, NotApplicableReason::WindowsBuildTooOld);
}

TEST(HighWaterMark, KeepsTheHighestVersionEverRecorded) {
    const auto running = version("0.4.0");
    // The floor is the higher of the recorded and the running version, so it does not drop when an
    // older version runs: 0.9.0 on record stays the floor for 0.4.0. A rewrite is asked for when
    // the record is absent, unreadable or lower. Only the first two are reported as anomalies,
    // since a lower record is what an ordinary update leaves behind.
    const struct {
        std::string name;
        std::optional<std::string> recorded;
        std::vector<std::string> anomalies;
        std::string floor;
        bool rewrite;
    } cases[] = {
        {"absent", std::nullopt, {"the high-water mark was missing and was re-seeded"}, "0.4.0", true},
        {"unreadable",
         "v9",
         {"the recorded high-water mark is unreadable and was treated as absent: v9: expected MAJOR.MINOR.PATCH"},
         "0.4.0",
         true},
        {"higher", "0.9.0", {}, "0.9.0", false},
        {"lower", "0.3.0", {}, "0.4.0", true},
        {"equal", "0.4.0", {}, "0.4.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HighWaterResult result = apply_high_water_mark(recorded_mark(c.recorded), running);
        EXPECT_EQ(result.anomalies, c.anomalies);
        EXPECT_EQ(result.floor, version(c.floor));
        EXPECT_EQ(result.rewrite, c.rewrite);
    }
}

TEST(RegistryReaders, ReadStringsAndTheBuildNumber) {
    TempDir root;
    platform::FileRegistry registry(root.path());
    const platform::RegistryKey install{platform::RegistryRoot::LocalMachine, platform::RegistryView::Bits64,
                                        u"SOFTWARE\\Zelvo\\Install"};
    ASSERT_EQ(registry.create_key(install), 0U);
    // An ASSERT inside a lambda returns from the lambda only, so a failed write is reported but
    // the test goes on.
    const auto set = [&](std::u16string_view name, platform::RegistryValue value) {
        ASSERT_EQ(registry.set_value(install, name, value), 0U);
    };
    // 2047 units and the NUL: 4096 bytes; one byte more is too long.
    set(u"Long", platform::string_value(std::u16string(2047, u'a')));
    auto too_long = platform::string_value(std::u16string(2047, u'a'));
    // Inserts a single byte, not a whole UTF-16 unit, so the value is 4097 bytes long and tests
    // the limit exactly.
    too_long.data.insert(too_long.data.begin(), 'a');
    set(u"TooLong", too_long);
    set(u"Blank", platform::string_value(u"   "));
    set(u"Padded", platform::string_value(u"  beta  "));
    set(u"Surrogate", platform::string_value(std::u16string(u"a") + char16_t(0xDC00)));
    set(u"Number", platform::dword_value(7));
    // Text is trimmed, and a value with nothing left counts as absent. A lone surrogate does not
    // make the value unreadable: it becomes U+FFFD, the bytes EF BF BD. A number is not converted
    // to text.
    const struct {
        std::u16string name;
        std::optional<std::string> text;
    } cases[] = {
        {u"Long", std::string(2047, 'a')}, {u"TooLong", std::nullopt}, {u"Blank", std::nullopt},   {u"Padded", "beta"},
        {u"Surrogate", "a\xEF\xBF\xBD"},   {u"Number", std::nullopt},  {u"Missing", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::utf8_lossy(c.name));
        EXPECT_EQ(read_hklm_string(registry, u"SOFTWARE\\Zelvo\\Install", c.name), c.text);
    }

    const platform::RegistryKey windows{platform::RegistryRoot::LocalMachine, platform::RegistryView::Bits64,
                                        u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"};
    ASSERT_EQ(registry.create_key(windows), 0U);
    // The key exists by now but has no CurrentBuildNumber, which must read as unknown and not as
    // build 0.
    EXPECT_EQ(read_windows_build(registry), std::nullopt);
    // Surrounding spaces and a leading plus are accepted, but the rest must be digits. 4294967296
    // is one more than 32 bits can hold and gives no value instead of wrapping to 0.
    for (const auto& [text, build] :
         std::vector<std::pair<std::u16string, std::optional<std::uint32_t>>>{{u"19045", 19045},
                                                                              {u"+19045", 19045},
                                                                              {u" 22631 ", 22631},
                                                                              {u"-1", std::nullopt},
                                                                              {u"4294967296", std::nullopt},
                                                                              {u"19045a", std::nullopt},
                                                                              {u"+", std::nullopt}}) {
        SCOPED_TRACE(platform::utf8_lossy(text));
        // Overwrites the same registry value in each round, so the reader has to fetch it anew.
        ASSERT_EQ(registry.set_value(windows, u"CurrentBuildNumber", platform::string_value(text)), 0U);
        EXPECT_EQ(read_windows_build(registry), build);
    }
}

TEST(HubPaths, JudgesRelativePathsAndDateHeaders) {
    // Two dots are refused anywhere, even inside a name such as "a..b", while a doubled slash
    // passes. The row with the NUL gives its length of 6 explicitly; without it the string would
    // end at "v1/a" and the forbidden character would never be tested.
    const struct {
        std::string path;
        HubPathVerdict verdict;
    } paths[] = {
        {"", HubPathVerdict::Empty},
        {"/v1/a", HubPathVerdict::Absolute},
        {"https://x/a", HubPathVerdict::Absolute},
        {"v1/../a", HubPathVerdict::ParentReference},
        {"v1/a..b", HubPathVerdict::ParentReference},
        {"v1/a#b", HubPathVerdict::ForbiddenCharacter},
        {"v1/a?b", HubPathVerdict::ForbiddenCharacter},
        {"v1\\a", HubPathVerdict::ForbiddenCharacter},
        {std::string("v1/a\0b", 6), HubPathVerdict::ForbiddenCharacter},
        {"v1//a", HubPathVerdict::Safe},
    };
    for (const auto& c : paths) EXPECT_EQ(is_safe_hub_relative_path(c.path), c.verdict) << c.path;

    EXPECT_EQ(parse_date_header(" Sun, 06 Nov 1994 08:49:37 GMT "), parse_rfc3339("1994-11-06T08:49:37Z"));
    // The weekday is not checked against the date, the day may have one digit, and text after the
    // time is ignored.
    EXPECT_EQ(parse_date_header("Xyz, 6 Nov 1994 08:49:37 whatever follows"), parse_rfc3339("1994-11-06T08:49:37Z"));
    // The comma is required and month names are case-sensitive. Values must also form a real date
    // and time, so 31 February, minute 60, day 256 and a five-digit year give no result.
    for (std::string_view bad :
         {"Sun 06 Nov 1994 08:49:37 GMT", "Sun, 06 nov 1994 08:49:37 GMT", "Sun, 31 Feb 1994 08:49:37 GMT",
          "Sun, 06 Nov 1994 08:60:37 GMT", "Sun, 06 Nov 10000 08:49:37 GMT", "Sun, 256 Nov 1994 08:49:37 GMT"})
        EXPECT_EQ(parse_date_header(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace zelvo::updates
