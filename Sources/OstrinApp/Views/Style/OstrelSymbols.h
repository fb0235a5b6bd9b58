#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPointF>
#include <QString>
#include <optional>
#include <vector>

class QPainter;

// Drawn stand-ins for the desktop's named system symbols that the windows use, one function each.
// A symbol is drawn in a square of the given size (the size of the text it sits in) around a centre;
// its strokes thicken with the weight like the text's.
struct OstrelSymbolStyle {
    double size;
    QFont::Weight weight;
    QColor color;
};

enum class OstrelSymbol {
    chevronLeft,
    chevronRight,
    chevronUp,
    chevronDown,
    checkmark,
    checkmarkCircleFill,
    arrowUpArrowDown,
    ellipsis,
    ellipsisCircle,
    exclamationmarkTriangle,
    externaldriveBadgeExclamationmark,
    pencil,
    arrowDownToLineCircleFill,
    arrowUpToLineCircleFill,
};

namespace OstrelSymbols {

void paintChevronLeft(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style);
void paintChevronRight(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style);
void paintChevronUp(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style);
void paintChevronDown(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style);
void paintCheckmark(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style);
void paintCheckmarkCircleFill(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style);
void paintArrowUpArrowDown(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style);
void paintEllipsis(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style);
void paintEllipsisCircle(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style);
void paintExclamationmarkTriangle(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style);
void paintExternaldriveBadgeExclamationmark(QPainter& painter, QPointF centre,
                                            const OstrelSymbolStyle& style);
void paintPencil(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style);
void paintArrowDownToLineCircleFill(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style);
void paintArrowUpToLineCircleFill(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style);

// Draws `symbol` by its function above.
void paint(QPainter& painter, OstrelSymbol symbol, QPointF centre, const OstrelSymbolStyle& style);

// The desktop's name of a symbol, such as "chevron.left", and back.
QString name(OstrelSymbol symbol);
std::optional<OstrelSymbol> named(const QString& name);

// Every symbol, in declaration order.
const std::vector<OstrelSymbol>& all();

// An icon that draws `symbol` at whatever size it is shown.
QIcon icon(OstrelSymbol symbol, const QColor& color, QFont::Weight weight = QFont::Normal);

} // namespace OstrelSymbols
