#include "Main/OstrelServiceControl.h"

#include "Main/MainWindowText.h"
#include "Style/OstrelSymbols.h"
#include "Style/OstrelVisualStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace {

constexpr int rowSpacing = 6;
constexpr int spinnerWidth = 16;
constexpr int errorSymbolSize = 14;

} // namespace

OstrelServiceControl::OstrelServiceControl(QWidget* parent)
    : QWidget(parent), m_spinner(new QProgressBar(this)), m_button(new QPushButton(this)),
      m_label(new QLabel(this)), m_errorButton(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rowSpacing);
    // An indeterminate bar is Qt's busy indicator; kept small like a spinner.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(spinnerWidth * 3, spinnerWidth / 2);
    m_label->setTextFormat(Qt::PlainText);
    QFont caption = m_label->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_label->setFont(caption);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, OstrelSystemColor::secondaryLabel());
    m_label->setPalette(palette);
    m_errorButton->setIcon(
        OstrelSymbols::icon(OstrelSymbol::exclamationmarkTriangle, QColor(255, 255, 255, 230)));
    m_errorButton->setIconSize(QSize(errorSymbolSize, errorSymbolSize));
    m_errorButton->setToolTip(MainWindowText::showMIDIError);
    m_errorButton->setAccessibleName(MainWindowText::showMIDIError);
    layout->addWidget(m_spinner);
    layout->addWidget(m_button);
    layout->addWidget(m_label);
    layout->addWidget(m_errorButton);
    connect(m_button, &QPushButton::clicked, this, [this] { emit actionTriggered(m_state.action); });
    connect(m_errorButton, &QToolButton::clicked, this, &OstrelServiceControl::errorButtonClicked);
    setState(m_state, false);
}

void OstrelServiceControl::setState(const ServiceControlState& state, bool hasError) {
    m_state = state;
    m_spinner->setVisible(state.kind == ServiceControlState::Kind::spinner);
    m_button->setVisible(state.kind == ServiceControlState::Kind::button);
    m_label->setVisible(state.kind == ServiceControlState::Kind::label);
    m_button->setText(state.kind == ServiceControlState::Kind::button ? state.text : QString());
    m_button->setEnabled(state.enabled);
    m_button->setToolTip(state.toolTip);
    m_label->setText(state.kind == ServiceControlState::Kind::label ? state.text : QString());
    m_label->setToolTip(state.toolTip);
    m_errorButton->setVisible(hasError);
    // The new title needs its own width at once, not the one of the title before.
    m_button->adjustSize();
    layout()->invalidate();
    updateGeometry();
}
