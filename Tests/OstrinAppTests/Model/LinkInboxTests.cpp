#include "Model/LinkInbox.h"
#include "Model/ManualExecutor.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct InboxFixture {
    explicit InboxFixture(std::chrono::milliseconds interval)
        : inbox(LinkInbox::make(executor, lifetime, interval)) {}

    void deliver(int value) {
        inbox->deliver([this, value] { ran.push_back(value); });
    }

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<const int> lifetime = std::make_shared<const int>(0);
    std::shared_ptr<LinkInbox> inbox;
    std::vector<int> ran;
};

// Deliveries that come while a batch waits for the main thread join it: one task for the main thread,
// everything in the order it came.
TEST(LinkInbox, DeliveriesWhileABatchWaitsJoinItInOrder) {
    InboxFixture fixture(0ms);
    for (int value = 1; value <= 5; ++value) {
        fixture.deliver(value);
    }
    EXPECT_EQ(fixture.executor->pendingCount(), 1U);
    EXPECT_EQ(fixture.executor->runUntilIdle(), 1U);
    fixture.deliver(6);
    fixture.executor->runUntilIdle();
    EXPECT_EQ(fixture.ran, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// The first delivery after a pause goes over at once; one that follows within the interval of a
// handed-over batch waits for the interval to pass before it goes over.
TEST(LinkInbox, ABatchGoesOverAtMostOncePerInterval) {
    constexpr auto interval = 60ms;
    InboxFixture fixture(interval);
    const auto first = std::chrono::steady_clock::now();
    fixture.deliver(1);
    EXPECT_EQ(fixture.executor->pendingCount(), 1U);
    fixture.executor->runUntilIdle();
    fixture.deliver(2);
    EXPECT_GE(std::chrono::steady_clock::now() - first, interval);
    fixture.executor->runUntilIdle();
    EXPECT_EQ(fixture.ran, (std::vector<int>{1, 2}));
}

// Once the model is gone, nothing it delivered runs, not even the rest of a batch that has begun.
TEST(LinkInbox, NothingRunsOnceTheOwnerIsGone) {
    InboxFixture fixture(0ms);
    fixture.inbox->deliver([&fixture] {
        fixture.ran.push_back(1);
        fixture.lifetime.reset();
    });
    fixture.deliver(2);
    fixture.executor->runUntilIdle();
    fixture.deliver(3);
    fixture.executor->runUntilIdle();
    EXPECT_EQ(fixture.ran, (std::vector<int>{1}));
}

} // namespace
