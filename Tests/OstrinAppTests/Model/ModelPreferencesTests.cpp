/*
 * Checks that preferences written through ModelPreferences come back unchanged when read through a
 * second settings object opened on the same INI file, and that an OstrinViewModel built from such
 * a file restores what an earlier model stored. SettingsFile owns a temporary folder and gives out
 * one ModelPreferences per open, syncing the previous settings object first, so a case calls
 * writer() before reader(). The table-driven test pairs a write lambda with a check lambda under
 * the stored key's name. The second test lets the first model go out of scope before the next one
 * reads the file.
 */
#include "Model/ModelPreferences.h"
#include "Model/SettingsPreferences.h"
#include "ModelTestSupport.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace modeltest;

namespace {

// Writes through one settings object, then reads through a new one on the same file, as the next
// start of the application would.
class SettingsFile {
public:
    SettingsFile() : m_path(m_folder.filePath(QStringLiteral("preferences.ini"))) {}

    ModelPreferences writer() { return ModelPreferences(open()); }
    // reader() does the same as writer(); being called second is what makes open() sync the
    // writer's settings before the new object reads the file.
    ModelPreferences reader() { return ModelPreferences(open()); }

private:
    std::shared_ptr<SettingsPreferences> open() {
        // The writer's changes reach the file when its object goes; sync() makes that explicit.
        if (m_last) {
            m_last->sync();
        }
        m_last = std::make_shared<SettingsPreferences>(m_path, QSettings::IniFormat);
        return m_last;
    }

    // Each SettingsFile gets its own temporary folder, removed when the object is destroyed, so no
    // case sees another case's file.
    QTemporaryDir m_folder;
    QString m_path;
    std::shared_ptr<SettingsPreferences> m_last;
};

QByteArray bytes(const std::string& text) {
    // The explicit size makes the array hold exactly text.size() bytes rather than stopping at the
    // first zero byte.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TEST(ModelPreferences, EveryKeyReadsBackTheSameValueAfterARestart) {
    // The name mixes commas, quotes, equals signs and semicolons, which have meaning in INI text,
    // and a switch name carries non-ASCII letters, so the round trip must keep all of them intact.
    ZI3MIDIPreset preset = dynamicPreset("Name, with \"quotes\" = and ; semicolons", 1);
    preset.switches[0].name = "Ünïcode ✓";
    const std::vector<ZI3MIDIPreset> presets{preset, staticPreset("Second", 2)};
    const std::string customPreset = staticPreset("Custom", 3).toJSON().dump();
    const ZI3ResetTrigger trigger{true, ZI3MIDIAction::note, 16, 0};

    const struct {
        const char* key;
        std::function<void(ModelPreferences&)> write;
        std::function<void(const ModelPreferences&)> check;
    } cases[] = {
        {"Ostrin_SelectedPreset", [&](ModelPreferences& p) { p.setSelectedPreset(preset.id); },
         [&](const ModelPreferences& p) { EXPECT_EQ(p.selectedPreset(), preset.id.string()); }},
        {"Ostrin_PresetOrder",
         [&](ModelPreferences& p) {
             // An element containing a comma and an empty element must both come back as separate
             // items, in the same order.
             p.setPresetOrder(std::vector<std::string>{presetID(2).string(), "a,b", ""});
         },
         [&](const ModelPreferences& p) {
             EXPECT_EQ(p.presetOrder(), (std::vector<std::string>{presetID(2).string(), "a,b", ""}));
         }},
        {"Ostrin_PresetOrder (empty)",
         [&](ModelPreferences& p) { p.setPresetOrder(std::vector<std::string>{}); },
         [&](const ModelPreferences& p) { EXPECT_EQ(p.presetOrder(), std::vector<std::string>{}); }},
        {"Ostrin_Calibration",
         [&](ModelPreferences& p) {
             p.setCalibration({7, 65535, true});
         },
         [&](const ModelPreferences& p) {
             EXPECT_EQ(p.calibration(), (ZI3CalibrationSettings{7, 65535, true}));
         }},
        {"Ostrin_UserPresets", [&](ModelPreferences& p) { p.setUserPresets(presets); },
         [&](const ModelPreferences& p) {
             const std::optional<QByteArray> stored = p.userPresets();
             ASSERT_TRUE(stored);
             // userPresets() gives the stored bytes rather than presets, so the check decodes them
             // and compares the whole list and the first id.
             const std::vector<ZI3MIDIPreset> decoded =
                 ModelPreferences::decodePresets(stored->toStdString());
             EXPECT_EQ(decoded, presets);
             EXPECT_EQ(decoded.front().id, preset.id);
         }},
        {"Ostrin_CustomPreset",
         [&](ModelPreferences& p) { p.persist(QVariant(bytes(customPreset)), "Ostrin_CustomPreset"); },
         [&](const ModelPreferences& p) { EXPECT_EQ(p.customPreset(), bytes(customPreset)); }},
        {"Ostrel_ResetTrigger",
         [&](ModelPreferences& p) {
             // persist() writes a raw value under an explicit key, with no typed setter, and
             // resetTrigger() must parse that JSON text back into an equal trigger.
             p.persist(QVariant(bytes(trigger.toJSON().dump())), "Ostrel_ResetTrigger");
         },
         [&](const ModelPreferences& p) { EXPECT_EQ(p.resetTrigger(), trigger); }},
        {"Ostrel_StorageSetupV2", [&](ModelPreferences& p) { p.setStorageSetupV2(true); },
         [&](const ModelPreferences& p) { EXPECT_TRUE(p.storageSetupV2()); }},
        {"Ostrel_DocumentsCopies (on)", [&](ModelPreferences& p) { p.setDocumentsCopies(true); },
         [&](const ModelPreferences& p) { EXPECT_TRUE(p.documentsCopies()); }},
        {"Ostrel_DocumentsCopies (off)", [&](ModelPreferences& p) { p.setDocumentsCopies(false); },
         [&](const ModelPreferences& p) { EXPECT_FALSE(p.documentsCopies()); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.key);
        // A fresh SettingsFile per case keeps keys written by one case out of the next case's
        // file.
        SettingsFile file;
        ModelPreferences writer = file.writer();
        testCase.write(writer);
        const ModelPreferences reader = file.reader();
        testCase.check(reader);
    }
}

TEST(ModelPreferences, AModelReadsWhatAnEarlierModelStoredInTheSettingsFile) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("preferences.ini"));
    {
        // The inner scope ends the first harness, settings object and model before the second
        // model is built, as when the application quits.
        ModelHarness harness;
        auto settings = std::make_shared<SettingsPreferences>(path, QSettings::IniFormat);
        OstrinModelServices services = harness.services();
        services.preferences = settings;
        ModelPreferences preferences(settings);
        preferences.setUserPresets({dynamicPreset("First", 1), dynamicPreset("Second", 2)});
        preferences.setCalibration({10, 20, true});
        preferences.setStorageSetupV2(true);
        preferences.setDocumentsCopies(true);
        OstrinViewModel model(services, ModelHarness::options());
        // Selecting the last user preset, Second, is what the later model is expected to restore
        // as its current preset.
        model.selectPreset(model.userPresets().back());
    }
    ModelHarness harness;
    OstrinModelServices services = harness.services();
    services.preferences = std::make_shared<SettingsPreferences>(path, QSettings::IniFormat);
    OstrinViewModel model(services, ModelHarness::options());
    EXPECT_EQ(model.currentPreset().name, "Second");
    EXPECT_EQ(model.calibration(), (ZI3CalibrationSettings{10, 20, true}));
    EXPECT_TRUE(model.documentsCopiesEnabled());
    EXPECT_FALSE(model.storageLocked());
    EXPECT_FALSE(model.appError());
}
