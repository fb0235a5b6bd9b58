/*
 * Tests the callbacks that OstrelAppHooks builds over a view model. The quit hook waits for the
 * model's queued library writes and answers with the result of the last one. The install hook
 * suspends the session and allows the install. Once the harness releases the model, the quit hook
 * allows quitting at once and the install hook gives no answer.
 */
#include "Model/ModelTestSupport.h"
#include "Shell/OstrelAppHooks.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace {

TEST(OstrelAppHooks, QuitHookAnswersWithTheLastLibraryWriteOnTheMainThread) {
    ModelHarness harness;
    OstrinViewModel& model = harness.start();
    const OstrelQuitController::FinishSaving hook = OstrelAppHooks::finishSaving(&model);

    // The queued write reports failure. The answer comes through the executor, so runUntil drives
    // it until an answer arrives or patience runs out.
    model.persistence().enqueue([] { return false; });
    std::optional<bool> answer;
    hook([&answer](bool mayQuit) { answer = mayQuit; });
    harness.executor->runUntil([&answer] { return answer.has_value(); }, patience);
    EXPECT_EQ(answer, false);

    model.persistence().enqueue([] { return true; });
    // Cleared so that the first round's value cannot satisfy the wait in the second round.
    answer.reset();
    hook([&answer](bool mayQuit) { answer = mayQuit; });
    harness.executor->runUntil([&answer] { return answer.has_value(); }, patience);
    EXPECT_EQ(answer, true);
}

TEST(OstrelAppHooks, WithTheModelGoneTheQuitHookAllowsAndTheUpdateHookNeverAnswers) {
    ModelHarness harness;
    OstrinViewModel& model = harness.start();
    const OstrelQuitController::FinishSaving quitHook = OstrelAppHooks::finishSaving(&model);
    const auto updateHook = OstrelAppHooks::prepareInstallation(&model);
    // Ends the model while both hooks still hold its pointer.
    harness.release();

    std::optional<bool> quitAnswer;
    quitHook([&quitAnswer](bool mayQuit) { quitAnswer = mayQuit; });
    // Checked without running the executor, so the answer must be given within the call itself.
    EXPECT_EQ(quitAnswer, true) << "answered at once";

    bool updateAnswered = false;
    updateHook([&updateAnswered](bool) { updateAnswered = true; });
    // Gives any pending work a chance to run; the install hook must still not have answered.
    harness.settle();
    EXPECT_FALSE(updateAnswered);
}

TEST(OstrelAppHooks, UpdateHookPausesTheModel) {
    ModelHarness harness;
    OstrinViewModel& model = harness.start();
    std::optional<bool> answer;
    OstrelAppHooks::prepareInstallation (&model)([&answer](bool mayInstall) { answer = mayInstall; });
    harness.executor->runUntil([&answer] { return answer.has_value(); }, patience);
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(model.sessionSuspended());
}

} // namespace
