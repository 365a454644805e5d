// Identity proofs on real files: the chain from "/", links refused, the two opens of the
// target, changes while hashing and changes of the chain, reached between the steps through
// the proof's test hooks.
#include "modules/duplicates/file_identity.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "duplicates_fixtures.hpp"

namespace zelvo::duplicates {
namespace {

using namespace testing;

// Shared by the tests that cancel nothing. Being const, it cannot be set by one test and so stop
// the proofs of the next.
const std::atomic<bool> not_cancelled{false};

// Two lowercase digits a byte turn the 32 bytes into 64 characters, the form sha256sum prints. The
// zero padding matters: a byte of 10 must give "0a", not "a".
std::string digest_hex(const std::array<std::uint8_t, 32>& digest) {
    std::string hex;
    for (const std::uint8_t byte : digest) hex += fmt::format("{:02x}", byte);
    return hex;
}

// The expected digest comes from the system's own tool, so the test does not check the hash
// against itself. Reading 64 characters leaves out the file name that sha256sum prints after the
// digest. If the pipe cannot be opened, the result is empty and cannot equal a digest, so the test
// fails rather than passes.
std::string sha256sum_of_nothing() {
    std::FILE* pipe = ::popen("sha256sum < /dev/null", "r");
    std::string out(64, '\0');
    const std::size_t got = pipe == nullptr ? 0 : std::fread(out.data(), 1, out.size(), pipe);
    if (pipe != nullptr) ::pclose(pipe);
    out.resize(got);
    return out;
}

// Folds success and refusal into one string, so a table of cases can expect either with the same
// comparison.
std::string refusal_of(const std::expected<FileIdentityProof, std::string>& proof) {
    return proof ? std::string("proved") : proof.error();
}

TEST(FileIdentity, ProvesAFileThroughItsChainFromTheTop) {
    zelvo::testing::TempDir dir;
    write_file(dir / "root/sub/empty", "");
    const auto proof = prove_file_identity(dir / "root", dir / "root/sub/empty", not_cancelled);
    ASSERT_TRUE(proof.has_value()) << proof.error();
    EXPECT_EQ(digest_hex(proof->content_digest), sha256sum_of_nothing());
    // "/", root, sub and empty alone make four links, and the temporary folder adds as many as its
    // own path has, so only a lower bound is fixed. Stopping here also guards the front, back and
    // size() - 2 accesses below.
    ASSERT_GE(proof->chain.size(), 4u);
    EXPECT_EQ(proof->chain.front().path, "/");
    EXPECT_EQ(proof->chain.back().path, dir / "root/sub/empty");
    EXPECT_EQ(proof->chain.back().identity, proof->identity);
    // The link before the last is the folder that holds the file. It carries the directory
    // attribute, while a plain file carries none.
    EXPECT_EQ(proof->chain[proof->chain.size() - 2].identity.attributes, directory_attribute);
    EXPECT_EQ(proof->identity.attributes, 0u);
    EXPECT_EQ(proof->identity.size, 0u);
}

// The chain counts "/", every folder down to the file and the file itself.
TEST(FileIdentity, AChainHoldsAtMostTwentyFiveLinks) {
    zelvo::testing::TempDir dir;
    // Iterating an absolute path yields "/" as an element of its own, so /tmp/x counts 3, the same
    // way the chain counts.
    const std::size_t above = std::distance(dir.path().begin(), dir.path().end());  // "/" and the folders to dir
    for (const std::size_t links : {std::size_t{25}, std::size_t{26}}) {
        SCOPED_TRACE(links);
        path file = dir / std::to_string(links);
        // The folder named after the count and the file "f" are the two links added to above. With
        // above = 3 and links = 25 the loop runs for depths 5 to 24 and adds 20 folders: 3 + 1 +
        // 20 + 1 = 25. The temporary folder may itself be at most 23 links deep, or the shorter
        // path could not be built.
        for (std::size_t depth = above + 2; depth < links; ++depth) file /= "d";
        file /= "f";
        write_file(file, "x");
        const auto proof = prove_file_identity(dir.path(), file, not_cancelled);
        if (links == 25) {
            ASSERT_TRUE(proof.has_value()) << proof.error();
            EXPECT_EQ(proof->chain.size(), 25u);
        } else {
            EXPECT_EQ(refusal_of(proof), english_key("backend.duplicatesModule.folderChainExceedsSecurity"));
        }
    }
}

TEST(FileIdentity, RefusesLinksFoldersAndFilesOutsideTheRoot) {
    zelvo::testing::TempDir dir;
    write_file(dir / "real/file", "x");
    std::filesystem::create_directories(dir / "root");
    std::filesystem::create_symlink(dir / "real/file", dir / "root/link");
    std::filesystem::create_directory_symlink(dir / "real", dir / "root/linked");
    std::filesystem::create_directories(dir / "root/folder");
    std::filesystem::create_directory_symlink(dir / "root", dir / "via");
    const std::string invalid = english_key("backend.duplicatesModule.rootChainContainsInvalid");
    // Each target but the missing one exists, so the refusal comes from where it lies or what it
    // is. via/folder is both behind a link and a folder, and the expected text shows that the link
    // is reported first. The missing file passes on the system's own error text and number.
    const struct {
        path root;
        path target;
        std::string refusal;
    } cases[] = {
        {dir / "root", dir / "root/link", invalid},
        {dir / "root", dir / "root/linked/file", invalid},
        {dir / "via", dir / "via/folder", invalid},  // a link on the way, the root itself
        {dir / "root", dir / "root/folder", english_key("backend.duplicatesModule.targetIsNotRegular")},
        {dir / "root", dir / "real/file", english_key("backend.duplicatesModule.fileDoesNotBelong")},
        {dir / "root", dir / "root/missing",
         english_key("backend.duplicatesModule.couldNotOpenWithout",
                     {{"error", "No such file or directory (os error 2)"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(refusal_of(prove_file_identity(c.root, c.target, not_cancelled)), c.refusal);
    }
}

// Each hook changes the tree between two steps of the proof, as another program may.
TEST(FileIdentity, SeesChangesMadeWhileItProves) {
    zelvo::testing::TempDir dir;
    const path file = dir / "root/chain/file";
    bool appended = false;
    // The hook runs after each chunk, and the flag lets the append happen once. Without it the
    // file would go on growing while it is being read.
    const auto append = [&] {
        if (!std::exchange(appended, true)) std::ofstream(file, std::ios::app) << "more";
    };
    // The rename puts another inode under the same name in one step, so the path still opens but
    // leads to a different file than the chain walk saw.
    const auto replace = [&] {
        write_file(dir / "other", "y");
        std::filesystem::rename(dir / "other", file);
    };
    // The path still reaches the very same file afterwards. What must be noticed is that a folder
    // of the chain has become a link.
    const auto swap_folder_for_link = [&] {
        std::filesystem::rename(dir / "root/chain", dir / "moved");
        std::filesystem::create_directory_symlink(dir / "moved", dir / "root/chain");
    };
    // The file is moved back with its inode and bytes intact, so the new folder above it is the
    // change under test.
    const auto swap_folder = [&] {
        std::filesystem::rename(dir / "root/chain", dir / "moved");
        std::filesystem::create_directories(dir / "root/chain");
        std::filesystem::rename(dir / "moved/file", file);
    };
    const auto add_beside = [&] { write_file(dir / "root/chain/new", "n"); };
    const struct {
        std::string name;
        ProofHooks hooks;
        std::string refusal;  // "proved" when the change does not matter
    } cases[] = {
        {"appended while hashed",
         {.after_chunk = append},
         english_key("backend.duplicatesModule.fileChangedDuringIdentity")},
        {"replaced between the opens", {.after_chain_walk = replace}, "o alvo mudou durante a abertura da prova"},
        {"folder swapped for a link",
         {.before_chain_check = swap_folder_for_link},
         "a cadeia da raiz mudou durante a prova"},
        {"folder swapped for another", {.before_chain_check = swap_folder}, "a cadeia da raiz mudou durante a prova"},
        {"a file added beside it", {.before_chain_check = add_beside}, "proved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both swaps leave a "moved" folder behind, and renaming a folder onto one that is not
        // empty fails, so each case starts from a cleared tree. remove_all deletes a link itself,
        // not what it leads to.
        std::filesystem::remove_all(dir / "root");
        std::filesystem::remove_all(dir / "moved");
        // One and a half chunks leave bytes still to hash when the hook runs after the first
        // chunk, so the append falls in the middle of the hashing.
        write_file(file, content(3 * hash_chunk_bytes / 2, 1));
        EXPECT_EQ(refusal_of(prove_file_identity(dir / "root", file, not_cancelled, c.hooks)), c.refusal);
    }
}

TEST(FileIdentity, StopsBeforeTheNextChunkOnceCancelled) {
    zelvo::testing::TempDir dir;
    write_file(dir / "big", content(4 * hash_chunk_bytes, 2));
    std::atomic<bool> cancel{false};
    int chunks = 0;
    // The flag is raised after the first of four chunks. A count of one then shows that it is
    // looked at before the next chunk and not just at the end.
    const ProofHooks hooks{.after_chunk = [&] {
        ++chunks;
        cancel = true;
    }};
    EXPECT_EQ(refusal_of(prove_file_identity(dir.path(), dir / "big", cancel, hooks)),
              english_key("backend.duplicatesModule.analysisWasCanceledDuring"));
    EXPECT_EQ(chunks, 1);
}

// Two proofs of one unchanged file are equal; a changed time or content is not, while a
// folder of the chain may change its size and time.
TEST(FileIdentity, ProofsAreEqualOnlyForTheSameFileInTheSameState) {
    zelvo::testing::TempDir dir;
    const path file = dir / "root/a/file";
    write_file(file, "same");
    const auto first = prove_file_identity(dir / "root", file, not_cancelled);
    ASSERT_TRUE(first.has_value());
    write_file(dir / "root/a/other", "o");
    // The trailing separator on the root checks that its spelling does not enter the proof. The
    // file added just before has changed the folder's time.
    const auto again = prove_file_identity(dir / "root/", file, not_cancelled);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(same_proof(*first, *again));
    // Size and bytes stay as they were, so the proofs must differ by time alone. Moving the time
    // by five seconds does not depend on how finely the file system records it.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::seconds(5));
    const auto touched = prove_file_identity(dir / "root", file, not_cancelled);
    ASSERT_TRUE(touched.has_value());
    EXPECT_FALSE(same_proof(*first, *touched));
}

// File times count steps of 100 ns, so {1, 500} adds 10,000,000 + 5 to the value for 1970. One
// second before 1601 would be negative and is held at 0. Going back, 12,345,678 steps are
// 1234.5678 ms and are cut to 1234, and a time before 1970 gives 0 instead of wrapping round.
TEST(FileIdentity, TimesCountFrom1601AndFrom1970) {
    EXPECT_EQ(file_time_of({0, 0}), 116'444'736'000'000'000u);
    EXPECT_EQ(file_time_of({1, 500}), 116'444'736'010'000'005u);
    EXPECT_EQ(file_time_of({-11'644'473'601, 0}), 0u);
    EXPECT_EQ(unix_ms_of_file_time(116'444'736'000'000'000u + 12'345'678), 1234u);
    EXPECT_EQ(unix_ms_of_file_time(5), 0u);
}

}  // namespace
}  // namespace zelvo::duplicates
