#include "Shell/OstrelWindowStandIns.h"

#include "Model/OstrinViewModel.h"
#include "Shell/ApplicationInfo.h"
#include "Shell/OstrelShellText.h"
#include "Style/OstrelVisualStyle.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int margin = 24;

QWidget* page(const QStringList& lines, QSize minimumSize = {}) {
    auto* widget = new QWidget;
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, OstrelVisualStyle::canvas());
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(margin, margin, margin, margin);
    for (const QString& text : lines) {
        auto* label = new QLabel(text, widget);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    // The first line is the page's heading.
    if (auto* heading = widget->findChild<QLabel*>()) {
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        QPalette headingPalette = heading->palette();
        headingPalette.setColor(QPalette::WindowText, OstrelVisualStyle::cyan());
        heading->setPalette(headingPalette);
    }
    layout->addStretch(1);
    // The default QSize() is invalid, so a page made without a size keeps no minimum.
    if (minimumSize.isValid()) {
        widget->setMinimumSize(minimumSize);
    }
    return widget;
}

// "<version> (<build>)" from the Info table; a development build has neither.
QString version() {
    // A build missing both keys shows "Development (0)".
    const ApplicationInfo& info = compiledApplicationInfo();
    return QStringLiteral("%1 (%2)").arg(
        QString::fromStdString(infoText(info, ApplicationInfoKeys::shortVersion).value_or("Development")),
        QString::fromStdString(infoText(info, ApplicationInfoKeys::bundleVersion).value_or("0")));
}

} // namespace

namespace OstrelWindowStandIns {

QWidget* about() {
    QWidget* widget =
        page({OstrelShellText::applicationName, QStringLiteral("Version ") + version(),
              QStringLiteral("Turns the Rig Kontrol 3 foot controller into a MIDI controller.")});
    // SetFixedSize fixes the window at its content's size, so About cannot be resized.
    widget->layout()->setSizeConstraint(QLayout::SetFixedSize);
    return widget;
}

QWidget* manual() {
    return page({QStringLiteral("The user manual is not part of this build.")}, QSize(480, 320));
}

QWidget* problemReport(OstrinViewModel& model) {
    QWidget* widget =
        page({QStringLiteral("Problem reports are not part of this build."), QString()}, QSize(480, 240));
    // The empty second line is the last label, and it is the one that shows the connection title.
    auto* state = widget->findChildren<QLabel*>().back();
    QPointer<OstrinViewModel> watched(&model);
    // The lambda checks the QPointer so a deleted model is never read. Because state is the
    // connections' context object, the connections end when the page is deleted.
    auto refresh = [state, watched] {
        if (watched) {
            state->setText(QString::fromStdString(watched->midiConnectionMenuTitle()));
        }
    };
    QObject::connect(&model, &OstrinViewModel::connectionStateChanged, state, refresh);
    QObject::connect(&model, &OstrinViewModel::connectingChanged, state, refresh);
    refresh();
    return widget;
}

QWidget* updates() {
    QWidget* widget =
        page({QStringLiteral("Installed: ") + version(),
              QStringLiteral("Updates install only at your request. MIDI must stop before installation.")});
    // With a fixed width and word wrap, the longer line wraps instead of widening the window.
    widget->setFixedWidth(500);
    return widget;
}

} // namespace OstrelWindowStandIns
