#pragma once

#include "Updates/UpdateEngine.h"

#include <memory>

// An engine that a test drives: it counts what it is asked to do and says whether a check may start
// as the test sets; the test delivers the outcomes and asks the delegate the engine's questions.
// Main thread only.
class FakeUpdateEngine final : public UpdateEngine {
public:
    // What the engines that a factory made were asked; shared, so that the test keeps it after the
    // controller has released its engine.
    struct Record {
        int created = 0;
        int probes = 0;
        int installs = 0;
        int shutDowns = 0;
        bool canCheck = true;
        FakeUpdateEngine* current = nullptr;
    };

    FakeUpdateEngine(UpdateEngineDelegate& delegate, std::shared_ptr<Record> record);
    ~FakeUpdateEngine() override;

    // A factory whose engines all report to the record.
    static UpdateEngineFactory factory(std::shared_ptr<Record> record);

    bool canCheckForUpdates() const override;
    void probe() override;
    void installUpdate() override;
    void shutDown() override;

    // Reports the outcome to the delegate as the real engine would, on the calling (main) thread.
    void deliver(const UpdateOutcome& outcome);
    UpdateEngineDelegate& delegate() const noexcept { return m_delegate; }

private:
    UpdateEngineDelegate& m_delegate;
    std::shared_ptr<Record> m_record;
};
