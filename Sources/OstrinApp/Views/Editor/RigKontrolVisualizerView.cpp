/*
 * Builds the editor surface: nine card backgrounds, nine switch cells, the live display, the MIDI
 * lamp, the pedal readout and the pedal settings, all children placed by placeParts from
 * RigKontrolLayout. placeParts runs at every resize and at each preset change, when currentLayout
 * asks the settings view for its height again; card colours and the lamp follow the model's preset
 * and connection signals. The surface itself is painted through a kept surface named by its size
 * and the header and rail rectangles, with opaqueArea telling it where the surface hides what lies
 * beneath. The height is either fixed or follows the width by the aspect ratio through
 * heightForWidth.
 */
#include "Editor/RigKontrolVisualizerView.h"

#include "Editor/ExpressionInspectorView.h"
#include "Editor/OstrelEditExpressionDisplay.h"
#include "Editor/OstrelLiveDisplay.h"
#include "Editor/RigSwitchCell.h"
#include "Model/OstrinViewModel.h"
#include "Style/OstrelCastShadow.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelKeptSurface.h"
#include "Style/OstrelMatteTexture.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelStatusLight.h"
#include "Style/OstrelSwitchCardBackground.h"
#include "Style/OstrelVisualStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {

constexpr double outlineOpacity = 0.15;
constexpr double shadowOpacity = 0.5;
constexpr double shadowRadius = 16;
constexpr double shadowOffset = 9;
constexpr double headerSpacing = 20;
constexpr double headerInset = 18;
constexpr double headerOpacity = 0.9;
constexpr double headerLineOpacity = 0.16;
constexpr double nameSize = 18;
constexpr double nameOpacity = 0.75;
constexpr double midiLabelSize = 9;
constexpr double midiLampDiameter = 5;
constexpr double midiStackSpacing = 5;
constexpr double railOpacity = 0.65;
constexpr double railLineOpacity = 0.10;
constexpr double neutralCardWhite = 0.55;
constexpr double textureStrength = 1.0;
const QString modelName = QStringLiteral("Rig Kontrol 3");

// Switch 1...9 to array slot 0...8; callers check the range first.
std::size_t slot(std::int64_t index) {
    return static_cast<std::size_t>(index - 1);
}

} // namespace

RigKontrolVisualizerView::RigKontrolVisualizerView(OstrinViewModel& model, bool compact,
                                                   std::optional<double> height,
                                                   const OstrelAnimationClock& clock, QWidget* parent)
    : QWidget(parent), m_model(model), m_compact(compact) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The surface lies on the edit column with its shadow on its neighbours; the column draws it.
    new OstrelCastShadow(*this, RigKontrolLayout::cornerRadius,
                         {ostrelGrey(0.0, shadowOpacity), shadowRadius, QPointF(0, shadowOffset)},
                         QBrush(OstrelVisualStyle::hardwareGradient()));
    // Cards are made before the cells, so each cell, a later sibling, lies over its card.
    for (std::int64_t index = 1; index <= 9; ++index) {
        m_cards[slot(index)] = new OstrelSwitchCardBackground(cardColor(std::nullopt), this);
    }
    // Card 9 is the pedal's card; placeParts gives it the whole pedal column, not the toe cell.
    m_pedalCard = m_cards[slot(9)];
    for (std::int64_t index = 1; index <= 9; ++index) {
        m_cells[slot(index)] = new RigSwitchCell(model, index, compact, clock, this);
    }
    m_display = new OstrelLiveDisplay(model, this);
    m_midiLamp = new OstrelStatusLight(OstrelVisualStyle::green(), false, midiLampDiameter, clock, this);
    m_expression = new OstrelEditExpressionDisplay(
        model.liveState(), [this](double position) { m_model.setVirtualExpression(position); }, this);
    m_inspector = new ExpressionInspectorView(model, this);
    // The toe switch sits at the top of the pedal column, over the pedal's card; the readout and the
    // settings below it.
    m_cells[slot(9)]->raise();
    connect(&m_model, &OstrinViewModel::currentPresetChanged, this, &RigKontrolVisualizerView::refreshColors);
    connect(&m_model, &OstrinViewModel::connectionStateChanged, this, &RigKontrolVisualizerView::refreshLamp);
    // A new preset can change the settings view's height, and with it the readout's.
    connect(&m_model, &OstrinViewModel::currentPresetChanged, this, &RigKontrolVisualizerView::placeParts);
    // A given height fixes the vertical size; otherwise setHeight turns on height for width.
    setSizePolicy(QSizePolicy::Expanding, height ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    setHeight(height);
    refreshColors();
    refreshLamp();
}

void RigKontrolVisualizerView::setHeight(std::optional<double> height) {
    m_height = height;
    if (height) {
        // Rounded to whole pixels: 300.6 becomes 301.
        setFixedHeight(static_cast<int>(std::lround(*height)));
    } else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    // The policy set in the constructor is read back so only its height-for-width flag changes.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(!height.has_value());
    setSizePolicy(policy);
    updateGeometry();
}

RigSwitchCell* RigKontrolVisualizerView::cell(std::int64_t index) const {
    return index >= 1 && index <= 9 ? m_cells[slot(index)] : nullptr;
}

OstrelSwitchCardBackground* RigKontrolVisualizerView::card(std::int64_t index) const {
    return index >= 1 && index <= 9 ? m_cards[slot(index)] : nullptr;
}

QColor RigKontrolVisualizerView::cardColor(std::optional<ZI3SwitchColor> resolved) {
    return resolved ? displayColor(*resolved) : ostrelGrey(neutralCardWhite);
}

int RigKontrolVisualizerView::heightForWidth(int width) const {
    // Without a fixed height the width sets it: 1100 / 1.72 ≈ 639.5, rounded to 640.
    return m_height ? static_cast<int>(std::lround(*m_height))
                    : static_cast<int>(std::lround(width / RigKontrolLayout::aspectRatio));
}

QSize RigKontrolVisualizerView::sizeHint() const {
    constexpr int width = 1100;
    return {width, heightForWidth(width)};
}

RigKontrolLayout RigKontrolVisualizerView::currentLayout() const {
    // The width the settings get in the layout: the pedal column less both pedal insets, e.g. 225
    // − 2 × 12 = 201 at width 1100 (casts to int truncate).
    const int inspectorWidth = static_cast<int>(RigKontrolLayout::pedalColumnShare * width()) -
                               2 * static_cast<int>(RigKontrolLayout::metrics(m_compact).pedalInset);
    // The settings' height for that width when they have one, else their preferred height.
    const int inspectorHeight = m_inspector->hasHeightForWidth() ? m_inspector->heightForWidth(inspectorWidth)
                                                                 : m_inspector->sizeHint().height();
    return RigKontrolLayout::forSize(QSizeF(size()), m_compact, inspectorHeight);
}

void RigKontrolVisualizerView::refreshColors() {
    for (std::int64_t index = 1; index <= 9; ++index) {
        m_cards[slot(index)]->setColor(cardColor(m_model.resolvedSwitchColor(index)));
    }
}

void RigKontrolVisualizerView::refreshLamp() {
    // Any firmware counts as connected.
    m_midiLamp->setActive(m_model.connectionState().isConnected());
}

void RigKontrolVisualizerView::placeParts() {
    const RigKontrolLayout layout = currentLayout();
    // Switches 1 to 8 share one rectangle with their card; switch 9 goes in the toe cell over the
    // column-wide pedal card.
    for (std::int64_t index = 1; index <= 8; ++index) {
        const QRect cellRect = layout.cell(index).toAlignedRect();
        m_cards[slot(index)]->setGeometry(cellRect);
        m_cells[slot(index)]->setGeometry(cellRect);
    }
    m_pedalCard->setGeometry(layout.pedalColumn.toAlignedRect());
    m_cells[slot(9)]->setGeometry(layout.toeCell.toAlignedRect());
    m_expression->setGeometry(layout.readout.toAlignedRect());
    m_inspector->setGeometry(layout.inspector.toAlignedRect());

    const QFont nameFont = OstrelFonts::system(nameSize, QFont::DemiBold, *this);
    const double nameWidth = QFontMetricsF(nameFont).horizontalAdvance(modelName);
    const QRectF header = layout.header;
    const QSize plate = OstrelLiveDisplay::plate;
    // The display follows the model name: the header's left, the inset, the name's width and 20
    // px, centred on the header vertically.
    m_display->move(static_cast<int>(header.left() + headerInset + nameWidth + headerSpacing),
                    static_cast<int>(header.center().y() - plate.height() / 2.0));
    const QFont labelFont =
        OstrelFonts::system(midiLabelSize, QFont::Bold, *this, OstrelFonts::Design::monospaced);
    const QFontMetricsF labelMetrics(labelFont);
    const QSize lampSize = m_midiLamp->sizeHint();
    // The "MIDI" label stands over the lamp, the pair centred on the header; the lamp's centre
    // lies half a diameter above the stack's bottom.
    const double stackHeight = labelMetrics.height() + midiStackSpacing + midiLampDiameter;
    const double lampCentreY = header.center().y() + stackHeight / 2 - midiLampDiameter / 2;
    // The centre of the "MIDI" label, which paintSurface right-aligns at the header inset; the
    // lamp is centred under it, sized by its own size hint.
    const double stackCentreX =
        header.right() - headerInset - labelMetrics.horizontalAdvance(QStringLiteral("MIDI")) / 2;
    m_midiLamp->setGeometry(static_cast<int>(std::lround(stackCentreX - lampSize.width() / 2.0)),
                            static_cast<int>(std::lround(lampCentreY - lampSize.height() / 2.0)),
                            lampSize.width(), lampSize.height());
    // The header and rail may have moved, so the surface is painted again.
    update();
}

void RigKontrolVisualizerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeParts();
}

void RigKontrolVisualizerView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The layout is worked out again at each paint, from the current size and the settings'
    // height.
    const RigKontrolLayout layout = currentLayout();
    const QRectF& header = layout.header;
    const QRectF& rail = layout.rail;
    // The fonts are made for this widget at fixed sizes: they follow from its dots per inch, which the
    // kept surface counts.
    const QByteArray name = OstrelKeptSurface::nameOf(
        {static_cast<double>(width()), static_cast<double>(height()), header.x(), header.y(), header.width(),
         header.height(), rail.x(), rail.y(), rail.width(), rail.height()});
    OstrelKeptSurface::paint(*this, painter, *event, name, opaqueArea(),
                             [&](QPainter& surface) { paintSurface(surface, layout); });
}

QRegion RigKontrolVisualizerView::opaqueArea() const {
    // The surface's first fill, an opaque gradient, covers the whole rectangle but its rounded corners
    // (with a pixel to spare): there it hides whatever lies beneath, and all drawn after it (grain,
    // header, rail, outline) is drawn over it.
    constexpr int corner = static_cast<int>(RigKontrolLayout::cornerRadius) + 1;
    QRegion area(rect());
    for (const QPoint& point : {QPoint(0, 0), QPoint(width() - corner, 0), QPoint(0, height() - corner),
                                QPoint(width() - corner, height() - corner)}) {
        // A square is cut at each of the four corners, where the rounded fill leaves pixels
        // uncovered.
        area -= QRect(point, QSize(corner, corner));
    }
    return area;
}

void RigKontrolVisualizerView::paintSurface(QPainter& painter, const RigKontrolLayout& layout) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds = QRectF(rect());
    const QPainterPath shape = OstrelShapes::roundedRectangle(bounds, RigKontrolLayout::cornerRadius);
    // Saved so the clip holds only for the fills; the outline drawn after restore is not cut by
    // it.
    painter.save();
    painter.setClipPath(shape);
    // The opaque gradient first, then the grain over it.
    painter.fillRect(bounds, OstrelVisualStyle::hardwareGradient());
    OstrelMatteTexture::paint(painter, bounds, textureStrength);

    // Header: the recessed top panel with its name and the "MIDI" label over the lamp.
    const QRectF header = layout.header;
    painter.fillRect(header, withOpacity(OstrelVisualStyle::recess(), headerOpacity));
    // A 1 px light line along the header's bottom edge.
    painter.fillRect(QRectF(header.left(), header.bottom() - 1, header.width(), 1),
                     ostrelGrey(1.0, headerLineOpacity));
    const QFont nameFont = OstrelFonts::system(nameSize, QFont::DemiBold, *this);
    painter.setFont(nameFont);
    painter.setPen(ostrelGrey(1.0, nameOpacity));
    // The model name, left-aligned at the header inset and centred vertically; placeParts measures
    // the same text in the same font to place the display after it.
    painter.drawText(QRectF(header.left() + headerInset, header.top(), header.width(), header.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, modelName);
    const QFont labelFont =
        OstrelFonts::system(midiLabelSize, QFont::Bold, *this, OstrelFonts::Design::monospaced);
    const QFontMetricsF labelMetrics(labelFont);
    const double stackHeight = labelMetrics.height() + midiStackSpacing + midiLampDiameter;
    const double labelWidth = labelMetrics.horizontalAdvance(QStringLiteral("MIDI"));
    painter.setFont(labelFont);
    painter.setPen(OstrelSystemColor::secondaryLabel());
    // The label's top is the top of the label-over-lamp stack placeParts uses for the lamp, so
    // both must change together.
    painter.drawText(QPointF(header.right() - headerInset - labelWidth,
                             header.center().y() - stackHeight / 2 + labelMetrics.ascent()),
                     QStringLiteral("MIDI"));

    // The rail between the rows.
    painter.fillRect(layout.rail, ostrelGrey(0.0, railOpacity));
    // A 1 px light line along the rail's bottom edge.
    painter.fillRect(QRectF(layout.rail.left(), layout.rail.bottom() - 1, layout.rail.width(), 1),
                     ostrelGrey(1.0, railLineOpacity));
    painter.restore();

    painter.setPen(QPen(ostrelGrey(1.0, outlineOpacity), 1));
    painter.setBrush(Qt::NoBrush);
    // The outline is inset by half a pixel so its 1 px line falls on pixel centres.
    painter.drawPath(OstrelShapes::roundedRectangle(bounds.adjusted(0.5, 0.5, -0.5, -0.5),
                                                    RigKontrolLayout::cornerRadius));
}
