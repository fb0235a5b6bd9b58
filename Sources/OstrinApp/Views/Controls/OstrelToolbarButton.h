#pragma once

#include <QPushButton>

// A push button of the main window's toolbars: as wide as its title and symbol need. The desktop style
// widens every titled button to at least 80 points, which suits a dialog's buttons; in a toolbar that
// must fit a narrow window it takes the room the status text needs.
class OstrelToolbarButton final : public QPushButton {
    Q_OBJECT

public:
    explicit OstrelToolbarButton(const QString& title = QString(), QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
