#pragma once

#include <QMenu>
#include <QPointer>
#include <functional>

class OstrinViewModel;

// The tray's menu: the connection to the MIDI service, Reconnect, and the ways back to the main
// window and out of the application. It reads the central model on its change signals.
class OstrelStatusMenu final : public QMenu {
    Q_OBJECT

public:
    struct Commands {
        // Opens (or brings forward) the main window and activates the application.
        std::function<void()> showMainWindow;
        // Asks the quit rule.
        std::function<void()> quit;
    };

    OstrelStatusMenu(OstrinViewModel& model, Commands commands, QWidget* parent = nullptr);

    QAction* connectionItem() const { return m_connection; }
    QAction* reconnectItem() const { return m_reconnect; }
    QAction* showItem() const { return m_show; }
    QAction* editItem() const { return m_edit; }
    QAction* liveItem() const { return m_live; }
    QAction* quitItem() const { return m_quit; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QPointer<OstrinViewModel> m_model;
    Commands m_commands;
    QAction* m_connection;
    QAction* m_reconnect;
    QAction* m_show;
    QAction* m_edit;
    QAction* m_live;
    QAction* m_quit;
};
