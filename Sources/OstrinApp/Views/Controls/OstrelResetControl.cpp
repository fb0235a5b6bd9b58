/*
 * Two toolbar buttons that start the model's recallSaved and resetToggles. Both model flags
 * trigger the same refresh(), which sets the titles and enabled states from those flags. The
 * constructor calls refresh() once so the buttons start in step with the model.
 */
#include "Controls/OstrelResetControl.h"

#include "Model/OstrinViewModel.h"
#include "Style/OstrelFonts.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace {

constexpr int spacing = 5;
constexpr double fontSize = 11;

QPushButton* makeButton(QWidget* parent, const QString& help) {
    auto* button = new QPushButton(parent);
    // Not auto-default, so a press of Enter in an enclosing dialog does not trigger it.
    button->setAutoDefault(false);
    button->setFont(OstrelFonts::system(fontSize, QFont::Normal, *parent));
    button->setToolTip(help);
    // The titles never truncate: the buttons take the width of their current title.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace

OstrelResetControl::OstrelResetControl(OstrinViewModel& model, QWidget* parent)
    : QWidget(parent), m_model(model),
      m_recall(makeButton(
          this,
          QStringLiteral("Restore the current preset's saved ON/OFF states and send their MIDI values."))),
      m_reset(makeButton(
          this, QStringLiteral(
                    "Turn off the current preset's toggle controls without changing the saved states."))) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignVCenter);
    layout->addWidget(m_recall);
    layout->addWidget(m_reset);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The clicks only start the operations; the buttons change through the flag signals below.
    connect(m_recall, &QPushButton::clicked, this, [this] { m_model.recallSaved(); });
    connect(m_reset, &QPushButton::clicked, this, [this] { m_model.resetToggles(); });
    // Either flag may change alone, and both lead to a full refresh.
    connect(&m_model, &OstrinViewModel::recallingSavedChanged, this, &OstrelResetControl::refresh);
    connect(&m_model, &OstrinViewModel::resettingTogglesChanged, this, &OstrelResetControl::refresh);
    refresh();
}

void OstrelResetControl::refresh() {
    const bool recalling = m_model.recallingSaved();
    const bool resetting = m_model.resettingToggles();
    m_recall->setText(recalling ? QStringLiteral("Recalling…") : QStringLiteral("Recall Saved"));
    m_reset->setText(resetting ? QStringLiteral("Resetting…") : QStringLiteral("Reset Toggles"));
    // Both buttons are enabled only when neither operation runs. While recalling, one title reads
    // "Recalling…" and both buttons are disabled.
    const bool idle = !recalling && !resetting;
    m_recall->setEnabled(idle);
    m_reset->setEnabled(idle);
    // The titles change width, and the fixed size policy depends on the new size hint.
    updateGeometry();
}
