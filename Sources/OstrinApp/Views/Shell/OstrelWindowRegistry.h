#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>

// The identifiers of the application's windows.
namespace OstrelWindowID {
inline const QString main = QStringLiteral("main");
inline const QString about = QStringLiteral("about");
inline const QString manual = QStringLiteral("manual");
inline const QString problemReport = QStringLiteral("problem-report");
inline const QString updates = QStringLiteral("updates");
} // namespace OstrelWindowID

// The application's windows, one of each: opening a window that is open brings it forward instead of
// making a second. A window is made anew from its factory when it is opened after it was closed;
// closing deletes it. Main thread only.
class OstrelWindowRegistry final : public QObject {
    Q_OBJECT

public:
    // Makes a window's widget; the registry gives it its title, shows it and deletes it when it closes.
    using Factory = std::function<QWidget*()>;

    explicit OstrelWindowRegistry(QObject* parent = nullptr);
    // Deletes the windows still open.
    ~OstrelWindowRegistry() override;

    void add(const QString& id, const QString& title, Factory factory);

    // Opens the window, or brings the open one forward, and activates it. Nothing for an unknown id.
    QWidget* open(const QString& id);

    // The open window; nothing when it is closed.
    QWidget* window(const QString& id) const;

    QStringList ids() const;

signals:
    // A window was made (not when an open one is brought forward).
    void created(const QString& id, QWidget* window);

private:
    struct Entry {
        QString title;
        Factory factory;
        QPointer<QWidget> window;
    };
    std::map<QString, Entry> m_entries;
};
