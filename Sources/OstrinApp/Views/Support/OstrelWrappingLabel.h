#pragma once

#include <QLabel>
#include <QStringList>

// A label of plain text on as many lines as its width needs: wrapped at word boundaries, and inside a
// word longer than a line, so that no text (a path, another program's error without spaces) widens the
// row it is in and pushes its neighbours out of the window. A line feed starts a new line. The text is
// drawn in the label's window text colour, at the top or in the middle as its alignment says.
class OstrelWrappingLabel final : public QLabel {
    Q_OBJECT

public:
    explicit OstrelWrappingLabel(QWidget* parent = nullptr);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text as shown in this width of this font, one entry per line.
    static QStringList lines(const QString& text, const QFont& font, int width);

protected:
    void paintEvent(QPaintEvent* event) override;
};
