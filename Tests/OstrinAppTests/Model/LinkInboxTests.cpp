#include "Model/LinkInbox.h"
#include "Model/ManualClock.h"
#include "Model/ManualExecutor.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto interval = LinkInbox::defaultInterval;

struct InboxFixture {
    explicit InboxFixture(std::chrono::milliseconds interval)
        : inbox(LinkInbox::make(executor, clock, lifetime, interval)) {}

    void deliver(int value) {
        inbox->deliver([this, value] { ran.push_back(value); });
    }

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<const int> lifetime = std::make_shared<const int>(0);
    std::shared_ptr<LinkInbox> inbox;
    std::vector<int> ran;
};

// Deliveries that come while the main thread is asked for the queue join it: one task for the main
// thread, everything in the order it came.
TEST(LinkInbox, DeliveriesWhileTheMainThreadIsAskedJoinInOrder) {
    for (const auto every : {0ms, interval}) {
        SCOPED_TRACE(every.count());
        InboxFixture fixture(every);
        for (int value = 1; value <= 5; ++value) {
            fixture.deliver(value);
        }
        EXPECT_EQ(fixture.executor->pendingCount(), 1U);
        EXPECT_EQ(fixture.executor->runUntilIdle(), 1U);
        EXPECT_EQ(fixture.ran, (std::vector<int>{1, 2, 3, 4, 5}));
    }
}

// Without an interval each delivery after a taken batch asks the main thread again.
TEST(LinkInbox, WithoutAnIntervalEachDeliveryGoesOverOnceTheOnesBeforeAreTaken) {
    InboxFixture fixture(0ms);
    fixture.deliver(1);
    fixture.executor->runUntilIdle();
    fixture.deliver(2);
    EXPECT_EQ(fixture.executor->pendingCount(), 1U);
    fixture.executor->runUntilIdle();
    EXPECT_EQ(fixture.ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(fixture.clock->activeTimerCount(), 0U);
}

// A stream: the first delivery goes over at once; what follows waits for the main thread to come back
// after the interval, without asking it, and goes over whole and in order, the last of it included;
// an interval with nothing ends the stream, and the next delivery goes over at once again.
TEST(LinkInbox, AStreamGoesOverOncePerIntervalAndItsTailAtTheNext) {
    InboxFixture fixture(interval);
    fixture.deliver(1);
    fixture.executor->runUntilIdle();
    EXPECT_EQ(fixture.ran, (std::vector<int>{1}));

    fixture.deliver(2);
    fixture.deliver(3);
    EXPECT_EQ(fixture.executor->pendingCount(), 0U) << "the main thread is not woken within the interval";
    fixture.clock->advance(interval - 1ms);
    EXPECT_EQ(fixture.ran, (std::vector<int>{1}));
    fixture.clock->advance(1ms);
    EXPECT_EQ(fixture.ran, (std::vector<int>{1, 2, 3}));

    // The stream's last event, and a quiet interval after it.
    fixture.deliver(4);
    fixture.clock->advance(interval);
    EXPECT_EQ(fixture.ran, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(fixture.clock->activeTimerCount(), 1U);
    fixture.clock->advance(interval);
    EXPECT_EQ(fixture.clock->activeTimerCount(), 0U) << "a quiet interval ends the stream";
    EXPECT_EQ(fixture.executor->pendingCount(), 0U);

    fixture.deliver(5);
    EXPECT_EQ(fixture.executor->pendingCount(), 1U);
    fixture.executor->runUntilIdle();
    fixture.deliver(6);
    fixture.clock->advance(interval);
    EXPECT_EQ(fixture.ran, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// Once the model is gone, nothing it delivered runs, not even the rest of a batch that has begun, and
// the stream's timer stops.
TEST(LinkInbox, NothingRunsOnceTheOwnerIsGone) {
    InboxFixture fixture(interval);
    fixture.inbox->deliver([&fixture] {
        fixture.ran.push_back(1);
        fixture.lifetime.reset();
    });
    fixture.deliver(2);
    fixture.executor->runUntilIdle();
    fixture.deliver(3);
    fixture.clock->advance(interval * 2);
    fixture.executor->runUntilIdle();
    EXPECT_EQ(fixture.ran, (std::vector<int>{1}));
    EXPECT_EQ(fixture.clock->activeTimerCount(), 0U);
}

// Closed by its owner on the main thread: the timer goes at once, and later deliveries are dropped.
TEST(LinkInbox, ClosingStopsTheStreamAndDropsWhatComesLater) {
    InboxFixture fixture(interval);
    fixture.deliver(1);
    fixture.executor->runUntilIdle();
    fixture.deliver(2);
    fixture.inbox->close();
    EXPECT_EQ(fixture.clock->activeTimerCount(), 0U);
    fixture.deliver(3);
    fixture.clock->advance(interval * 2);
    fixture.executor->runUntilIdle();
    EXPECT_EQ(fixture.ran, (std::vector<int>{1}));
}

} // namespace
