#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;

// The geometry of the wordmark line, as a pure function of its height, the byline flag, the picture's
// aspect ratio and the measured width of the "MIDI" text. Positions are relative to the view's
// top-left corner.
struct OstrelWordmarkLayout {
    QSizeF size;     // the whole view
    QRectF block;    // the wordmark block: a x h, 1.3 h tall with the byline
    QRectF wordmark; // the picture or the drawn fallback, a x h
    std::optional<QRectF> byline;
    QRectF suffix;  // the "MIDI" text, vertically centred on the wordmark line
    double spacing; // between block and suffix
    double suffixFontSize;
    double suffixTracking;
    double bylineFontSize;
    double bylineTracking;
    double fallbackFontSize;
    double fallbackTracking; // also the spacing between the fallback's runs
};

// The product's name as a logo of a given height: the wordmark picture (or a drawn substitute when it
// is missing), optionally the maker's byline under it, and "MIDI" beside it. The whole view is one
// accessibility element named "Tambrook MIDI".
class OstrelWordmarkView final : public QWidget {
    Q_OBJECT

public:
    // Loads the wordmark picture; a null image when it is missing or cannot be read.
    using ImageLookup = std::function<QImage()>;

    // With the picture from the application's resource folder, read once per process.
    OstrelWordmarkView(double height, bool showsByline, QWidget* parent = nullptr);
    // With the picture that `lookup` gives, asked once by this view.
    OstrelWordmarkView(double height, bool showsByline, const ImageLookup& lookup, QWidget* parent = nullptr);

    double wordmarkHeight() const { return m_height; }
    bool showsByline() const { return m_showsByline; }
    double aspectRatio() const { return m_aspectRatio; }
    bool hasImage() const { return !m_image.isNull(); }

    OstrelWordmarkLayout layout() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The picture of the resource folder, "Tambrook-Wordmark.png", read on first use.
    static const QImage& bundledWordmark();
    // Reads "Tambrook-Wordmark.png" from the resource folder.
    static QImage readBundledWordmark();

    // The picture's width over its height in points; 4.12 without a picture or for one without height.
    static double aspectRatioFor(std::optional<QSizeF> imageSize);

    static OstrelWordmarkLayout layoutFor(double height, bool showsByline, double aspectRatio,
                                          double suffixTextWidth, double bylineTextHeight);

    static inline const QString displayName = QStringLiteral("Tambrook");
    static inline const QString suffixText = QStringLiteral("MIDI");
    static inline const QString bylineText = QStringLiteral("by Kestrova Labs");
    static inline const QString accessibleText = QStringLiteral("Tambrook MIDI");

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintFallback(QPainter& painter, const QRectF& frame, const OstrelWordmarkLayout& layout) const;

    double m_height;
    bool m_showsByline;
    QImage m_image;
    double m_aspectRatio;
};
