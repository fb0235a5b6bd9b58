/*
 * Checks that tasks posted to the Qt main-thread executor from a worker thread run later on the
 * test's own thread, in the order they were posted.
 */
#include "Service/ServiceTestSupport.h"
#include "Model/QtMainThreadExecutor.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(QtMainThreadExecutor, RunsTasksPostedFromAnyThreadOnTheMainThreadInOrder) {
    servicetest::ensureApplication();
    const auto executor = std::make_shared<QtMainThreadExecutor>();
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    std::thread worker([executor, &ran, &threads] {
        for (int task = 0; task < 3; ++task) {
            executor->post([task, &ran, &threads] {
                ran.push_back(task);
                threads.push_back(std::this_thread::get_id());
            });
        }
    });
    // While join blocks, this thread processes no events, so all three tasks are queued before any
    // of them can run.
    worker.join();
    // The tasks only run while events are processed here, so ran and threads are filled on this
    // thread and can be read without a lock.
    ASSERT_TRUE(servicetest::processEventsUntil([&ran] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    for (const std::thread::id thread : threads) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
}

} // namespace
