/*
 * Tests for the shell's fixed strings and small settings: the import and restore dialog texts
 * built from preset names, the save-panel titles and proposed file names for each file kind, each
 * kind's extension and MIME type, and the always-on-top preference stored in a preferences object.
 * Each test compares the functions' output with exact literal strings.
 */
#include "Model/InMemoryPreferences.h"
#include "Shell/OstrelAlwaysOnTopSetting.h"
#include "Shell/OstrelContentType.h"
#include "Shell/OstrelFileText.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Builds "Preset 1" through "Preset count", for example three names for a count of 3; a count of 0
// or below gives an empty list.
QStringList names(int count) {
    QStringList result;
    for (int index = 1; index <= count; ++index) {
        result.append(QStringLiteral("Preset %1").arg(index));
    }
    return result;
}

TEST(OstrelFileText, ImportQuestionCountsPresetsAndListsAtMostEightNames) {
    // The singular is used only for exactly 1; 0 and 9 both take the plural.
    EXPECT_EQ(OstrelFileText::importQuestion(1), "Import 1 preset?");
    EXPECT_EQ(OstrelFileText::importQuestion(9), "Import 9 presets?");
    EXPECT_EQ(OstrelFileText::importQuestion(0), "Import 0 presets?");

    const QString sentence =
        QStringLiteral(" existing preset(s) have different settings. Unrelated presets are kept. "
                       "The imported order is placed first.");
    // The details are the names one per line, a blank line, then the count of differing presets
    // followed by the fixed sentence.
    EXPECT_EQ(OstrelFileText::importDetails(names(1), 0), "Preset 1\n\n0" + sentence);
    EXPECT_EQ(OstrelFileText::importDetails(names(8), 2), names(8).join('\n') + "\n\n2" + sentence);
    // Nine names show the first eight and then a line holding only the ellipsis character, so at
    // most eight names ever appear.
    EXPECT_EQ(OstrelFileText::importDetails(names(9), 1), names(8).join('\n') + "\n\u2026\n\n1" + sentence);
}

TEST(OstrelFileText, RestoreDetailsNameTheSourceAndTheFirstEightPresetsWithoutAMarker) {
    const QString ending =
        QStringLiteral("\n\nThis replaces the current library. The original file and any unsaved "
                       "edits are kept separately in Recovery before replacement. The selected "
                       "backup is not changed.");
    EXPECT_EQ(OstrelFileText::restoreDetails("backup.ostllib", names(2)),
              "Source: backup.ostllib\n2 preset(s):\nPreset 1\nPreset 2" + ending);
    // Ten presets give the full count "10" in the header, but only the first eight names are
    // listed, and no ellipsis line follows them.
    EXPECT_EQ(OstrelFileText::restoreDetails("b.ostllib", names(10)),
              "Source: b.ostllib\n10 preset(s):\n" + names(8).join('\n') + ending);
}

TEST(OstrelFileText, SavePanelTitlesAndProposedNames) {
    struct Case {
        OstrelFileKind kind;
        QString presetName;
        QString title;
        QString proposed;
    };
    // For presets, every '/' in the name becomes '-', so "//x/" gives "--x-". Setlist and library
    // names are fixed and ignore the preset name given.
    const std::vector<Case> cases = {
        {OstrelFileKind::preset, "A/B", "Save Preset As", "A-B.ostlpres"},
        {OstrelFileKind::preset, "//x/", "Save Preset As", "--x-.ostlpres"},
        {OstrelFileKind::setlist, "A/B", "Save Setlist As", "Tambrook Setlist.ostlset"},
        {OstrelFileKind::library, "A/B", "Save Library As", "Tambrook Library.ostllib"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(OstrelFileText::savePanelTitle(entry.kind), entry.title);
        EXPECT_EQ(OstrelFileText::proposedFileName(entry.kind, entry.presetName), entry.proposed);
    }
}

TEST(OstrelContentType, EachKindHasItsExtensionAndADeclaredMimeType) {
    const OstrelContentType preset = OstrelContentType::forKind(OstrelFileKind::preset);
    EXPECT_EQ(preset.fileExtension, "ostlpres");
    // The pattern is "*." followed by the extension.
    EXPECT_EQ(preset.pattern(), "*.ostlpres");
    EXPECT_EQ(OstrelContentType::declaredMimeType(OstrelFileKind::setlist),
              "application/vnd.kestrova.ostrel.setlist+json");
    // Without the application's MIME types installed the desktop knows none for the extension.
    for (OstrelFileKind kind : zi3::allFileKinds) {
        const OstrelContentType type = OstrelContentType::forKind(kind);
        EXPECT_FALSE(type.mimeType.isEmpty());
        EXPECT_NE(type.mimeType, "application/octet-stream");
    }
}

TEST(OstrelAlwaysOnTopSetting, StoredUnderItsKeyAndReadBackFromText) {
    auto preferences = std::make_shared<InMemoryPreferences>();
    OstrelAlwaysOnTopSetting setting(preferences);
    // With nothing stored under the key, the setting reads as false.
    EXPECT_FALSE(setting.value());
    int changes = 0;
    QObject::connect(&setting, &OstrelAlwaysOnTopSetting::changed, [&changes] { ++changes; });
    setting.setValue(true);
    // Setting the value it already holds emits no second `changed` signal, so the count stays at
    // 1.
    setting.setValue(true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(preferences->value("Ostrin_AlwaysOnTop"), QVariant(true));
    // The settings file gives Booleans back as text.
    preferences->setValue("Ostrin_AlwaysOnTop", QStringLiteral("false"));
    EXPECT_FALSE(setting.value());
}

} // namespace
