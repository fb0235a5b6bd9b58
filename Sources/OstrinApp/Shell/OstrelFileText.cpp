/*
 * Builds the file commands' texts that depend on a kind, a count or preset names; a kind's raw
 * value and extension are read as Latin-1 and shown as they are, apart from an upper-cased first
 * letter.
 */
#include "Shell/OstrelFileText.h"

namespace OstrelFileText {

namespace {

// The most preset names that importDetails and restoreDetails list.
constexpr qsizetype listedNames = 8;

QString capitalizedKind(OstrelFileKind kind) {
    QString word =
        QString::fromLatin1(zi3::rawValue(kind).data(), static_cast<qsizetype>(zi3::rawValue(kind).size()));
    word[0] = word[0].toUpper();
    return word;
}

} // namespace

QString storageDetails() {
    return QStringLiteral(
        "Tambrook MIDI always saves your presets in its own app storage. Documents copies are "
        "optional; declining access will not prevent saving.\n\nUpgrading from Ostrel? "
        "Existing files in Documents/Ostrel remain compatible. Import your earlier library if "
        "needed. The original file is kept. You can change this choice later in File > Preset "
        "Storage.");
}

QString savePanelTitle(OstrelFileKind kind) {
    return QStringLiteral("Save ") + capitalizedKind(kind) + QStringLiteral(" As");
}

QString proposedFileName(OstrelFileKind kind, const QString& currentPresetName) {
    QString name = kind == OstrelFileKind::preset ? currentPresetName
                                                  : QStringLiteral("Tambrook ") + capitalizedKind(kind);
    // Example: a current preset named "Pad/Lead" is proposed as "Pad-Lead", a full stop and the
    // kind's extension; other separators are left as they are.
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    const std::string_view extension = zi3::fileExtension(kind);
    return name + QLatin1Char('.') +
           QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size()));
}

QString importQuestion(std::size_t presetCount) {
    return QStringLiteral("Import %1 preset%2?")
        .arg(presetCount)
        .arg(presetCount == 1 ? QString() : QStringLiteral("s"));
}

QString importDetails(const QStringList& presetNames, std::size_t conflictCount) {
    // Example: ten names give the first eight, then "…" on a line of its own, then a blank line
    // and the conflict count.
    QStringList lines = presetNames.mid(0, listedNames);
    if (presetNames.size() > listedNames) {
        lines.append(QStringLiteral("\u2026"));
    }
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + QString::number(conflictCount) +
           QStringLiteral(
               " existing preset(s) have different settings. Unrelated presets are kept. The imported "
               "order is placed first.");
}

// The count covers all names but only the first eight are listed, with no "…" line when more are
// left out.
QString restoreDetails(const QString& fileName, const QStringList& presetNames) {
    return QStringLiteral("Source: ") + fileName + QStringLiteral("\n") +
           QString::number(presetNames.size()) + QStringLiteral(" preset(s):\n") +
           presetNames.mid(0, listedNames).join(QLatin1Char('\n')) +
           QStringLiteral(
               "\n\nThis replaces the current library. The original file and any unsaved edits are kept "
               "separately in Recovery before replacement. The selected backup is not changed.");
}

QString tooManyFiles(std::size_t received) {
    // The first number is always maximumFilesAtOnce; with 130 files received it reads "Only the
    // first 100 of the 130 files were opened…".
    return QStringLiteral("Only the first %1 of the %2 files were opened. Open the others in smaller groups.")
        .arg(maximumFilesAtOnce)
        .arg(received);
}

QString folderNotShown(const QString& folder) {
    return QStringLiteral("The folder could not be shown: ") + folder;
}

} // namespace OstrelFileText
