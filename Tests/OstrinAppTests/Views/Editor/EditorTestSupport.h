#pragma once

#include "Controls/OstrelMIDIValueMenu.h"
#include "Controls/OstrelMenuChoices.h"
#include "Controls/OstrelSegmentedControl.h"
#include "EditingTestSupport.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <memory>

namespace editortest {

// A connected model with an in-memory library (EditingModel) and a shown, active window for the views
// under test, so that clicks, keys and focus behave as on a desktop.
class EditorFixture : public modeltest::EditingModel {
protected:
    void TearDown() override { window.reset(); }

    QWidget& showWindow(QSize size = QSize(260, 280)) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        return *window;
    }

    void activate() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void clickSegment(OstrelSegmentedControl* control, int segment) {
        ASSERT_NE(control, nullptr);
        ASSERT_NE(control->segment(segment), nullptr);
        QTest::mouseClick(control->segment(segment), Qt::LeftButton);
    }

    // Chooses the value in the menu as it would open now.
    static void chooseValue(OstrelMIDIValueMenu* menu, std::int64_t value) {
        const std::unique_ptr<QMenu> opened = menu->menuForOpening();
        for (const QAction* action : opened->actions()) {
            if (OstrelMenuChoices::isChoice(action) && action->data().toLongLong() == value) {
                menu->choose(action);
                return;
            }
        }
        ADD_FAILURE() << "no item " << value;
    }

    std::unique_ptr<QWidget> window;
};

} // namespace editortest
