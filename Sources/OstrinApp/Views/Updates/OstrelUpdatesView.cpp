/*
 * Builds the Updates window's content as one fixed-size column: a brand and heading, three text
 * rows, the automatic-checks switch, a row of check, install and resume buttons with a busy bar,
 * and a footnote. The buttons and the switch only forward to the presenter. The presenter's
 * changed signal, and the constructor once at its end, run refresh, which copies the presenter's
 * window state onto the widgets' texts, visibility and enabled flags.
 */
#include "Updates/OstrelUpdatesView.h"

#include "Style/OstrelFonts.h"
#include "Style/OstrelVisualStyle.h"
#include "Updates/OstrelUpdatePalette.h"
#include "Updates/OstrelUpdateText.h"
#include "Updates/OstrelUpdatesPresenter.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int margin = 24;
constexpr int rowSpacing = 16;
constexpr int titleSpacing = 3;
constexpr double brandSize = 10;
constexpr double brandTracking = 1.5;
constexpr double titleSize = 17;
constexpr int progressWidth = 48;
constexpr int progressHeight = 6;

// The explicit size bounds the read, because a string_view need not end in a null character.
QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Plain text shows any markup characters in a status string as written. Word wrap lets a long line
// make its row taller.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

OstrelUpdatesView::OstrelUpdatesView(OstrelUpdatesPresenter& presenter, QWidget* parent)
    : QWidget(parent), m_presenter(presenter) {
    setPalette(OstrelUpdatePalette::dark(palette()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(rowSpacing);
    // The window fits its content, which is as wide as the view's fixed width.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = new QVBoxLayout;
    title->setSpacing(titleSpacing);
    auto* brand = plainLabel(QStringLiteral("TAMBROOK"), this);
    brand->setFont(OstrelFonts::withTracking(
        OstrelFonts::system(brandSize, QFont::Bold, *brand, OstrelFonts::Design::monospaced), brandTracking));
    QPalette brandPalette = brand->palette();
    brandPalette.setColor(QPalette::WindowText, OstrelVisualStyle::cyan());
    brand->setPalette(brandPalette);
    auto* heading = plainLabel(QStringLiteral("Updates"), this);
    heading->setFont(OstrelFonts::system(titleSize, QFont::Bold, *heading));
    title->addWidget(brand);
    title->addWidget(heading);
    layout->addLayout(title);

    m_installed = plainLabel({}, this);
    m_status = plainLabel({}, this);
    // The widest row sets the width; wrapped text alone would make the window as narrow as its words.
    m_status->setMinimumWidth(fixedWidth - 2 * margin);
    m_lastSuccess = plainLabel({}, this);
    OstrelUpdatePalette::makeSecondaryCaption(*m_lastSuccess);
    m_automaticChecks = new QCheckBox(qText(OstrelUpdateText::automaticChecksSwitch), this);
    layout->addWidget(m_installed);
    layout->addWidget(m_status);
    layout->addWidget(m_lastSuccess);
    layout->addWidget(m_automaticChecks);

    auto* controls = new QHBoxLayout;
    m_check = new QPushButton(qText(OstrelUpdateText::checkForUpdatesButton), this);
    m_install = new QPushButton(qText(OstrelUpdateText::installButton), this);
    m_resume = new QPushButton(qText(OstrelUpdateText::resumeButton), this);
    m_progress = new QProgressBar(this);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator, so the presenter only
    // decides whether it shows.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(progressWidth, progressHeight);
    controls->addWidget(m_check);
    controls->addWidget(m_install);
    controls->addWidget(m_resume);
    // The 6-pixel bar is centred on the buttons' mid line. The stretch after it keeps the controls
    // packed at the left.
    controls->addWidget(m_progress, 0, Qt::AlignVCenter);
    controls->addStretch(1);
    layout->addLayout(controls);

    auto* footnote = plainLabel(qText(OstrelUpdateText::footnote), this);
    OstrelUpdatePalette::makeSecondaryCaption(*footnote);
    layout->addWidget(footnote);

    connect(m_check, &QPushButton::clicked, this, [this] { m_presenter.checkForUpdates(); });
    connect(m_install, &QPushButton::clicked, this, [this] { m_presenter.install(); });
    connect(m_resume, &QPushButton::clicked, this, [this] { m_presenter.resumeMIDI(); });
    connect(m_automaticChecks, &QCheckBox::toggled, this,
            [this](bool enabled) { m_presenter.setAutomaticChecks(enabled); });
    // The connection is made before the first refresh, so no change is missed. The explicit call
    // fills the widgets with the current state, since no signal announces that state.
    connect(&presenter, &OstrelUpdatesPresenter::changed, this, &OstrelUpdatesView::refresh);
    refresh();
}

void OstrelUpdatesView::refresh() {
    const UpdatesWindowState state = m_presenter.windowState();
    m_installed->setText(QString::fromStdString(state.installed));
    m_status->setText(QString::fromStdString(state.status));
    // With no successful check, the row is hidden and takes no room. Its old text stays but is not
    // seen.
    m_lastSuccess->setVisible(state.lastSuccess.has_value());
    if (state.lastSuccess) {
        // The time point's count is read as milliseconds since the epoch: a count of 60000 shows
        // one minute after it, in local time.
        const QDateTime date =
            QDateTime::fromMSecsSinceEpoch(state.lastSuccess->time_since_epoch().count()).toLocalTime();
        m_lastSuccess->setText(QStringLiteral("Last successful check: ") +
                               QLocale().toString(date, QLocale::ShortFormat));
    }
    {
        // Showing the stored value is no change of the user's.
        const QSignalBlocker blocker(m_automaticChecks);
        m_automaticChecks->setChecked(state.automaticChecks);
    }
    m_automaticChecks->setEnabled(state.automaticChecksEnabled);
    m_check->setEnabled(state.checkEnabled);
    // Install has separate shown and enabled flags, so it can appear greyed out. Resume and the
    // busy bar have only a shown flag.
    m_install->setVisible(state.installShown);
    m_install->setEnabled(state.installEnabled);
    m_resume->setVisible(state.resumeShown);
    m_progress->setVisible(state.progressShown);
}

// The whole rectangle is filled on every paint, whatever region the event names, and the child
// widgets are drawn over it.
void OstrelUpdatesView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), OstrelVisualStyle::canvasGradient());
}
