/*
 * Shows one UpdateInstallSession in a small fixed-width window. The constructor builds the labels,
 * progress bar and buttons, forwards clicks to the session, and registers refresh() as the
 * session's observer; the destructor clears that observer. refresh() reads the session's phase,
 * message, allowed actions and byte counts and sets the controls from them, and a cancelled phase
 * closes the window on a later turn of the event loop. present() keeps one window per session in
 * the caller's QPointer. Closing cancels the session, and WA_DeleteOnClose deletes the window
 * afterwards.
 */
#include "Updates/OstrelUpdateInstallWindow.h"

#include "Style/OstrelFonts.h"
#include "Style/OstrelVisualStyle.h"
#include "Updates/OstrelUpdatePalette.h"
#include "Updates/UpdateInstallSession.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>

namespace {

constexpr int margin = 20;
constexpr int spacing = 12;
constexpr int windowWidth = 380;
constexpr double headingSize = 15;

using Phase = UpdateInstallSession::Phase;

// The phases with fixed wording show that wording. The installed, failed and cancelled phases show
// the session's own message.
QString messageFor(const UpdateInstallSession& session) {
    switch (session.phase()) {
    case Phase::ready:
        return QStringLiteral("The update is downloaded, checked and installed with an administrator's "
                              "password.");
    case Phase::downloading:
        return QStringLiteral("Downloading\u2026");
    case Phase::installing:
        return QStringLiteral("Installing\u2026");
    case Phase::installed:
    case Phase::failed:
    case Phase::cancelled:
        break;
    }
    return QString::fromStdString(session.message());
}

} // namespace

OstrelUpdateInstallWindow::OstrelUpdateInstallWindow(std::shared_ptr<UpdateInstallSession> session,
                                                     QWidget* parent)
    : QWidget(parent), m_session(std::move(session)) {
    setWindowTitle(title);
    // Deleted once closed, which present()'s QPointer then sees as null.
    setAttribute(Qt::WA_DeleteOnClose);
    setPalette(OstrelUpdatePalette::dark(palette()));
    setFixedWidth(windowWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    // The window is held at its layout's size hint, so its height follows the number of lines in
    // the message.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_version = new QLabel(QStringLiteral("Tambrook MIDI %1 (%2)")
                               .arg(QString::fromStdString(m_session->displayVersion()),
                                    QString::fromStdString(m_session->build())),
                           this);
    m_version->setTextFormat(Qt::PlainText);
    m_version->setFont(OstrelFonts::system(headingSize, QFont::Bold, *m_version));
    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);

    auto* buttons = new QHBoxLayout;
    m_install = new QPushButton(QStringLiteral("Download and Install"), this);
    m_install->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_install);

    layout->addWidget(m_version);
    layout->addWidget(m_message);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);

    // The session goes with the engine; the buttons act on this session only.
    const std::weak_ptr<UpdateInstallSession> weakSession = m_session;
    // Each click locks the weak pointer and does nothing if the session is gone.
    connect(m_install, &QPushButton::clicked, this, [weakSession] {
        if (const auto target = weakSession.lock()) {
            target->downloadAndInstall();
        }
    });
    connect(m_cancel, &QPushButton::clicked, this, [weakSession] {
        if (const auto target = weakSession.lock()) {
            target->cancel();
        }
    });
    // The observer captures a QPointer rather than the raw window, so a call after the window is
    // deleted does nothing. The destructor also clears the observer.
    m_session->setObserver([window = QPointer<OstrelUpdateInstallWindow>(this)] {
        if (window) {
            window->refresh();
        }
    });
    // Sets the controls for whatever phase the session is already in.
    refresh();
}

OstrelUpdateInstallWindow::~OstrelUpdateInstallWindow() {
    m_session->setObserver({});
}

void OstrelUpdateInstallWindow::present(QPointer<OstrelUpdateInstallWindow>& window,
                                        std::shared_ptr<UpdateInstallSession> session) {
    // Example: with a window for session A, a call with session B closes A's window and opens a
    // new one for B. A call with A again only shows, raises and activates the existing window.
    if (window && window->session() != session) {
        // It deletes itself once closed, later; the new session gets a window of its own now.
        window->close();
        window = nullptr;
    }
    if (!window) {
        // Made without a parent, so it is a top-level window of its own.
        window = new OstrelUpdateInstallWindow(std::move(session));
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void OstrelUpdateInstallWindow::refresh() {
    const UpdateInstallSession& session = *m_session;
    if (session.phase() == Phase::cancelled) {
        // Not from inside the session's own call: it may still be using its observer.
        QTimer::singleShot(0, this, &QWidget::close);
    }
    m_message->setText(messageFor(session));
    m_install->setEnabled(session.canDownloadAndInstall());
    m_cancel->setEnabled(session.canCancel());
    switch (session.phase()) {
    case Phase::downloading: {
        // The bar counts in units small enough for its int range.
        const std::uint64_t total = std::max<std::uint64_t>(session.totalBytes(), 1);
        const std::uint64_t unit = total / std::numeric_limits<int>::max() + 1;
        m_progress->setRange(0, static_cast<int>(total / unit));
        m_progress->setValue(static_cast<int>(std::min(session.receivedBytes(), total) / unit));
        m_progress->setVisible(true);
        break;
    }
    case Phase::installing:
        // A range of 0 to 0 makes the bar busy, with no amount shown, while installing.
        m_progress->setRange(0, 0);
        m_progress->setVisible(true);
        break;
    case Phase::ready:
    case Phase::installed:
    case Phase::failed:
    case Phase::cancelled:
        m_progress->setVisible(false);
        break;
    }
}

void OstrelUpdateInstallWindow::closeEvent(QCloseEvent* event) {
    // A download stops with the window; an installation that root has begun runs to its end.
    m_session->cancel();
    QWidget::closeEvent(event);
}

void OstrelUpdateInstallWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the whole window with the canvas gradient; the child widgets draw over it.
    painter.fillRect(rect(), OstrelVisualStyle::canvasGradient());
}
