#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class UpdateInstallSession;

// The update engine's own small window for one installation: the version, "Download and Install",
// "Cancel", the download's progress and how it ended. Closing it cancels what can still be cancelled;
// a cancel leaves MIDI paused until the user resumes it.
class OstrelUpdateInstallWindow final : public QWidget {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Tambrook MIDI Update");

    explicit OstrelUpdateInstallWindow(std::shared_ptr<UpdateInstallSession> session,
                                       QWidget* parent = nullptr);
    ~OstrelUpdateInstallWindow() override;

    // Shows the session's window: brings the one in `window` forward when it is this session's, else
    // closes it and opens a new one there.
    static void present(QPointer<OstrelUpdateInstallWindow>& window,
                        std::shared_ptr<UpdateInstallSession> session);

    const std::shared_ptr<UpdateInstallSession>& session() const { return m_session; }
    QLabel* versionLabel() const { return m_version; }
    QLabel* messageLabel() const { return m_message; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* installButton() const { return m_install; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    std::shared_ptr<UpdateInstallSession> m_session;
    QLabel* m_version;
    QLabel* m_message;
    QProgressBar* m_progress;
    QPushButton* m_install;
    QPushButton* m_cancel;
};
