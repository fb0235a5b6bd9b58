/*
 * Gives the update views their dark palette and caption styles. dark() hands the base palette to
 * the shared dark appearance. The caption helpers set a 10-point system font, and the secondary
 * caption also sets the window text colour to the secondary label colour.
 */
#include "Updates/OstrelUpdatePalette.h"

#include "Style/OstrelDarkAppearance.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelVisualStyle.h"

#include <QWidget>

namespace {

constexpr double captionSize = 10;

} // namespace

namespace OstrelUpdatePalette {

QPalette dark(const QPalette& base) {
    return OstrelDarkAppearance::palette(base);
}

void makeCaption(QWidget& widget) {
    widget.setFont(OstrelFonts::system(captionSize, QFont::Normal, widget));
}

void makeSecondaryCaption(QWidget& label) {
    makeCaption(label);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, OstrelSystemColor::secondaryLabel());
    label.setPalette(palette);
}

} // namespace OstrelUpdatePalette
