#include "Main/OstrelPresetPickerRow.h"

#include "Style/OstrelSymbols.h"
#include "Style/OstrelVisualStyle.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <optional>

namespace {

constexpr int maximumNameLines = 2;
constexpr int horizontalInset = 14;
constexpr int verticalInset = 9;
constexpr int spacing = 12;
constexpr double cornerRadius = 7;
constexpr double currentWashOpacity = 0.12;
constexpr double hoverWashOpacity = 0.05;
constexpr int checkSize = 13;
// The display code's column, whatever the code's length ("D09", "D123"), so that the names line up.
constexpr int codeColumnWidth = 40;

QLabel* rowLabel(const QString& text, QWidget* parent, std::optional<QColor> color = std::nullopt) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button a label would take the button's text colour; these stand on the popup's canvas.
    label->setForegroundRole(QPalette::WindowText);
    if (color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *color);
        label->setPalette(palette);
    }
    return label;
}

} // namespace

OstrelPresetPickerRow::OstrelPresetPickerRow(const QString& code, const QString& name, bool current,
                                             QWidget* parent)
    : QPushButton(parent), m_current(current), m_codeText(code), m_code(nullptr) {
    setAccessibleName(code + QLatin1Char(' ') + name);
    // A name on two lines makes the row taller: its height follows its width.
    QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    line->setSpacing(spacing);
    m_code = rowLabel(QString(), this, OstrelVisualStyle::cyan());
    m_code->setFixedWidth(codeColumnWidth);
    m_code->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    showCode();
    line->addWidget(m_code, 0, Qt::AlignTop);
    line->addWidget(new OstrelPresetNameLines(name, this), 1);
    if (current) {
        // Room for the check mark, which is painted with the row.
        m_checkSpace = new QWidget(this);
        m_checkSpace->setFixedSize(checkSize, checkSize);
        m_checkSpace->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(m_checkSpace, 0, Qt::AlignVCenter);
    }
    setAttribute(Qt::WA_Hover);
}

void OstrelPresetPickerRow::setCodeFont(const QFont& font) {
    m_code->setFont(font);
    showCode();
}

void OstrelPresetPickerRow::showCode() {
    // A code too long for its column (a thousandth preset) ends in an ellipsis rather than losing its
    // last digit unseen; the row's accessible name keeps it whole.
    m_code->setText(QFontMetrics(m_code->font()).elidedText(m_codeText, Qt::ElideRight, codeColumnWidth));
}

void OstrelPresetPickerRow::paintEvent(QPaintEvent*) {
    // No button chrome: the labels on the popup's canvas, the current preset's row on a cyan wash.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hovered = underMouse() || isDown();
    if (m_current || hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_current ? withOpacity(OstrelVisualStyle::cyan(), currentWashOpacity)
                                   : withOpacity(QColor(Qt::white), hoverWashOpacity));
        painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    }
    if (m_checkSpace) {
        OstrelSymbols::paintCheckmark(painter, QRectF(m_checkSpace->geometry()).center(),
                                      {checkSize, QFont::Bold, OstrelVisualStyle::cyan()});
    }
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(OstrelVisualStyle::cyan(), 0.6), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }
}

QSize OstrelPresetPickerRow::sizeHint() const {
    return layout()->sizeHint();
}

QSize OstrelPresetPickerRow::minimumSizeHint() const {
    return layout()->minimumSize();
}

OstrelPresetNameLines::OstrelPresetNameLines(QString name, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)) {
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setForegroundRole(QPalette::WindowText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool OstrelPresetNameLines::hasHeightForWidth() const {
    return true;
}

int OstrelPresetNameLines::heightForWidth(int width) const {
    return static_cast<int>(lines(m_name, font(), width).size()) * fontMetrics().lineSpacing();
}

QSize OstrelPresetNameLines::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_name), fontMetrics().lineSpacing()};
}

QSize OstrelPresetNameLines::minimumSizeHint() const {
    return {0, fontMetrics().lineSpacing()};
}

void OstrelPresetNameLines::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const int lineHeight = fontMetrics().lineSpacing();
    const QStringList shown = lines(m_name, font(), width());
    // Centred in whatever height the row gives, like the labels beside it.
    int top = std::max(0, (height() - static_cast<int>(shown.size()) * lineHeight) / 2);
    for (const QString& line : shown) {
        painter.drawText(QRect(0, top, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        top += lineHeight;
    }
}

QStringList OstrelPresetNameLines::lines(const QString& name, const QFont& font, int width) {
    if (width <= 0) {
        return {name};
    }
    QTextLayout layout(name, font);
    QTextOption option;
    // A word longer than the line is broken inside, rather than pushing the row wider.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() + 1 == maximumNameLines) {
            // The last line takes the rest, cut to fit.
            lines << QFontMetrics(font).elidedText(name.mid(line.textStart()).trimmed(), Qt::ElideRight,
                                                   width);
            break;
        }
        lines << name.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.isEmpty() ? QStringList{QString()} : lines;
}
