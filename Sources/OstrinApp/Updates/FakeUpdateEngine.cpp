/*
 * Every engine made by the factory counts the calls it gets into a Record shared with the test and
 * points current at itself. A test uses deliver to report outcomes to the delegate as the real
 * engine would.
 */
#include "Updates/FakeUpdateEngine.h"

FakeUpdateEngine::FakeUpdateEngine(UpdateEngineDelegate& delegate, std::shared_ptr<Record> record)
    : m_delegate(delegate), m_record(std::move(record)) {
    ++m_record->created;
    m_record->current = this;
}

// current is cleared only if it still names this engine, so destroying an older engine after a
// newer one was made leaves the newer one recorded.
FakeUpdateEngine::~FakeUpdateEngine() {
    if (m_record->current == this) {
        m_record->current = nullptr;
    }
}

UpdateEngineFactory FakeUpdateEngine::factory(std::shared_ptr<Record> record) {
    // Each engine gets a copy of the same shared Record; the settings are ignored.
    return [record = std::move(record)](UpdateEngineDelegate& delegate,
                                        const OstrelUpdateSettings&) -> std::unique_ptr<UpdateEngine> {
        return std::make_unique<FakeUpdateEngine>(delegate, record);
    };
}

bool FakeUpdateEngine::canCheckForUpdates() const {
    return m_record->canCheck;
}

void FakeUpdateEngine::probe() {
    ++m_record->probes;
}

void FakeUpdateEngine::installUpdate() {
    ++m_record->installs;
}

void FakeUpdateEngine::shutDown() {
    ++m_record->shutDowns;
}

void FakeUpdateEngine::deliver(const UpdateOutcome& outcome) {
    m_delegate.updateEngineFinished(outcome);
}
