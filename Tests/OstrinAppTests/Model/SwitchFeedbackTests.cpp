/*
 * Tests OstrelSwitchStateStore's per-switch feedback publishers. A subscriber first gets the
 * current pressed and lit value, then only real changes to its own index. A missing entry reads as
 * up and unlit, and delivery ends when the subscription's QObject context is destroyed. text
 * renders each value as "pressed" or "up" plus "+lit", so a subscriber's log can be compared as
 * strings.
 */
#include "Model/OstrelSwitchFeedback.h"
#include "Model/OstrelSwitchStateStore.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string text(const OstrelSwitchFeedback& feedback) {
    return std::string(feedback.pressed ? "pressed" : "up") + (feedback.lightOn ? "+lit" : "");
}

// A subscriber's log of the values it was handed.
struct Subscriber {
    // Destroyed with the Subscriber, which ends its subscription.
    QObject context;
    std::vector<std::string> received;

    void follow(const OstrelSwitchStateStore& store, std::int64_t index) {
        store.feedbackPublisher(index).subscribe(
            &context, [this](const OstrelSwitchFeedback& feedback) { received.push_back(text(feedback)); });
    }
};

} // namespace

TEST(SwitchFeedback, HandsTheCurrentValueFirstThenOnlyChangesOfItsOwnSwitch) {
    OstrelSwitchStateStore store;
    store.setStates(OstrelSwitchStateStore::allOff());
    store.setState(3, {false, true});
    Subscriber subscriber;
    subscriber.follow(store, 3);
    EXPECT_EQ(subscriber.received, (std::vector<std::string>{"up+lit"}));

    store.setState(4, {true, true});  // another switch
    store.setState(3, {false, true}); // the same pair again
    // Writing back an unchanged map publishes nothing.
    store.setStates(store.states());  // every switch written, none changed
    EXPECT_EQ(subscriber.received.size(), 1u);

    store.setState(3, {true, true});
    store.setState(3, {false, false});
    EXPECT_EQ(subscriber.received, (std::vector<std::string>{"up+lit", "pressed+lit", "up"}));
}

TEST(SwitchFeedback, AMissingEntryReadsUpAndUnlit) {
    OstrelSwitchStateStore store;
    Subscriber subscriber;
    subscriber.follow(store, 7);
    EXPECT_EQ(subscriber.received, (std::vector<std::string>{"up"}));
    EXPECT_EQ(store.feedbackPublisher(42).current(), OstrelSwitchFeedback{});

    store.setState(7, {true, false});
    // The entry goes away: the switch reads up and unlit again.
    store.setStates({});
    EXPECT_EQ(subscriber.received, (std::vector<std::string>{"up", "pressed", "up"}));
}

TEST(SwitchFeedback, StopsWithItsContext) {
    OstrelSwitchStateStore store;
    std::vector<std::string> received;
    {
        QObject context;
        store.feedbackPublisher(1).subscribe(&context, [&received](const OstrelSwitchFeedback& feedback) {
            received.push_back(text(feedback));
        });
        store.setState(1, {true, true});
    }
    // The context was destroyed at the closing brace, so this change is not delivered.
    store.setState(1, {false, false});
    EXPECT_EQ(received, (std::vector<std::string>{"up", "pressed+lit"}));
}
