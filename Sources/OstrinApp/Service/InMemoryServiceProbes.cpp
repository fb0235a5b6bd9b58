/*
 * File probes are served from a map keyed by path, each lookup copying the File out under the lock
 * so that later checks read that copy. The query and ping only count calls and give back what the
 * test set. The query answer is copied under the lock and called outside it, so an answer that
 * blocks stalls no other probe.
 */
#include "Service/InMemoryServiceProbes.h"

void InMemoryServiceProbes::setFile(const std::string& path, File file) {
    const std::lock_guard guard(m_lock);
    // Replaces any file already held at the path.
    m_files[path] = std::move(file);
}

void InMemoryServiceProbes::removeFile(const std::string& path) {
    const std::lock_guard guard(m_lock);
    m_files.erase(path);
}

void InMemoryServiceProbes::setQueryAnswer(QueryAnswer answer) {
    const std::lock_guard guard(m_lock);
    m_queryAnswer = std::move(answer);
}

void InMemoryServiceProbes::setPingAnswer(bool answers) {
    const std::lock_guard guard(m_lock);
    m_answersPing = answers;
}

int InMemoryServiceProbes::queryCount() const {
    const std::lock_guard guard(m_lock);
    return m_queries;
}

int InMemoryServiceProbes::pingCount() const {
    const std::lock_guard guard(m_lock);
    return m_pings;
}

std::optional<InMemoryServiceProbes::File> InMemoryServiceProbes::file(const std::string& path) const {
    const std::lock_guard guard(m_lock);
    const auto found = m_files.find(path);
    return found == m_files.end() ? std::nullopt : std::optional<File>(found->second);
}

bool InMemoryServiceProbes::isExecutable(const std::string& path) const {
    // A file counts only if its entry is regular and it is marked executable; a symbolicLink entry
    // is never executable here, whatever its flag says.
    const std::optional<File> found = file(path);
    return found && found->entry.kind == ServiceFileEntry::Kind::regular && found->executable;
}

bool InMemoryServiceProbes::exists(const std::string& path) const {
    return file(path).has_value();
}

std::optional<ServiceFileEntry> InMemoryServiceProbes::entry(const std::string& path) const {
    const std::optional<File> found = file(path);
    return found ? std::optional<ServiceFileEntry>(found->entry) : std::nullopt;
}

std::optional<std::string> InMemoryServiceProbes::linkTarget(const std::string& path) const {
    const std::optional<File> found = file(path);
    // Only a symbolicLink entry yields a target; a regular entry with linkTarget set still gives
    // nothing.
    if (!found || found->entry.kind != ServiceFileEntry::Kind::symbolicLink) {
        return std::nullopt;
    }
    return found->linkTarget;
}

bool InMemoryServiceProbes::read(const std::string& path, const ReadSink& sink) const {
    const std::optional<File> found = file(path);
    if (!found || found->entry.kind != ServiceFileEntry::Kind::regular) {
        return false;
    }
    // The whole contents go to the sink in one span; an empty string still calls it once with zero
    // bytes.
    sink(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(found->contents.data()),
                                       found->contents.size()));
    return true;
}

std::optional<int> InMemoryServiceProbes::run(const std::string&, const std::vector<std::string>&,
                                              std::chrono::milliseconds) const {
    QueryAnswer answer;
    {
        const std::lock_guard guard(m_lock);
        ++m_queries;
        answer = m_queryAnswer;
    }
    // Without an answer the query exits with status 0; whatever an answer returns, nothing
    // included, is passed through as it is.
    return answer ? answer() : std::optional<int>(0);
}

bool InMemoryServiceProbes::answersPing(const std::string&, std::chrono::milliseconds) const {
    const std::lock_guard guard(m_lock);
    ++m_pings;
    return m_answersPing;
}
