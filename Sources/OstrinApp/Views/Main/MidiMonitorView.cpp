/*
 * Shows the live state's event lines as a column of plain-text labels inside a rounded sunken
 * well, or a centred grey note while there are no events. Each eventsChanged signal runs refresh,
 * which swaps note and well at once but only marks the labels stale. refreshLines does the real
 * work later: at once when the view is visible, otherwise when it is shown or when lineLabels
 * asks. It grows or trims the label list to the event count, then gives every label its event's
 * text and colour, so labels are reused rather than rebuilt for each message.
 */
#include "Main/MidiMonitorView.h"

#include "Model/OstrelLiveState.h"
#include "Model/OstrinViewModel.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelVisualStyle.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr double lineFontSize = 11;
constexpr double placeholderFontSize = 11;
constexpr int lineSpacing = 4;
constexpr int wellInset = 8;
constexpr double wellCornerRadius = 8;
constexpr double wellStrokeOpacity = 0.08;
constexpr double colourlessGrey = 0.65;

// The desktop's grey for quiet notes.
const QColor& placeholderGrey() {
    // A function-local static: the colour is built on the first call and shared by every view
    // after that.
    static const QColor color = ostrelColor(0.557, 0.557, 0.576);
    return color;
}

// Sets WindowText, the role a QLabel draws its text with, in all three colour groups, so the
// colour holds while the window is inactive or the label is disabled.
void setTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, color);
    }
    widget.setPalette(palette);
}

// The sunken rounded well behind the lines.
class MonitorWell final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel stroke, which is centred on the path, wholly
        // inside the widget instead of losing half of it at the edges.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = OstrelShapes::roundedRectangle(area, wellCornerRadius);
        painter.fillPath(shape, OstrelVisualStyle::recess());
        painter.strokePath(shape, QPen(ostrelGrey(1.0, wellStrokeOpacity), 1.0));
    }
};

} // namespace

QColor MidiMonitorView::lineColor(const std::optional<ZI3SwitchColor>& color) {
    // With a switch colour the line takes its display colour; without one, the fixed grey 0.65.
    return color ? displayColor(*color) : ostrelGrey(colourlessGrey);
}

MidiMonitorView::MidiMonitorView(OstrinViewModel& viewModel, QWidget* parent)
    : MidiMonitorView(viewModel.liveState(), parent) {}

MidiMonitorView::MidiMonitorView(OstrelLiveState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_placeholder = new QWidget(this);
    m_placeholder->setMinimumHeight(placeholderMinimumHeight);
    auto* placeholderLayout = new QVBoxLayout(m_placeholder);
    placeholderLayout->setContentsMargins(0, 0, 0, 0);
    auto* placeholderLabel = new QLabel(placeholderText, m_placeholder);
    placeholderLabel->setTextFormat(Qt::PlainText);
    placeholderLabel->setAlignment(Qt::AlignCenter);
    placeholderLabel->setWordWrap(true);
    placeholderLabel->setFont(OstrelFonts::system(placeholderFontSize, QFont::Normal, *placeholderLabel));
    setTextColor(*placeholderLabel, placeholderGrey());
    // The stretches above and below centre the wrapped note vertically in the placeholder's
    // minimum height of 120.
    placeholderLayout->addStretch(1);
    placeholderLayout->addWidget(placeholderLabel);
    placeholderLayout->addStretch(1);
    layout->addWidget(m_placeholder);

    m_well = new MonitorWell(this);
    // The well's height is fixed at listHeight whatever the number of lines; lines beyond it
    // scroll.
    m_well->setFixedHeight(listHeight);
    auto* wellLayout = new QVBoxLayout(m_well);
    wellLayout->setContentsMargins(0, 0, 0, 0);
    m_scrollArea = new QScrollArea(m_well);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // A resizable widget is sized to the viewport's width, so the word-wrapped labels wrap at the
    // well's width and never need the horizontal bar that is switched off below.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The viewport paints no background, so the recess painted by the well shows behind the lines.
    m_scrollArea->viewport()->setAutoFillBackground(false);
    // A thin, quiet indicator inside the well instead of the desktop's light scroll bar.
    m_scrollArea->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 9px; margin: 6px 3px 6px 0px; }"
                       "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 70); border-radius: "
                       "3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    auto* content = new QWidget;
    m_lines = new QVBoxLayout(content);
    m_lines->setContentsMargins(wellInset, wellInset, wellInset, wellInset);
    m_lines->setSpacing(lineSpacing);
    // The stretch stays the layout's last item; refreshLines inserts each new label just before
    // it, which keeps the lines packed at the top.
    m_lines->addStretch(1);
    m_scrollArea->setWidget(content);
    // The scroll area fills its content with the window colour; the well shows through instead.
    content->setAutoFillBackground(false);
    wellLayout->addWidget(m_scrollArea);
    layout->addWidget(m_well);

    // Connect first, then refresh once, so the view starts out matching the state's current
    // events.
    connect(&m_state, &OstrelLiveState::eventsChanged, this, &MidiMonitorView::refresh);
    refresh();
}

bool MidiMonitorView::showsPlaceholder() const {
    // isHidden reports the view's own choice, so the answer stays right while the monitor or a
    // parent of it is hidden.
    return !m_placeholder->isHidden();
}

std::vector<QLabel*> MidiMonitorView::lineLabels() const {
    // A const method that still updates the rows, through the mutable members, so callers never
    // see labels from before the last change.
    refreshLines();
    return m_labels;
}

void MidiMonitorView::showEvent(QShowEvent* event) {
    // The rows are brought up to date before the show goes on, so the first frame on screen
    // already has the current lines.
    refreshLines();
    QWidget::showEvent(event);
}

void MidiMonitorView::refresh() {
    const bool empty = m_state.events().empty();
    // Only the switch between note and well happens here whether visible or not; the rows wait
    // until they are needed.
    m_placeholder->setHidden(!empty);
    m_well->setHidden(empty);
    m_linesStale = true;
    // A pedal sends lines many times a second; a closed monitor sets its rows once it opens.
    if (isVisible()) {
        refreshLines();
    }
}

void MidiMonitorView::refreshLines() const {
    // The flag makes repeated calls after one change do the work once.
    if (!m_linesStale) {
        return;
    }
    m_linesStale = false;
    const std::vector<OstrelMonitorEvent>& events = m_state.events();

    // Example: with 3 labels and 5 events, two labels are added at positions 3 and 4; with 5
    // labels and 2 events, the last three are deleted.
    while (m_labels.size() < events.size()) {
        auto* label = new QLabel(m_scrollArea->widget());
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setFont(
            OstrelFonts::system(lineFontSize, QFont::Normal, *label, OstrelFonts::Design::monospaced));
        // Before the stretch that keeps the lines at the top.
        m_lines->insertWidget(static_cast<int>(m_labels.size()), label);
        m_labels.push_back(label);
    }
    while (m_labels.size() > events.size()) {
        // Deleting the label also takes it out of the layout it was in.
        delete m_labels.back();
        m_labels.pop_back();
    }
    // Every label gets its text and colour again, since the lines can all shift even when their
    // count stays the same.
    for (std::size_t index = 0; index < events.size(); ++index) {
        QLabel& label = *m_labels[index];
        label.setText(QString::fromStdString(events[index].text));
        setTextColor(label, lineColor(events[index].color));
    }
}
