/*
 * Builds the main window around the given root, with four menus whose items call the shell's
 * commands or act on the model and the always-on-top setting directly. The edit mode and
 * always-on-top items follow their sources through change signals both ways. A close either just
 * closes, when the commands allow hiding, or goes to the quit command.
 */
#include "Shell/OstrelMainWindow.h"

#include "Model/OstrinViewModel.h"
#include "Shell/OstrelAlwaysOnTopSetting.h"
#include "Shell/OstrelAppRoot.h"
#include "Shell/OstrelFileText.h"
#include "Shell/OstrelShellText.h"
#include "Shell/OstrelWindowRegistry.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QShowEvent>
#include <utility>

OstrelMainWindow::OstrelMainWindow(OstrinViewModel& model, OstrelAlwaysOnTopSetting& alwaysOnTop,
                                   OstrelAppRoot* root, OstrelMainWindowCommands commands, QWidget* parent)
    : QMainWindow(parent), m_root(root), m_commands(std::move(commands)) {
    // The window takes ownership of the root; the menus are then built in menu-bar order.
    setCentralWidget(root);
    buildApplicationMenu();
    buildFileMenu();
    buildRigMenu(model, alwaysOnTop);
    buildHelpMenu();
}

void OstrelMainWindow::buildApplicationMenu() {
    m_applicationMenu = menuBar()->addMenu(OstrelShellText::applicationMenu);
    m_about = m_applicationMenu->addAction(OstrelShellText::aboutApplication, this,
                                           [this] { m_commands.openWindow(OstrelWindowID::about); });
    // NoRole keeps Qt on macOS from moving About and Quit into the system's own menu. The shell
    // looks for the About item here to insert its update command after it.
    m_about->setMenuRole(QAction::NoRole);
    m_applicationMenu->addSeparator();
    QAction* quit =
        m_applicationMenu->addAction(OstrelShellText::quitApplication, this, [this] { m_commands.quit(); });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::NoRole);
}

void OstrelMainWindow::buildFileMenu() {
    QMenu* menu = menuBar()->addMenu(OstrelShellText::fileMenu);
    const OstrelFileCommands& file = m_commands.file;
    // Each action captures a copy of the command, and an item without a shortcut gets an empty key
    // sequence.
    auto add = [&](const QString& text, const std::function<void()>& command,
                   const QKeySequence& shortcut = {}) {
        QAction* action = menu->addAction(text, this, [command] { command(); });
        action->setShortcut(shortcut);
    };
    add(OstrelFileText::openItem, file.open, QKeySequence(Qt::CTRL | Qt::Key_O));
    add(OstrelFileText::savePresetItem, file.savePreset, QKeySequence(Qt::CTRL | Qt::Key_S));
    add(OstrelFileText::savePresetAsItem, file.savePresetAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    menu->addSeparator();
    add(OstrelFileText::saveSetlistItem, file.saveSetlistAs);
    add(OstrelFileText::saveLibraryItem, file.saveLibraryAs);
    menu->addSeparator();
    add(OstrelFileText::openFolderItem, file.openFolder);
    add(OstrelFileText::presetStorageItem, file.configureStorage);
    add(OstrelFileText::restoreLibraryItem, file.restoreLibrary);
    add(OstrelFileText::retryLibraryAccessItem, file.retryLibraryAccess);
}

void OstrelMainWindow::buildRigMenu(OstrinViewModel& model, OstrelAlwaysOnTopSetting& alwaysOnTop) {
    QMenu* menu = menuBar()->addMenu(OstrelShellText::rigMenu);
    m_editMode = menu->addAction(OstrelShellText::editModeItem);
    m_editMode->setCheckable(true);
    m_editMode->setChecked(model.isEditing());
    m_editMode->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // Triggering sets the model, whose change signal sets the check state back. An edit-mode
    // change made elsewhere reaches the item the same way.
    connect(m_editMode, &QAction::triggered, &model, [&model](bool on) { model.setEditing(on); });
    connect(&model, &OstrinViewModel::isEditingChanged, m_editMode,
            [this, &model] { m_editMode->setChecked(model.isEditing()); });

    m_alwaysOnTop = menu->addAction(OstrelShellText::alwaysOnTopItem);
    m_alwaysOnTop->setCheckable(true);
    m_alwaysOnTop->setChecked(alwaysOnTop.value());
    m_alwaysOnTop->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    connect(m_alwaysOnTop, &QAction::triggered, &alwaysOnTop,
            [&alwaysOnTop](bool on) { alwaysOnTop.setValue(on); });
    // Keeps the check mark right when the setting changes from somewhere other than this item.
    connect(&alwaysOnTop, &OstrelAlwaysOnTopSetting::changed, m_alwaysOnTop,
            [this](bool on) { m_alwaysOnTop->setChecked(on); });
}

void OstrelMainWindow::buildHelpMenu() {
    QMenu* menu = menuBar()->addMenu(OstrelShellText::helpMenu);
    QAction* manual = menu->addAction(OstrelShellText::userManualItem, this,
                                      [this] { m_commands.openWindow(OstrelWindowID::manual); });
    manual->setShortcuts({QKeySequence(Qt::Key_F1), QKeySequence(Qt::CTRL | Qt::Key_Question)});
    menu->addAction(OstrelShellText::reportProblemItem, this,
                    [this] { m_commands.openWindow(OstrelWindowID::problemReport); });
    // The separator and donation item exist only when the shell passed an opener, which it does
    // only with a donation URL.
    if (m_commands.openDonationPage) {
        menu->addSeparator();
        menu->addAction(OstrelShellText::donationItem, this, [this] { m_commands.openDonationPage(); });
    }
}

void OstrelMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only shows requested by the program emit shown, not window-system ones such as
    // un-minimising. The shell's pending files therefore open only after a real show.
    if (!event->spontaneous()) {
        emit shown();
    }
}

void OstrelMainWindow::closeEvent(QCloseEvent* event) {
    // With hiding allowed, the window just closes and the application keeps running with its tray
    // icon.
    if (m_commands.closeMayHide()) {
        event->accept();
        return;
    }
    // The quit rule decides; the window closes with the application or not at all.
    event->ignore();
    m_commands.quit();
}
