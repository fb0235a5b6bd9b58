#include "Main/OstrelServiceControl.h"

#include "Controls/OstrelToolbarButton.h"
#include "Main/MainWindowText.h"
#include "Style/OstrelSymbols.h"
#include "Style/OstrelVisualStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace {

constexpr int rowSpacing = 6;
constexpr int spinnerWidth = 16;
constexpr int errorSymbolSize = 14;

// A one-line label that ends in an ellipsis when it is given less than its text's width, which the
// toolbars do only when no arrangement of theirs leaves it room; the tooltip carries the whole text.
class ElidingLabel final : public QLabel {
public:
    explicit ElidingLabel(QWidget* parent) : QLabel(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    QSize minimumSizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(QString(QChar(0x2026))) * 3, QLabel::minimumSizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font()).elidedText(text(), Qt::ElideRight, area.width()));
    }
};

} // namespace

OstrelServiceControl::OstrelServiceControl(QWidget* parent)
    : QWidget(parent), m_spinner(new QProgressBar(this)), m_button(new OstrelToolbarButton(QString(), this)),
      m_label(new ElidingLabel(this)), m_errorButton(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rowSpacing);
    // The status is read whole: a row gives room to it before it cuts it (see arrangeToolbar), so a row
    // never squeezes it below the width it asks for.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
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
