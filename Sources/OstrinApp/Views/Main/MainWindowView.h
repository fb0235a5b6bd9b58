/*
 * Declares the main window's content widget, which keeps a live page and an edit page in a stacked
 * layout and shows one at a time. The model, the always-on-top setting and the service manager are
 * held by reference, so they must outlive the view, while the calibration presenter is owned
 * outright. Layout sizes are kept as MainWindowLayout values: the available and measured edit
 * heights are stored alongside the live and edit layouts and the last arrangement of each live
 * toolbar. Public getters expose each built part and open alert so tests and the gallery can
 * inspect them.
 */
#pragma once

#include "Main/MainWindowLayout.h"
#include "Model/ModelTimers.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class CalibrationWizardPresenter;
class MIDIConnectionLight;
class MIDIServiceManager;
class OstrelAlwaysOnTopSetting;
class OstrelMonitorPanel;
class OstrelPresetBar;
class OstrelResetControl;
class OstrelServiceControl;
class OstrelSegmentedControl;
class OstrinViewModel;
class PerformancePedalView;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class RigKontrolVisualizerView;
class RigWindowConfiguration;

// The main window's content: the live layout (toolbar, banners, pedal) or the edit layout (header,
// preset bar, banners, editor, MIDI monitor), chosen by the model's editing flag. It keeps only view
// state; everything it changes lives in the model, the service manager or the always-on-top setting.
//
// Main thread only.
class MainWindowView final : public QWidget {
    Q_OBJECT

public:
    // The file controller's "Restore Library…" and "Open Storage" come in as commands.
    struct StorageCommands {
        std::function<void()> restoreLibrary;
        std::function<void()> openFolder;
    };

    // Storage commands are taken by value and kept in m_storage; the timer scheduler is shared, so
    // the view holds part ownership of it.
    MainWindowView(OstrinViewModel& model, OstrelAlwaysOnTopSetting& alwaysOnTop, MIDIServiceManager& service,
                   std::shared_ptr<TimerScheduler> timers, StorageCommands storage,
                   QWidget* parent = nullptr);
    // Declared out of line because m_calibration is a unique_ptr to a type only forward-declared
    // here, and its deleter needs the complete type where the destructor is defined.
    ~MainWindowView() override;

    // Dereferences m_configuration without a check, so this relies on that pointer having been
    // set.
    RigWindowConfiguration& windowConfiguration() const { return *m_configuration; }
    MainWindowLayout::LiveLayout liveLayout() const { return m_liveLayout; }
    MainWindowLayout::EditLayout editLayout() const { return m_editLayout; }
    // Starts at 0 until a height is measured.
    double editContentHeight() const { return m_editContentHeight; }
    // Starts at MainWindowLayout::compactEditHeight, the same height m_editLayout is first built
    // from.
    double availableEditHeight() const { return m_availableEditHeight; }
    // The measured edit column; changes of 1 point or less are ignored.
    void setMeasuredEditHeight(double height);
    void setAvailableEditHeight(double height);

    // Parts, for tests and the gallery.
    QWidget* liveContent() const { return m_live; }
    QWidget* editContent() const { return m_edit; }
    QWidget* wideToolbar() const { return m_wide.bar; }
    QWidget* compactToolbar() const { return m_compact.bar; }
    MIDIConnectionLight* connectionLight() const { return m_connectionLight; }
    QCheckBox* wideAlwaysOnTop() const { return m_wide.alwaysOnTop; }
    QCheckBox* compactAlwaysOnTop() const { return m_compact.alwaysOnTop; }
    QCheckBox* headerAlwaysOnTop() const { return m_headerTop; }
    OstrelServiceControl* headerServiceControl() const { return m_headerService; }
    OstrelServiceControl* wideServiceControl() const { return m_wide.service; }
    OstrelServiceControl* compactServiceControl() const { return m_compact.service; }
    // How each live toolbar fits its width, as last arranged.
    MainWindowLayout::ToolbarArrangement wideToolbarArrangement() const { return m_wide.arrangement; }
    MainWindowLayout::ToolbarArrangement compactToolbarArrangement() const { return m_compact.arrangement; }
    QWidget* liveStorageBanner() const { return m_liveStorage; }
    QWidget* editStorageBanner() const { return m_editStorage; }
    QWidget* liveErrorBanner() const { return m_liveError; }
    QWidget* editErrorBanner() const { return m_editError; }
    PerformancePedalView* pedal() const { return m_pedal; }
    RigKontrolVisualizerView* editor() const { return m_editor; }
    OstrelMonitorPanel* monitorPanel() const { return m_monitor; }
    OstrelPresetBar* presetBar() const { return m_presetBar; }
    CalibrationWizardPresenter& calibration() const { return *m_calibration; }
    // The open alerts, none when closed.
    QMessageBox* navigationAlert() const { return m_navigationAlert; }
    QMessageBox* serviceErrorAlert() const { return m_serviceErrorAlert; }
    QMessageBox* repairAlert() const { return m_repairAlert; }
    // The live layout's context menu, built fresh each time.
    std::unique_ptr<QMenu> makeContextMenu();

    void showServiceError();
    void showRepair();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Under Qt's rules, returning true consumes the event for the watched object and returning
    // false lets it through.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A live toolbar: one row, or two when the reset control moves under the others to leave the
    // status room (see MainWindowLayout::arrangeToolbar).
    struct LiveToolbar {
        QWidget* bar = nullptr;
        QHBoxLayout* firstRow = nullptr;
        // Holds the reset control only in the two-row arrangement.
        QHBoxLayout* secondRow = nullptr;
        QWidget* lamp = nullptr;
        OstrelServiceControl* service = nullptr;
        OstrelResetControl* resetControl = nullptr;
        QCheckBox* alwaysOnTop = nullptr;
        QPushButton* edit = nullptr;
        // Records the result of the most recent arrangeToolbar call for this bar, and is read back
        // through the toolbar-arrangement getters.
        MainWindowLayout::ToolbarArrangement arrangement;
    };

    QWidget* makeLiveContent();
    QWidget* makeEditContent();
    void makeLiveToolbar(LiveToolbar& toolbar, bool compact);
    QWidget* makeHeader();
    // Returns the banner and hands back its label and button holder through the pointer
    // references, so the caller can keep them in its own fields.
    QWidget* makeStorageBanner(QLabel*& text, QWidget*& buttons);
    // The edit flag chooses which page's banner is built; the label and update button come back
    // through the references.
    QWidget* makeErrorBanner(bool edit, QLabel*& text, QPushButton*& update);
    OstrelServiceControl* makeServiceControl(bool compact);
    QCheckBox* makeAlwaysOnTopSwitch(const QString& title);

    void showMode();
    void applyLiveLayout();
    void applyEditLayout();
    void arrangeToolbars();
    // shortSwitchTitle lets one of the two toolbars use a shorter always-on-top label than the
    // other.
    void arrangeToolbar(LiveToolbar& toolbar, bool shortSwitchTitle);
    void refreshService();
    void refreshBanners();
    void refreshConnection();
    void refreshAlwaysOnTop();
    void showNavigationWarning();
    void configureWindow();
    void serviceErrorChanged();

    OstrinViewModel& m_model;
    OstrelAlwaysOnTopSetting& m_alwaysOnTop;
    MIDIServiceManager& m_service;
    StorageCommands m_storage;
    RigWindowConfiguration* m_configuration;
    std::unique_ptr<CalibrationWizardPresenter> m_calibration;
    MainWindowLayout::LiveLayout m_liveLayout;
    // Built from the compact edit height so that it matches the starting m_availableEditHeight
    // before any measurement arrives.
    MainWindowLayout::EditLayout m_editLayout =
        MainWindowLayout::editLayout(MainWindowLayout::compactEditHeight);
    double m_editContentHeight = 0;
    double m_availableEditHeight = MainWindowLayout::compactEditHeight;
    bool m_hadServiceError = false;

    // These three have no default initializer, so they must be set during construction before any
    // getter or layout step reads them.
    QStackedLayout* m_stack;
    QWidget* m_live;
    QWidget* m_edit;
    QVBoxLayout* m_liveColumn = nullptr;
    QVBoxLayout* m_editColumn = nullptr;
    QWidget* m_editColumnWidget = nullptr;
    QScrollArea* m_scroll = nullptr;
    // Two separate toolbars, wide and compact, each with its own service control and always-on-top
    // switch.
    LiveToolbar m_wide;
    LiveToolbar m_compact;
    QCheckBox* m_headerTop = nullptr;
    OstrelServiceControl* m_headerService = nullptr;
    QWidget* m_liveStorage = nullptr;
    QLabel* m_liveStorageText = nullptr;
    QWidget* m_liveStorageButtons = nullptr;
    QWidget* m_editStorage = nullptr;
    QLabel* m_editStorageText = nullptr;
    QWidget* m_editStorageButtons = nullptr;
    QWidget* m_liveError = nullptr;
    QLabel* m_liveErrorText = nullptr;
    QPushButton* m_liveUpdate = nullptr;
    QWidget* m_editError = nullptr;
    QLabel* m_editErrorText = nullptr;
    QPushButton* m_editUpdate = nullptr;
    // The elaborated "class" specifier declares OstrelStatusLight at this point, so the list
    // compiles without a separate forward declaration.
    QList<class OstrelStatusLight*> m_lamps;
    MIDIConnectionLight* m_connectionLight = nullptr;
    OstrelSegmentedControl* m_mode = nullptr;
    PerformancePedalView* m_pedal = nullptr;
    RigKontrolVisualizerView* m_editor = nullptr;
    OstrelMonitorPanel* m_monitor = nullptr;
    OstrelPresetBar* m_presetBar = nullptr;
    // QPointer clears itself when the message box is destroyed, so the alert getters return null
    // rather than a dangling pointer.
    QPointer<QMessageBox> m_navigationAlert;
    QPointer<QMessageBox> m_serviceErrorAlert;
    QPointer<QMessageBox> m_repairAlert;
};
