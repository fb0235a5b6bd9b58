#include "Updates/OstrelUpdatePalette.h"

#include "Style/OstrelFonts.h"
#include "Style/OstrelVisualStyle.h"

#include <QWidget>

namespace {

constexpr double captionSize = 10;

} // namespace

namespace OstrelUpdatePalette {

QPalette dark(const QPalette& base) {
    QPalette palette = base;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, OstrelVisualStyle::canvas());
        palette.setColor(group, QPalette::WindowText, Qt::white);
        palette.setColor(group, QPalette::Base, OstrelVisualStyle::recess());
        palette.setColor(group, QPalette::Text, Qt::white);
        palette.setColor(group, QPalette::Button, OstrelVisualStyle::panelRaised());
        palette.setColor(group, QPalette::ButtonText, Qt::white);
        palette.setColor(group, QPalette::Highlight, OstrelVisualStyle::cyan());
        palette.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    const QColor disabledText = withOpacity(QColor(Qt::white), 0.35);
    palette.setColor(QPalette::Disabled, QPalette::Window, OstrelVisualStyle::canvas());
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Button, OstrelVisualStyle::panel());
    palette.setColor(QPalette::Disabled, QPalette::Base, OstrelVisualStyle::recess());
    return palette;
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
