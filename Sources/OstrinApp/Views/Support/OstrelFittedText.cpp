#include "Support/OstrelFittedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// The narrowest text that still counts as fitting: measuring in floating point leaves a hair's
// breadth of error.
constexpr double widthTolerance = 0.01;
// The scale is searched to this precision; finer steps do not change a picture.
constexpr double scaleStep = 0.005;

enum class Breaks { words, anywhere };

// One line of wrapped text and where it starts in the text.
struct Line {
    QString text;
    qsizetype start;
};

// The text broken into lines no wider than `width` at word boundaries; a word longer than a line stays
// whole (and too wide) or, with `anywhere`, is broken where it must. A line feed starts a new line.
std::vector<Line> wrapLines(const QString& text, const QFont& font, double width, const QPaintDevice& device,
                            Breaks breaks) {
    std::vector<Line> lines;
    qsizetype paragraphStart = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font, const_cast<QPaintDevice*>(&device));
        QTextOption option;
        option.setWrapMode(breaks == Breaks::words ? QTextOption::WordWrap
                                                   : QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines.push_back({paragraph.mid(line.textStart(), line.textLength()).trimmed(),
                             paragraphStart + line.textStart()});
            any = true;
        }
        layout.endLayout();
        if (!any) {
            lines.push_back({QString(), paragraphStart});
        }
        paragraphStart += paragraph.size() + 1;
    }
    return lines;
}

QStringList wrap(const QString& text, const QFont& font, double width, const QPaintDevice& device,
                 Breaks breaks) {
    QStringList result;
    for (const Line& line : wrapLines(text, font, width, device, breaks)) {
        result << line.text;
    }
    return result;
}

double widest(const QStringList& lines, const QFontMetricsF& metrics) {
    double result = 0;
    for (const QString& line : lines) {
        result = std::max(result, metrics.horizontalAdvance(line));
    }
    return result;
}

QSize dotsPerInch(const QPaintDevice& device) {
    return {device.logicalDpiX(), device.logicalDpiY()};
}

OstrelFittedText make(const QFont& font, double size, QStringList lines, const QPaintDevice& device) {
    const QFontMetricsF metrics(font, const_cast<QPaintDevice*>(&device));
    OstrelFittedText fitted;
    fitted.font = font;
    fitted.size = size;
    fitted.lineHeight = metrics.height();
    fitted.ascent = metrics.ascent();
    for (const QString& line : lines) {
        fitted.advances.push_back(metrics.horizontalAdvance(line));
        fitted.width = std::max(fitted.width, fitted.advances.back());
    }
    fitted.measuredDotsPerInch = dotsPerInch(device);
    fitted.lines = std::move(lines);
    return fitted;
}

} // namespace

OstrelFittedText OstrelFittedText::fit(const QString& text, const FontMaker& fontMaker, double size,
                                       double width, int maxLines, double minimumScale,
                                       const QPaintDevice& device) {
    const int lineLimit = std::max(maxLines, 1);
    const double lowest = std::isfinite(minimumScale) ? std::clamp(minimumScale, 0.0, 1.0) : 1.0;
    const bool usable = std::isfinite(width) && width > 0;

    const auto fitsAt = [&](double scale, QStringList* linesOut) {
        const QFont font = fontMaker(size * scale);
        const QFontMetricsF metrics(font, const_cast<QPaintDevice*>(&device));
        // A size fits when the text wraps at word boundaries only; a word is broken only when no size
        // fits. One line: the whole text must be narrow enough.
        QStringList lines = lineLimit == 1 && !text.contains(QLatin1Char('\n'))
                                ? QStringList{text}
                                : wrap(text, font, width, device, Breaks::words);
        const bool fits = lines.size() <= lineLimit && widest(lines, metrics) <= width + widthTolerance;
        if (linesOut != nullptr) {
            *linesOut = std::move(lines);
        }
        return fits;
    };

    QStringList lines;
    if (usable && fitsAt(1.0, &lines)) {
        return make(fontMaker(size), size, lines, device);
    }
    if (usable && lowest < 1.0 && fitsAt(lowest, nullptr)) {
        // The largest scale that fits, between the smallest (fits) and 1 (does not).
        double low = lowest;
        double high = 1.0;
        while (high - low > scaleStep) {
            const double middle = (low + high) / 2;
            (fitsAt(middle, nullptr) ? low : high) = middle;
        }
        fitsAt(low, &lines);
        return make(fontMaker(size * low), size * low, lines, device);
    }

    // Nothing fits: the smallest size, the lines that fit, and the rest of the text cut into the last.
    const double scale = usable ? lowest : 1.0;
    const QFont font = fontMaker(size * scale);
    const QFontMetricsF metrics(font, const_cast<QPaintDevice*>(&device));
    const double lineWidth = usable ? width : 0.0;
    const std::vector<Line> wrapped =
        usable ? wrapLines(text, font, lineWidth, device, Breaks::anywhere) : std::vector<Line>{{text, 0}};
    QStringList kept;
    for (std::size_t index = 0; index < wrapped.size() && kept.size() < lineLimit; ++index) {
        kept << wrapped[index].text;
    }
    if (!kept.isEmpty()) {
        // The last line takes the rest of the text, cut where it runs out of room.
        const Line& last = wrapped[static_cast<std::size_t>(kept.size() - 1)];
        const QString rest = text.mid(last.start).simplified();
        kept.last() = metrics.elidedText(rest, Qt::ElideRight, lineWidth);
    }
    return make(font, size * scale, kept, device);
}

void OstrelFittedText::draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment) const {
    painter.setFont(font);
    double top = rect.top();
    if (alignment & Qt::AlignVCenter) {
        top = rect.center().y() - height() / 2;
    } else if (alignment & Qt::AlignBottom) {
        top = rect.bottom() - height();
    }
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    const QPaintDevice* device = painter.device();
    const bool measured =
        device != nullptr && dotsPerInch(*device) == measuredDotsPerInch && advances.size() == lines.size();
    std::optional<QFontMetricsF> metrics;
    if (!measured) {
        metrics.emplace(font, painter.device());
    }
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString& line = lines[index];
        const double advance = measured ? advances[index] : metrics->horizontalAdvance(line);
        double left = rect.left();
        if (horizontal & Qt::AlignHCenter) {
            left = rect.center().x() - advance / 2;
        } else if (horizontal & Qt::AlignRight) {
            left = rect.right() - advance;
        }
        painter.drawText(QPointF(left, top + ascent), line);
        top += lineHeight;
    }
}
