/*
 * Drives the view model against a scripted service client on a real request thread, and checks the
 * order of the requests it sends, the texts it shows and when it reconnects. The ModelLink fixture
 * owns a ModelHarness. Its model sends socket calls through a serial thread queue, while the
 * test's thread applies the posted answers through the harness executor and moves a manual clock
 * to fire timers. Tests wait with runUntil, then settle outstanding answers with a marker job
 * before taking the request log. Taking the log empties it, so each expectation counts only the
 * requests made since the last one. Gates hold a responder on the request thread so a test can act
 * while a request is in flight.
 */
#include "ModelTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace modeltest;

namespace {

// The service error expected when the service rejects both toggle requests as invalid payloads; it
// is checked after the connection and again after a refused Reset Toggles.
const std::string needsUpdate = "The MIDI service needs an update to use Reset Toggles. Click Update MIDI.";

// Lets a scripted responder pick out one case of the request variant and pass every other case on
// to the standard answer.
template <typename Case>
bool holds(const ZI3IPCRequest& request) {
    return std::holds_alternative<Case>(request.value);
}

// The socket calls run on the model's own request thread; the test's thread is the main thread and
// applies what comes back.
class ModelLink : public ::testing::Test {
protected:
    // QueueKind::thread runs requests off the main thread, which is what lets a Gate hold a
    // request while the test keeps acting on the model.
    ModelLink() : harness(QueueKind::thread) {}

    // Presets are stored before starting only when some are given; the default call starts with
    // what the harness already holds.
    OstrinViewModel& start(const std::vector<ZI3MIDIPreset>& presets = {}) {
        if (!presets.empty()) {
            harness.storeUserPresets(presets);
        }
        return harness.start();
    }

    // Waits until the service has received this many requests and the answers have been applied.
    std::vector<std::string> requestsOnceThereAre(std::size_t count) {
        // This waits on the raw count, whose answers may not be applied yet; settledRequests then
        // makes sure they have reached the main thread before the list is taken.
        harness.runUntil([&] { return harness.client->requests().size() >= count; });
        return settledRequests();
    }

    // Every request so far, once their answers are applied: a marker job behind them on the serial queue
    // posts to the main thread after theirs.
    std::vector<std::string> settledRequests() {
        bool drained = false;
        // The marker runs on the serial queue after every earlier job, and it posts to the main
        // thread after their results, so drained turns true only once those results have run.
        harness.threadQueue->async(
            [executor = harness.executor, &drained] { executor->post([&drained] { drained = true; }); });
        // A false result means runUntil gave up before the marker arrived.
        EXPECT_TRUE(harness.runUntil([&] { return drained; }));
        // takeRequests also clears the client's log, which is why later waits on requests().size()
        // count from zero.
        return harness.takeRequests();
    }

    // Opens the gate from the service's side and wakes the main thread, which waits for tasks only.
    void openAndWake(Gate& gate) {
        gate.open();
        // The empty post matters because the main thread sleeps on the executor's tasks; without
        // it, runUntil would not check the gate again until some other task arrived.
        harness.executor->post([] {});
    }

    OstrinViewModel& model() { return harness.model(); }

    // Holds the model, the client, the clock, the executor and the queue; tests reach the model
    // through model().
    ModelHarness harness;
};

} // namespace

TEST_F(ModelLink, AConnectionPushesTheSessionAndAReconnectionPushesItWithoutTheRestore) {
    ZI3MIDIPreset labelled = dynamicPreset("Labelled", 1);
    labelled.switches[0].name = "Loop";
    labelled.switches[0].color = ZI3SwitchColor::red;
    // The first preset is labelled so the test can tell the session push, which keeps labels, from
    // a selection, which drops them.
    start({labelled, dynamicPreset("Other", 2)});

    // The title reads Connecting as soon as reconnect returns, before any request has run on the
    // queue.
    model().reconnect();
    EXPECT_EQ(model().midiConnectionMenuTitle(), "MIDI \u00B7 ZI3 Connecting\u2026");
    harness.runUntil([&] { return harness.client->requests().size() == 4; });
    // The variants are copied before settledRequests empties the log, because the pushed preset is
    // read from them afterwards.
    const std::vector<ZI3IPCRequest> requests = harness.client->requests();
    EXPECT_EQ(settledRequests(),
              (std::vector<std::string>{"getState", "setPreset", "restoreToggleDefaults", "setDisplay D03"}));
    EXPECT_TRUE(model().serviceConnected());
    EXPECT_EQ(model().connectionState(), ZI3ConnectionState::connected(13));
    EXPECT_EQ(model().midiConnectionMenuTitle(), "MIDI \u00B7 ZI3 Connected");
    EXPECT_EQ(harness.client->connectCalls().size(), 1u);
    // Each connect call asks for 2 retries 0.05 seconds apart.
    EXPECT_EQ(harness.client->connectCalls().front().retries, 2);
    EXPECT_DOUBLE_EQ(harness.client->connectCalls().front().delaySeconds, 0.05);
    // The session's own copy of the preset keeps its names and colours.
    const auto& pushed = std::get<ZI3IPCRequest::SetPreset>(requests[1].value).preset;
    EXPECT_EQ(pushed.switches[0].name, "Loop");
    EXPECT_EQ(pushed.switches[0].color, ZI3SwitchColor::red);

    harness.client->dropConnection();
    harness.runUntil([&] { return !model().serviceConnected(); });
    EXPECT_EQ(model().midiConnectionMenuTitle(), "MIDI \u00B7 ZI3 Disconnected");
    harness.clock->advance(2s);
    // The drop starts the two-second timer. The second push leaves out restoreToggleDefaults,
    // which the first connection already completed.
    EXPECT_EQ(requestsOnceThereAre(3), (std::vector<std::string>{"getState", "setPreset", "setDisplay D03"}));

    // A selection sends the preset without names and colours.
    model().selectPreset(labelled);
    harness.runUntil([&] { return harness.client->requests().size() == 2; });
    const std::vector<ZI3IPCRequest> selection = harness.client->requests();
    EXPECT_EQ(settledRequests(), (std::vector<std::string>{"setPreset", "setDisplay D03"}));
    const auto& sent = std::get<ZI3IPCRequest::SetPreset>(selection.front().value).preset;
    // The name and colour are optional and arrive empty when the preset comes from a selection.
    EXPECT_FALSE(sent.switches[0].name);
    EXPECT_FALSE(sent.switches[0].color);
}

TEST_F(ModelLink, WithoutTheServiceOneQuietAttemptEveryTwoSeconds) {
    start();
    // With the service down every connect call fails, and the test counts those calls against the
    // clock.
    harness.client->setServiceRunning(false);
    model().reconnect();
    EXPECT_TRUE(model().connecting());
    EXPECT_EQ(model().midiConnectionMenuTitle(), "MIDI \u00B7 ZI3 Connecting\u2026");
    harness.runUntil([&] { return !model().connecting(); });
    EXPECT_EQ(model().midiConnectionMenuTitle(), "MIDI \u00B7 ZI3 Disconnected");

    // At 1999 ms the timer has not fired, so only the attempt made by reconnect is counted.
    harness.clock->advance(1999ms);
    EXPECT_FALSE(model().connecting());
    EXPECT_EQ(harness.client->connectCalls().size(), 1u);
    for (std::size_t attempts = 2; attempts <= 4; ++attempts) {
        // Attempt 2 needs one more millisecond to reach 2000 ms; attempts 3 and 4 each need a full
        // 2000 ms, so the count grows by one per period.
        harness.clock->advance(attempts == 2 ? 1ms : 2000ms);
        EXPECT_TRUE(model().connecting());
        harness.runUntil([&] { return !model().connecting(); });
        EXPECT_EQ(harness.client->connectCalls().size(), attempts);
    }
    for (const ScriptedServiceLinkClient::ConnectCall& call : harness.client->connectCalls()) {
        EXPECT_EQ(call.retries, 2);
        EXPECT_DOUBLE_EQ(call.delaySeconds, 0.05);
    }
    EXPECT_FALSE(model().serviceError());
    EXPECT_FALSE(model().appError());
    EXPECT_EQ(model().connectionState(), ZI3ConnectionState::disconnected());
    // Failed attempts raise no error text and send no requests.
    EXPECT_TRUE(harness.client->requests().empty());

    harness.client->setServiceRunning(true);
    harness.clock->advance(2s);
    harness.runUntil([&] { return model().serviceConnected(); });
    // Once connected, the timer's ticks ask nothing.
    requestsOnceThereAre(4);
    harness.clock->advance(10s);
    // Four failed attempts plus the one that succeeded make 5, and ten quiet seconds add none.
    EXPECT_EQ(harness.client->connectCalls().size(), 5u);
}

TEST_F(ModelLink, AnErrorAnswerToTheStateStillCountsAsALink) {
    start();
    harness.client->setResponder([](const ZI3IPCRequest& request) -> std::optional<ZI3IPCResponse> {
        if (holds<ZI3IPCRequest::GetState>(request)) {
            // An error answer to getState leaves the link up but the state unknown, so the display
            // request carries ---- instead.
            return ZI3IPCResponse::error("busy");
        }
        return ScriptedServiceLinkClient::standardAnswer(request);
    });
    model().reconnect();
    EXPECT_EQ(
        requestsOnceThereAre(4),
        (std::vector<std::string>{"getState", "setPreset", "restoreToggleDefaults", "setDisplay ----"}));
    EXPECT_TRUE(model().serviceConnected());
    // connectionState follows the state answer, not the socket, which is why it reads disconnected
    // while serviceConnected is true.
    EXPECT_EQ(model().connectionState(), ZI3ConnectionState::disconnected());
    EXPECT_FALSE(model().serviceError());
}

TEST_F(ModelLink, AnOlderServiceNeedsAnUpdateUntilANewerOneAnswers) {
    start();
    harness.client->setResponder([](const ZI3IPCRequest& request) -> std::optional<ZI3IPCResponse> {
        if (holds<ZI3IPCRequest::RestoreToggleDefaults>(request) ||
            holds<ZI3IPCRequest::ResetCurrentToggles>(request)) {
            // An older service is modelled by answering both toggle requests with this payload
            // error; the model turns it into the needsUpdate text.
            return ZI3IPCResponse::error("Invalid request payload");
        }
        return ScriptedServiceLinkClient::standardAnswer(request);
    });
    model().reconnect();
    // No display from that synchronisation.
    EXPECT_EQ(requestsOnceThereAre(3),
              (std::vector<std::string>{"getState", "setPreset", "restoreToggleDefaults"}));
    EXPECT_TRUE(model().midiServiceNeedsUpdate());
    EXPECT_EQ(model().serviceError(), needsUpdate);

    // Reset Toggles is refused; selections still reach the service.
    model().dismissOperationErrors();
    model().resetToggles();
    EXPECT_EQ(model().serviceError(), needsUpdate);
    EXPECT_FALSE(model().resettingToggles());
    // recallSaved sends nothing either, so only the manual navigation produces the two requests
    // counted below.
    model().recallSaved();
    model().navigateManually(1);
    EXPECT_EQ(requestsOnceThereAre(2), (std::vector<std::string>{"setPreset", "setDisplay D01"}));

    // The updated service answers; the next connection asks again and clears the state.
    harness.client->setResponder(nullptr);
    harness.client->dropConnection();
    harness.runUntil([&] { return !model().serviceConnected(); });
    harness.clock->advance(2s);
    EXPECT_EQ(requestsOnceThereAre(4),
              (std::vector<std::string>{"getState", "setPreset", "restoreToggleDefaults", "setDisplay D01"}));
    // The restore succeeds on the new connection, which clears both the flag and the text.
    EXPECT_FALSE(model().midiServiceNeedsUpdate());
    EXPECT_FALSE(model().serviceError());
}

TEST_F(ModelLink, AnUnansweredRequestDropsTheLinkAndTheNextConnectionPushesAgain) {
    start();
    model().reconnect();
    requestsOnceThereAre(4);
    harness.client->setResponder([](const ZI3IPCRequest& request) -> std::optional<ZI3IPCResponse> {
        if (holds<ZI3IPCRequest::SetSwitch>(request)) {
            // nullopt means no answer at all, which the model treats as a lost link rather than as
            // an error answer.
            return std::nullopt;
        }
        return ScriptedServiceLinkClient::standardAnswer(request);
    });
    model().setVirtualSwitch(2, true);
    harness.runUntil([&] { return model().serviceError().has_value(); });
    EXPECT_EQ(model().serviceError(), "The MIDI service did not respond. Reconnecting\u2026");
    EXPECT_FALSE(model().serviceConnected());
    EXPECT_EQ(model().connectionState(), ZI3ConnectionState::disconnected());
    // Dropped while the link is down.
    model().setVirtualSwitch(3, true);
    EXPECT_EQ(settledRequests(), std::vector<std::string>{"setSwitch 2 down"});

    harness.clock->advance(2s);
    // The restore is not repeated on this reconnection, because the first connection already
    // completed it.
    EXPECT_EQ(requestsOnceThereAre(3), (std::vector<std::string>{"getState", "setPreset", "setDisplay D02"}));
    EXPECT_FALSE(model().serviceError());
}

TEST_F(ModelLink, AServiceThatDropsDuringTheSynchronisationGetsItAgainInFull) {
    start();
    Gate restoreAsked;
    Gate answer;
    harness.client->setResponder([&](const ZI3IPCRequest& request) -> std::optional<ZI3IPCResponse> {
        if (holds<ZI3IPCRequest::RestoreToggleDefaults>(request)) {
            openAndWake(restoreAsked);
            // The responder tells the main thread and then blocks on the request thread, so the
            // test can drop the link while the restore is in flight.
            answer.wait();
        }
        return ScriptedServiceLinkClient::standardAnswer(request);
    });
    model().reconnect();
    ASSERT_TRUE(harness.runUntil([&] { return restoreAsked.isOpen(); }));
    harness.client->dropConnection();
    // The drop comes before the answer is released, so the restore's answer arrives on a closed
    // link and the startup restore counts as failed.
    answer.open();
    harness.runUntil([&] { return model().serviceError().has_value(); });
    EXPECT_EQ(model().serviceError(), "Startup toggle reset failed. Reconnect and use Reset Toggles.");
    EXPECT_EQ(settledRequests(),
              (std::vector<std::string>{"getState", "setPreset", "restoreToggleDefaults"}));

    // The restore is still due, and a preset that is not answered stops the synchronisation.
    harness.client->setResponder([](const ZI3IPCRequest& request) -> std::optional<ZI3IPCResponse> {
        if (holds<ZI3IPCRequest::SetPreset>(request)) {
            return std::nullopt;
        }
        return ScriptedServiceLinkClient::standardAnswer(request);
    });
    // This connection gets the state and the preset; the unanswered preset ends it before the
    // restore that is still due can be sent.
    harness.clock->advance(2s);
    harness.runUntil([&] {
        return model().serviceError() ==
               "Could not load the preset into the MIDI service. Reconnect and retry.";
    });
    EXPECT_EQ(settledRequests(), (std::vector<std::string>{"getState", "setPreset"}));
    EXPECT_FALSE(model().serviceConnected());

    harness.client->setResponder(nullptr);
    // A full synchronisation with the restore shows that the restore stayed due through both
    // failed connections.
    harness.clock->advance(2s);
    EXPECT_EQ(requestsOnceThereAre(4),
              (std::vector<std::string>{"getState", "setPreset", "restoreToggleDefaults", "setDisplay D02"}));
    EXPECT_FALSE(model().serviceError());
}

TEST_F(ModelLink, ThreeSynchronisationRequestsDuringARunCauseExactlyOneMore) {
    start();
    Gate presetAsked;
    Gate answer;
    std::atomic<int> presets = 0;
    harness.client->setResponder([&](const ZI3IPCRequest& request) -> std::optional<ZI3IPCResponse> {
        // Only the first setPreset blocks. The counter is atomic because the responder runs on the
        // request thread.
        if (holds<ZI3IPCRequest::SetPreset>(request) && ++presets == 1) {
            openAndWake(presetAsked);
            answer.wait();
        }
        return ScriptedServiceLinkClient::standardAnswer(request);
    });
    model().reconnect();
    ASSERT_TRUE(harness.runUntil([&] { return presetAsked.isOpen(); }));
    ASSERT_TRUE(model().serviceConnected());
    // Three resumeMIDI calls arrive while the first synchronisation is blocked on its preset.
    for (int request = 0; request < 3; ++request) {
        model().resumeMIDI();
    }
    // The main thread handles all three calls before the blocked preset is answered.
    harness.executor->runUntilIdle();
    answer.open();
    harness.runUntil([&] { return harness.client->requests().size() >= 6; });
    // After the first run, exactly one more setPreset and display follow, with no state query and
    // no restore: the three calls collapse into a single run.
    EXPECT_EQ(settledRequests(), (std::vector<std::string>{"getState", "setPreset", "restoreToggleDefaults",
                                                           "setDisplay D02", "setPreset", "setDisplay D02"}));
}

TEST_F(ModelLink, ARestartThatReturnsWithinEightSecondsEndsQuietly) {
    start();
    model().reconnect();
    requestsOnceThereAre(4);

    model().restartMIDIService();
    EXPECT_TRUE(model().restartingMIDI());
    EXPECT_EQ(model().connectionState(), ZI3ConnectionState::connecting());
    // The restart moves the state to connecting at once, and a second call during the restart adds
    // no second restartService request.
    model().restartMIDIService();
    EXPECT_EQ(requestsOnceThereAre(1), std::vector<std::string>{"restartService"});

    // The service ends its process; the system starts it again a little later.
    harness.client->setServiceRunning(false);
    harness.client->dropConnection();
    harness.runUntil([&] { return !model().serviceConnected(); });
    // During a restart, a dropped link keeps the state at connecting instead of disconnected.
    EXPECT_EQ(model().connectionState(), ZI3ConnectionState::connecting());
    harness.clock->advance(2s);
    harness.runUntil([&] { return !model().connecting(); });
    // A failed attempt at two seconds does not end the restart.
    EXPECT_TRUE(model().restartingMIDI());
    harness.client->setServiceRunning(true);
    harness.clock->advance(2s);
    EXPECT_EQ(requestsOnceThereAre(3), (std::vector<std::string>{"getState", "setPreset", "setDisplay D02"}));
    EXPECT_FALSE(model().restartingMIDI());
    EXPECT_FALSE(model().serviceError());
    // The service returns within the window, so the restart ends with no restore and no error.
    EXPECT_EQ(model().connectionState(), ZI3ConnectionState::connected(13));

    // A second restart at once: the first one's watchdog stays silent when its time comes, the
    // second one's speaks at its own.
    model().restartMIDIService();
    EXPECT_EQ(requestsOnceThereAre(1), std::vector<std::string>{"restartService"});
    harness.client->setServiceRunning(false);
    harness.client->dropConnection();
    harness.runUntil([&] { return !model().serviceConnected(); });
    // 4 seconds had already passed since the first restart, so 4001 ms takes its watchdog past
    // eight seconds, and it stays silent; the second restart's watchdog comes due only after the
    // next 4000 ms.
    harness.clock->advance(4001ms);
    harness.runUntil([&] { return !model().connecting(); });
    EXPECT_TRUE(model().restartingMIDI());
    EXPECT_FALSE(model().serviceError());
    harness.clock->advance(4000ms);
    EXPECT_FALSE(model().restartingMIDI());
    EXPECT_EQ(model().serviceError(), "The MIDI service did not return after restarting.");
    harness.runUntil([&] { return !model().connecting(); });
}

TEST_F(ModelLink, ARestartThatDoesNotReturnIsReportedAfterEightSeconds) {
    start();
    model().reconnect();
    requestsOnceThereAre(4);
    model().restartMIDIService();
    requestsOnceThereAre(1);
    harness.client->setServiceRunning(false);
    harness.client->dropConnection();
    harness.runUntil([&] { return !model().serviceConnected(); });

    harness.clock->advance(7999ms);
    harness.runUntil([&] { return !model().connecting(); });
    EXPECT_TRUE(model().restartingMIDI());
    EXPECT_FALSE(model().serviceError());
    // 7999 ms leaves the restart running; one more millisecond reaches eight seconds and the
    // watchdog ends it.
    harness.clock->advance(1ms);
    EXPECT_FALSE(model().restartingMIDI());
    EXPECT_EQ(model().connectionState(), ZI3ConnectionState::disconnected());
    EXPECT_EQ(model().serviceError(), "The MIDI service did not return after restarting.");
    harness.runUntil([&] { return !model().connecting(); });

    // A later return still clears the text.
    harness.client->setServiceRunning(true);
    harness.clock->advance(2s);
    harness.runUntil([&] { return model().serviceConnected(); });
    EXPECT_FALSE(model().serviceError());
}

TEST_F(ModelLink, ARestartRefusedByTheServiceOrWithoutALinkEndsAtOnce) {
    start();
    // Without a link the restart fails at once and no restarting state is entered.
    model().restartMIDIService();
    EXPECT_EQ(model().serviceError(), "The MIDI service is not connected.");
    EXPECT_FALSE(model().restartingMIDI());

    model().reconnect();
    requestsOnceThereAre(4);
    harness.client->setResponder([](const ZI3IPCRequest& request) -> std::optional<ZI3IPCResponse> {
        if (holds<ZI3IPCRequest::RestartService>(request)) {
            return ZI3IPCResponse::error("Restart is available only for the installed MIDI service.");
        }
        return ScriptedServiceLinkClient::standardAnswer(request);
    });
    model().restartMIDIService();
    // The refusal text comes with the service's answer, so nothing is shown just after the call.
    EXPECT_FALSE(model().serviceError());
    harness.runUntil([&] { return !model().restartingMIDI(); });
    EXPECT_EQ(model().serviceError(), "Restart is available only for the installed MIDI service.");
    EXPECT_EQ(model().connectionState(), ZI3ConnectionState::disconnected());
    // Its watchdog stays silent.
    harness.clock->advance(9s);
    EXPECT_EQ(model().serviceError(), "Restart is available only for the installed MIDI service.");
}

TEST_F(ModelLink, ToggleActionsRunOneAtATimeAndReportTheirOwnTexts) {
    start();
    model().reconnect();
    requestsOnceThereAre(4);
    Gate answer;
    // The responder reads reply when its request runs, so each assignment below chooses the answer
    // to the next toggle action.
    std::optional<ZI3IPCResponse> reply = ZI3IPCResponse(ZI3IPCResponse::Success{});
    harness.client->setResponder([&](const ZI3IPCRequest& request) -> std::optional<ZI3IPCResponse> {
        if (holds<ZI3IPCRequest::ResetCurrentToggles>(request) ||
            holds<ZI3IPCRequest::RecallCurrentPreset>(request)) {
            answer.wait();
            return reply;
        }
        return ScriptedServiceLinkClient::standardAnswer(request);
    });
    model().resetToggles();
    EXPECT_TRUE(model().resettingToggles());
    model().recallSaved();
    model().resetToggles();
    // While the reset is in flight, the recall and a second reset are refused, so only one
    // resetCurrentToggles request reaches the service.
    EXPECT_FALSE(model().recallingSaved());
    answer.open();
    harness.runUntil([&] { return !model().resettingToggles(); });
    EXPECT_EQ(settledRequests(), std::vector<std::string>{"resetCurrentToggles"});
    EXPECT_FALSE(model().serviceError());

    // A pong is no answer to a toggle action; the text differs from that of a lost request.
    reply = ZI3IPCResponse(ZI3IPCResponse::Pong{});
    model().recallSaved();
    harness.runUntil([&] { return !model().recallingSaved(); });
    // A pong gives the did-not-respond text, yet the link stays up: the error answer after it
    // still reaches the service.
    EXPECT_EQ(model().serviceError(), "The MIDI service did not respond. Reconnect and retry.");
    reply = ZI3IPCResponse::error("Toggle reset failed.");
    model().resetToggles();
    harness.runUntil([&] { return !model().resettingToggles(); });
    // An error answer's own text becomes the service error.
    EXPECT_EQ(model().serviceError(), "Toggle reset failed.");
    EXPECT_TRUE(model().serviceConnected());
}

TEST_F(ModelLink, UnexpectedAnswersToTheSessionAreRefused) {
    start();
    harness.client->setResponder([](const ZI3IPCRequest& request) -> std::optional<ZI3IPCResponse> {
        if (holds<ZI3IPCRequest::SetPreset>(request)) {
            // A pong to setPreset during synchronisation counts as a failed preset load and ends
            // the sequence before the restore.
            return ZI3IPCResponse(ZI3IPCResponse::Pong{});
        }
        return ScriptedServiceLinkClient::standardAnswer(request);
    });
    model().reconnect();
    harness.runUntil([&] { return model().serviceError().has_value(); });
    EXPECT_EQ(model().serviceError(),
              "Could not load the preset into the MIDI service. Reconnect and retry.");
    EXPECT_EQ(settledRequests(), (std::vector<std::string>{"getState", "setPreset"}));
    // A pong to a request sent without waiting is ignored.
    model().setVirtualSwitch(1, true);
    EXPECT_EQ(settledRequests(), std::vector<std::string>{"setSwitch 1 down"});
    // The link stays connected here, unlike after an unanswered preset, which drops it.
    EXPECT_TRUE(model().serviceConnected());
}

namespace {

// A stream of telemetry from the link's reader thread: switch events and dispatched messages numbered
// from 1, with a pause of a millisecond after every `pauseEvery` pairs (0: none).
constexpr int streamLength = 300;

std::thread streamTelemetry(ModelHarness& harness, int pauseEvery) {
    // The thread holds the harness by reference, so the caller must join it before the harness
    // goes.
    return std::thread([&harness, pauseEvery] {
        for (int number = 1; number <= streamLength; ++number) {
            // The switch number is 1 + number % 9, the second argument is true for odd numbers and
            // the third is true for multiples of 3; number 300 gives switch 4, false, true.
            harness.client->emitTelemetry(switchEvent(1 + number % 9, number % 2 == 1, number % 3 == 0));
            // Each message's text ends with #number, which is how the checks below read the
            // stream's order and its last message.
            harness.client->emitTelemetry(dispatched({0xB0, 20, 127}, "#" + std::to_string(number), 1));
            if (pauseEvery > 0 && number % pauseEvery == 0) {
                std::this_thread::sleep_for(1ms);
            }
        }
    });
}

bool streamsLastIsApplied(OstrinViewModel& model) {
    const auto& events = model.liveState().events();
    // The monitor list is newest first, so a front entry ending in #300 means the last message has
    // been applied.
    return !events.empty() && events.front().text.ends_with("#" + std::to_string(streamLength));
}

// The whole stream was applied in order: the monitor ends on its last 25 messages, newest first, and the
// switch states on its last events.
void expectStreamApplied(OstrinViewModel& model) {
    const std::vector<OstrelMonitorEvent>& events = model.liveState().events();
    ASSERT_EQ(events.size(), 25u);
    for (std::size_t line = 0; line < events.size(); ++line) {
        // Entry line must end with #(300 - line), so entry 0 is #300 and entry 24 is #276.
        EXPECT_TRUE(events[line].text.ends_with("#" + std::to_string(streamLength - static_cast<int>(line))));
    }
    // Switch 1 + 300 % 9 = 4 was last set by message 300, with false and true.
    EXPECT_EQ(model.switchStates().at(1 + streamLength % 9), (OstrelSwitchState{false, true}));
}

} // namespace

TEST_F(ModelLink, TelemetryFromTheReaderThreadIsAppliedInOrder) {
    start();
    model().reconnect();
    requestsOnceThereAre(4);
    std::thread reader = streamTelemetry(harness, 0);
    // runUntil stops once #300 shows; the join and runUntilIdle that follow apply anything posted
    // after it before the full check.
    EXPECT_TRUE(harness.runUntil([&] { return streamsLastIsApplied(model()); }));
    reader.join();
    harness.executor->runUntilIdle();
    expectStreamApplied(model());
}

// Handed over once per frame of the display, a fast stream from the reader thread is applied whole and
// in order, its last event too, while the main thread wakes only on the frame's timer.
TEST_F(ModelLink, TelemetryHandedOverOncePerFrameIsAppliedWholeAndInOrder) {
    OstrinModelOptions options = ModelHarness::options();
    // Setting telemetryInterval turns on batching, so the reader's events are handed over on a
    // frame timer driven by the manual clock.
    options.telemetryInterval = LinkInbox::defaultInterval;
    harness.start(options);
    model().reconnect();
    requestsOnceThereAre(4);
    std::thread reader = streamTelemetry(harness, 50);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Each round runs the posted tasks, moves the clock one frame to fire the hand-over, and
    // sleeps 1 ms so the reader can progress; patience bounds the loop.
    while (!streamsLastIsApplied(model()) && std::chrono::steady_clock::now() < deadline) {
        harness.executor->runUntilIdle();
        harness.clock->advance(LinkInbox::defaultInterval);
        std::this_thread::sleep_for(1ms);
    }
    reader.join();
    EXPECT_TRUE(streamsLastIsApplied(model()));
    expectStreamApplied(model());
    // Once the stream has stopped, a quiet frame ends the batching: nothing waits for the main thread.
    harness.clock->advance(LinkInbox::defaultInterval * 2);
    harness.executor->runUntilIdle();
    EXPECT_EQ(harness.executor->pendingCount(), 0U);
}

TEST_F(ModelLink, ReleasingTheModelNeverWaitsForARequest) {
    Gate queueGone;
    std::thread::id goneOn;
    // The custom deleter records the thread that destroys the queue and opens a gate, so the test
    // can see where the last owner let go.
    harness.threadQueue =
        std::shared_ptr<ThreadRequestQueue>(new ThreadRequestQueue(), [&](ThreadRequestQueue* queue) {
            delete queue;
            goneOn = std::this_thread::get_id();
            queueGone.open();
        });
    start();
    model().reconnect();
    requestsOnceThereAre(4);

    Gate asked;
    Gate answer;
    std::atomic<bool> answeredInTime = false;
    harness.client->setResponder([&](const ZI3IPCRequest& request) -> std::optional<ZI3IPCResponse> {
        if (holds<ZI3IPCRequest::SetSwitch>(request)) {
            asked.open();
            // answeredInTime records whether the answer gate opened before its wait gave up.
            answeredInTime = answer.wait();
        }
        return ScriptedServiceLinkClient::standardAnswer(request);
    });
    model().setVirtualSwitch(4, true);
    model().setVirtualSwitch(4, false);
    // Two switch requests are queued: the first blocks in the responder and the second waits
    // behind it.
    ASSERT_TRUE(asked.wait());

    // The model and the test give up the queue; the waiting jobs are the last to hold it.
    harness.threadQueue.reset();
    harness.release();
    // The test and the model both drop their references before the answer is released, so release
    // returns while a request is still blocked.
    answer.open();
    ASSERT_TRUE(queueGone.wait());
    EXPECT_TRUE(answeredInTime);
    // The last reference went away on the request thread, not on the test's thread.
    EXPECT_NE(goneOn, std::this_thread::get_id());
    // What the jobs handed back finds no model and is dropped; the release had ended the connection, so
    // the second request was never sent.
    harness.executor->runUntilIdle();
    EXPECT_EQ(describe(harness.client->requests()).back(), "setSwitch 4 down");
    EXPECT_FALSE(harness.client->isConnected());
}
