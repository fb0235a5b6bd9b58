#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

// A preset's name on at most two lines: wrapped at word boundaries (or inside a word longer than the
// line) and cut with an ellipsis at the end of the second, so that no name widens the list it is in.
// Its height follows the width it is given. Drawn in the window text colour.
class OstrelPresetNameLines final : public QWidget {
    Q_OBJECT

public:
    explicit OstrelPresetNameLines(QString name, QWidget* parent = nullptr);

    const QString& name() const { return m_name; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The name as shown at this width: one or two lines, the second ending in an ellipsis when the
    // name goes on.
    static QStringList lines(const QString& name, const QFont& font, int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
};

// One row of the preset picker: the display code in a column of its own width, the name and, for the
// current preset, a check mark, with the whole rectangle as one button; the current preset's row lies
// on a cyan wash, hovered rows on a faint light one. Its labels take the window text colour of the
// popup it is in.
class OstrelPresetPickerRow final : public QPushButton {
    Q_OBJECT

public:
    OstrelPresetPickerRow(const QString& code, const QString& name, bool current, QWidget* parent = nullptr);

    // The display code has its own (monospaced) face; the name takes the row's font.
    void setCodeFont(const QFont& font);

    // The row is as large as its labels need, not as the button's own (empty) title.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The label of the display code, in its column of fixed width.
    QLabel* codeLabel() const { return m_code; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showCode();

    bool m_current;
    QString m_codeText;
    QLabel* m_code;
    QWidget* m_checkSpace = nullptr;
};
