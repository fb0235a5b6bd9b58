#pragma once

#include "Live/PerformanceLayout.h"
#include "Live/PerformancePresetStrip.h"
#include "Live/PerformanceSwitchControl.h"
#include "Live/PerformanceTreadle.h"
#include "Support/OstrelAnimationClock.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

class OstrinViewModel;

// The live-mode picture of the controller, played with the mouse: the current preset between its two
// neighbours, the eight footswitches in two rows as on the hardware (5 to 8 above 1 to 4), and the
// expression pedal with its readouts, treadle and toe switch (9).
//
// The full layout is a panel of fixed proportions laid out at least 620 points wide and drawn reduced
// to fit the space offered, centred in it; the compact layout fills small spaces densely. The view
// keeps nothing of its own: it re-reads the central model and its live state on each of their change
// signals, sends switch presses, the pedal and preset changes to the model, and asks the model for a
// neighbour again at the moment of each click.
class PerformancePedalView final : public QWidget {
    Q_OBJECT

public:
    PerformancePedalView(OstrinViewModel& model, bool compact,
                         const OstrelAnimationClock& clock = OstrelAnimationClock::system(),
                         QWidget* parent = nullptr);
    ~PerformancePedalView() override;

    bool isCompact() const noexcept { return m_compact; }
    // Rebuilds the parts in the other layout; held switches report their release first.
    void setCompact(bool compact);

    // The parts, for the window's tests and the gallery. Previews and chevrons exist in their layout
    // only; a preview is hidden while there is no neighbour on its side.
    PerformanceSwitchControl* switchControl(std::int64_t index) const;
    PerformanceTreadleArea* treadleArea() const { return m_treadle; }
    PerformancePedalReadout* readout() const { return m_readout; }
    PerformanceCurrentPreset* currentPresetBlock() const { return m_current; }
    PerformancePresetPreview* preview(PerformanceDirection direction) const;
    PerformanceChevronButton* chevron(PerformanceDirection direction) const;
    // The full layout as last laid out.
    const PerformanceLayout::FullPanel& fullLayout() const noexcept { return m_full; }
    const PerformanceLayout::CompactPanel& compactLayout() const noexcept { return m_compactPanel; }

    // The colour of a switch's card: the on-screen colour of its lamp colour, white 0.55 without one.
    QColor cardColor(std::int64_t index) const;

    // The parts that accessibility sees, in reading order: the full layout's treadle is reached through
    // the readout, the pedal's element.
    QList<QWidget*> accessibleParts() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void clearParts();
    void refreshPresets();
    void refreshPedal();
    void relayout();
    void layoutFull();
    void layoutCompact();
    void navigate(std::int64_t offset);
    void paintFull(QPainter& painter);
    void paintCompact(QPainter& painter);
    // Where the full panel is opaque, in the view's pixels.
    QRegion faceRegion() const;
    // Copies `region` of the full panel as drawn once for the view's size and state; false, having
    // drawn nothing, when it cannot be drawn.
    bool paintFace(QPainter& painter, const QRegion& region);

    OstrinViewModel& m_model;
    const OstrelAnimationClock& m_clock;
    bool m_compact;
    bool m_hasPrevious = false;
    bool m_hasNext = false;
    PerformanceLayout::FullPanel m_full;
    PerformanceLayout::CompactPanel m_compactPanel;
    // The full panel as drawn on its own, and the card colours it was drawn with; dropped at each new
    // layout.
    QImage m_face;
    std::array<QColor, 9> m_faceColors{};

    std::array<QPointer<PerformanceSwitchControl>, 9> m_controls{};
    QPointer<PerformanceTreadleArea> m_treadle;
    QPointer<PerformancePedalReadout> m_readout;
    QPointer<PerformanceCurrentPreset> m_current;
    QPointer<PerformancePresetPreview> m_previousPreview;
    QPointer<PerformancePresetPreview> m_nextPreview;
    QPointer<PerformanceChevronButton> m_previousChevron;
    QPointer<PerformanceChevronButton> m_nextChevron;
};
