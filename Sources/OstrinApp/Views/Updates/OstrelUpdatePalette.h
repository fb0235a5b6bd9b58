#pragma once

#include <QPalette>

class QWidget;

// The dark appearance of the update views: white text on the canvas, controls on the raised panel
// colour, the accent on the default button and the progress indicator.
namespace OstrelUpdatePalette {

QPalette dark(const QPalette& base);
// Caption text in the secondary label colour.
void makeSecondaryCaption(QWidget& label);
// The caption font, 10 points of the drawing.
void makeCaption(QWidget& widget);

} // namespace OstrelUpdatePalette
