/*
 * Renders the primary button over black before and while it is held down, sampling its fill just
 * inside the face's left edge and its shadow just below the face. It then checks that a click
 * counts on the face but not in the margin around it.
 */
#include "Style/OstrelPrimaryButton.h"
#include "Support/PixelProbe.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using PixelProbe::at;

// Black beneath leaves each channel as the colour times its opacity, with nothing of the
// background added.
QImage drawButton(OstrelPrimaryButton& button) {
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    button.render(&image);
    return image;
}

TEST(PrimaryButton, DimsItsFillAndShadowWhileHeldDown) {
    OstrelPrimaryButton button("Capture");
    button.resize(button.sizeHint());
    const QRectF face = button.buttonRect();
    const QPointF fill(face.left() + 5, face.center().y());
    const QPointF shadow(face.center().x(), face.bottom() + 2.5);

    const QImage up = drawButton(button);
    button.setDown(true);
    const QImage down = drawButton(button);
    // Cyan (0.32, 0.82, 1.0) at 0.95, then at 0.72, over black; the button's own shadow shows through
    // what the fill leaves uncovered (at most 0.05 x 0.24, then 0.28 x 0.10).
    EXPECT_GE(at(up, fill).blue(), 242) << at(up, fill);
    // 0.95 × 255 = 242.25 rounds to 242, and 0.72 × 255 = 183.6 rounds to 184; the wider margin
    // held down allows for the larger uncovered share.
    EXPECT_LE(at(up, fill).blue(), 242 + 4) << at(up, fill);
    EXPECT_GE(at(down, fill).blue(), 184) << at(down, fill);
    EXPECT_LE(at(down, fill).blue(), 184 + 8) << at(down, fill);
    EXPECT_GT(at(up, shadow).blue(), at(down, shadow).blue() * 2) << "shadow 0.24, then 0.10";
    EXPECT_GT(at(down, shadow).blue(), 0);
}

TEST(PrimaryButton, HasTheLabelsPaddingAndTakesClicksOnItsFaceOnly) {
    OstrelPrimaryButton button("Capture");
    button.resize(button.sizeHint());
    const QRectF face = button.buttonRect();
    EXPECT_GT(face.width(), 28) << "14 points each side of the label";
    EXPECT_GT(face.height(), 14) << "7 points above and below";
    QSignalSpy clicks(&button, &QPushButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, face.center().toPoint());
    EXPECT_EQ(clicks.count(), 1);
    // (1, 1) lies in the margin the widget keeps around the face for its shadow.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 1) << "the shadow's margin is not the button";
}

} // namespace
