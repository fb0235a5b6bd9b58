#pragma once

#include "Updates/MainThreadExecutor.h"

#include <memory>

class QObject;

// Posts to the thread that creates the executor (the main thread, which runs Qt's event loop) as
// queued calls. Tasks posted before the executor goes still run, so each holds what it needs weakly.
class QtMainThreadExecutor final : public MainThreadExecutor {
public:
    QtMainThreadExecutor();
    ~QtMainThreadExecutor() override;
    QtMainThreadExecutor(const QtMainThreadExecutor&) = delete;
    QtMainThreadExecutor& operator=(const QtMainThreadExecutor&) = delete;

    void post(std::function<void()> task) override;

private:
    QObject* m_context;
};
