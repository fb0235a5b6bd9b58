/*
 * A widget that shows the live performance panel: it creates the current preset, two previews,
 * chevrons in compact mode, nine switch controls, a pedal readout and a treadle area as child
 * widgets, places them from PerformanceLayout and paints the panel behind them. Model signals
 * drive refreshPresets (texts, visibility, then a new layout) and refreshPedal (readout and
 * treadle values), and every resize lays the parts out again. Switching between full and compact
 * destroys every child and builds it again. In full mode, repaints of part of the panel copy its
 * opaque face from an image cached per size, pixel ratio and card colours, and draw only the rest;
 * an accessibility factory installed once exposes the children in reading order.
 */
#include "Live/PerformancePedalView.h"

#include "Model/OstrinViewModel.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelMatteTexture.h"
#include "Style/OstrelShadow.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelStrips.h"
#include "Style/OstrelSwitchCardBackground.h"
#include "Style/OstrelVisualStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

using namespace PerformanceLayout;

// The full panel.
constexpr double panelCornerRadius = 14;
constexpr double panelEdgeOpacity = 0.15;
constexpr double panelShadowOpacity = 0.48;
constexpr double panelShadowRadius = 14;
constexpr double panelShadowOffset = 8;
constexpr double matteStrength = 1.0;
constexpr double stripOpacity = 0.94;
constexpr double hairlineOpacity = 0.07;
constexpr double dividerOpacity = 0.72;
constexpr double colourlessCardWhite = 0.55;
// How far a card's drawing can reach beyond its cell: half its outline's pen, in points, and two pixels
// (an outline thinner than a pixel is drawn a pixel wide, and its edges are smoothed over the next).
constexpr double cardOutlineReach = 0.5;
constexpr double cardPixelReach = 2;

// The compact panel.
constexpr double compactCornerRadius = 9;
constexpr double compactEdgeOpacity = 0.12;
constexpr double compactTreadleCornerRadius = 6;
constexpr double compactTreadleWhite = 0.035;
constexpr double compactPreviewSize = 9;

// The view's own element: the parts in reading order, without the ones it keeps out.
class PedalViewAccessible final : public QAccessibleWidget {
public:
    // Asks the view for its parts on every call, so hidden previews and rebuilt children show at
    // once, with nothing kept here to go stale.
    explicit PedalViewAccessible(PerformancePedalView* view)
        : QAccessibleWidget(view, QAccessible::Grouping) {}

    int childCount() const override { return static_cast<int>(view()->accessibleParts().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> parts = view()->accessibleParts();
        // Out-of-range indexes give no interface rather than reaching outside the list.
        if (index < 0 || index >= parts.size()) {
            return nullptr;
        }
        return QAccessible::queryAccessibleInterface(parts[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) {
            return -1;
        }
        // An interface whose object is not one of the current parts, or not a widget at all, gives
        // -1.
        return static_cast<int>(view()->accessibleParts().indexOf(qobject_cast<QWidget*>(child->object())));
    }
    // Parts are tried in reading order and the first whose rectangle holds the point wins; the
    // point and the rectangles are both in screen coordinates.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (QWidget* part : view()->accessibleParts()) {
            QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(part);
            if (interface != nullptr && interface->rect().contains(x, y)) {
                return interface;
            }
        }
        return nullptr;
    }

private:
    PerformancePedalView* view() const { return static_cast<PerformancePedalView*>(widget()); }
};

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    // Every other object gets nullptr, leaving it to Qt's other factories.
    if (auto* view = qobject_cast<PerformancePedalView*>(object)) {
        return new PedalViewAccessible(view);
    }
    return nullptr;
}

void installAccessibility() {
    static std::once_flag installed;
    // call_once installs the factory a single time per process, however many views are built.
    std::call_once(installed, [] { QAccessible::installFactory(accessibleFactory); });
}

QRect pixels(const QRectF& rect) {
    // toRect rounds each coordinate to the nearest whole pixel.
    return rect.toRect();
}

} // namespace

PerformancePedalView::PerformancePedalView(OstrinViewModel& model, bool compact,
                                           const OstrelAnimationClock& clock, QWidget* parent)
    : QWidget(parent), m_model(model), m_clock(clock), m_compact(compact) {
    // The signals are connected before build, whose own refreshes fill the new children at once.
    installAccessibility();
    connect(&m_model, &OstrinViewModel::currentPresetChanged, this, &PerformancePedalView::refreshPresets);
    connect(&m_model, &OstrinViewModel::availablePresetsChanged, this, &PerformancePedalView::refreshPresets);
    connect(&m_model, &OstrinViewModel::userPresetsChanged, this, &PerformancePedalView::refreshPresets);
    connect(&m_model.liveState(), &OstrelLiveState::positionChanged, this,
            &PerformancePedalView::refreshPedal);
    connect(&m_model.liveState(), &OstrelLiveState::midiValueChanged, this,
            &PerformancePedalView::refreshPedal);
    build();
}

PerformancePedalView::~PerformancePedalView() {
    // teardown is called on each switch control before it goes; the children would otherwise be
    // deleted by QWidget alone, without that call.
    clearParts();
}

void PerformancePedalView::setCompact(bool compact) {
    // Nothing is rebuilt when the mode does not change.
    if (compact == m_compact) {
        return;
    }
    clearParts();
    m_compact = compact;
    build();
    // sizeHint depends on the mode, so the parent layout is told to ask again.
    updateGeometry();
    update();
}

void PerformancePedalView::clearParts() {
    // QPointer turns null once its widget is deleted, and deleting a null one does nothing, so the
    // chevrons, absent in full mode, need no check.
    for (QPointer<PerformanceSwitchControl>& control : m_controls) {
        if (control != nullptr) {
            control->teardown();
        }
        delete control.data();
    }
    delete m_treadle.data();
    delete m_readout.data();
    delete m_current.data();
    delete m_previousPreview.data();
    delete m_nextPreview.data();
    delete m_previousChevron.data();
    delete m_nextChevron.data();
}

void PerformancePedalView::build() {
    const PerformanceLayoutKind kind =
        m_compact ? PerformanceLayoutKind::compact : PerformanceLayoutKind::full;
    m_current = new PerformanceCurrentPreset(kind, this);
    m_previousPreview = new PerformancePresetPreview(PerformanceDirection::previous, kind, this);
    m_nextPreview = new PerformancePresetPreview(PerformanceDirection::next, kind, this);
    connect(m_previousPreview, &QAbstractButton::clicked, this, [this] { navigate(-1); });
    connect(m_nextPreview, &QAbstractButton::clicked, this, [this] { navigate(1); });
    // The chevrons exist only in compact mode; in full mode their pointers stay null.
    if (m_compact) {
        m_previousChevron = new PerformanceChevronButton(PerformanceDirection::previous, this);
        m_nextChevron = new PerformanceChevronButton(PerformanceDirection::next, this);
        connect(m_previousChevron, &QAbstractButton::clicked, this, [this] { navigate(-1); });
        connect(m_nextChevron, &QAbstractButton::clicked, this, [this] { navigate(1); });
    }
    // The controls start sized for the mode's base width; layoutFull then sets the full panel's
    // design width.
    const double width = m_compact ? compactControlWidth : minimumDesignWidth;
    // Switch numbers 1 to 9 go to slots 0 to 8, the mapping switchControl reverses.
    for (std::int64_t index = 1; index <= 9; ++index) {
        m_controls[static_cast<std::size_t>(index - 1)] = new PerformanceSwitchControl(
            m_model, m_model.switchStateStore(), m_compact, index, width, m_clock, this);
    }
    m_readout = new PerformancePedalReadout(kind, this);
    m_treadle = new PerformanceTreadleArea(kind, this);
    // A drag sends the treadle's absolute position straight to the model.
    m_treadle->setPositionChanged([this](double position) { m_model.setVirtualExpression(position); });
    m_treadle->setStepped([this](int steps) {
        // From the position at this moment, not from one kept with the view.
        m_model.setVirtualExpression(m_model.liveState().position() + steps / 127.0);
    });
    // Widgets added to a widget that is already shown stay hidden until shown, so each new child
    // is shown here; refreshPresets then hides the previews that have no preset.
    for (QWidget* part : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        part->show();
    }
    // The refreshes come before relayout so the preview flags and the name are known when the
    // layout is made.
    refreshPresets();
    refreshPedal();
    relayout();
}

PerformanceSwitchControl* PerformancePedalView::switchControl(std::int64_t index) const {
    // Any number outside 1 to 9 gives nullptr.
    if (index < 1 || index > 9) {
        return nullptr;
    }
    return m_controls[static_cast<std::size_t>(index - 1)];
}

PerformancePresetPreview* PerformancePedalView::preview(PerformanceDirection direction) const {
    return direction == PerformanceDirection::previous ? m_previousPreview : m_nextPreview;
}

PerformanceChevronButton* PerformancePedalView::chevron(PerformanceDirection direction) const {
    return direction == PerformanceDirection::previous ? m_previousChevron : m_nextChevron;
}

void PerformancePedalView::navigate(std::int64_t offset) {
    // Nothing happens when the model has no preset at that offset.
    if (const std::optional<ZI3MIDIPreset> target = m_model.manualNavigationTarget(offset)) {
        m_model.selectPreset(*target);
    }
}

void PerformancePedalView::refreshPresets() {
    const std::optional<ZI3MIDIPreset> previous = m_model.manualNavigationTarget(-1);
    const std::optional<ZI3MIDIPreset> next = m_model.manualNavigationTarget(1);
    const ZI3MIDIPreset& current = m_model.currentPreset();
    m_current->setPreset(QString::fromStdString(m_model.displayCode(current)),
                         QString::fromStdString(current.name));
    const auto show = [this](PerformancePresetPreview* preview, const std::optional<ZI3MIDIPreset>& target) {
        // A preview without a preset keeps its old text but is hidden.
        if (target) {
            preview->setPreset(QString::fromStdString(m_model.displayCode(*target)),
                               QString::fromStdString(target->name));
        }
        preview->setVisible(target.has_value());
    };
    show(m_previousPreview, previous);
    show(m_nextPreview, next);
    // In compact mode both chevrons were created together, so checking one covers both; they are
    // disabled, not hidden, when there is nowhere to go.
    if (m_previousChevron != nullptr) {
        m_previousChevron->setEnabled(previous.has_value());
        m_nextChevron->setEnabled(next.has_value());
    }
    // These flags decide which previews the full layout makes room for and how high the compact
    // previews line is.
    m_hasPrevious = previous.has_value();
    m_hasNext = next.has_value();
    // The strip gains or loses a preview; the compact block's height follows the name.
    relayout();
    update();
}

void PerformancePedalView::refreshPedal() {
    const OstrelLiveState& live = m_model.liveState();
    // Only the readout and the treadle are told; the panel itself is not invalidated here.
    m_readout->setMidiValue(live.midiValue());
    m_treadle->setPedal(live.position(), live.midiValue());
}

void PerformancePedalView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void PerformancePedalView::relayout() {
    if (m_compact) {
        layoutCompact();
    } else {
        layoutFull();
    }
}

void PerformancePedalView::layoutFull() {
    // The font is measured at 100 points and the height divided by 100, giving the line height per
    // point that fullPanel multiplies by the readout's size.
    const QFont readoutFont = OstrelFonts::system(100, QFont::Bold, *this, OstrelFonts::Design::monospaced);
    const double readoutLine = QFontMetricsF(readoutFont, this).height() / 100;
    m_full = fullPanel(width(), height(), m_hasPrevious, m_hasNext, readoutLine);
    // The cached face belongs to the old size and previews, so it is dropped and paintFace draws
    // it again when next needed.
    m_face = QImage();
    const FullPanel& layout = m_full;
    const double scale = layout.scale;
    const auto offered = [&](const QRectF& design, const QMarginsF& margins = {}) {
        // Each design rectangle is grown by the part's drawing margins before being mapped and
        // rounded; at scale 0 every part gets an empty geometry.
        return scale > 0 ? pixels(layout.toOffered(design.marginsAdded(margins))) : QRect();
    };

    m_current->setFontSizes(layout.presetNumberSize, layout.presetNameSize);
    m_current->setDrawingScale(scale);
    m_current->setGeometry(offered(layout.currentPreset, PerformanceCurrentPreset::drawingMargins()));
    for (PerformancePresetPreview* preview : {m_previousPreview.data(), m_nextPreview.data()}) {
        const std::optional<QRectF>& rect =
            preview == m_previousPreview ? layout.previousPreview : layout.nextPreview;
        preview->setFontSizes(layout.previewCodeSize, layout.previewNameSize);
        preview->setDrawingScale(scale);
        // A preview with no room in the layout is given an empty geometry.
        preview->setGeometry(rect ? offered(*rect) : QRect());
    }

    const auto placeControl = [&](std::int64_t index, const QRectF& frame) {
        PerformanceSwitchControl* control = switchControl(index);
        // The sizing width is the design width, the width the panel's control sizes were taken
        // from.
        control->setSizingWidth(layout.designWidth);
        control->setDrawingScale(scale);
        // geometryForFrame is given the frame in the view's coordinates, with false for the full
        // form and the scale the control is drawn at.
        control->setGeometry(scale > 0 ? PerformanceSwitchControl::geometryForFrame(
                                             layout.toOffered(frame), false, layout.designWidth, scale)
                                       : QRect());
    };
    // Upper cells hold switches 5 to 8 and lower cells 1 to 4, left to right.
    for (std::size_t column = 0; column < 4; ++column) {
        placeControl(upperRow[column], layout.controlIn(layout.upperCells[column]));
        placeControl(lowerRow[column], layout.controlIn(layout.lowerCells[column]));
    }
    placeControl(toeSwitch, layout.toeSwitchControl);

    m_readout->setFontSize(layout.readoutSize);
    m_readout->setDrawingScale(scale);
    m_readout->setGeometry(
        offered(layout.readout, PerformancePedalReadout::drawingMargins(PerformanceLayoutKind::full)));
    m_treadle->setNumberSize(layout.treadleNumberSize);
    m_treadle->setDrawingScale(scale);
    m_treadle->setGeometry(offered(layout.treadleArea, PerformanceTreadleArea::drawingMargins()));
}

void PerformancePedalView::layoutCompact() {
    // The compact panel is not scaled: every part is placed at the widget's own size with a
    // drawing scale of 1.
    const double panelWidth = width();
    const auto lineHeight = [this](double size, QFont::Weight weight, OstrelFonts::Design design) {
        return QFontMetricsF(OstrelFonts::system(size, weight, *this, design), this).height();
    };
    const double previewLine = lineHeight(compactPreviewSize, QFont::Normal, OstrelFonts::Design::standard);
    const auto previewHeight = [&](bool present) {
        // A missing preview still takes the blank height of 11, and the line is as high as its
        // taller half.
        return present ? previewLine : compactBlankPreviewHeight;
    };
    CompactMeasures measures{};
    // The name is measured at the very width compactPanel gives the block, so its wrapped lines
    // fit the header.
    measures.presetBlockHeight = PerformanceCurrentPreset::compactHeight(
        m_current->name(), compactPresetBlockWidth(panelWidth), *this);
    measures.previewsLineHeight = std::max(previewHeight(m_hasPrevious), previewHeight(m_hasNext));
    measures.percentLineHeight =
        lineHeight(PerformancePedalReadout::compactSize, QFont::DemiBold, OstrelFonts::Design::monospaced);
    m_compactPanel = compactPanel(panelWidth, height(), measures);
    const CompactPanel& layout = m_compactPanel;

    m_current->setDrawingScale(1.0);
    m_current->setGeometry(pixels(layout.presetBlock));
    // The chevrons are used unchecked; they exist here because build created them in compact mode.
    m_previousChevron->setGeometry(pixels(layout.previousChevron));
    m_nextChevron->setGeometry(pixels(layout.nextChevron));
    m_previousPreview->setDrawingScale(1.0);
    m_previousPreview->setGeometry(pixels(layout.previousPreview));
    m_nextPreview->setDrawingScale(1.0);
    m_nextPreview->setGeometry(pixels(layout.nextPreview));
    const auto placeControl = [&](std::int64_t index, const QRectF& frame) {
        PerformanceSwitchControl* control = switchControl(index);
        control->setDrawingScale(1.0);
        // Compact controls are always sized from the fixed width of 360, not from the panel's
        // width.
        control->setGeometry(PerformanceSwitchControl::geometryForFrame(frame, true, compactControlWidth));
    };
    for (std::size_t column = 0; column < 4; ++column) {
        placeControl(upperRow[column], layout.upperCells[column]);
        placeControl(lowerRow[column], layout.lowerCells[column]);
    }
    placeControl(toeSwitch, layout.toeSwitchControl);
    m_readout->setDrawingScale(1.0);
    m_readout->setGeometry(pixels(layout.percent));
    m_treadle->setDrawingScale(1.0);
    // Only the treadle is grown by its drawing margins here; the other compact parts keep their
    // exact rectangles.
    m_treadle->setGeometry(pixels(layout.treadleArea.marginsAdded(PerformanceTreadleArea::drawingMargins())));
}

QList<QWidget*> PerformancePedalView::accessibleParts() const {
    QList<QWidget*> parts;
    const auto add = [&parts](QWidget* part) {
        // isHidden keeps out the previews that refreshPresets hid.
        if (part != nullptr && !part->isHidden()) {
            parts << part;
        }
    };
    if (m_compact) {
        add(m_previousChevron);
        add(m_current);
        add(m_nextChevron);
        add(m_previousPreview);
        add(m_nextPreview);
    } else {
        add(m_previousPreview);
        add(m_current);
        add(m_nextPreview);
    }
    for (std::int64_t index : upperRow) {
        add(switchControl(index));
    }
    for (std::int64_t index : lowerRow) {
        add(switchControl(index));
    }
    add(switchControl(toeSwitch));
    add(m_readout);
    // The treadle is exposed only in compact mode.
    if (m_compact) {
        add(m_treadle);
    }
    return parts;
}

QSize PerformancePedalView::sizeHint() const {
    if (m_compact) {
        return {static_cast<int>(compactControlWidth), 230};
    }
    // 620 wide and ceil(620 / 1.82) = 341 high, the panel at its design size.
    return {static_cast<int>(minimumDesignWidth),
            static_cast<int>(std::ceil(minimumDesignWidth / aspectRatio))};
}

QSize PerformancePedalView::minimumSizeHint() const {
    // The view may shrink to nothing; both layouts then collapse to zero-sized rectangles.
    return {0, 0};
}

QColor PerformancePedalView::cardColor(std::int64_t index) const {
    const std::optional<ZI3SwitchColor> color = m_model.resolvedSwitchColor(index);
    // A switch without a resolved colour gets a card of grey 0.55.
    return color ? displayColor(*color) : ostrelGrey(colourlessCardWhite);
}

void PerformancePedalView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_compact) {
        paintCompact(painter);
        return;
    }
    // There is nothing to draw at scale 0, and the negated test also turns NaN away.
    if (!(m_full.scale > 0)) {
        return;
    }
    // A part over the panel that changes (the treadle and its readouts as the pedal moves, a lamp)
    // repaints the panel beneath it: where that lies on the panel's opaque face it is copied from the
    // panel drawn once for this size and state, and only the rest is drawn again.
    const QRegion& region = event->region();
    const QRegion face = faceRegion();
    // A repaint of the whole widget is drawn directly, which needs no image; only a partial one
    // that touches the face uses the cache.
    const bool whole = QRegion(rect()).subtracted(region).isEmpty();
    const QRegion copied = whole ? QRegion() : region.intersected(face);
    // When the cached image cannot be made, the whole region is drawn directly.
    if (copied.isEmpty() || !paintFace(painter, copied)) {
        painter.translate(m_full.origin);
        painter.scale(m_full.scale, m_full.scale);
        paintFull(painter);
        return;
    }
    // Each rectangle outside the face is drawn under its own clip, so paintFull can skip the cards
    // that do not reach it.
    for (const QRect& rest : region.subtracted(face)) {
        painter.save();
        painter.setClipRect(rest);
        painter.translate(m_full.origin);
        painter.scale(m_full.scale, m_full.scale);
        paintFull(painter);
        painter.restore();
    }
}

QRegion PerformancePedalView::faceRegion() const {
    // The panel less its rounded corners and its edge line, in whole pixels: there the panel's own
    // layer is opaque, so the panel drawn on its own and laid over what lies beneath gives the very
    // pixels of the panel drawn over it.
    const QRectF panel(m_full.origin + m_full.panel.topLeft() * m_full.scale,
                       m_full.panel.size() * m_full.scale);
    // The edge line is one design point wide, so it covers scale pixels; one pixel more allows for
    // smoothing, and the corner gets its radius in pixels plus one.
    const double edge = m_full.scale + 1;
    const double corner = panelCornerRadius * m_full.scale + 1;
    // Rounds inward to whole pixels, and takes one off the bottom-right because QRect's
    // bottom-right corner is inclusive.
    const auto inside = [](const QRectF& area) {
        const QPoint topLeft(static_cast<int>(std::ceil(area.left())),
                             static_cast<int>(std::ceil(area.top())));
        const QPoint bottomRight(static_cast<int>(std::floor(area.right())),
                                 static_cast<int>(std::floor(area.bottom())));
        return bottomRight.x() > topLeft.x() && bottomRight.y() > topLeft.y()
                   ? QRegion(QRect(topLeft, bottomRight - QPoint(1, 1)))
                   : QRegion();
    };
    // A tall and a wide rectangle make a plus shape that leaves out the four rounded corners. At
    // scale 1 with a 620 x 341 panel at (0, 0): edge 2, corner 15, giving pixels 2 to 617 across
    // by 15 to 325 down, and 15 to 604 across by 2 to 338 down.
    return inside(panel.adjusted(edge, corner, -edge, -corner)) +
           inside(panel.adjusted(corner, edge, -corner, -edge));
}

bool PerformancePedalView::paintFace(QPainter& painter, const QRegion& region) {
    std::array<QColor, 9> colors{};
    for (std::int64_t index = 1; index <= 9; ++index) {
        colors[static_cast<std::size_t>(index - 1)] = cardColor(index);
    }
    const double ratio = devicePixelRatioF();
    // The image is drawn again when it was dropped by a relayout, when the pixel ratio changes, or
    // when any of the nine card colours differs from the ones it was drawn with.
    if (m_face.isNull() || m_face.devicePixelRatio() != ratio || colors != m_faceColors) {
        // Sized in device pixels so the copy is as sharp as drawing directly.
        m_face = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        if (m_face.isNull()) {
            // A null image, as when it cannot be allocated, returns false and the caller draws the
            // panel itself.
            return false;
        }
        m_face.setDevicePixelRatio(ratio);
        // Transparent outside the panel; only the face region is ever copied from it.
        m_face.fill(Qt::transparent);
        QPainter facePainter(&m_face);
        facePainter.setRenderHint(QPainter::Antialiasing);
        facePainter.translate(m_full.origin);
        facePainter.scale(m_full.scale, m_full.scale);
        paintFull(facePainter);
        m_faceColors = colors;
    }
    painter.save();
    painter.setClipRegion(region);
    // The whole image is laid over the widget, and the clip limits it to the region asked for.
    OstrelStrips::drawImage(painter, QRectF(QPointF(0, 0), m_face.deviceIndependentSize()), m_face);
    painter.restore();
    return true;
}

void PerformancePedalView::paintFull(QPainter& painter) {
    const FullPanel& layout = m_full;
    const QPainterPath panel = OstrelShapes::roundedRectangle(layout.panel, panelCornerRadius);
    const OstrelShadow shadow{ostrelGrey(0.0, panelShadowOpacity), panelShadowRadius,
                              QPointF(0, panelShadowOffset)};
    // The face and its matte texture are drawn in a shadowed layer; the edge line is stroked
    // afterwards, over the layer.
    OstrelShadows::paintWithShadow(painter, layout.panel, shadow, [&](QPainter& layer) {
        layer.setRenderHint(QPainter::Antialiasing);
        layer.fillPath(panel, QBrush(OstrelVisualStyle::hardwareGradient()));
        layer.save();
        layer.setClipPath(panel);
        OstrelMatteTexture::paint(layer, layout.panel, matteStrength);
        layer.restore();
    });
    painter.strokePath(panel, QPen(ostrelGrey(1.0, panelEdgeOpacity), 1));

    const auto hairline = [&painter](const QRectF& band) {
        // A one-point line of faint white along the inside of the band's bottom edge.
        painter.fillRect(QRectF(band.left(), band.bottom() - 1, band.width(), 1),
                         ostrelGrey(1.0, hairlineOpacity));
    };
    painter.fillRect(layout.strip, withOpacity(OstrelVisualStyle::recess(), stripOpacity));
    hairline(layout.strip);
    painter.fillRect(layout.divider, ostrelGrey(0.0, dividerOpacity));
    hairline(layout.divider);

    // A repaint of a sliver of the panel beside the face (a band of a moving treadle at a rounded
    // corner) draws only the cards that reach it.
    const double pixelsPerPoint = std::sqrt(std::abs(painter.worldTransform().determinant()));
    const bool clipped = painter.hasClipping() && std::isfinite(pixelsPerPoint) && pixelsPerPoint > 0;
    const QRectF clip = clipped ? painter.clipBoundingRect() : QRectF();
    // At 0.5 pixels per point the reach is 0.5 + 2 / 0.5 = 4.5 points around each card.
    const double reach = clipped ? cardOutlineReach + cardPixelReach / pixelsPerPoint : 0;
    const auto paintCard = [&](const QRectF& cell, std::int64_t index) {
        // An unclipped paint, like the cached face, always draws every card.
        if (!clipped || clip.intersects(cell.adjusted(-reach, -reach, reach, reach))) {
            OstrelSwitchCardBackground::paint(painter, cell, cardColor(index));
        }
    };
    for (std::size_t column = 0; column < 4; ++column) {
        paintCard(layout.upperCells[column], upperRow[column]);
        paintCard(layout.lowerCells[column], lowerRow[column]);
    }
    // The treadle column's card takes the toe switch's colour.
    paintCard(layout.treadleColumn, toeSwitch);
}

void PerformancePedalView::paintCompact(QPainter& painter) {
    const CompactPanel& layout = m_compactPanel;
    // Nothing is drawn for a panel OstrelShapes does not count as drawable.
    if (!OstrelShapes::isDrawable(layout.panel)) {
        return;
    }
    const QPainterPath panel = OstrelShapes::roundedRectangle(layout.panel, compactCornerRadius);
    // The compact panel has no cards, shadow or cache: only its face, edge line and the treadle
    // column's backing.
    painter.fillPath(panel, OstrelVisualStyle::panel());
    painter.strokePath(panel, QPen(ostrelGrey(1.0, compactEdgeOpacity), 1));
    painter.fillPath(OstrelShapes::roundedRectangle(layout.treadlePart, compactTreadleCornerRadius),
                     ostrelGrey(1.0, compactTreadleWhite));
}
