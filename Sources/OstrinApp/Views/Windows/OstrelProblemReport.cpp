/*
 * Assembles the plain-text problem report: the user's answers, then a block of build, system and
 * connection facts, then an optional preset name. OstrelPlatformDescription::current reads the
 * system facts from QSysInfo. The overloads without a platform use current, while those that take
 * one let a caller give fixed facts. supportURL reads the support address from the Info table and
 * keeps it only when it is a valid https address.
 */
#include "Windows/OstrelProblemReport.h"

#include "Model/OstrinViewModel.h"

#include <QStringList>
#include <QSysInfo>

OstrelPlatformDescription OstrelPlatformDescription::current() {
    // buildCpuArchitecture names the architecture the program was compiled for, which can differ
    // from the running machine's.
    return {QSysInfo::prettyProductName(), QSysInfo::kernelVersion(), QSysInfo::buildCpuArchitecture(),
            QString::fromStdString(OstrelBuild::informationJSON())};
}

namespace OstrelProblemReport {

namespace {

QString truth(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString diagnostics(const OstrinViewModel& model, const OstrelPlatformDescription& platform) {
    // The lines are joined with newlines and the last has none, so text adds the closing newline
    // itself.
    return QStringList{
        QStringLiteral("Tambrook MIDI: ") + platform.buildInformation,
        QStringLiteral("Linux: ") + platform.productName + QStringLiteral("; kernel ") +
            platform.kernelVersion,
        QStringLiteral("Architecture: ") + platform.architecture,
        QStringLiteral("MIDI service responsive: ") + truth(model.serviceConnected()),
        QStringLiteral("ZI3 connected: ") + truth(model.connectionState().isConnected()),
        QStringLiteral("Library recovery: ") + truth(model.storageLocked()),
    }
        .join(QLatin1Char('\n'));
}

QString diagnostics(const OstrinViewModel& model) {
    return diagnostics(model, OstrelPlatformDescription::current());
}

QString text(const OstrelProblemReportAnswers& answers, const OstrinViewModel& model,
             const OstrelPlatformDescription& platform) {
    QString report = QStringLiteral("Tambrook MIDI problem report\n\nWhat happened:\n") + answers.happened +
                     QStringLiteral("\n\nExpected:\n") + answers.expected +
                     QStringLiteral("\n\nSteps to repeat:\n") + answers.steps +
                     QStringLiteral("\n\nReceiver app: ") + answers.receiver + QStringLiteral("\n\n") +
                     diagnostics(model, platform);
    // Either branch ends the report with exactly one newline. The preset line follows directly
    // after the last diagnostics line.
    if (answers.includePreset) {
        report += QStringLiteral("\nPreset name: ") + QString::fromStdString(model.currentPreset().name) +
                  QLatin1Char('\n');
    } else {
        report += QLatin1Char('\n');
    }
    return report;
}

std::optional<QUrl> supportURL(const ApplicationInfo& info) {
    const std::optional<std::string> value = infoText(info, ApplicationInfoKeys::supportURL);
    if (!value) {
        return std::nullopt;
    }
    const QString address = QString::fromStdString(*value);
    // The scheme as written: the address type lower-cases it, and "HTTPS:" is not the scheme asked for.
    if (!address.startsWith(QLatin1String("https:"))) {
        return std::nullopt;
    }
    // StrictMode rejects an address that the tolerant parser would repair, so such an address
    // gives no URL rather than an altered one.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https")) {
        return std::nullopt;
    }
    return url;
}

} // namespace OstrelProblemReport
