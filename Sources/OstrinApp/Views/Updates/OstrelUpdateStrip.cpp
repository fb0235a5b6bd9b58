/*
 * Shows a strip along the window's bottom edge that follows the presenter's strip content. It
 * shows a "MIDI stopped" row with a resume button, an "update available" button, or nothing, in
 * which case the whole strip is hidden. The constructor builds both rows, centred between
 * stretches. It sends the resume button to the presenter and the update button to the given
 * callback, and it calls refresh() on each change the presenter signals.
 */
#include "Updates/OstrelUpdateStrip.h"

#include "Updates/OstrelUpdatePalette.h"
#include "Updates/OstrelUpdateText.h"
#include "Updates/OstrelUpdatesPresenter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int stoppedMargin = 8;
constexpr int availableMargin = 4;

// Converts exactly the view's bytes as UTF-8, so the text needs no terminating null.
QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

OstrelUpdateStrip::OstrelUpdateStrip(OstrelUpdatesPresenter& presenter,
                                     std::function<void()> openUpdatesWindow, QWidget* parent)
    : QWidget(parent), m_presenter(presenter) {
    setPalette(OstrelUpdatePalette::dark(palette()));
    // The whole bottom edge in the canvas colour, whatever the desktop's own window colour, with the
    // content in its middle.
    setAutoFillBackground(true);
    // Takes the full width of its row, but only the height its content needs.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);

    m_stoppedRow = new QWidget(this);
    auto* stopped = new QHBoxLayout(m_stoppedRow);
    stopped->setContentsMargins(stoppedMargin, stoppedMargin, stoppedMargin, stoppedMargin);
    m_stopped = new QLabel(qText(OstrelUpdateText::midiStopped), m_stoppedRow);
    m_stopped->setTextFormat(Qt::PlainText);
    m_resume = new QPushButton(qText(OstrelUpdateText::resumeButton), m_stoppedRow);
    OstrelUpdatePalette::makeCaption(*m_stopped);
    OstrelUpdatePalette::makeCaption(*m_resume);
    stopped->addWidget(m_stopped, 0, Qt::AlignVCenter);
    stopped->addWidget(m_resume, 0, Qt::AlignVCenter);

    m_availableRow = new QWidget(this);
    auto* available = new QHBoxLayout(m_availableRow);
    available->setContentsMargins(availableMargin, availableMargin, availableMargin, availableMargin);
    m_updateAvailable = new QPushButton(qText(OstrelUpdateText::updateAvailable), m_availableRow);
    OstrelUpdatePalette::makeCaption(*m_updateAvailable);
    available->addWidget(m_updateAvailable);

    layout->addWidget(m_stoppedRow);
    layout->addWidget(m_availableRow);
    layout->addStretch(1);

    connect(m_resume, &QPushButton::clicked, this, [this] { m_presenter.resumeMIDI(); });
    // An empty callback leaves the button doing nothing.
    connect(m_updateAvailable, &QPushButton::clicked, this, [open = std::move(openUpdatesWindow)] {
        if (open) {
            open();
        }
    });
    // Connected before the first refresh(), so the strip follows the presenter from the start and
    // after each change.
    connect(&presenter, &OstrelUpdatesPresenter::changed, this, &OstrelUpdateStrip::refresh);
    refresh();
}

void OstrelUpdateStrip::refresh() {
    const UpdateStripContent content = m_presenter.stripContent();
    // The content is a single value, so at most one row shows. None hides the strip itself, so the
    // layout gives it no room.
    m_stoppedRow->setVisible(content == UpdateStripContent::midiStopped);
    m_availableRow->setVisible(content == UpdateStripContent::updateAvailable);
    setVisible(content != UpdateStripContent::none);
}
