#pragma once

#include "Preset/ZI3PresetEnums.h"

#include <QColor>
#include <QWidget>
#include <optional>
#include <vector>

class OstrelLiveState;
class OstrinViewModel;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The lines of the live MIDI monitor, newest at the top, each in the colour of the switch or pedal that
// sent it; a placeholder while there are none. It follows the live state's list as it changes; while
// hidden it leaves its rows as they are and brings them up to date when shown (or asked for them).
class MidiMonitorView final : public QWidget {
    Q_OBJECT

public:
    explicit MidiMonitorView(OstrelLiveState& state, QWidget* parent = nullptr);
    explicit MidiMonitorView(OstrinViewModel& viewModel, QWidget* parent = nullptr);

    static inline const QString placeholderText =
        QStringLiteral("No MIDI messages transmitted yet. Press a footswitch or move the pedal!");
    static constexpr int listHeight = 180;
    static constexpr int placeholderMinimumHeight = 120;

    // The colour of a line: its switch colour's display colour, grey 0.65 without one.
    static QColor lineColor(const std::optional<ZI3SwitchColor>& color);

    bool showsPlaceholder() const;
    // The line labels, top to bottom, brought up to date first.
    std::vector<QLabel*> lineLabels() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    // Sets the rows to the live state's lines, if they changed since the last time.
    void refreshLines() const;

    OstrelLiveState& m_state;
    QWidget* m_placeholder;
    QWidget* m_well;
    QScrollArea* m_scrollArea;
    QVBoxLayout* m_lines;
    // The labels in use; kept and reused, since lines arrive many times a second while a pedal moves.
    mutable std::vector<QLabel*> m_labels;
    // The lines changed while the view was hidden.
    mutable bool m_linesStale = false;
};
