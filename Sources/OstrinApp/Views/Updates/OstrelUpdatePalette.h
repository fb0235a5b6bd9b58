#pragma once

#include <QPalette>

class QWidget;

// The dark appearance of the update views (OstrelDarkAppearance) and their captions.
namespace OstrelUpdatePalette {

// OstrelDarkAppearance::palette.
QPalette dark(const QPalette& base);
// Caption text in the secondary label colour.
void makeSecondaryCaption(QWidget& label);
// The caption font, 10 points of the drawing.
void makeCaption(QWidget& widget);

} // namespace OstrelUpdatePalette
