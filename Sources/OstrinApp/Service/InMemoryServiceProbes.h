#pragma once

#include "Service/ServiceProbes.h"

#include <functional>
#include <map>
#include <mutex>

// The probes over a table of files held in memory, with the query and the ping answered as the test
// says. Counts the queries and pings asked for. Any thread.
class InMemoryServiceProbes final : public ServiceProbes {
public:
    struct File {
        std::string contents;
        ServiceFileEntry entry{ServiceFileEntry::Kind::regular, 0, 0644};
        bool executable = false;
        // Only for an entry of kind symbolicLink.
        std::string linkTarget;
    };
    using QueryAnswer = std::function<std::optional<int>()>;

    void setFile(const std::string& path, File file);
    void removeFile(const std::string& path);
    // Called for every query, with no lock held, so it may block to hold a refresh back. Without
    // one, every query exits with status 0.
    void setQueryAnswer(QueryAnswer answer);
    void setPingAnswer(bool answers);
    int queryCount() const;
    int pingCount() const;

    bool isExecutable(const std::string& path) const override;
    bool exists(const std::string& path) const override;
    std::optional<ServiceFileEntry> entry(const std::string& path) const override;
    std::optional<std::string> linkTarget(const std::string& path) const override;
    bool read(const std::string& path, const ReadSink& sink) const override;
    std::optional<int> run(const std::string& program, const std::vector<std::string>& arguments,
                           std::chrono::milliseconds timeout) const override;
    bool answersPing(const std::string& socketPath, std::chrono::milliseconds timeout) const override;

private:
    std::optional<File> file(const std::string& path) const;

    mutable std::mutex m_lock;
    std::map<std::string, File> m_files; // guarded by m_lock
    QueryAnswer m_queryAnswer;           // guarded by m_lock
    bool m_answersPing = false;          // guarded by m_lock
    mutable int m_queries = 0;           // guarded by m_lock
    mutable int m_pings = 0;             // guarded by m_lock
};
