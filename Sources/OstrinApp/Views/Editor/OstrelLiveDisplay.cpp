#include "Editor/OstrelLiveDisplay.h"

#include "Model/OstrinViewModel.h"
#include "Style/OstrelDrawingName.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelLayer.h"
#include "Style/OstrelShadow.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelStrips.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/OstrelFrameUpdates.h"

#include <QPainter>

namespace {

constexpr double cornerRadius = 3;
constexpr double outlineOpacity = 0.12;
constexpr double glowOpacity = 0.7;
constexpr double glowRadius = 5;

QColor plateColor() {
    return ostrelColor(0.12, 0.025, 0.035);
}

} // namespace

OstrelLiveDisplay::OstrelLiveDisplay(OstrinViewModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(plate);
    // The text depends on the connection, the preset and its place in its group, and the override.
    connect(&m_model, &OstrinViewModel::connectionStateChanged, this, &OstrelLiveDisplay::refresh);
    connect(&m_model, &OstrinViewModel::currentPresetChanged, this, &OstrelLiveDisplay::refresh);
    connect(&m_model, &OstrinViewModel::availablePresetsChanged, this, &OstrelLiveDisplay::refresh);
    connect(&m_model.liveState(), &OstrelLiveState::displayOverrideChanged, this,
            &OstrelLiveDisplay::refresh);
    refresh();
}

void OstrelLiveDisplay::refresh() {
    const QString text = QString::fromStdString(m_model.displayString());
    if (text == m_text) {
        return;
    }
    m_text = text;
    setAccessibleName(m_text);
    // A moving pedal repaints once per display frame.
    OstrelFrameUpdates::update(*this);
}

void OstrelLiveDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = OstrelShapes::roundedRectangle(bounds, cornerRadius);
    // A band of rows at a time, here and below under the plate's clip: drawn whole, the plate and the
    // glow over it wake Qt's painting threads at every value the pedal shows.
    OstrelStrips::draw(painter, QRectF(rect()), OstrelStrips::shapeRows, [&] {
        painter.fillPath(shape, plateColor());
        painter.setPen(QPen(ostrelGrey(1.0, outlineOpacity), 1));
        painter.drawPath(shape);
    });
    const QFont font = OstrelFonts::system(fontSize, QFont::Medium, *this, OstrelFonts::Design::monospaced);
    painter.setClipPath(shape);
    const QColor& color = OstrelVisualStyle::red();
    const QRectF area(rect());
    const auto drawText = [&](QPainter& layer) {
        layer.setFont(font);
        layer.setPen(color);
        layer.drawText(area, Qt::AlignCenter, m_text);
    };
    // The text of each value the pedal shows is drawn once and kept.
    const QString name = OstrelDrawingName::make(u"live display", m_text, font, {area.width(), area.height()},
                                                 {static_cast<std::uint64_t>(color.rgba64())});
    OstrelShadows::paintWithShadow(
        painter, area, {withOpacity(color, glowOpacity), glowRadius, {}},
        [&](QPainter& layer) {
            if (!OstrelLayer::layKeptDrawing(layer, name, drawText, OstrelLayer::Placement::first,
                                             OstrelLayer::Extent::layer)) {
                drawText(layer);
            }
        },
        OstrelStrips::shapeRows);
}
