#pragma once

#include "Editor/RigKontrolLayout.h"
#include "Preset/ZI3PresetEnums.h"
#include "Support/OstrelAnimationClock.h"

#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

class OstrinViewModel;
class OstrelEditExpressionDisplay;
class OstrelLiveDisplay;
class OstrelStatusLight;
class OstrelSwitchCardBackground;
class ExpressionInspectorView;
class RigSwitchCell;

// The edit-mode picture of the controller on which the current preset is edited: a header like the
// device's top panel (model name, live display, MIDI lamp), switch cards 5 to 8 over 1 to 4, and the
// pedal column (toe switch 9, pedal readout, pedal settings). It holds no preset data; the cells and the
// inspector read the model and edit through it.
//
// With a height it is exactly that tall and as wide as it is offered; without one its height follows
// its width at 1.72 : 1. Its shadow falls outside it, on its neighbours: the OstrelPanelHost around it
// draws that (OstrelCastShadow).
class RigKontrolVisualizerView final : public QWidget {
    Q_OBJECT

public:
    RigKontrolVisualizerView(OstrinViewModel& model, bool compact,
                             std::optional<double> height = std::nullopt,
                             const OstrelAnimationClock& clock = OstrelAnimationClock::system(),
                             QWidget* parent = nullptr);

    bool compact() const noexcept { return m_compact; }
    void setHeight(std::optional<double> height);

    RigSwitchCell* cell(std::int64_t index) const;
    OstrelSwitchCardBackground* card(std::int64_t index) const;
    OstrelLiveDisplay* liveDisplay() const { return m_display; }
    OstrelStatusLight* midiLamp() const { return m_midiLamp; }
    OstrelEditExpressionDisplay* expressionDisplay() const { return m_expression; }
    ExpressionInspectorView* inspector() const { return m_inspector; }
    RigKontrolLayout currentLayout() const;

    // The card colour of a switch: its resolved colour on screen, else a neutral grey.
    static QColor cardColor(std::optional<ZI3SwitchColor> resolved);

    bool hasHeightForWidth() const override { return !m_height.has_value(); }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the surface's drawing covers what lies beneath it.
    QRegion opaqueArea() const;
    // The surface: its face, grain, header, rail and outline (all but the parts, which are children).
    void paintSurface(QPainter& painter, const RigKontrolLayout& layout) const;
    void refreshColors();
    void refreshLamp();
    void placeParts();

    OstrinViewModel& m_model;
    bool m_compact;
    std::optional<double> m_height;
    // Children of this widget.
    std::array<RigSwitchCell*, 9> m_cells{};
    std::array<OstrelSwitchCardBackground*, 9> m_cards{};
    OstrelSwitchCardBackground* m_pedalCard;
    OstrelLiveDisplay* m_display;
    OstrelStatusLight* m_midiLamp;
    OstrelEditExpressionDisplay* m_expression;
    ExpressionInspectorView* m_inspector;
};
