#pragma once

#include <QPushButton>
#include <QString>

// One row of the preset picker: the display code, the name and, for the current preset, a check mark,
// with the whole rectangle as one button. The name wraps onto a second line and is cut with an
// ellipsis after it, so that no name makes the picker wider than it is.
class OstrelPresetPickerRow final : public QPushButton {
    Q_OBJECT

public:
    OstrelPresetPickerRow(const QString& code, const QString& name, bool current, QWidget* parent = nullptr);

    // The row is as large as its labels need, not as the button's own (empty) title.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The name as shown at this width: one or two lines, the second ending in an ellipsis when the
    // name goes on.
    static QStringList nameLines(const QString& name, const QFont& font, int width);
};
