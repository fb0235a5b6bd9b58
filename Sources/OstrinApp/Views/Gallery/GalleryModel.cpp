/*
 * Builds an OstrinViewModel for pictures. It runs over in-memory preferences seeded with the given
 * presets and their order, does not connect at start, and uses a scripted service client. It also
 * offers helpers that set switch and pedal state directly, and that make presets whose identifiers
 * follow from a number.
 */
#include "Gallery/GalleryModel.h"

#include "Model/ModelPreferences.h"
#include "Model/ScriptedServiceLinkClient.h"
#include "Model/UUIDSource.h"

#include <cmath>

GalleryModel::GalleryModel(const std::vector<ZI3MIDIPreset>& presets) {
    const std::string stored = ModelPreferences::encodePresets(presets);
    m_preferences->setValue("Ostrin_UserPresets",
                            QByteArray(stored.data(), static_cast<qsizetype>(stored.size())));
    // Builds a quoted, comma-separated list of identifiers: two presets give ["a","b"], and none
    // gives [].
    QString order = "[";
    for (const ZI3MIDIPreset& preset : presets) {
        order += (order.size() > 1 ? ",\"" : "\"") + QString::fromStdString(preset.id.string()) + "\"";
    }
    m_preferences->setValue("Ostrin_PresetOrder", order + "]");
    OstrinModelOptions options;
    options.connectOnInit = false;
    options.socketPath = "/nonexistent/ostrin-gallery.sock";
    m_model = std::make_unique<OstrinViewModel>(
        OstrinModelServices{
            .executor = m_executor,
            .requestQueue = m_queue,
            .clock = m_clock,
            .timers = m_clock,
            .makeClient = ScriptedServiceLinkClient::factory(std::make_shared<ScriptedServiceLinkClient>()),
            .preferences = m_preferences,
            .folders = {"/nonexistent/ostrin-gallery/data", "/nonexistent/ostrin-gallery/Documents"},
            .identifiers = std::make_shared<SequentialUUIDSource>(),
            .monitorTime = std::make_shared<UTCMonitorTimeText>(),
        },
        std::move(options));
}

GalleryModel::~GalleryModel() {
    // The model goes first, then the queued requests are dropped and the executor is run until
    // idle, before the members themselves are destroyed.
    m_model.reset();
    m_queue->discardAll();
    m_executor->runUntilIdle();
}

void GalleryModel::setSwitch(std::int64_t index, bool pressed, bool lightOn) {
    m_model->switchStateStore().setState(index, OstrelSwitchState{pressed, lightOn});
}

void GalleryModel::setPedal(std::uint8_t midiValue) {
    m_model->setPedalMidiValue(midiValue);
    // The position is the value over 127: 127 gives 1.0, and 90 gives about 0.71.
    m_model->setPedalPosition(static_cast<double>(midiValue) / 127.0);
}

ZI3MIDIPreset GalleryModel::dynamicPreset(const std::string& name, std::uint64_t number) {
    ZI3MIDIPreset preset = ZI3MIDIPreset::customDefault();
    // The identifier is derived from 1000 + number, so equal numbers give equal identifiers.
    preset.id = SequentialUUIDSource::identifier(1000 + number);
    preset.name = name;
    return preset;
}

ZI3MIDIPreset GalleryModel::staticPreset(const std::string& name, std::uint64_t number) {
    ZI3MIDIPreset preset = dynamicPreset(name, number);
    // A static preset is the dynamic one with neither a PREV nor a NEXT switch.
    preset.prevSwitchIndex.reset();
    preset.nextSwitchIndex.reset();
    return preset;
}
