#include "Shell/OstrelQuitController.h"

#include <utility>

struct OstrelQuitController::State {
    std::function<void()> terminate;
    FinishSaving finishSaving;
    // Counts the requests that went to the hook; an answer counts only for the one it was asked for.
    unsigned long long request = 0;
    bool waiting = false;
};

OstrelQuitController::OstrelQuitController(std::function<void()> terminate)
    : m_state(std::make_shared<State>()) {
    m_state->terminate = std::move(terminate);
}

OstrelQuitController::~OstrelQuitController() = default;

void OstrelQuitController::setFinishSaving(FinishSaving hook) {
    m_state->finishSaving = std::move(hook);
}

void OstrelQuitController::requestQuit() {
    if (m_state->waiting) {
        return;
    }
    if (!m_state->finishSaving) {
        m_state->terminate();
        return;
    }
    m_state->waiting = true;
    const unsigned long long request = ++m_state->request;
    // The answer may come after the controller is gone (the application already ending): then it is
    // dropped. A hook that answers twice is heard once.
    m_state->finishSaving([weakState = std::weak_ptr<State>(m_state), request](bool mayQuit) {
        const std::shared_ptr<State> state = weakState.lock();
        if (!state || !state->waiting || state->request != request) {
            return;
        }
        state->waiting = false;
        if (mayQuit) {
            state->terminate();
        }
    });
}

bool OstrelQuitController::isWaiting() const noexcept {
    return m_state->waiting;
}
