// The single-instance guard over a Unix socket, and the data folder's lock, in one process:
// flock conflicts between two descriptors of one process as between two processes.
#include "platform/linux/unix_socket_single_instance.hpp"

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <variant>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/unique_fd.hpp"
#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using namespace std::chrono_literals;

// Keeps the test whose first instance never answers short. The two slow-peer tests start from the
// default limits instead, because they measure against the 2 s a handover may take.
constexpr UnixSocketSingleInstance::Patience quick{3, 1ms, 500ms};

// The handovers a first instance received, awaited with a deadline.
class Received {
public:
    // The handler captures this object, so a test must declare its Received before the claim that
    // holds the guard; the guard is then destroyed first.
    HandoverHandler handler() {
        return [this](InstanceHandover handover) {
            std::scoped_lock lock(mutex_);
            handovers_.push_back(std::move(handover));
            arrived_.notify_all();
        };
    }
    // Returns a copy of all that has arrived, which can be more than count. After 10 s it returns
    // what is there, so a lost handover fails the caller's comparison instead of hanging the test.
    std::vector<InstanceHandover> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, 10s, [&] { return handovers_.size() >= count; });
        return handovers_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<InstanceHandover> handovers_;
};

// An error counts as false here and in handed_over(), so neither helper reads the variant of a
// failed claim.
bool is_first(const std::expected<InstanceClaim, SingleInstanceError>& claim) {
    return claim && std::holds_alternative<std::unique_ptr<InstanceGuard>>(*claim);
}
bool handed_over(const std::expected<InstanceClaim, SingleInstanceError>& claim) {
    return claim && std::holds_alternative<HandedOver>(*claim);
}

TEST(SingleInstance, ALaterStartHandsItsCommandLineToTheFirst) {
    testing::TempDir runtime;
    UnixSocketSingleInstance guard(runtime.path(), "com.zelvo.desktop", quick);
    Received received;
    // The first instance's own command line is not handed to its handler: the final comparison
    // expects the two later starts and nothing else.
    auto first = guard.claim({{"/opt/zelvo", "first"}, "/home"}, received.handler());
    ASSERT_TRUE(is_first(first));

    // The awkward values must survive the socket unchanged: a non-ASCII argument, an empty last
    // argument and an empty working folder.
    const std::vector<InstanceHandover> later = {
        {{"/opt/zelvo", "--open", "ünïcode", ""}, "/work"},
        {{"/opt/zelvo"}, ""},
    };
    for (const auto& start : later) {
        UnixSocketSingleInstance again(runtime.path(), "com.zelvo.desktop", quick);
        // The handler passed by a later start belongs to a claim that must not become the first,
        // so any call to it fails the test.
        EXPECT_TRUE(handed_over(again.claim(start, [](InstanceHandover) { ADD_FAILURE() << "not the first"; })));
    }
    EXPECT_EQ(received.wait_for(2), later);
}

TEST(SingleInstance, TheNextStartIsFirstOnceTheGuardIsGone) {
    testing::TempDir runtime;
    UnixSocketSingleInstance guard(runtime.path(), "com.zelvo.desktop", quick);
    {
        // The inner scope destroys the claim, and the guard in it, before the checks that follow.
        auto first = guard.claim({}, [](InstanceHandover) {});
        ASSERT_TRUE(is_first(first));
    }
    EXPECT_FALSE(std::filesystem::exists(guard.socket_path()));
    EXPECT_TRUE(is_first(guard.claim({}, [](InstanceHandover) {})));
}

TEST(SingleInstance, AStaleSocketOfADeadFirstIsReplaced) {
    testing::TempDir runtime;
    UnixSocketSingleInstance guard(runtime.path(), "com.zelvo.desktop", quick);
    {
        // Bound, never listened on, then gone: what a crashed first instance leaves.
        UniqueFd stale(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // Zeroed, and the copy below leaves out the last byte, so the path always ends in a null
        // character.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, guard.socket_path().c_str(), sizeof(address.sun_path) - 1);
        // The descriptor closes at the end of this block, but closing does not unlink a bound Unix
        // socket: its path stays in the folder and a plain bind to it would fail.
        ASSERT_EQ(bind(stale.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    }
    Received received;
    auto first = guard.claim({}, received.handler());
    ASSERT_TRUE(is_first(first));
    UnixSocketSingleInstance again(runtime.path(), "com.zelvo.desktop", quick);
    // Becoming first is not enough; this handover shows that the new socket really listens at the
    // old path.
    EXPECT_TRUE(handed_over(again.claim({{"x"}, "/"}, [](InstanceHandover) {})));
    EXPECT_EQ(received.wait_for(1).size(), 1u);
}

TEST(SingleInstance, AFirstThatDoesNotAnswerIsReportedAfterTheRetries) {
    testing::TempDir runtime;
    UnixSocketSingleInstance guard(runtime.path(), "com.zelvo.desktop", quick);
    // Holds the lock with no socket behind it: a start can neither take the lock nor reach anyone.
    // The file is opened on its own, so this lock conflicts with the guard's although both belong
    // to one process.
    UniqueFd held(open(guard.lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(flock(held.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_THAT(guard.claim({}, [](InstanceHandover) {}), testing::HoldsError(SingleInstanceError::FirstUnreachable));

    // The wedged first ends: the next start takes over.
    held.reset();
    EXPECT_TRUE(is_first(guard.claim({}, [](InstanceHandover) {})));
}

// A same-user process that connects to the guard and sends one byte every `interval`,
// never ending its message. Ends when the guard closes the connection, or at `give_up`.
class SlowPeer {
public:
    SlowPeer(const std::filesystem::path& socket_path, std::chrono::milliseconds interval,
             std::chrono::milliseconds give_up) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
        // Connected here, so it is queued at the guard before anything the test starts later.
        connected_ = ::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        if (connected_)
            cut_off_ = std::async(std::launch::async, [this, interval, give_up] { return drip(interval, give_up); });
    }
    [[nodiscard]] bool connected() const { return connected_; }
    // True when the guard closed the connection before the peer gave up.
    [[nodiscard]] bool cut_off() { return connected_ && cut_off_.get(); }

private:
    bool drip(std::chrono::milliseconds interval, std::chrono::milliseconds give_up) {
        const auto until = std::chrono::steady_clock::now() + give_up;
        while (std::chrono::steady_clock::now() < until) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE would end the whole test program.
            if (::send(socket_.get(), "x", 1, MSG_NOSIGNAL) != 1) return true;
            pollfd closed{socket_.get(), POLLIN, 0};
            // The poll is also the pause between two bytes: it times out after the interval, or
            // wakes early when the guard closes. Then recv gives 0 or an error, while a real byte
            // from the guard would count as not cut off.
            if (::poll(&closed, 1, static_cast<int>(interval.count())) > 0) {
                char byte = 0;
                return ::recv(socket_.get(), &byte, 1, 0) <= 0;
            }
        }
        return false;
    }

    // Must stay declared before cut_off_. Members are destroyed in reverse order, so the task is
    // waited for while its descriptor is still open.
    UniqueFd socket_{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    bool connected_ = false;
    std::future<bool> cut_off_;
};

TEST(SingleInstance, ASlowPeerIsCutOffAndTheNextStartGetsThrough) {
    testing::TempDir runtime;
    UnixSocketSingleInstance::Patience patience;  // a handover has 2 s in all
    // The start tested below may find the guard busy with the slow peer, so it gets three tries.
    patience.attempts = 3;
    UnixSocketSingleInstance guard(runtime.path(), "com.zelvo.desktop", patience);
    Received received;
    auto first = guard.claim({{"/opt/zelvo", "first"}, "/home"}, received.handler());
    ASSERT_TRUE(is_first(first));

    // Each byte comes well within the limit, but the handover never ends.
    SlowPeer slow(guard.socket_path(), 1500ms, 60s);
    ASSERT_TRUE(slow.connected());
    const InstanceHandover later{{"/opt/zelvo", "--later"}, "/work"};
    UnixSocketSingleInstance again(runtime.path(), "com.zelvo.desktop", patience);
    EXPECT_TRUE(handed_over(again.claim(later, [](InstanceHandover) { ADD_FAILURE() << "not the first"; })));
    EXPECT_EQ(received.wait_for(1), std::vector<InstanceHandover>{later});
    // The bytes leave at 0 s, 1.5 s and 3 s, so no gap reaches 2 s but the handover as a whole
    // does. A limit restarted by each byte would keep the peer connected until its 60 s are over.
    EXPECT_TRUE(slow.cut_off());
}

TEST(SingleInstance, SlowPeersAreReadAtOnceAndHoldUpNoLaterStart) {
    testing::TempDir runtime;
    UnixSocketSingleInstance::Patience patience;  // a handover has 2 s in all
    patience.attempts = 1;                        // no second chance once the peers are cut off
    UnixSocketSingleInstance guard(runtime.path(), "com.zelvo.desktop", patience);
    Received received;
    auto first = guard.claim({{"/opt/zelvo", "first"}, "/home"}, received.handler());
    ASSERT_TRUE(is_first(first));

    // Queued before the start, each would take its whole 2 s if they were read one by one.
    std::vector<std::unique_ptr<SlowPeer>> slow;
    // Read one after another, the four would take 4 x 2 s = 8 s before the later start had its
    // turn, and that start has a single attempt.
    for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<SlowPeer>(guard.socket_path(), 500ms, 60s));
        ASSERT_TRUE(slow.back()->connected());
    }
    const InstanceHandover later{{"/opt/zelvo", "--later"}, "/work"};
    UnixSocketSingleInstance again(runtime.path(), "com.zelvo.desktop", patience);
    EXPECT_TRUE(handed_over(again.claim(later, [](InstanceHandover) { ADD_FAILURE() << "not the first"; })));
    EXPECT_EQ(received.wait_for(1), std::vector<InstanceHandover>{later});
    for (auto& peer : slow) EXPECT_TRUE(peer->cut_off());
}

TEST(SingleInstance, ACleanExitRemovesTheSocketAndKeepsTheHoldUntilTheEnd) {
    testing::TempDir runtime;
    UnixSocketSingleInstance guard(runtime.path(), "com.zelvo.desktop", quick);
    auto first = guard.claim({}, [](InstanceHandover) {});
    ASSERT_TRUE(is_first(first));
    auto& held = std::get<std::unique_ptr<InstanceGuard>>(*first);
    // Removes the socket but keeps the lock: from here a later start finds nobody to hand over to
    // and cannot become first either.
    held->stop_listening();
    EXPECT_FALSE(std::filesystem::exists(guard.socket_path()));
    // Opened without O_CREAT, so the lock file must already exist. Being a separate open, it
    // competes with the guard for the lock.
    UniqueFd other(open(guard.lock_path().c_str(), O_RDWR | O_CLOEXEC));
    EXPECT_NE(flock(other.get(), LOCK_EX | LOCK_NB), 0);  // a later start waits for this process
    held.reset();
    EXPECT_EQ(flock(other.get(), LOCK_EX | LOCK_NB), 0);
}

TEST(SingleInstance, IsUnavailableWithoutAUsableRuntimeFolder) {
    testing::TempDir runtime;
    // On Linux sun_path holds 108 bytes, so a folder name of 120 characters is too long for it
    // before the rest of the path is added.
    const struct {
        std::string name;
        std::filesystem::path folder;
    } cases[] = {
        {"missing", runtime / "gone"},
        {"too long for a socket address", runtime / std::string(120, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the parent only, so the "missing" folder is still missing when the guard is asked
        // to use it.
        std::filesystem::create_directories(c.folder.parent_path());
        UnixSocketSingleInstance guard(c.folder, "com.zelvo.desktop", quick);
        EXPECT_THAT(guard.claim({}, [](InstanceHandover) {}), testing::HoldsError(SingleInstanceError::Unavailable));
    }
}

TEST(FolderLock, OneHolderAtATimeNamedInTheLockFile) {
    testing::TempDir data;
    const auto lock_file = data / "zelvo.lock";
    auto first = lock_folder(lock_file);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(testing::read_text(lock_file), std::to_string(getpid()) + "\n");

    // The holder is this same process, so the error is expected to name our own pid, the one
    // checked in the lock file above.
    const FolderLockError held{FolderLockError::Kind::Held, static_cast<std::uint32_t>(getpid()), 0};
    EXPECT_THAT(lock_folder(lock_file), testing::HoldsError(held));
    EXPECT_EQ(describe(held, lock_file), lock_file.string() + " is held by process " + std::to_string(getpid()));

    // Dropping the lock is enough for the next holder; the test does not delete the file first.
    first->reset();
    EXPECT_TRUE(lock_folder(lock_file).has_value());
}

TEST(FolderLock, AMissingFolderIsAnIoError) {
    testing::TempDir data;
    // No process holds anything here, so the error has no pid and carries the system's ENOENT
    // instead.
    EXPECT_THAT(lock_folder(data / "gone" / "zelvo.lock"),
                testing::HoldsError(FolderLockError{FolderLockError::Kind::Io, std::nullopt, ENOENT}));
}

}  // namespace
}  // namespace zelvo::platform
