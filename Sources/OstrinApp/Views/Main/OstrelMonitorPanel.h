#pragma once

#include <QWidget>
#include <cstddef>
#include <optional>

class MidiMonitorView;
class OstrelLiveState;
class QAbstractButton;
class QLabel;
class QPushButton;
class QVariantAnimation;

// The collapsible "Live MIDI Monitor" panel of edit mode: a header that opens and closes it, with the
// line count and "Clear log" while it is open and has lines, and the monitor's lines below it.
//
// Whether it is open belongs to the main window, which starts it closed and keeps the flag only while it
// exists: it passes the flag in, and the header's button changes it and says so through expandedChanged.
class OstrelMonitorPanel final : public QWidget {
    Q_OBJECT

public:
    OstrelMonitorPanel(OstrelLiveState& state, bool expanded, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    // Opens or closes the panel (animated while it is on screen); the header's button calls it with the
    // opposite of the current value.
    void setExpanded(bool expanded);

    static inline const QString titleText = QStringLiteral("Live MIDI Monitor");
    static inline const QString clearText = QStringLiteral("Clear log");
    static inline const QString clearAccessibleText = QStringLiteral("Clear MIDI log");
    static inline const QString expandAccessibleText = QStringLiteral("Expand Live MIDI Monitor");
    static inline const QString collapseAccessibleText = QStringLiteral("Collapse Live MIDI Monitor");
    static constexpr int animationMilliseconds = 160;

    // "<n> events", for every n (one line reads "1 events").
    static QString countText(std::size_t count);

    QAbstractButton* toggleButton() const { return m_toggle; }
    QLabel* countLabel() const { return m_count; }
    QPushButton* clearButton() const { return m_clear; }
    // The divider and the lines; hidden while closed.
    QWidget* body() const { return m_body; }
    MidiMonitorView* monitor() const { return m_monitor; }

signals:
    void expandedChanged(bool expanded);

private:
    void refreshHeader();
    // Draws the panel `opening` of the way open: 0 closed, 1 open; the chevron turns and the lines
    // grow with it.
    void applyOpening(double opening);

    OstrelLiveState& m_state;
    bool m_expanded;
    QAbstractButton* m_toggle;
    QLabel* m_count;
    QPushButton* m_clear;
    QWidget* m_body;
    MidiMonitorView* m_monitor;
    QVariantAnimation* m_animation;
    double m_opening = 0;
    std::optional<std::size_t> m_countShown; // the count the label's text says
};
