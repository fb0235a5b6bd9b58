#pragma once

#include "Preset/ZI3MIDIPreset.h"

#include <QFrame>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

class OstrelPanel;
class OstrelSegmentedControl;
class OstrinViewModel;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The edit layout's preset row: previous and next, the display code, the active preset (which opens
// the picker of its group), the order list, the "Preset settings" menu and the group control, with the
// rename and delete alerts. It works on the current preset's group and keeps nothing but which of its
// popups and alerts is open; every change goes through the model.
class OstrelPresetBar final : public QWidget {
    Q_OBJECT

public:
    explicit OstrelPresetBar(OstrinViewModel& model, QWidget* parent = nullptr);

    void setVerticalInset(double inset);

    QPushButton* previousButton() const { return m_previous; }
    QPushButton* nextButton() const { return m_next; }
    QLabel* codeLabel() const { return m_code; }
    QPushButton* activePresetButton() const { return m_active; }
    QToolButton* reorderButton() const { return m_reorder; }
    QToolButton* settingsButton() const { return m_settings; }
    OstrelSegmentedControl* groupControl() const { return m_group; }
    QMenu* settingsMenu() const { return m_menu; }
    // The open popups and alerts, none when closed.
    QFrame* picker() const { return m_picker; }
    QFrame* orderList() const { return m_order; }
    QInputDialog* renameAlert() const { return m_renameAlert; }
    QMessageBox* deleteAlert() const { return m_deleteAlert; }

    void togglePicker();
    void toggleOrderList();
    void showRename();
    void showDelete();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<ZI3MIDIPreset> groupPresets() const;
    void refresh();
    void fillOrderList();
    void step(std::int64_t offset);

    OstrinViewModel& m_model;
    OstrelPanel* m_panel;
    QPushButton* m_previous;
    QPushButton* m_next;
    QLabel* m_code;
    QPushButton* m_active;
    QToolButton* m_reorder;
    QToolButton* m_settings;
    QMenu* m_menu;
    QAction* m_delete = nullptr;
    OstrelSegmentedControl* m_group;
    QPointer<QFrame> m_picker;
    QPointer<QFrame> m_order;
    QVBoxLayout* m_orderRows = nullptr;
    QPointer<QInputDialog> m_renameAlert;
    QPointer<QMessageBox> m_deleteAlert;
    std::optional<ZI3MIDIPreset> m_deletionTarget;
};
