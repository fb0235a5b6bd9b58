/*
 * Draws plain text wrapped to the label's width, breaking lines itself in lines(). heightForWidth,
 * sizeHint and paintEvent all use lines(), so the size the label asks for and the lines it draws
 * agree. sizeHint asks for the widest paragraph, capped at a number of average characters.
 * minimumSizeHint asks for one character and one line. Each paint lays the lines out again at the
 * width of the contents rectangle.
 */
#include "Support/OstrelWrappingLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace {

// The widest a label asks to be before it wraps, in average characters, as a desktop label does.
constexpr int preferredLineCharacters = 80;

} // namespace

// Plain text, so QLabel never takes the text for markup. The height-for-width policy has layouts
// ask heightForWidth for the width they give.
OstrelWrappingLabel::OstrelWrappingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool OstrelWrappingLabel::hasHeightForWidth() const {
    return true;
}

// The margins come off the width before wrapping and are added back onto the height. An empty text
// still counts as one line, since lines() gives one empty entry for it.
int OstrelWrappingLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int lineCount =
        static_cast<int>(lines(text(), font(), width - margins.left() - margins.right()).size());
    return lineCount * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

// Example: with an average character 7 pixels wide, the cap is 560 pixels. A 900-pixel paragraph
// then asks for 560 plus the margins, and a height of as many lines as it wraps into at that
// width.
QSize OstrelWrappingLabel::sizeHint() const {
    int widest = 0;
    for (const QString& paragraph : text().split(QLatin1Char('\n'))) {
        widest = std::max(widest, fontMetrics().horizontalAdvance(paragraph));
    }
    const QMargins margins = contentsMargins();
    const int width = std::min(widest, fontMetrics().averageCharWidth() * preferredLineCharacters) +
                      margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize OstrelWrappingLabel::minimumSizeHint() const {
    // One character wide: the text wraps into whatever its row leaves it.
    const QMargins margins = contentsMargins();
    return {fontMetrics().averageCharWidth() + margins.left() + margins.right(),
            fontMetrics().lineSpacing() + margins.top() + margins.bottom()};
}

void OstrelWrappingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const int lineHeight = fontMetrics().lineSpacing();
    const QStringList shown = lines(text(), font(), area.width());
    const int height = static_cast<int>(shown.size()) * lineHeight;
    int top = area.top();
    // Any alignment without AlignTop centres the block vertically. A block taller than the area
    // starts at the area's top rather than above it.
    if (!(alignment() & Qt::AlignTop)) {
        top += std::max(0, (area.height() - height) / 2);
    }
    for (const QString& line : shown) {
        painter.drawText(QRect(area.left(), top, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        top += lineHeight;
    }
}

QStringList OstrelWrappingLabel::lines(const QString& text, const QFont& font, int width) {
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        // An empty paragraph keeps its place as an empty line. A width of zero or less leaves each
        // paragraph whole on one line.
        if (paragraph.isEmpty() || width <= 0) {
            lines << paragraph;
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        // Breaks at spaces, or inside a word when no space fits, so no line is wider than `width`.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Trimmed, which drops the spaces a line broke at, as well as any at the paragraph's
            // ends.
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return lines;
}
