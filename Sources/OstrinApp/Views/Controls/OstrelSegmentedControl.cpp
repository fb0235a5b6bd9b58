/*
 * A row of checkable buttons in an exclusive QButtonGroup whose ids equal their positions.
 * setDescription brings the buttons in line with the labels: it drops or appends at the end, sets
 * texts and enabled states, and puts back the owner's selection. A click flows from idClicked to
 * clicked() and on to the owner's callback. Each button's toggled signal repaints its face through
 * markSelection.
 */
#include "Controls/OstrelSegmentedControl.h"

#include "Style/OstrelFonts.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace {

// The chosen segment has a lighter face than the others, which a checked button of the desktop's
// style alone barely shows on a dark palette.
void markSelection(QPushButton& button, bool selected) {
    // It starts from the parent's palette every time, so a deselected button gets the plain
    // colours back.
    QPalette palette = button.parentWidget()->palette();
    if (selected) {
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor face = palette.color(group, QPalette::Button);
            const QColor text = palette.color(group, QPalette::ButtonText);
            // The face moves 28% of the way toward the text colour: a face of 0.2 with text of 1.0
            // becomes 0.2 + 0.8 × 0.28 = 0.424.
            const double share = 0.28;
            palette.setColor(group, QPalette::Button,
                             QColor::fromRgbF(float(face.redF() + (text.redF() - face.redF()) * share),
                                              float(face.greenF() + (text.greenF() - face.greenF()) * share),
                                              float(face.blueF() + (text.blueF() - face.blueF()) * share)));
        }
    }
    button.setPalette(palette);
}

} // namespace

OstrelSegmentedControl::OstrelSegmentedControl(Description description, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)) {
    m_group->setExclusive(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_group, &QButtonGroup::idClicked, this, &OstrelSegmentedControl::clicked);
    setDescription(std::move(description));
}

QPushButton* OstrelSegmentedControl::segment(int index) const {
    // An index out of range gives null instead of reading past the vector.
    return index >= 0 && index < segmentCount() ? m_segments[static_cast<std::size_t>(index)] : nullptr;
}

int OstrelSegmentedControl::selectedSegment() const {
    // QButtonGroup reports -1 when no button is checked.
    return m_group->checkedId();
}

void OstrelSegmentedControl::setDescription(Description description) {
    m_select = std::move(description.select);
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    // Segments are removed from the end, so the remaining ones keep ids equal to their positions.
    while (segmentCount() > description.labels.size()) {
        QPushButton* last = m_segments.back();
        m_segments.pop_back();
        m_group->removeButton(last);
        delete last;
    }
    while (segmentCount() < description.labels.size()) {
        auto* button = new QPushButton(this);
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
        button->setFont(OstrelFonts::system(fontSize, QFont::Normal, *this));
        button->setFixedHeight(height);
        // With Ignored width and a stretch of 1 each, the segments split the offered width
        // equally, whatever their labels.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Connected in the button's context, so the connection ends when the button is deleted.
        connect(button, &QPushButton::toggled, button,
                [button](bool selected) { markSelection(*button, selected); });
        // The id is the count before the push, which is the new segment's position.
        m_group->addButton(button, segmentCount());
        m_segments.push_back(button);
        layout->addWidget(button, 1);
    }
    for (int index = 0; index < segmentCount(); ++index) {
        QPushButton* button = m_segments[static_cast<std::size_t>(index)];
        if (button->text() != description.labels[index]) {
            button->setText(description.labels[index]);
        }
        // An explicit per-segment state: Qt keeps it through a disabling and re-enabling of the parent.
        button->setEnabled(!description.disabledSegments.contains(index));
    }
    // After a click the group already shows the clicked segment. When the owner kept another
    // selection, this difference springs it back. A selection beyond the last segment leaves every
    // segment clear.
    if (selectedSegment() != description.selection) {
        showSelection(description.selection);
    }
    setAccessibleName(description.accessibilityLabel);
    updateGeometry();
}

void OstrelSegmentedControl::showSelection(int selection) {
    // An exclusive group cannot show no selection; it is lifted while every segment is cleared.
    m_group->setExclusive(false);
    for (int index = 0; index < segmentCount(); ++index) {
        m_segments[static_cast<std::size_t>(index)]->setChecked(index == selection);
    }
    m_group->setExclusive(true);
}

void OstrelSegmentedControl::clicked(int index) {
    // A negative id, or no callback, does nothing.
    if (index < 0 || !m_select) {
        return;
    }
    // The callback may describe the control again or remove it; it runs on a copy.
    const auto select = m_select;
    select(index);
}

QSize OstrelSegmentedControl::sizeHint() const {
    int width = 0;
    for (const QPushButton* button : m_segments) {
        width = std::max(width, button->sizeHint().width());
    }
    // Every segment gets the widest label's width: three segments with a widest hint of 40 ask for
    // 120.
    return {width * segmentCount(), height};
}

QSize OstrelSegmentedControl::minimumSizeHint() const {
    // At least 24 points per segment.
    return {segmentCount() * 24, height};
}
