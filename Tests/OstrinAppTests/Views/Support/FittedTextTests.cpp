#include "Support/OstrelFittedText.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

namespace {

QImage deviceAt(int dotsPerInch) {
    QImage image(220, 60, QImage::Format_ARGB32_Premultiplied);
    constexpr double metersPerInch = 0.0254;
    image.setDotsPerMeterX(static_cast<int>(std::lround(dotsPerInch / metersPerInch)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(dotsPerInch / metersPerInch)));
    image.fill(Qt::white);
    return image;
}

QImage drawn(const OstrelFittedText& text, int dotsPerInch) {
    QImage image = deviceAt(dotsPerInch);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    text.draw(painter, QRectF(0, 0, 220, 60), Qt::AlignCenter);
    return image;
}

// Text is measured once, when it is fitted, and drawn by that measure on a device of the same
// resolution; on another one, a point is more or fewer pixels, and it is placed by that device's
// measure.
TEST(FittedText, IsPlacedByTheMeasureOfTheDeviceItIsDrawnOn) {
    const QImage fittedOn = deviceAt(96);
    const auto font = [](double size) {
        QFont made;
        made.setPointSizeF(size);
        return made;
    };
    const OstrelFittedText fitted =
        OstrelFittedText::fit(QStringLiteral("64 %"), font, 12, 200, 1, 1.0, fittedOn);
    ASSERT_EQ(fitted.advances.size(), fitted.lines.size());
    OstrelFittedText unmeasured = fitted;
    unmeasured.advances.clear();
    for (const int dotsPerInch : {96, 144}) {
        EXPECT_TRUE(drawn(fitted, dotsPerInch) == drawn(unmeasured, dotsPerInch)) << dotsPerInch << " dpi";
    }
}

} // namespace
