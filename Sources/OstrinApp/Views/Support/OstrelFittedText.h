#pragma once

#include <QFont>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class QPaintDevice;
class QPainter;
class QRectF;

// Text fitted into a width the way the desktop's text views do it: wrapped at word boundaries into at
// most a number of lines, shrunk as little as needed down to a minimum scale of its size, and cut with
// an ellipsis at the end of its last line when even the smallest size does not fit.
struct OstrelFittedText {
    // Makes the font of a size in points of the drawing.
    using FontMaker = std::function<QFont(double size)>;

    QFont font;
    double size = 0;       // the size used, points
    QStringList lines;     // at least one, possibly empty
    double lineHeight = 0; // the distance between baselines
    double ascent = 0;     // from a line's top to its baseline
    double width = 0;      // of the widest line
    // Each line's advance as measured when fitting, on a device of these dots per inch; drawn on a
    // device of others, the lines are measured again.
    QList<double> advances;
    QSize measuredDotsPerInch;
    double height() const { return lineHeight * static_cast<double>(lines.size()); }

    // Fits `text` into `width` points of `device` in at most `maxLines` lines (at least 1), the font
    // scaled from `size` down to no less than `size` x `minimumScale`. A width that is not a positive
    // finite number fits nothing and gives the full size on one line, cut.
    static OstrelFittedText fit(const QString& text, const FontMaker& font, double size, double width,
                                int maxLines, double minimumScale, const QPaintDevice& device);

    // Draws the lines in `rect`, each aligned by the horizontal part of `alignment`, the block placed by
    // its vertical part.
    void draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment) const;
};
