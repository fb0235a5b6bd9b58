#include "Main/OstrelPresetPickerRow.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>

namespace {

constexpr int maximumNameLines = 2;
constexpr int horizontalInset = 14;
constexpr int verticalInset = 9;
constexpr int spacing = 12;

// The name's lines laid out for the width it is given; it asks for the height of those lines.
class PickerName final : public QWidget {
public:
    PickerName(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setForegroundRole(QPalette::ButtonText);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return static_cast<int>(OstrelPresetPickerRow::nameLines(m_text, font(), width).size()) *
               fontMetrics().lineSpacing();
    }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_text), fontMetrics().lineSpacing()};
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().lineSpacing()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const int lineHeight = fontMetrics().lineSpacing();
        int top = 0;
        for (const QString& line : OstrelPresetPickerRow::nameLines(m_text, font(), width())) {
            painter.drawText(QRect(0, top, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            top += lineHeight;
        }
    }

private:
    QString m_text;
};

QLabel* rowLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::ButtonText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

OstrelPresetPickerRow::OstrelPresetPickerRow(const QString& code, const QString& name, bool current,
                                             QWidget* parent)
    : QPushButton(parent) {
    setAccessibleName(code + QLatin1Char(' ') + name);
    // A name on two lines makes the row taller: its height follows its width.
    QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    line->setSpacing(spacing);
    line->addWidget(rowLabel(code, this), 0, Qt::AlignTop);
    line->addWidget(new PickerName(name, this), 1);
    if (current) {
        line->addWidget(rowLabel(QStringLiteral("✓"), this), 0, Qt::AlignTop);
    }
}

QSize OstrelPresetPickerRow::sizeHint() const {
    return layout()->sizeHint();
}

QSize OstrelPresetPickerRow::minimumSizeHint() const {
    return layout()->minimumSize();
}

QStringList OstrelPresetPickerRow::nameLines(const QString& name, const QFont& font, int width) {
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
