/*
 * Checks that one instance per folder claims the primary role and that later instances forward
 * file lists to it over a local socket. The primary acknowledges each message from its event loop
 * on the test thread. So forward, which waits for that acknowledgement, runs on a separate thread
 * while the test pumps events with processUntil. Results pass between the threads through atomics.
 */
#include "Shell/OstrelSingleInstance.h"
#include "Shell/ShellTestSupport.h"

#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace shelltest;

namespace {

TEST(OstrelSingleInstance, ALaterLaunchHandsItsFilesToTheRunningOne) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    OstrelSingleInstance first(folder.path());
    ASSERT_EQ(first.claim(), OstrelSingleInstance::Role::primary);
    std::vector<QStringList> received;
    QObject::connect(&first, &OstrelSingleInstance::filesReceived,
                     [&received](const QStringList& files) { received.push_back(files); });

    // Permission bits for group and others must be clear on the socket file.
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0077, 0u) << "only this user may connect";

    OstrelSingleInstance second(folder.path());
    ASSERT_EQ(second.claim(), OstrelSingleInstance::Role::secondary);
    std::atomic<int> forwarded{0};
    std::atomic<bool> senderDone{false};
    std::thread sender([&] {
        // The first forward adds 1 and the second adds 2, so 3 means both were acknowledged, and 1
        // or 2 tells which one failed.
        forwarded = second.forward({"/music/Set A.ostlset", "/music/b.ostlpres"}) ? 1 : 0;
        // An empty list is forwarded too and arrives as an empty entry.
        forwarded = forwarded + (second.forward({}) ? 2 : 0);
        senderDone = true;
    });
    // Events run until the sender has its answers: the running instance acknowledges from its event
    // loop, so stopping once both messages are in would leave the second acknowledgement unsent.
    const bool answered = processUntil([&] { return senderDone.load(); });
    sender.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(forwarded, 3) << "both hand-overs were acknowledged";
    EXPECT_EQ(received, (std::vector<QStringList>{{"/music/Set A.ostlset", "/music/b.ostlpres"}, {}}));
}

TEST(OstrelSingleInstance, APeerBreakingTheBoundsIsDroppedAndOthersAreStillHeard) {
    QTemporaryDir folder;
    OstrelSingleInstance first(folder.path());
    ASSERT_EQ(first.claim(), OstrelSingleInstance::Role::primary);
    std::vector<QStringList> received;
    QObject::connect(&first, &OstrelSingleInstance::filesReceived,
                     [&received](const QStringList& files) { received.push_back(files); });

    QLocalSocket hostile;
    hostile.connectToServer(first.socketPath());
    ASSERT_TRUE(processUntil([&] { return hostile.state() == QLocalSocket::ConnectedState; }));
    QByteArray header(4, '\0');
    // A four-byte big-endian length one past the allowed payload; the primary must drop the
    // connection without a body ever being sent.
    qToBigEndian<quint32>(SingleInstanceMessage::maximumPayloadBytes + 1, header.data());
    hostile.write(header);
    ASSERT_TRUE(processUntil([&] { return hostile.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(received.empty());

    OstrelSingleInstance second(folder.path());
    ASSERT_EQ(second.claim(), OstrelSingleInstance::Role::secondary);
    // Starts at -1 so the wait can tell a sender still running from a failed forward, which stores
    // 0.
    std::atomic<int> forwarded{-1};
    std::thread sender([&] { forwarded = second.forward({"/x.ostllib"}) ? 1 : 0; });
    ASSERT_TRUE(processUntil([&] { return forwarded >= 0; }));
    sender.join();
    EXPECT_EQ(forwarded, 1);
    EXPECT_EQ(received, std::vector<QStringList>{{"/x.ostllib"}});
}

TEST(OstrelSingleInstance, TheNextLaunchTakesOverOnceTheRunningOneHasEnded) {
    QTemporaryDir folder;
    {
        // The scope ends the first instance before the next one claims.
        OstrelSingleInstance first(folder.path());
        ASSERT_EQ(first.claim(), OstrelSingleInstance::Role::primary);
    }
    OstrelSingleInstance next(folder.path());
    EXPECT_EQ(next.claim(), OstrelSingleInstance::Role::primary);
}

TEST(OstrelSingleInstance, ForwardingWithoutARunningInstanceGivesUpByItsDeadline) {
    QTemporaryDir folder;
    OstrelSingleInstance lonely(folder.path());
    // With no primary listening, forward must return false within the 200 ms it is given.
    EXPECT_FALSE(lonely.forward({"/a.ostlpres"}, std::chrono::milliseconds(200)));
}

} // namespace
