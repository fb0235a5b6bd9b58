/*
 * Checks that a `TerminationSignals` object turns SIGTERM and SIGINT into its `received` signal on
 * the main event loop rather than inside the signal handler. The test also checks that destroying
 * the object puts back the SIGTERM handler that was installed before it.
 */
#include "Service/ServiceTestSupport.h"
#include "Shell/TerminationSignals.h"

#include <csignal>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(TerminationSignals, TermAndIntArriveOnTheMainLoopAndTheEarlierHandlersComeBack) {
    servicetest::ensureApplication();
    // Records the SIGTERM disposition in force before the object exists, to compare with the one
    // after it is destroyed.
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        TerminationSignals terminationSignals;
        std::vector<int> received;
        QObject::connect(&terminationSignals, &TerminationSignals::received,
                         [&received](int signalNumber) { received.push_back(signalNumber); });
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        EXPECT_TRUE(received.empty()) << "nothing runs inside the handler";
        // Delivery needs the event loop, so events are processed until both signals have arrived
        // in the order they were raised.
        ASSERT_TRUE(servicetest::processEventsUntil([&received] { return received.size() == 2; }));
        EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

} // namespace
