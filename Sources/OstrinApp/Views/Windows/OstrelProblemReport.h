#pragma once

#include "Build/OstrelBuild.h"
#include "Shell/ApplicationInfo.h"

#include <QString>
#include <QUrl>
#include <optional>

class OstrinViewModel;

// The system the application runs on, and the build that runs, as the problem report names them.
struct OstrelPlatformDescription {
    QString productName;   // "Debian GNU/Linux 12 (bookworm)"
    QString kernelVersion; // "6.1.0-18-amd64"
    QString architecture;  // the processor the program was built for: "x86_64", "arm64", ...
    // The build information line, as --build-info prints it; this build's unless given.
    QString buildInformation = QString::fromStdString(OstrelBuild::informationJSON());

    // This machine and this build.
    static OstrelPlatformDescription current();
};

// What the user typed into the report form.
struct OstrelProblemReportAnswers {
    QString happened;
    QString expected;
    QString steps;
    QString receiver;
    bool includePreset = false;
};

// The text of a problem report: the user's answers as typed, then what the application knows about
// itself and the link to the MIDI service. Nothing in it is sent anywhere.
namespace OstrelProblemReport {

inline const QString defaultFileName = QStringLiteral("Tambrook-MIDI-problem-report.txt");

// Six lines without a final line feed: build information, system, architecture, service, controller
// and library recovery.
QString diagnostics(const OstrinViewModel& model, const OstrelPlatformDescription& platform);
QString diagnostics(const OstrinViewModel& model);

// The whole report, ending with a line feed.
QString text(const OstrelProblemReportAnswers& answers, const OstrinViewModel& model,
             const OstrelPlatformDescription& platform);

// The support page of the Info table, when it is text that reads as an address whose scheme is exactly
// "https"; nothing otherwise.
std::optional<QUrl> supportURL(const ApplicationInfo& info);

} // namespace OstrelProblemReport
