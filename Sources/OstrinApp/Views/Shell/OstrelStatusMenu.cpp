/*
 * Builds the tray menu once and wires each item to the model or to the given commands. It keeps
 * the connection line and the Reconnect item current by calling refresh on the model's connection
 * signals and on palette changes. The model is held through a QPointer, so every handler checks it
 * first and does nothing once the model is gone.
 */
#include "Shell/OstrelStatusMenu.h"

#include "Model/OstrinViewModel.h"
#include "Shell/OstrelMenuIcon.h"
#include "Shell/OstrelShellText.h"

#include <QEvent>
#include <utility>

OstrelStatusMenu::OstrelStatusMenu(OstrinViewModel& model, Commands commands, QWidget* parent)
    : QMenu(parent), m_model(&model), m_commands(std::move(commands)) {
    // The connection line is information, not a command.
    m_connection = addAction(QString());
    m_connection->setEnabled(false);
    // Reconnect only asks the model; refresh disables the item while a connection is under way, so
    // it cannot be asked twice.
    m_reconnect = addAction(QString(), this, [this] {
        if (m_model) {
            m_model->reconnect();
        }
    });
    addSeparator();
    m_show = addAction(OstrelShellText::showApplication, this, [this] { m_commands.showMainWindow(); });
    addSeparator();
    // Edit and Live switch the mode first and then bring the main window forward, so the window
    // appears already in the chosen mode.
    m_edit = addAction(OstrelShellText::editItem, this, [this] {
        if (m_model) {
            m_model->setEditing(true);
        }
        m_commands.showMainWindow();
    });
    m_live = addAction(OstrelShellText::liveItem, this, [this] {
        if (m_model) {
            m_model->setEditing(false);
        }
        m_commands.showMainWindow();
    });
    addSeparator();
    m_quit = addAction(OstrelShellText::quitApplication, this, [this] { m_commands.quit(); });
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    connect(&model, &OstrinViewModel::connectingChanged, this, &OstrelStatusMenu::refresh);
    connect(&model, &OstrinViewModel::connectionStateChanged, this, &OstrelStatusMenu::refresh);
    // The first refresh fills in the text, icon and enabled state before any signal arrives.
    refresh();
}

void OstrelStatusMenu::changeEvent(QEvent* event) {
    // The connection mark is drawn in the palette's window-text colour, so a palette change has to
    // redraw it.
    if (event->type() == QEvent::PaletteChange) {
        refresh();
    }
    QMenu::changeEvent(event);
}

void OstrelStatusMenu::refresh() {
    if (!m_model) {
        return;
    }
    m_connection->setText(QString::fromStdString(m_model->midiConnectionMenuTitle()));
    m_connection->setIcon(OstrelMenuIcon::connectionMark(m_model->connectionState().isConnected(),
                                                         palette().color(QPalette::WindowText)));
    const bool connecting = m_model->connecting();
    m_reconnect->setText(connecting ? OstrelShellText::reconnecting : OstrelShellText::reconnect);
    m_reconnect->setEnabled(!connecting);
}
