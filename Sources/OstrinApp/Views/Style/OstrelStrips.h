#pragma once

#include <functional>

class QImage;
class QPainter;
class QRectF;

// Draws a band of rows at a time. Qt's raster engine hands each blend of 96 or more spans (a row of an
// image, or a few for the edges and inside of a shape) to its pool of threads and waits for them; for
// the small parts a repaint draws (a layer, a shadow, the edge of the treadle) waking those threads
// costs more than the blend. Each band is a clip of whole rows of the device, which keeps every pixel's
// coverage as it is, so the pixels come out as from one call.
namespace OstrelStrips {

// Rows of the device in a band: for images, and for shapes with a few spans a row.
inline constexpr int imageRows = 32;
inline constexpr int shapeRows = 12;

// Runs `draw` once for each band of `rows` rows of the device across `area` (in the painter's logical
// coordinates), clipped to it besides any clip already set; once, as it is, when the area is no
// taller than a band or the painter rotates or shears.
void draw(QPainter& painter, const QRectF& area, int rows, const std::function<void()>& draw);

// Lays `image` into `target` as QPainter::drawImage does, in bands of `rows` when its pixels are
// copied one for one onto whole pixels of the device: imageRows, or shapeRows under a clip that is not
// a rectangle, which breaks each row into several spans. Scaled on its way, Qt draws the image as an
// antialiased rectangle, whose edges it shapes a little differently once clipped, so such an image
// is laid down in one call.
void drawImage(QPainter& painter, const QRectF& target, const QImage& image, int rows = imageRows);

} // namespace OstrelStrips
