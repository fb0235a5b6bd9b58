/*
 * Exercises the persistence queue only through its public calls: enqueue hands writes that return
 * a success flag to the queue's own thread, and lastWriteSucceeded, finish, sync and checkpoint
 * report or act on the result of the last write that ran. A BlockingWrite holds the queue's thread
 * on a promise, so later writes pile up behind it, which is how the tests see that only the newest
 * waiting write runs. Results cross threads through promises and futures, each bounded by one
 * shared deadline. Every test builds its own queue, so no state passes from one test to the next.
 */
#include "Storage/FileError.h"
#include "Storage/OstrelPersistenceQueue.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Generous: the queue's thread may be slow to be scheduled on a loaded machine.
constexpr auto deadline = 30s;

// A write that records its name and gives the result.
OstrelPersistenceQueue::Write recording(std::vector<std::string>& ran, std::string name, bool result) {
    // The vector is captured by reference, so it must outlive every run of the write; the name is
    // moved into the closure and stays valid after the caller's string is gone.
    return [&ran, name = std::move(name), result] {
        ran.push_back(name);
        return result;
    };
}

// A write that reports that it started, then holds the queue until it is let go.
struct BlockingWrite {
    // Set on the queue's thread once the write starts; its future is taken only once, in
    // waitUntilStarted.
    std::promise<void> started;
    // The test sets this to let the held write return true and free the queue's thread.
    std::promise<void> release;

    OstrelPersistenceQueue::Write write(std::vector<std::string>& ran) {
        // The shared future is taken when the write is made, not when it runs, so the test may set
        // release before or after the write starts; this is captured, so the BlockingWrite must
        // outlive the write.
        return [this, &ran, released = release.get_future().share()] {
            ran.push_back("running");
            started.set_value();
            released.wait();
            return true;
        };
    }
    // ASSERT_EQ returns only from this helper, so a timeout records a failure here and the calling
    // test carries on.
    void waitUntilStarted() { ASSERT_EQ(started.get_future().wait_for(deadline), std::future_status::ready); }
};

// Turns finish's callback into a return value: the callback fulfils a local promise and the helper
// waits at most the deadline for it.
bool finishResult(OstrelPersistenceQueue& queue) {
    std::promise<bool> result;
    queue.finish([&result](bool succeeded) { result.set_value(succeeded); });
    auto future = result.get_future();
    EXPECT_EQ(future.wait_for(deadline), std::future_status::ready);
    return future.get();
}

} // namespace

// The first write holds the queue's thread, so the next three wait behind it; after the release
// only third runs, and its false result becomes the last one.
TEST(OstrelPersistenceQueue, OfTheWritesWaitingBehindARunningOneOnlyTheNewestRuns) {
    OstrelPersistenceQueue queue;
    std::vector<std::string> ran;
    BlockingWrite running;
    queue.enqueue(running.write(ran));
    // Waiting for the start makes the three later writes queue up while the thread is busy,
    // instead of each running as soon as it is enqueued.
    running.waitUntilStarted();

    queue.enqueue(recording(ran, "first", true));
    queue.enqueue(recording(ran, "second", true));
    queue.enqueue(recording(ran, "third", false));
    running.release.set_value();

    // The result is read right after the release yet must be third's, so reading it has to wait
    // until the waiting write has run.
    EXPECT_FALSE(queue.lastWriteSucceeded());
    EXPECT_EQ(ran, (std::vector<std::string>{"running", "third"}));
}

// On a fresh queue finish reports true; after a failing write it reports false, and by then that
// write has run, so the callback comes after the writes enqueued before it.
TEST(OstrelPersistenceQueue, FinishGivesTheLastResultAfterTheWritesBeforeIt) {
    OstrelPersistenceQueue queue;
    EXPECT_TRUE(finishResult(queue)) << "nothing ever enqueued";

    std::vector<std::string> ran;
    queue.enqueue(recording(ran, "failing", false));
    EXPECT_FALSE(finishResult(queue));
    EXPECT_EQ(ran, (std::vector<std::string>{"failing"}));
}

TEST(OstrelPersistenceQueue, RemembersTheResultOfTheLastWriteThatRan) {
    const struct {
        const char* shows;
        bool first;
        bool second;
    } cases[] = {
        {"fail, then succeed", false, true},
        {"succeed, then fail", true, false},
    };
    // A new queue per row keeps one row's result out of the next; both orders show the stored
    // result follows the later write, not any failure seen earlier.
    for (const auto& row : cases) {
        OstrelPersistenceQueue queue;
        std::vector<std::string> ran;
        queue.enqueue(recording(ran, "first", row.first));
        EXPECT_EQ(queue.lastWriteSucceeded(), row.first) << row.shows;
        queue.enqueue(recording(ran, "second", row.second));
        EXPECT_EQ(queue.lastWriteSucceeded(), row.second) << row.shows;
        EXPECT_EQ(ran.size(), 2u) << row.shows;
    }
}

TEST(OstrelPersistenceQueue, AThrowingWriteCountsAsFailed) {
    OstrelPersistenceQueue queue;
    // The exception reaches neither enqueue's caller nor the test; the queue records the write as
    // failed and keeps running later writes.
    queue.enqueue([]() -> bool { throw std::runtime_error("disk gone"); });
    EXPECT_FALSE(queue.lastWriteSucceeded());
    std::vector<std::string> ran;
    queue.enqueue(recording(ran, "after", true));
    EXPECT_TRUE(queue.lastWriteSucceeded()) << "the queue keeps working";
}

// After a failed write checkpoint throws a FileError of kind writeUnknown without running its
// body; a recorded sync whose body returns normally sets the result back to success, and
// checkpoint then runs.
TEST(OstrelPersistenceQueue, CheckpointRefusesAfterAFailedWriteUntilARecordedSyncSucceeds) {
    OstrelPersistenceQueue queue;
    std::vector<std::string> ran;
    queue.enqueue(recording(ran, "failing", false));

    bool bodyRan = false;
    try {
        queue.checkpoint([&] { bodyRan = true; });
        ADD_FAILURE() << "no failure after a failed write";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileErrorKind::writeUnknown);
    }
    EXPECT_FALSE(bodyRan);

    // RecordWrite::yes with a body that does not throw is what clears the earlier failure.
    queue.sync(RecordWrite::yes, [] {});
    queue.checkpoint([&] { bodyRan = true; });
    EXPECT_TRUE(bodyRan);
}

TEST(OstrelPersistenceQueue, CheckpointPassesOnItsBodysFailure) {
    OstrelPersistenceQueue queue;
    // The body's own exception comes out unchanged, and it is not counted as a failed write, so
    // the last result stays true.
    EXPECT_THROW(queue.checkpoint([] { throw std::out_of_range("body"); }), std::out_of_range);
    EXPECT_TRUE(queue.lastWriteSucceeded());
}

// The rows trace one rule: after sync the result equals the one before, unless the sync is
// recorded and its body succeeds, which sets true; a failing body rethrows its FileError, and with
// a good write before it the result stays true.
TEST(OstrelPersistenceQueue, OnlyASucceedingRecordedSyncChangesTheLastResult) {
    const struct {
        const char* shows;
        bool before;
        RecordWrite record;
        bool bodyFails;
        bool after;
    } cases[] = {
        {"unrecorded success after a failed write", false, RecordWrite::no, false, false},
        {"recorded failure after a failed write", false, RecordWrite::yes, true, false},
        {"recorded failure after a good write", true, RecordWrite::yes, true, true},
        {"recorded success after a failed write", false, RecordWrite::yes, false, true},
    };
    for (const auto& row : cases) {
        OstrelPersistenceQueue queue;
        std::vector<std::string> ran;
        queue.enqueue(recording(ran, "before", row.before));
        try {
            queue.sync(row.record, [&] {
                if (row.bodyFails) {
                    throw FileError(FileErrorKind::noSuchFile);
                }
            });
            // Reached only when sync returned, which must mean the body did not throw.
            EXPECT_FALSE(row.bodyFails) << row.shows;
        } catch (const FileError& error) {
            EXPECT_TRUE(row.bodyFails) << row.shows;
            EXPECT_EQ(error.kind(), FileErrorKind::noSuchFile) << row.shows;
        }
        EXPECT_EQ(queue.lastWriteSucceeded(), row.after) << row.shows;
    }
}

TEST(OstrelPersistenceQueue, SyncRunsAfterTheWaitingWriteAndGivesItsBodysValue) {
    OstrelPersistenceQueue queue;
    std::vector<std::string> ran;
    queue.enqueue(recording(ran, "waiting", true));
    // sync waits for the write enqueued before it, runs the body, and returns whatever the body
    // returns.
    const std::string value = queue.sync(RecordWrite::no, [&] {
        ran.push_back("body");
        return std::string("read back");
    });
    EXPECT_EQ(value, "read back");
    EXPECT_EQ(ran, (std::vector<std::string>{"waiting", "body"}));
    // A move-only unique_ptr shows sync passes the body's value out by moving it.
    EXPECT_EQ(queue.sync(RecordWrite::no, [] { return std::make_unique<int>(7); }).operator*(), 7);
}

// The outer write returns false, yet the result read afterwards is true, because the inner write
// ran after it in the same drain and its result is the last.
TEST(OstrelPersistenceQueue, AWriteEnqueuedInsideAWriteRunsInTheSameDrain) {
    OstrelPersistenceQueue queue;
    std::vector<std::string> ran;
    queue.enqueue([&] {
        ran.push_back("outer");
        queue.enqueue(recording(ran, "inner", true));
        return false;
    });
    // Reading the result drains nothing itself: only the drain that ran the outer write can have run
    // the inner one.
    EXPECT_TRUE(queue.lastWriteSucceeded());
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"}));
}

// The destructor runs on another thread because it blocks until the held write is released; before
// returning it must run the waiting write and call finish's callback.
TEST(OstrelPersistenceQueue, DestroyingTheQueueLetsEverythingHandedToItRun) {
    auto queue = std::make_unique<OstrelPersistenceQueue>();
    std::vector<std::string> ran;
    BlockingWrite running;
    queue->enqueue(running.write(ran));
    running.waitUntilStarted();
    queue->enqueue(recording(ran, "waiting", false));
    std::promise<bool> finished;
    queue->finish([&finished](bool succeeded) { finished.set_value(succeeded); });

    // Started before the release, so destruction can begin while the held write still runs.
    auto destroyed = std::async(std::launch::async, [&queue] { queue.reset(); });
    running.release.set_value();
    ASSERT_EQ(destroyed.wait_for(deadline), std::future_status::ready);

    auto result = finished.get_future();
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready) << "the destructor waited for the completion";
    // false is the result of the waiting write, the last one to run.
    EXPECT_FALSE(result.get());
    EXPECT_EQ(ran, (std::vector<std::string>{"running", "waiting"}));
}

TEST(OstrelPersistenceQueue, AQueueReleasedOnItsOwnThreadLetsThatThreadGo) {
    // The owner of the queue is released by the write it enqueued, so the queue is destroyed on its own
    // thread, which cannot wait for itself.
    struct Owner {
        std::promise<void> gone;
        std::unique_ptr<OstrelPersistenceQueue> queue = std::make_unique<OstrelPersistenceQueue>();
        ~Owner() {
            queue.reset();
            gone.set_value();
        }
    };
    // The write's closure holds a copy of this shared_ptr; after owner.reset below it is the last
    // copy, so the Owner and its queue are destroyed when the queue's thread drops the finished
    // write.
    auto owner = std::make_shared<Owner>();
    auto gone = owner->gone.get_future();
    std::promise<void> wrote;
    owner->queue->enqueue([owner, &wrote]() mutable {
        wrote.set_value();
        return true;
    });
    owner.reset();
    // If the destructor waited for its own thread, gone would never be set and this wait would
    // time out.
    ASSERT_EQ(gone.wait_for(deadline), std::future_status::ready);
    // wrote is set inside the write, so the write ran before the queue was destroyed.
    EXPECT_EQ(wrote.get_future().wait_for(0s), std::future_status::ready);
}

TEST(OstrelPersistenceQueue, KeepsItsLabelAndNamesItsThreadWithTheFirstFifteenBytes) {
    OstrelPersistenceQueue queue;
    EXPECT_EQ(queue.label(), "org.kestrova.ostrel.library-writes");
    const std::string threadName = queue.sync(RecordWrite::no, [] {
        // pthread thread names fit in 16 bytes including the terminating zero, so the label read
        // back inside sync is cut to its first 15 bytes.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::string(name);
    });
    EXPECT_EQ(threadName, "org.kestrova.os");
}
