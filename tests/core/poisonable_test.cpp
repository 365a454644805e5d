#include "core/poisonable.hpp"

#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace zelvo {
namespace {

using testing::HoldsError;

TEST(Poisonable, AnExceptionLeavingTheLockedScopePoisonsForGood) {
    Poisonable<int> guarded(1);
    EXPECT_THROW(
        {
            auto value = guarded.lock();
            ASSERT_TRUE(value);
            **value = 2;
            throw std::runtime_error("holder failed");
        },
        std::runtime_error);
    EXPECT_TRUE(guarded.is_poisoned());
    EXPECT_THAT(guarded.lock(), HoldsError(Poisoned{}));
    EXPECT_THAT(guarded.lock(), HoldsError(Poisoned{}));
    // The value is still reachable for callers that must carry on regardless.
    EXPECT_EQ(*guarded.lock_ignoring_poison(), 2);
}

TEST(Poisonable, AnExceptionCaughtInsideTheScopeDoesNotPoison) {
    Poisonable<int> guarded(1);
    {
        auto value = guarded.lock();
        ASSERT_TRUE(value);
        try {
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {}
    }
    // A lock taken while another exception is already unwinding is not poisoned by it.
    try {
        struct LocksDuringUnwind {
            Poisonable<int>* guarded;
            ~LocksDuringUnwind() { (void)guarded->lock(); }
        } locker{&guarded};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {}
    EXPECT_FALSE(guarded.is_poisoned());
    EXPECT_TRUE(guarded.lock());
}

TEST(Poisonable, TestHookPoisons) {
    Poisonable<int> guarded;
    guarded.poison_for_test();
    EXPECT_THAT(guarded.lock(), HoldsError(Poisoned{}));

    PoisonableRw<int> shared;
    shared.poison_for_test();
    EXPECT_THAT(shared.read(), HoldsError(Poisoned{}));
    EXPECT_THAT(shared.write(), HoldsError(Poisoned{}));
}

TEST(PoisonableRw, OnlyAFailedWriterPoisons) {
    PoisonableRw<int> shared(1);
    EXPECT_THROW(
        {
            auto reader = shared.read();
            throw std::runtime_error("reader failed");
        },
        std::runtime_error);
    EXPECT_FALSE(shared.is_poisoned());
    EXPECT_THROW(
        {
            auto writer = shared.write();
            throw std::runtime_error("writer failed");
        },
        std::runtime_error);
    EXPECT_THAT(shared.read(), HoldsError(Poisoned{}));
}

TEST(Poisonable, SerialisesWriters) {
    Poisonable<int> counter(0);
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&counter] {
            for (int i = 0; i < 1000; ++i) ++**counter.lock();
        });
    }
    threads.clear();
    EXPECT_EQ(**counter.lock(), 8000);
}

}  // namespace
}  // namespace zelvo
