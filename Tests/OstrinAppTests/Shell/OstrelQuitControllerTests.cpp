/*
 * Tests for the object that decides when the application may end, with the quit callback counting
 * how often it runs. When a finish-saving hook is set, a quit request first hands the hook a
 * completion and ends only if that completion is called with true. `FakeHook` holds each
 * completion so that the test chooses when and how to answer. Between request and answer,
 * `isWaiting` reports the pending state.
 */
#include "Shell/OstrelQuitController.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// A quit hook whose answers the test gives.
struct FakeHook {
    // Completions the controller handed over and that have not been answered yet, newest last.
    std::vector<OstrelQuitController::Completion> waiting;
    // Counts how many times the controller asked the hook, so a test can tell a repeated request
    // from a joined one.
    int calls = 0;

    OstrelQuitController::FinishSaving hook() {
        return [this](OstrelQuitController::Completion completion) {
            ++calls;
            waiting.push_back(std::move(completion));
        };
    }
    // Answers the most recent request; the completion is copied out and popped before it is
    // called, so a call back into the hook from inside the completion sees an updated list.
    void answer(bool mayQuit) {
        auto completion = waiting.back();
        waiting.pop_back();
        completion(mayQuit);
    }
};

TEST(OstrelQuitController, QuitsOnlyWhenTheHookAnswersTrue) {
    int terminated = 0;
    FakeHook hook;
    OstrelQuitController controller([&terminated] { ++terminated; });
    controller.setFinishSaving(hook.hook());

    // With a hook set, the request only hands a completion to the hook and then waits.
    controller.requestQuit();
    EXPECT_TRUE(controller.isWaiting());
    EXPECT_EQ(terminated, 0) << "nothing ends before the hook answers";
    hook.answer(false);
    EXPECT_FALSE(controller.isWaiting());
    EXPECT_EQ(terminated, 0) << "a failed last write keeps the application running";

    // After a refusal the controller is idle again, so this request reaches the hook a second
    // time.
    controller.requestQuit();
    EXPECT_EQ(hook.calls, 2) << "the refused quit can be tried again, and asks again";
    hook.answer(true);
    EXPECT_EQ(terminated, 1);
}

TEST(OstrelQuitController, WithoutAHookQuitsAtOnce) {
    int terminated = 0;
    OstrelQuitController controller([&terminated] { ++terminated; });
    controller.requestQuit();
    EXPECT_EQ(terminated, 1);
}

// A second request made before the hook answers adds no call to the hook, and the single answer of
// true ends the application once.
TEST(OstrelQuitController, ARequestWhileWaitingJoinsTheAnswerOfTheFirst) {
    int terminated = 0;
    FakeHook hook;
    OstrelQuitController controller([&terminated] { ++terminated; });
    controller.setFinishSaving(hook.hook());
    controller.requestQuit();
    controller.requestQuit(); // Ctrl+Q pressed again, or SIGTERM during the drain
    EXPECT_EQ(hook.calls, 1);
    hook.answer(true);
    EXPECT_EQ(terminated, 1);
}

// The hook calls its completion synchronously and twice; only the first answer counts, and the
// controller is no longer waiting once `requestQuit` returns.
TEST(OstrelQuitController, AHookAnsweringAtOnceOrTwiceIsHeardOnce) {
    int terminated = 0;
    OstrelQuitController controller([&terminated] { ++terminated; });
    controller.setFinishSaving([](OstrelQuitController::Completion completion) {
        completion(true);
        completion(true);
    });
    controller.requestQuit();
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(controller.isWaiting());
}

// The completion outlives the controller that issued it, and calling it afterwards must not run
// the quit callback.
TEST(OstrelQuitController, AnAnswerAfterTheControllerIsGoneIsDropped) {
    int terminated = 0;
    FakeHook hook;
    {
        OstrelQuitController controller([&terminated] { ++terminated; });
        controller.setFinishSaving(hook.hook());
        controller.requestQuit();
    }
    hook.answer(true);
    EXPECT_EQ(terminated, 0);
}

} // namespace
