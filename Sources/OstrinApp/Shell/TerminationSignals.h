#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <memory>

// SIGTERM and SIGINT as a Qt signal on the main thread. The handler only writes the signal number to
// a pipe (the one thing a signal handler may safely do); the main loop reads it and emits received(),
// so that the quit rule runs there like any other quit.
//
// One instance at a time: the handler finds the pipe through a process-wide descriptor. Destroying it
// puts the earlier handlers back.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

signals:
    void received(int signalNumber);

private:
    void readPipe();

    int m_readEnd = -1;
    int m_writeEnd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previousTerminate {};
    struct sigaction m_previousInterrupt {};
};
