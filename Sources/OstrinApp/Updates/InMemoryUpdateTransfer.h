#pragma once

#include "Updates/UpdateTransfer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

// Answers fetches from a table held in memory, with the size cap, the status rule and the cancel of
// the real transfer; an address not in the table answers 404. Fetches can be held back until the test
// releases them or they are cancelled. Records every address asked for. Any thread.
class InMemoryUpdateTransfer final : public UpdateTransfer {
public:
    struct Response {
        std::string body;
        long status = 200;
    };

    void setResponse(const std::string& address, Response response);
    // While held, every fetch waits, at most 20 s, until release() or its cancel.
    void hold();
    void release();
    // Waits, at most until the time-out, until this many fetches are held back; returns whether they are.
    bool waitUntilWaiting(int count, std::chrono::milliseconds timeout) const;
    std::vector<std::string> requestedAddresses() const;

    void fetch(const UpdateTransferRequest& request, const Sink& sink, const Progress& progress,
               const std::atomic<bool>& cancelled) const override;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::map<std::string, Response> m_responses;  // guarded by m_lock
    bool m_held = false;                          // guarded by m_lock
    mutable int m_waiting = 0;                    // guarded by m_lock
    mutable std::vector<std::string> m_requested; // guarded by m_lock
};
