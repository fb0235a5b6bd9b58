#include "ModelTestSupport.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace {

// Pauses and waits for the answer, which comes from the library writer's thread.
std::optional<bool> pause(ModelHarness& harness) {
    std::optional<bool> answer;
    harness.model().pauseForUpdate([&answer](bool mayInstall) { answer = mayInstall; });
    harness.executor->runUntil([&answer] { return answer.has_value(); }, patience);
    return answer;
}

} // namespace

TEST(ModelUpdatePause, AFailedLastWritePostponesTheUpdate) {
    ModelHarness harness;
    OstrinViewModel& model = harness.start();
    harness.connect();
    harness.takeRequests();
    model.persistence().enqueue([] { return false; });

    EXPECT_EQ(pause(harness), false);
    EXPECT_EQ(model.appError(), "Update postponed: unsaved changes remain. Retry Save before updating.");
    EXPECT_FALSE(model.sessionSuspended());
    model.setVirtualSwitch(1, true);
    harness.settle();
    EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{"setSwitch 1 down"});

    // A later write that succeeds lets the update go ahead.
    model.persistence().enqueue([] { return true; });
    EXPECT_EQ(pause(harness), true);
    EXPECT_TRUE(model.sessionSuspended());
}

TEST(ModelUpdatePause, PausedSessionSendsNothingUntilResumedAndThenPushesPresetAndDisplay) {
    ModelHarness harness;
    harness.storeUserPresets({dynamicPreset("D1", 1), dynamicPreset("D2", 2)});
    OstrinViewModel& model = harness.start();
    harness.connect();
    harness.takeRequests();

    // Without a library store there is no copy to make; the pause asks nothing of the service.
    EXPECT_EQ(pause(harness), true);
    EXPECT_TRUE(model.sessionSuspended());
    EXPECT_FALSE(model.appError());
    model.setVirtualSwitch(2, true);
    model.setVirtualExpression(0.7);
    model.nextPresetPreview();
    model.navigateManually(1);
    model.resetToggles();
    model.recallSaved();
    model.updateHardwareDisplay();
    harness.settle();
    EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{});
    EXPECT_FALSE(model.resettingToggles());
    EXPECT_EQ(model.currentPreset().name, "D2");

    // The link itself goes on: a lost connection comes back, without a session push.
    harness.client->dropConnection();
    harness.settle();
    harness.clock->advance(2s);
    harness.settle();
    EXPECT_TRUE(model.serviceConnected());
    EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{"getState"});

    // A second pause while paused goes through again.
    EXPECT_EQ(pause(harness), true);

    model.resumeMIDI();
    EXPECT_FALSE(model.sessionSuspended());
    harness.settle();
    // The toggle defaults were restored once at the first connection; the resume pushes the rest, with
    // the selection made while paused.
    EXPECT_EQ(harness.takeRequests(), (std::vector<std::string>{"setPreset", "setDisplay D04"}));
}

TEST(ModelUpdatePause, ResumingWhileTheLinkIsDownLeavesThePushToTheNextConnection) {
    ModelHarness harness;
    OstrinViewModel& model = harness.start();
    harness.connect();
    EXPECT_EQ(pause(harness), true);
    harness.client->setServiceRunning(false);
    harness.client->dropConnection();
    harness.settle();
    harness.takeRequests();

    model.resumeMIDI();
    harness.settle();
    EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{});
    harness.client->setServiceRunning(true);
    harness.clock->advance(2s);
    harness.settle();
    EXPECT_EQ(harness.takeRequests(), (std::vector<std::string>{"getState", "setPreset", "setDisplay D02"}));
}

TEST(ModelUpdatePause, APauseAnsweredAfterTheModelIsGoneRefusesTheUpdate) {
    ModelHarness harness;
    OstrinViewModel& model = harness.start();
    std::optional<bool> answer;
    model.pauseForUpdate([&answer](bool mayInstall) { answer = mayInstall; });
    harness.release();
    EXPECT_TRUE(harness.executor->runUntil([&answer] { return answer.has_value(); }, patience));
    EXPECT_EQ(answer, false);
}

TEST(ModelUpdatePause, FinishingPendingSavesReportsTheLastWrite) {
    ModelHarness harness;
    OstrinViewModel& model = harness.start();
    std::vector<bool> results;
    model.finishPendingSaves([&results](bool succeeded) { results.push_back(succeeded); });
    EXPECT_TRUE(harness.executor->runUntil([&results] { return results.size() == 1; }, patience));
    model.persistence().enqueue([] { return false; });
    model.finishPendingSaves([&results](bool succeeded) { results.push_back(succeeded); });
    EXPECT_TRUE(harness.executor->runUntil([&results] { return results.size() == 2; }, patience));
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
}
