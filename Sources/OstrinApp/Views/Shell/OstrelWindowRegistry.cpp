/*
 * Maps each identifier to a title, a factory and a QPointer to the window the factory made. open
 * calls the factory whenever that pointer is null: before the first open, and after
 * WA_DeleteOnClose has deleted the window on close. It then shows, raises and activates the
 * window.
 */
#include "Shell/OstrelWindowRegistry.h"

#include <utility>

OstrelWindowRegistry::OstrelWindowRegistry(QObject* parent) : QObject(parent) {}

OstrelWindowRegistry::~OstrelWindowRegistry() {
    // A closed window's pointer is already null, so only windows that are still open are deleted
    // here.
    for (auto& [id, entry] : m_entries) {
        delete entry.window.data();
    }
}

void OstrelWindowRegistry::add(const QString& id, const QString& title, Factory factory) {
    // Adding an identifier again replaces its whole entry, including the pointer to its window.
    m_entries[id] = Entry{title, std::move(factory), nullptr};
}

QWidget* OstrelWindowRegistry::open(const QString& id) {
    const auto found = m_entries.find(id);
    if (found == m_entries.end()) {
        return nullptr;
    }
    Entry& entry = found->second;
    const bool made = entry.window.isNull();
    if (made) {
        QWidget* window = entry.factory();
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(entry.title);
        entry.window = window;
    }
    QWidget* window = entry.window;
    if (made) {
        // created is emitted before the first show, so a listener can finish setting up the window
        // before it appears.
        emit created(id, window);
    }
    if (window->isMinimized()) {
        // A minimised window has to be restored; show alone would leave it minimised.
        window->showNormal();
    } else {
        window->show();
    }
    window->raise();
    window->activateWindow();
    return window;
}

QWidget* OstrelWindowRegistry::window(const QString& id) const {
    const auto found = m_entries.find(id);
    return found == m_entries.end() ? nullptr : found->second.window.data();
}

QStringList OstrelWindowRegistry::ids() const {
    QStringList result;
    // std::map keeps its keys sorted, so the list comes out in identifier order.
    for (const auto& [id, entry] : m_entries) {
        result.append(id);
    }
    return result;
}
